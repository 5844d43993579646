// Reading one TIC file into a TicRecord and handing it to the import.
//
// A TIC file as read: lines of a keyword, one or more blanks and a value; a
// tab counts as a blank everywhere (some writers separate with tabs).
// Keywords are matched in any case; blanks at both ends of a line are
// dropped and empty lines skipped. A TIC has no comments:
// ";" is text like any other ("Backup tool; restores lists" stays whole).
//   AREA                 upper-cased
//   FILE, REPLACES       cut to the part after the last "\", "/" or ":"; an
//                        8.3 name (IsDosName) is upper-cased, any other kept
//                        as written
//   LFILE, FULLNAME      cut the same way, kept as written
//   DESC                 the first in Desc, each later one in DescMore; a
//                        "Desc" without a text is dropped
//   LDESC                each in LDesc, an empty one too (it parts
//                        paragraphs); the blanks after the one that ends the
//                        keyword are kept, as they indent the text
//   CRC                  upper-cased, "0"-padded to 8 characters
//   PW                   as written (compared ignoring case)
//   CREATED, MAGIC, DATE, SIZE   as written
//   PATH, SEENBY         every line, in file order; SEENBY values parsed
//   FROM, ORIGIN         addresses
// A keyword that stands once in the record keeps the value of its last line.
// Anything else is logged as extra info at debug level 2.
//
// Control bytes (CR, ESC, the others below 32; EscapeControls in text.h) in
// every kept text but AREA, FILE, REPLACES and PW become blanks,
// so that they never reach the DIR list, the report, the console, the log or
// a forwarded TIC. Those four are kept as sent: a File or Replaces with a
// control byte or a blank is no plain file name and is refused; they and
// the Area are shown with such bytes escaped (\x1B).
//
// After the last line the From and Origin addresses join SeenBy (each once,
// when the TIC has it): the node that sent the file and the one that
// created it have it, so the echo never sends it back to them, and the
// downlinks' TICs say that they have it.
//
// Caps, generous beyond what real networks send (a TIC of a hub with 500
// downlinks on a path of 50 nodes is under 40 KiB): a TIC file of more than
// kMaxTicBytes, or with more than kMaxPathLines Path, kMaxSeenbyLines Seenby
// or kMaxDescLines Desc and LDesc lines together, is refused as BAD. Lines
// past a cap are not kept, and a file over the size cap is not read beyond
// its first kTicHeadBytes (which name its file, its area and its sender for
// the refusal), so no TIC costs more memory than the caps allow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/status.h"
#include "base/text_file.h"
#include "base/tic_record.h"

namespace lumren {

struct ImportRun;

inline constexpr int64_t kMaxTicBytes = 1 << 20;
inline constexpr size_t kMaxPathLines = 1000;
inline constexpr size_t kMaxSeenbyLines = 10000;
inline constexpr size_t kMaxDescLines = 250;
inline constexpr size_t kTicHeadBytes = 64 * 1024;

// The first cap a TIC went beyond.
enum class TicOverflow {
  kNone,           // within every cap
  kTooLarge,       // more than kMaxTicBytes
  kTooManyPath,    // more than kMaxPathLines Path lines
  kTooManySeenby,  // more than kMaxSeenbyLines Seenby lines
  kTooManyDesc,    // more than kMaxDescLines Desc and LDesc lines
};

// The refusal reason of a cap ("" for kNone); `bytes` the TIC's size.
std::string OverflowReason(TicOverflow overflow, int64_t bytes);

// Reads the TIC `name` of the inbound directory `dir` (ending in "/") and
// imports it, on one console progress line. A TIC whose own name is no
// plain file name (a peer chose it: a blank, an escape sequence) is
// refused, so that the name never reaches a message raw. A TIC that has vanished since
// the directory was listed is warned about; one that cannot be opened
// otherwise (no descriptor left, no permission) is an error, stays, and
// ends the run with level 12 once the scan is done (ImportRun::scanFailure).
// The failure returned (a read or write error) ends the run at once.
Status ProcessTic(ImportRun& im, const std::string& dir, const std::string& name);
// The same for a TIC as the directory listing found it (no second look).
Status ProcessTic(ImportRun& im, const std::string& dir, const platform::DirEntry& listed);
// The line loop of the reader on an open file (the journal's copy of a TIC,
// tests and fuzzers). `trace` gets the debug lines (nullptr: none); a read
// error ends the loop and stays in file.status(). Returns the first count
// cap the TIC went beyond.
TicOverflow ReadTicLines(TextReader& file, TicRecord& tic, Log* trace);

// A TIC's File or Replaces value cut to the part after its last "\", "/"
// or ":", so that it is always a bare name.
std::string BareTicName(std::string_view value);
// Whether a name taken from a TIC can name a file in a directory: not
// empty, not "." or "..", and without "*", "?", "/", a blank or a control
// character (a blank would split the duplicate index's fields).
bool IsPlainFileName(std::string_view name);
// Whether a name is a DOS 8.3 name: 1 to 8 characters, then optionally a
// dot and 1 to 3 more, each a letter, a digit, a byte from 128 up or one
// of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsDosName(std::string_view name);

}  // namespace lumren
