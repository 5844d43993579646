// The checks of one TIC, in their fixed order, and its placement.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "base/tic_record.h"
#include "config/area_def.h"
#include "import/refused_pair.h"

namespace lumren {

struct ImportRun;
struct RunContext;

// Checks, places and imports the TIC `ticName` of the inbound directory
// `dir` (ending in "/"). `readerReason` is the reason when the reader
// refuses the TIC itself (beyond one of its caps, or a TIC name that is no
// plain file name; tic_reader.h), "" when not. A TIC that fails a check is
// refused: it goes, with its payload, to the inbound's bad/
// (refused_pair.h). The failure returned (a read or write error) ends the
// run.
Status ImportTic(ImportRun& im, const std::string& dir, const std::string& ticName,
                 const TicRecord& tic, const std::string& readerReason = "");
// Carries out a refusal: moves the pair into bad/, logs the new name, the
// file and the reason, and counts the file's size in `counted`. A pair
// that cannot be moved stays, is not counted, and is an error: when the
// inbound cannot be written, the run ends with kLevelInboundNotWritable
// after the scan.
void RejectTic(ImportRun& im, const RefusedPair& pair, AreaDef& counted, int64_t size);
// Whether the CRC of the file at `path` is the TIC's Crc text, with the
// console's progress letters. An unreadable file matches nothing.
bool TicCrcMatches(RunContext& run, const std::string& path, const TicRecord& tic);

}  // namespace lumren
