// Netmail file-attach messages for FrontDoor and D'Bridge.
//
// One message per file: dir + n + ".msg", n decimal without leading zeros,
// 2 to 65535, the name in lower case: the *.msg readers of Linux (the Husky
// message library, crashmail) look for lower-case names only, and take
// message 1 as their high-water mark, which they never export, so 1 is
// never written. The file is a 190-byte FTS-0001 header and the text;
// 16-bit fields are unsigned, least significant byte first:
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
// The subject always ends in a zero byte: a path longer than 71 bytes is
// never written (WriteAttachMsg refuses it), since a cut path names a file
// that does not exist.
//
// Numbering: the directory is searched once per run (names ignoring case,
// so an upper-case 17.MSG of another program counts); n is one more than
// the highest number found or written since. A number above 65535 is never
// written: when the highest number reaches it, the lowest free number from
// 2 on is taken instead. Every message is written whole under a hidden name
// (".lumren-<pid>-msg.tmp", created exclusively, so never through a
// symbolic link) and then renamed to its number without replacing, so a
// message that another program made meanwhile is never replaced (on such a
// collision the directory is searched again and the next free number is
// taken), and a killed run leaves no message half written.
#include "distribute/netmail.h"

#include "base/program.h"
#include "base/text.h"
#include "platform/file_system.h"

namespace lumren {
namespace {

constexpr size_t kHeaderSize = 190;

// The number of a message file name ("0017.MSG" is 17), or 0.
int64_t MsgNumber(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || !EqualsNoCase(name.substr(dot), ".MSG")) return 0;
  int64_t n = 0;
  if (!ParseInt64(name.substr(0, dot), &n) || n < 0) return 0;
  return n;
}

void Put16(std::string& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<char>(value & 0xFF);
  out[offset + 1] = static_cast<char>(value >> 8);
}

void PutText(std::string& out, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i < width && i < text.size(); ++i) out[offset + i] = text[i];
}

std::string MessageBytes(const AttachMessage& m) {
  const FidoAddress& own = m.from;
  const FidoAddress& to = m.to;
  std::string out(kHeaderSize, '\0');
  PutText(out, 0, 36, std::string(kProgramName) + " " + kVersion);
  PutText(out, 36, 36, "SysOp");
  PutText(out, 72, 72, m.attachPath);
  PutText(out, 144, 20, MsgDateText(m.date));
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
  Put16(out, 186, m.attribute);
  Put16(out, 188, 0);
  return out + m.kludges;
}

// Writes the bytes into a new hidden file beside the messages, on the
// disk; success, or the DOS code (nothing is left). A file of that name is
// a run's that was killed (the name holds our PID): it goes first.
Status WriteHidden(Files& files, const std::string& temp, const std::string& bytes) {
  (void)files.fs().RemoveFile(temp);
  Result<BinFile> file = files.OpenBinExclusive(temp);
  if (!file.ok()) return file.status();
  Status written = file->Write(bytes.data(), bytes.size());
  if (written.ok()) written = file->Sync();
  (void)file->Close();
  if (!written.ok()) (void)files.Delete(temp);
  return written;
}

bool Exists(platform::FileSystem& fs, const std::string& path) {
  platform::DirEntry entry;
  return fs.StatEntry(path, &entry) == platform::kDosOk;
}

// Gives the whole message in `temp` its number: `name` itself, or, when it
// is a numbered name in the directory being numbered and was taken
// meanwhile, the next free one. The rename never replaces a message, and a
// run that is killed leaves no message half written, only the hidden file.
Status PlaceMessage(Files& files, MsgNumbering& numbering, const std::string& temp,
                    std::string& name) {
  for (;;) {
    int code = files.fs().RenameNoReplace(temp, name);
    if (code == platform::kDosOk) return Status::Ok();
    uint32_t n = numbering.NumberOf(name);
    if (n == 0 || !Exists(files.fs(), name)) return Status::Error(code);
    if (!numbering.Taken(files, n)) return Status::Error(code);
    uint32_t next = numbering.FreeNumber();
    if (next == 0) return Status::Error(code);
    name = numbering.dir() + IntStr(next) + ".msg";
  }
}

}  // namespace

// ---- Numbering --------------------------------------------------------------

bool MsgNumbering::Scan(Files& files, const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  int code = files.fs().FindEntries(dir + "*.MSG", &entries);
  if (code != platform::kDosOk && code != platform::kDosNoMoreFiles) {
    files.log().Debug("Error looking for high MSG number", 1);
    scanned_ = false;
    return false;
  }
  int64_t highest = 0;
  for (const platform::DirEntry& e : entries) {
    int64_t n = MsgNumber(e.name);
    if (n > highest) highest = n;
    if (n > 0 && n <= kMaxMsgNumber) used_[static_cast<size_t>(n)] = true;
  }
  dir_ = dir;
  scanned_ = true;
  int64_t after = highest + 1;
  if (after > next_) next_ = after > kMaxMsgNumber ? kFirstMsgNumber : static_cast<uint32_t>(after);
  return true;
}

bool MsgNumbering::Prepare(Files& files, const std::string& dir) {
  if (scanned_ && dir_ == dir) return true;
  *this = MsgNumbering{};
  return Scan(files, dir);
}

uint32_t MsgNumbering::FreeNumber() const {
  for (uint32_t n = next_; n <= kMaxMsgNumber; ++n)
    if (!used_[n]) return n;
  for (uint32_t n = kFirstMsgNumber; n < next_ && n <= kMaxMsgNumber; ++n)
    if (!used_[n]) return n;
  return 0;
}

uint32_t MsgNumbering::NumberOf(const std::string& name) const {
  int64_t n = MsgNumber(PathName(name));
  if (!scanned_ || dir_ != PathDir(name) || n <= 0 || n > kMaxMsgNumber) return 0;
  return static_cast<uint32_t>(n);
}

bool MsgNumbering::Taken(Files& files, uint32_t number) {
  used_[number] = true;
  return Scan(files, dir_);
}

void MsgNumbering::Written(const std::string& name) {
  uint32_t n = NumberOf(name);
  if (n == 0) return;
  used_[n] = true;
  next_ = n == kMaxMsgNumber ? kFirstMsgNumber : n + 1;
}

// ---- Messages ---------------------------------------------------------------

std::string NextMsgName(Files& files, MsgNumbering& numbering, const std::string& dir) {
  if (!numbering.Prepare(files, dir)) return {};
  uint32_t n = numbering.FreeNumber();
  if (n == 0) {
    files.log().Debug("No free MSG number in " + dir, 1);
    return {};
  }
  return dir + IntStr(n) + ".msg";
}

Result<std::string> WriteAttachMsg(Files& files, MsgNumbering& numbering,
                                   const std::string& msgName, const AttachMessage& message) {
  if (message.attachPath.size() > kMaxSubject) return Status::Error(platform::kDosAccessDenied);
  std::string name = msgName;
  const std::string temp = PathDir(name) + ".lumren-" + IntStr(platform::ProcessId()) + "-msg.tmp";
  Status written = WriteHidden(files, temp, MessageBytes(message));
  if (!written.ok()) return written;
  Status placed = PlaceMessage(files, numbering, temp, name);
  if (!placed.ok()) {
    (void)files.Delete(temp);
    return placed;
  }
  numbering.Written(name);
  return name;
}

std::string MsgDateText(const platform::ClockReading& r) {
  return std::string(DayNames[static_cast<size_t>(r.weekday)]) + " " + IntStr(r.day) + " " +
         MonthNames[static_cast<size_t>(r.month)] + " " + IntStr(r.year % 100) + " " +
         PadLeft(IntStr(r.hour), 2) + ":" + TwoDigits(r.minute);
}

}  // namespace lumren
