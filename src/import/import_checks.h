// The checks of one TIC, in their fixed order, and its placement.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "base/tic_record.h"
#include "config/area_def.h"

namespace lumren {

struct ImportRun;
struct RunContext;

// The new extension of a refused TIC.
enum class RejectKind {
  kBad,  // .BAD: counted as bad in its area
  kDup,  // .DUP: counted as a duplicate
};

// Checks, places and imports the TIC `ticName` of the inbound directory
// `dir` (ending in "/"); a TIC that fails a check is refused and stays.
// The failure returned (a read or write error) ends the run.
Status ImportTic(ImportRun& im, const std::string& dir, const std::string& ticName,
                 const TicRecord& tic);
// Renames the TIC to .BAD or .DUP, logs the reason and counts the file's
// size in `counted`. A TIC that cannot be renamed is an error message and
// is not counted.
void RejectTic(RunContext& run, const std::string& dir, const std::string& ticName,
               const std::string& fileName, const std::string& reason, AreaDef& counted,
               int64_t size, RejectKind kind);
// Whether the CRC of the announced file (dir + tic.File) is the TIC's Crc
// text, with the console's progress letters. An unreadable file matches
// nothing.
bool TicCrcMatches(RunContext& run, const std::string& dir, const TicRecord& tic);

}  // namespace lumren
