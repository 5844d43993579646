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

#include "base/tokens.h"
#include "platform/fs.h"
#include "run/messages.h"

namespace lumren {

MailerSetup gMailer;

namespace {

[[noreturn]] void HaltWith(int level, const std::string& text, int continued = 0) {
  ErrorMessageHandler(text, continued);
  HaltWithLevel(level);
}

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

// Ends the run unless `path` names a directory.
void RequireDirectory(const std::string& path, const std::string& missingText, int missingLevel,
                      int notDirLevel, int notDirContinued) {
  platform::DirEntry entry;
  if (platform::FindFirst(StripBackslash(path), &entry) != platform::kDosOk)
    HaltWith(missingLevel, missingText);
  if ((entry.attr & platform::kAttrDirectory) == 0)
    HaltWith(notDirLevel, path + " is not a directory.", notDirContinued);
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
      AppendPath(setup.inPath, WithSlash(line));
      break;
    case 6:
      setup.outPath = WithSlash(line);
      break;
    case 15: {
      bool failed;  // a malformed address is not reported
      ParseAddress(setup.address, line, failed);
      break;
    }
    default:
      break;
  }
  return 0;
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
  AppendPath(setup.inPath, WithSlash(FixedText(data, 9761, 9831)));
  setup.outPath = WithSlash(FixedText(data, 9832, 9902));
  setup.mailerLog = FixedText(data, 11, 74);
  setup.address.zone = Word16(data, 9976);
  setup.address.net = Word16(data, 9978);
  setup.address.node = Word16(data, 9980);
  setup.address.point = Word16(data, 9982);
  return 0;
}

int ParseBinkleyCfg(TextFile& file, MailerSetup& setup) {
  uint16_t lineNo = 0;
  setup.inPath.clear();
  std::string line, keyword, value;
  SplitStatus status;
  for (;;) {
    ReadConfigLine(file, line, lineNo, status);
    if (status == kSplitEof) return 0;
    SplitKeyword(line, keyword, value, status);
    if (status != kSplitKeyword) continue;
    if (keyword == "HOLD") {
      setup.outPath = BinkleyDirectory(value);
    } else if (keyword == "STATUSLOG") {
      setup.mailerLog = value;
    } else if (keyword == "NETFILE" || keyword == "PROTINBOUND" || keyword == "KNOWNINBOUND") {
      DebugLog("Added inbound path " + keyword, 8);
      AppendPath(setup.inPath, BinkleyDirectory(value));
    } else if (keyword == "ADDRESS" && setup.address.zone == 0) {
      bool failed;
      ParseAddress(setup.address, value, failed);
      if (failed) return 34;
    }
  }
}

int ParseDBridgePrm(TextFile& file, MailerSetup& setup) {
  uint16_t lineNo = 0;
  setup.inPath.clear();
  std::string line;
  SplitStatus status;
  ReadConfigLine(file, line, lineNo, status);
  while (status != kSplitEof) {
    if (int level = ActOnDBridgeLine(line, lineNo, setup)) return level;
    ReadConfigLine(file, line, lineNo, status);
    if (status != kSplitEof && lineNo == 21) break;
  }
  // At the end of the file the reader leaves `line` as it was, so the log
  // is the last line the file has.
  for (int i = 0; i < 16; ++i) ReadConfigLine(file, line, lineNo, status);
  setup.mailerLog = line;
  return 0;
}

void ReadSetupFd(MailerSetup& setup) {
  std::string name = setup.setupPath + "SETUP.FD";
  BinFile file;
  if (OpenBinRead(file, name) != 0) HaltWith(20, "Can't find " + name);
  std::string bytes(kSetupFdSize, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    size_t n = file.Read(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  int level = ParseSetupFd(reinterpret_cast<const uint8_t*>(bytes.data()), got, setup);
  if (level != 0) HaltWith(level, ParseErrorText(level));
  CloseBinFile(file);
}

void ReadBinkleyCfg(MailerSetup& setup) {
  std::string name = setup.setupPath + "BINKLEY.CFG";
  TextFile file;
  if (OpenTextRead(file, name) != 0) HaltWith(33, "Can't find " + name);
  int level = ParseBinkleyCfg(file, setup);
  if (level != 0) HaltWith(level, ParseErrorText(level));
  CloseTextFile(file);
}

void ReadDBridgePrm(MailerSetup& setup) {
  std::string name = setup.setupPath + "DBRIDGE.PRM";
  TextFile file;
  if (OpenTextRead(file, name) != 0) HaltWith(33, "Can't find " + name);
  int level = ParseDBridgePrm(file, setup);
  if (level != 0) HaltWith(level, ParseErrorText(level));
  CloseTextFile(file);
}

void ReadMailerSetup(MailerSetup& setup) {
  if (setup.setupPath.empty()) HaltWith(22, "No CONFIG entry in LUMREN.CFG.");
  RequireDirectory(setup.setupPath, "Unable to find mailer's setup directory " + setup.setupPath,
                   17, 18, 1);
  if (FileExists(setup.setupPath + "SETUP.FD")) {
    setup.mailer = kMailerFrontDoor;
    ReadSetupFd(setup);
  } else if (FileExists(setup.setupPath + "BINKLEY.CFG")) {
    setup.mailer = kMailerBinkley;
    ReadBinkleyCfg(setup);
  } else if (FileExists(setup.setupPath + "DBRIDGE.PRM")) {
    setup.mailer = kMailerDBridge;
    ReadDBridgePrm(setup);
  } else {
    HaltWith(16, "Unknown mailer type.");
  }
  if (setup.inPath.empty()) HaltWith(32, "No inbound directories in configuration file.");
  for (const std::string& dir : setup.inPath)
    RequireDirectory(dir, "Unable to find inbound directory " + dir, 5, 6, 1);
  RequireDirectory(setup.outPath, "Unable to find outbound directory " + setup.outPath, 7, 8, 0);
  if (setup.mailer == kMailerFrontDoor)
    RequireDirectory(setup.MSGpath, "Unable to find MAIL directory " + setup.MSGpath, 9, 10, 0);
}

}  // namespace lumren
