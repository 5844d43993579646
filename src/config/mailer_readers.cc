// The mailer's own configuration: which mailer is installed in the CONFIG
// directory, its inbound, outbound and netmail directories and the system's
// address.
//
// SETUP.FD (FrontDoor), binary, at least 14699 bytes; offsets from 0, text
// fields are every non-zero byte of their range, numbers 16-bit
// little-endian:
//   11..74      the mailer's log file
//   9477..9547  netmail directory
//   9761..9831  inbound directory
//   9832..9902  outbound directory
//   9976, 9978, 9980, 9982  zone, net, node, point
// BINKLEY.CFG (BinkleyTerm), "KEYWORD value" lines: HOLD outbound,
//   NETFILE / PROTINBOUND / KNOWNINBOUND inbound (in file order), STATUSLOG
//   the log, ADDRESS (the first whose zone is not 0).
// DBRIDGE.PRM (D'Bridge), by physical line number: 1 version ("1.5"), 2
//   netmail mode (starts with "F"), 3 netmail directory, 4 inbound, 6
//   outbound, 15 address; after line 21 the 16th further line is the log.
//
// Paths keep the case they are stored in. Those from SETUP.FD and
// DBRIDGE.PRM get a "/" at the end when they lack one, since file names are
// appended to them directly.
#include "config/mailer_readers.h"

#include "base/file_ops.h"
#include "base/text.h"
#include "base/tokens.h"
#include "config/config_file.h"
#include "platform/file_system.h"

namespace lumren {
namespace {

// The message of a level that the Parse functions return.
std::string ParseErrorText(int level) {
  switch (level) {
    case 21:
      return "Error in size of SETUP.FD file.";
    case 23:
      return "D'Bridge must be set to handle NetMail in Fido mode.";
    case 24:
      return "Only D'Bridge 1.5x is supported.  Contact LUMREN author.";
    default:
      return "Error in your address.";
  }
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// A BINKLEY.CFG directory: one trailing "/" removed, then one added.
std::string BinkleyDirectory(const std::string& value) { return StripBackslash(value) + "/"; }

int16_t Word16(const uint8_t* data, size_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8)));
}

// The failures of one directory check: its level and message when the
// directory is missing, and its level when the name is no directory, the
// message then shown as an error of its own (kFirst) or as an indented line
// only (kContinued).
struct DirectoryFault {
  std::string missingText;
  int missingLevel;
  int notDirLevel;
  MessageLine notDirLine;
};

// Fails unless `path` names a directory.
Status RequireDirectory(platform::FileSystem& fs, const std::string& path,
                        const DirectoryFault& fault) {
  platform::DirEntry entry;
  if (fs.FindFirst(StripBackslash(path), &entry) != platform::kDosOk)
    return Status::Error(fault.missingLevel, fault.missingText);
  if (!entry.IsDirectory()) {
    std::string text = path + " is not a directory.";
    if (fault.notDirLine == MessageLine::kContinued) text = "\n" + text;
    return Status::Error(fault.notDirLevel, text);
  }
  return Status::Ok();
}

int ActOnDBridgeLine(const std::string& line, uint16_t lineNo, MailerSetup& setup) {
  switch (lineNo) {
    case 1:
      if (line.find("1.5") == std::string::npos) return 24;
      break;
    case 2:
      if (line.empty() || line[0] != 'F') return 23;
      break;
    case 3:
      setup.MSGpath = WithSlash(line);
      break;
    case 4:
      setup.inPath.push_back(WithSlash(line));
      break;
    case 6:
      setup.outPath = WithSlash(line);
      break;
    case 15:  // a malformed address is not reported
      setup.address = ParseAddress(line).address;
      break;
    default:
      break;
  }
  return 0;
}

// A level of the Parse functions as the failure that ends the run.
Status ParseStatus(int level) {
  if (level == 0) return Status::Ok();
  return Status::Error(level, ParseErrorText(level));
}

Status ReadSetupFd(RunContext& run) {
  std::string name = run.mailer.setupPath + "SETUP.FD";
  Result<BinFile> file = run.files.OpenBinRead(name);
  if (!file.ok()) return Status::Error(20, "Can't find " + name);
  std::string bytes(kSetupFdSize, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    Result<size_t> n = file->Read(bytes.data() + got, bytes.size() - got);
    if (!n.ok()) return n.status();
    if (*n == 0) break;
    got += *n;
  }
  Status parsed =
      ParseStatus(ParseSetupFd(reinterpret_cast<const uint8_t*>(bytes.data()), got, run.mailer));
  (void)file->Close();  // a file read to its end: a failed close loses nothing
  return parsed;
}

using TextParser = int (*)(TextReader&, MailerSetup&, Log*);

// BINKLEY.CFG and DBRIDGE.PRM: opened, parsed, closed. A read error ends
// the run with its code, before any fault of the lines read up to it.
Status ReadTextSetup(RunContext& run, const char* fileName, TextParser parse) {
  std::string name = run.mailer.setupPath + fileName;
  Result<TextReader> file = run.files.OpenTextRead(name);
  if (!file.ok()) return Status::Error(33, "Can't find " + name);
  int level = parse(*file, run.mailer, &run.log);
  file->Close();
  if (!file->status().ok()) return file->status();
  return ParseStatus(level);
}

Status ReadMailerFile(RunContext& run) {
  MailerSetup& setup = run.mailer;
  if (run.files.Exists(setup.setupPath + "SETUP.FD")) {
    setup.mailer = MailerKind::kFrontDoor;
    return ReadSetupFd(run);
  }
  if (run.files.Exists(setup.setupPath + "BINKLEY.CFG")) {
    setup.mailer = MailerKind::kBinkley;
    return ReadTextSetup(run, "BINKLEY.CFG", ParseBinkleyCfg);
  }
  if (run.files.Exists(setup.setupPath + "DBRIDGE.PRM")) {
    setup.mailer = MailerKind::kDBridge;
    return ReadTextSetup(run, "DBRIDGE.PRM", ParseDBridgePrm);
  }
  return Status::Error(
      16, "Unknown mailer type.\nNone of SETUP.FD, BINKLEY.CFG and DBRIDGE.PRM is in " +
              setup.setupPath +
              ".\nbinkd users write a BINKLEY.CFG there with the keywords LUMREN "
              "reads:\nADDRESS, HOLD (binkd's outbound), NETFILE, PROTINBOUND and "
              "KNOWNINBOUND (its inbounds), STATUSLOG.");
}

// The mailer's paths as the run uses them: relative ones are taken
// relative to the home directory, as those of LUMREN.CFG are.
void AnchorMailerPaths(RunContext& run) {
  MailerSetup& setup = run.mailer;
  for (std::string& dir : setup.inPath) dir = AnchoredPath(run.config, dir);
  setup.outPath = AnchoredPath(run.config, setup.outPath);
  setup.MSGpath = AnchoredPath(run.config, setup.MSGpath);
  setup.mailerLog = AnchoredPath(run.config, setup.mailerLog);
}

Status CheckMailerDirectories(RunContext& run) {
  const MailerSetup& setup = run.mailer;
  if (setup.inPath.empty())
    return Status::Error(32, "No inbound directories in configuration file.");
  for (const std::string& dir : setup.inPath) {
    Status s = RequireDirectory(
        run.fs, dir, {"Unable to find inbound directory " + dir, 5, 6, MessageLine::kContinued});
    if (!s.ok()) return s;
  }
  Status s = RequireDirectory(
      run.fs, setup.outPath,
      {"Unable to find outbound directory " + setup.outPath, 7, 8, MessageLine::kFirst});
  if (!s.ok() || setup.mailer != MailerKind::kFrontDoor) return s;
  return RequireDirectory(
      run.fs, setup.MSGpath,
      {"Unable to find MAIL directory " + setup.MSGpath, 9, 10, MessageLine::kFirst});
}

}  // namespace

std::string FixedText(const uint8_t* buffer, size_t first, size_t last) {
  std::string text;
  for (size_t i = first; i <= last; ++i)
    if (buffer[i] != 0) text.push_back(static_cast<char>(buffer[i]));
  return text;
}

int ParseSetupFd(const uint8_t* data, size_t size, MailerSetup& setup) {
  if (size < kSetupFdSize) return 21;
  setup.MSGpath = WithSlash(FixedText(data, 9477, 9547));
  setup.inPath.clear();
  setup.inPath.push_back(WithSlash(FixedText(data, 9761, 9831)));
  setup.outPath = WithSlash(FixedText(data, 9832, 9902));
  setup.mailerLog = FixedText(data, 11, 74);
  setup.address.zone = Word16(data, 9976);
  setup.address.net = Word16(data, 9978);
  setup.address.node = Word16(data, 9980);
  setup.address.point = Word16(data, 9982);
  return 0;
}

int ParseBinkleyCfg(TextReader& file, MailerSetup& setup, Log* trace) {
  uint16_t lineNo = 0;
  setup.inPath.clear();
  std::string line;
  while (ReadConfigLine(file, line, lineNo, trace)) {
    SplitLine split = SplitKeyword(line);
    if (split.status != SplitStatus::kKeyword) continue;
    const std::string& keyword = split.keyword;
    if (keyword == "HOLD") {
      setup.outPath = BinkleyDirectory(split.rest);
    } else if (keyword == "STATUSLOG") {
      setup.mailerLog = split.rest;
    } else if (keyword == "NETFILE" || keyword == "PROTINBOUND" || keyword == "KNOWNINBOUND") {
      if (trace != nullptr) trace->Debug("Added inbound path " + keyword, 8);
      setup.inPath.push_back(BinkleyDirectory(split.rest));
    } else if (keyword == "ADDRESS" && setup.address.zone == 0) {
      ParsedAddress parsed = ParseAddress(split.rest);
      setup.address = parsed.address;
      if (!parsed.ok) return 34;
    }
  }
  return 0;
}

int ParseDBridgePrm(TextReader& file, MailerSetup& setup, Log* trace) {
  uint16_t lineNo = 0;
  setup.inPath.clear();
  std::string line;
  bool more = ReadConfigLine(file, line, lineNo, trace);
  while (more) {
    if (int level = ActOnDBridgeLine(line, lineNo, setup)) return level;
    more = ReadConfigLine(file, line, lineNo, trace);
    if (more && lineNo == 21) break;
  }
  // At the end of the file the reader leaves `line` as it was, so the log
  // is the last line the file has.
  for (int i = 0; i < 16; ++i) (void)ReadConfigLine(file, line, lineNo, trace);
  setup.mailerLog = line;
  return 0;
}

Status ReadMailerSetup(RunContext& run) {
  const std::string& setupPath = run.mailer.setupPath;
  if (setupPath.empty()) return Status::Error(22, "No CONFIG entry in LUMREN.CFG.");
  Status s = RequireDirectory(
      run.fs, setupPath,
      {"Unable to find mailer's setup directory " + setupPath, 17, 18, MessageLine::kContinued});
  if (!s.ok()) return s;
  s = ReadMailerFile(run);
  if (!s.ok()) return s;
  AnchorMailerPaths(run);
  return CheckMailerDirectories(run);
}

}  // namespace lumren
