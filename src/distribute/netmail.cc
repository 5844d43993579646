// Netmail file-attach messages for FrontDoor and D'Bridge.
//
// One message per file: dir + n + ".MSG", n decimal without leading zeros,
// 1 to 65535. The file is a 190-byte FTS-0001 header and the text; 16-bit
// fields are unsigned, least significant byte first:
//   offset size field
//        0   36 from user name   "LUMREN 0.991", zero-filled
//       36   36 to user name     "SysOp", zero-filled
//       72   72 subject          the attached file's full path, zero-filled
//      144   20 date and time    MsgDateText, zero-filled
//      164    2 times read       0
//      166    2 destination node
//      168    2 origin node      the own address
//      170    2 cost             1
//      172    2 origin net
//      174    2 destination net
//      176    2 destination zone
//      178    2 origin zone
//      180    2 destination point
//      182    2 origin point
//      184    2 reply to         0
//      186    2 attribute
//      188    2 next reply       0
//      190    - text             the kludge lines, byte for byte, no final 0
// A text longer than its field is cut to the field and has no zero byte.
//
// Numbering: the directory is searched once per run (names ignoring case);
// n is one more than the highest number found or written since. A number
// above 65535 is never written: when the highest number reaches it, the
// lowest free number is taken instead. Every message is written whole
// under a hidden name (".lumren-<pid>-msg.tmp") and then renamed to its
// number without replacing, so a message that another program made
// meanwhile is never replaced (on such a collision the directory is
// searched again and the next free number is taken), and a killed run
// leaves no message half written.
#include "distribute/netmail.h"

#include <vector>

#include "base/file_ops.h"
#include "base/text.h"
#include "config/mailer_setup.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

constexpr size_t kHeaderSize = 190;

struct Numbering {
  std::string dir;
  bool scanned = false;
  std::vector<bool> used = std::vector<bool>(kMaxMsgNumber + 1, false);
  uint32_t next = 1;  // where the search for a free number starts
};

Numbering& State() {
  static Numbering state;
  return state;
}

// The number of a message file name ("0017.MSG" is 17), or 0.
int64_t MsgNumber(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || !EqualsNoCase(name.substr(dot), ".MSG")) return 0;
  int64_t n = 0;
  if (!ParseInt64(name.substr(0, dot), &n) || n < 0) return 0;
  return n;
}

// Fills the state from a search of dir; false when it cannot be searched.
bool Scan(Numbering& s, const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  int code = platform::FindEntries(dir + "*.MSG", &entries);
  if (code != platform::kDosOk && code != platform::kDosNoMoreFiles) {
    DebugLog("Error looking for high MSG number", 1);
    s.scanned = false;
    return false;
  }
  int64_t highest = 0;
  for (const platform::DirEntry& e : entries) {
    int64_t n = MsgNumber(e.name);
    if (n > highest) highest = n;
    if (n > 0 && n <= kMaxMsgNumber) s.used[static_cast<size_t>(n)] = true;
  }
  s.dir = dir;
  s.scanned = true;
  int64_t after = highest + 1;
  if (after > s.next) s.next = after > kMaxMsgNumber ? 1 : static_cast<uint32_t>(after);
  return true;
}

bool Prepare(const std::string& dir) {
  Numbering& s = State();
  if (s.scanned && s.dir == dir) return true;
  s = Numbering{};
  return Scan(s, dir);
}

// The first free number from `next` on, wrapping once to 1; 0 when none.
uint32_t FreeNumber(const Numbering& s) {
  for (uint32_t n = s.next; n <= kMaxMsgNumber; ++n)
    if (!s.used[n]) return n;
  for (uint32_t n = 1; n < s.next && n <= kMaxMsgNumber; ++n)
    if (!s.used[n]) return n;
  return 0;
}

void Put16(std::string& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<char>(value & 0xFF);
  out[offset + 1] = static_cast<char>(value >> 8);
}

void PutText(std::string& out, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i < width && i < text.size(); ++i) out[offset + i] = text[i];
}

std::string MessageBytes(const std::string& attachPath, const FidoAddress& to, uint16_t attribute,
                         const std::string& kludges) {
  const FidoAddress& own = gMailer.address;
  std::string out(kHeaderSize, '\0');
  PutText(out, 0, 36, std::string(kProgramName) + " " + kVersion);
  PutText(out, 36, 36, "SysOp");
  PutText(out, 72, 72, attachPath);
  PutText(out, 144, 20, MsgDateText());
  Put16(out, 164, 0);
  Put16(out, 166, static_cast<uint16_t>(to.node));
  Put16(out, 168, static_cast<uint16_t>(own.node));
  Put16(out, 170, 1);
  Put16(out, 172, static_cast<uint16_t>(own.net));
  Put16(out, 174, static_cast<uint16_t>(to.net));
  Put16(out, 176, static_cast<uint16_t>(to.zone));
  Put16(out, 178, static_cast<uint16_t>(own.zone));
  Put16(out, 180, static_cast<uint16_t>(to.point));
  Put16(out, 182, static_cast<uint16_t>(own.point));
  Put16(out, 184, 0);
  Put16(out, 186, attribute);
  Put16(out, 188, 0);
  return out + kludges;
}

// Writes the bytes into a hidden file beside the messages, on the disk;
// 0, or the DOS code (nothing is left).
int WriteHidden(const std::string& temp, const std::string& bytes) {
  BinFile file;
  int code = OpenBinWrite(file, temp);
  if (code != 0) return code;
  code = file.TryWrite(bytes.data(), bytes.size());
  if (code == 0) code = platform::SyncFd(file.handle());
  CloseBinFile(file);
  if (code != 0) (void)DeleteFile(temp);
  return code;
}

bool Exists(const std::string& path) {
  platform::DirEntry entry;
  return platform::StatEntry(path, &entry) == platform::kDosOk;
}

// Gives the whole message in `temp` its number: `name` itself, or, when it
// is a numbered name in the directory being numbered and was taken
// meanwhile, the next free one. The rename never replaces a message, and a
// run that is killed leaves no message half written, only the hidden file.
int PlaceMessage(const std::string& temp, std::string& name) {
  for (;;) {
    int code = platform::RenameNoReplace(temp, name);
    if (code == 0) return 0;
    Numbering& s = State();
    int64_t n = MsgNumber(PathName(name));
    bool numbered = s.scanned && s.dir == PathDir(name) && n > 0 && n <= kMaxMsgNumber;
    if (!numbered || !Exists(name)) return code;
    s.used[static_cast<size_t>(n)] = true;
    if (!Scan(s, s.dir)) return code;
    uint32_t next = FreeNumber(s);
    if (next == 0) return code;
    name = s.dir + IntStr(next) + ".MSG";
  }
}

void NoteWritten(const std::string& name) {
  Numbering& s = State();
  int64_t n = MsgNumber(PathName(name));
  if (!s.scanned || s.dir != PathDir(name) || n <= 0 || n > kMaxMsgNumber) return;
  s.used[static_cast<size_t>(n)] = true;
  s.next = n == kMaxMsgNumber ? 1 : static_cast<uint32_t>(n + 1);
}

}  // namespace

std::string NextMsgName(const std::string& dir) {
  if (!Prepare(dir)) return {};
  uint32_t n = FreeNumber(State());
  if (n == 0) {
    DebugLog("No free MSG number in " + dir, 1);
    return {};
  }
  return dir + IntStr(n) + ".MSG";
}

int WriteAttachMsg(const std::string& msgName, const std::string& attachPath,
                   const FidoAddress& destination, uint16_t attribute, const std::string& kludges,
                   std::string* written) {
  std::string name = msgName;
  const std::string temp =
      PathDir(name) + ".lumren-" + IntStr(platform::ProcessId()) + "-msg.tmp";
  int code = WriteHidden(temp, MessageBytes(attachPath, destination, attribute, kludges));
  if (code != 0) return code;
  code = PlaceMessage(temp, name);
  if (code != 0) {
    (void)DeleteFile(temp);
    return code;
  }
  NoteWritten(name);
  if (written) *written = name;
  return 0;
}

std::string MsgDateText() {
  platform::ClockReading r = platform::Now();
  return std::string(DayNames[static_cast<size_t>(r.weekday)]) + " " + IntStr(r.day) + " " +
         MonthNames[static_cast<size_t>(r.month)] + " " + IntStr(r.year % 100) + " " +
         PadLeft(IntStr(r.hour), 2) + ":" + TwoDigits(r.minute);
}

void ResetMsgNumbering() { State() = Numbering{}; }

}  // namespace lumren
