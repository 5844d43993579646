// FILE_ID.DIZ and DESC.SDI from received archives. The archive type comes
// from the file's leading bytes (the archiver table); the type's unpacking
// program is asked for those two files only, into the work directory, and
// the one found is reflowed into at most ten lines of at most 45 characters.
//
// What an unpacking program leaves is outside input: only a regular file of
// the work directory is read (never through a symbolic link), at most
// kDescriptionReadCap bytes of it, and a file that is empty or holds NUL
// bytes gives no description. Every spelling of both names is deleted from
// the work directory before and after each run (a directory of its own in
// it is emptied whole), and the program runs with a file-size and a time
// limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/status.h"
#include "base/tic_record.h"
#include "config/archiver_table.h"
#include "config/area_def.h"
#include "config/run_context.h"
#include "platform/console.h"
#include "platform/process.h"

namespace lumren {

// Lines of a file description, in order.
using DescLines = std::vector<std::string>;

// Limits on one run of an unpacking program; reaching either gives no
// description. Tests lower the time limit.
struct UnpackLimits {
  int64_t maxFileSize = 1 << 20;  // bytes any one file of the child may reach
  int timeoutSeconds = 60;        // then the child is killed
};

// Bytes of a description file that are read at most.
inline constexpr size_t kDescriptionReadCap = 64 * 1024;

// Where an unpacking program writes (`dir`, ending in "/") and the
// directory the messages name for what it writes (`shown`). The work
// directory is both; a directory of the unpacking programs that run ahead
// (unpack_ahead.h) lies inside it and holds nothing else (`own`): it is
// emptied whole, and messages name the work directory, as they always did.
struct WorkPlace {
  std::string dir;
  std::string shown;
  bool own = false;
};

// The archive description of an imported file (area directory + tic File),
// or an empty list, unpacked in the work directory. The failure returned (a
// read error of the archive or of its description file) ends the run.
// `head`, when given, holds the file's first bytes (as its CRC read them),
// so that it is not opened for them.
Result<DescLines> ExtractDescription(RunContext& run, const UnpackLimits& limits,
                                     const TicRecord& tic, const AreaDef& area,
                                     const std::string* head = nullptr);
// The same, unpacked in `place`.
Result<DescLines> ExtractDescriptionIn(RunContext& run, const UnpackLimits& limits,
                                       const TicRecord& tic, const AreaDef& area,
                                       const WorkPlace& place, const std::string* head = nullptr);
// What an unpacking program that has ended left in `place`: the
// description it unpacked, unless it could not start, ran out of time or
// reached the file-size limit. The caller empties the place afterwards
// (EmptyWorkPlace).
Result<DescLines> DescriptionLeft(RunContext& run, const UnpackLimits& limits,
                                  const platform::ChildResult& child, const WorkPlace& place);
// Deletes every spelling of FILE_ID.DIZ and DESC.SDI in the place, or
// everything in a place of its own; false when anything stays there.
bool EmptyWorkPlace(RunContext& run, const WorkPlace& place);
// FILE_ID.DIZ, or else DESC.SDI, of `dir` (ending in "/"), found ignoring
// case; every spelling of both is deleted afterwards.
Result<DescLines> ReadDescriptionFiles(RunContext& run, const std::string& dir);
// Reads and reflows one description file. A file that cannot be opened is
// an error message and an empty list; a read error is returned. Messages
// name the file `shown` (the path itself when not given).
Result<DescLines> ReadDIZ(RunContext& run, const std::string& path);
Result<DescLines> ReadDIZ(RunContext& run, const std::string& path, const std::string& shown);
// true when the console is a terminal (the colour display of the console).
bool IsColourDisplay(const platform::Console& console);

// The reflow of ReadDIZ over the bytes of a file: line ends (LF, CR LF) count
// as one blank, a DOS end-of-file mark (26) ends the text, every other
// control byte is a blank; each kept line is logged to `trace` at debug
// level 6 (nullptr: no trace).
DescLines ReflowDescription(std::string_view text, Log* trace);
// The unpacking program's arguments, chosen by the program's file name; a
// program of any other name gets the switches-archive-directory form.
std::vector<std::string> UnpackArguments(const ArchiverEntry& entry, const std::string& archive,
                                         const std::string& workDir);
// A byte that no text from a peer may bring into the DIR list, the report,
// the console or the log: one below 32 but tab (CR, LF, ESC, ...), or DEL.
constexpr bool IsControlByte(char c) {
  return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
}
// `text` with each control byte as a blank.
std::string BlankControls(std::string text);
// Deletes every spelling of FILE_ID.DIZ and DESC.SDI in `dir`.
void RemoveDescriptionFiles(RunContext& run, const std::string& dir);

}  // namespace lumren
