// LUMREN.CFG, the program's own configuration, read once per run.
//
// A text file of lines "KEYWORD value" (keywords in any case; ";" starts a
// comment; blank lines are skipped but counted). Global keywords stand
// outside area blocks: LIMIT kilobytes, CONFIG mailer-directory, UNZIP,
// UNARC, UNARJ, UNLZH and UNZOO program paths, DUPECHECK, CHANGEDATE and
// REPLACE (ON, YES or Y), TIME rule. An area block is
//   AREA name
//   DIR-list-path            (or PASSTHRU, and then no directory line)
//   directory
//   TO address password [NOTIC] [HOLD|CRASH]   (any number, with FROM)
//   FROM address password
// An area is kept only when it has an accepted FROM entry. Paths keep the
// case they are written in; names and passwords are upper case.
#include "config/config_file.h"

#include <array>
#include <optional>

#include "base/tokens.h"
#include "config/archiver_table.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"
#include "run/run_main.h"

namespace lumren {
namespace {

constexpr int64_t kDefaultReserve = 16384;
constexpr size_t kNameLength = 20;
constexpr size_t kPasswordLength = 8;

struct SwitchKeyword {
  const char* keyword;
  bool RunConfig::*setting;
  const char* what;  // "Dupe checking is ON."
};

constexpr std::array<SwitchKeyword, 3> kSwitches = {{
    {"DUPECHECK", &RunConfig::dupeCheck, "Dupe checking"},
    {"CHANGEDATE", &RunConfig::changeDate, "Date changing"},
    {"REPLACE", &RunConfig::replaceFiles, "File replacing"},
}};

// The keywords UNZIP to UNZOO name the program of table entries 1 to 5.
constexpr std::array<const char*, 5> kArchiverKeywords = {"UNZIP", "UNARC", "UNARJ", "UNLZH",
                                                          "UNZOO"};

std::optional<size_t> ArchiverIndex(const std::string& keyword) {
  for (size_t i = 0; i < kArchiverKeywords.size(); ++i)
    if (keyword == kArchiverKeywords[i]) return i;
  return std::nullopt;
}

const SwitchKeyword* FindSwitch(const std::string& keyword) {
  for (const SwitchKeyword& s : kSwitches)
    if (keyword == s.keyword) return &s;
  return nullptr;
}

bool IsGlobalKeyword(const std::string& keyword) {
  return keyword == "LIMIT" || keyword == "CONFIG" || keyword == "TIME" || ArchiverIndex(keyword) ||
         FindSwitch(keyword);
}

std::string CutTo(std::string text, size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

std::string Num(uint16_t lineNo) { return std::to_string(lineNo); }

void ResetConfigState() {
  gRun.timeSpec.clear();
  gRun.utcOffset = 0;
  gAreaList.clear();
  gMailer = MailerSetup{};
  gRun.replaceFiles = false;
  gRun.changeDate = false;
  gRun.dupeCheck = false;
  gRun.diskReserve = 0;
  gUndefinedArea = AreaDef{};
  gUndefinedArea.name = "* undefined *";
  gUndefinedArea.allNoTic = false;
}

// One pass over the file: the open area block and the line counter.
class ConfigReader {
 public:
  uint16_t Read(TextFile& file);

 private:
  void HandleLine(const std::string& line);
  void StartArea(const std::string& value);
  void HandleBlockLine(const std::string& line, SplitStatus status, const std::string& keyword,
                       const std::string& rest);
  void DirListLine(std::string value);
  void DirectoryLine(std::string value);
  void ToLine(const std::string& value);
  void ToFlags(const std::string& flagText, AreaLink& link);
  void FromLine(const std::string& value);
  void ApplyGlobal(const std::string& keyword, const std::string& value);
  void ApplyLimit(const std::string& value);
  void ApplyConfigPath(const std::string& value);
  void ApplyArchiver(const std::string& keyword, size_t index, const std::string& value);
  void ApplySwitch(const SwitchKeyword& sw, const std::string& value);
  void ApplyTime(const std::string& value);
  void AcceptArea() { AppendArea(gAreaList, area_); }

  uint16_t lineNo_ = 0;
  bool open_ = false;  // an area block is open
  int blockLine_ = 0;  // the block's line number; the AREA line is 1
  bool hasFrom_ = false;
  AreaDef area_;
};

uint16_t ConfigReader::Read(TextFile& file) {
  std::string line;
  SplitStatus status;
  for (;;) {
    ReadConfigLine(file, line, lineNo_, status);
    if (status == kSplitEof) break;
    HandleLine(line);
  }
  if (open_ && hasFrom_) AcceptArea();
  return lineNo_;
}

void ConfigReader::HandleLine(const std::string& line) {
  std::string keyword, rest;
  SplitStatus status;
  SplitKeyword(line, keyword, rest, status);
  if (keyword == "AREA") {
    StartArea(rest);
    HandleBlockLine(line, status, keyword, rest);
  } else if (IsGlobalKeyword(keyword)) {
    if (open_) {
      ReportIllegalAreaData(area_.name, lineNo_, line);
      open_ = false;
    } else {
      ApplyGlobal(keyword, rest);
    }
  } else if (open_) {
    HandleBlockLine(line, status, keyword, rest);
  } else {
    ShowWarning("Invalid information on line " + Num(lineNo_) + " of CFG file.  Ignored.");
    ShowWarning("> " + EchoWithoutPassword(line), true);
  }
}

void ConfigReader::StartArea(const std::string& value) {
  if (open_ && hasFrom_) {
    AcceptArea();
  } else if (open_) {
    ShowWarning("Premature area declaration at line " + Num(lineNo_) + ".");
    ShowWarning("Previous area, " + area_.name + ", discarded.", true);
    FreeLinks(area_.toLinks);
  }
  if (gRun.debugLevel >= 7) {
    DebugLog("Heap: " + std::to_string(FreeMemory()), 6);
    DebugLog("Area " + value + " found.", 6);
  }
  open_ = true;
  blockLine_ = 0;
  hasFrom_ = false;
}

// Lines 2 and 3 are paths: a one-word line arrives from the splitter in
// capitals, so its value is taken from the line itself to keep its case.
void ConfigReader::HandleBlockLine(const std::string& line, SplitStatus status,
                                   const std::string& keyword, const std::string& rest) {
  ++blockLine_;
  const std::string& value = status == kSplitOneWord ? line : rest;
  if (blockLine_ == 1) {
    area_ = AreaDef{};
    area_.name = CutTo(UpperStr(rest), kNameLength);
  } else if (blockLine_ == 2) {
    DirListLine(value);
  } else if (blockLine_ == 3) {
    DirectoryLine(value);
  } else if (keyword == "TO") {
    ToLine(rest);
  } else if (keyword == "FROM") {
    FromLine(rest);
  } else {
    ShowWarning("Invalid address in CFG file at line " + Num(lineNo_) + ".  " + area_.name +
                " ignored.");
  }
}

void ConfigReader::DirListLine(std::string value) {
  if (EqualsNoCase(value, "PASSTHRU")) {
    value = "PASSTHRU";
    area_.directory = value;
    ++blockLine_;
  } else {
    PrefixDrive(value);
  }
  area_.dirListPath = value;
}

// Without drive letters there is no bare-drive form such as C:, so every
// directory gets its "/".
void ConfigReader::DirectoryLine(std::string value) {
  TrimBlanks(value);
  PrefixDrive(value);
  if (value.empty() || value.back() != '/') value += '/';
  area_.directory = value;
}

void ConfigReader::ToLine(const std::string& value) {
  std::string addressWord, remainder;
  SplitStatus status;
  SplitKeyword(value, addressWord, remainder, status);
  AreaLink link;
  link.sendTic = true;
  bool failed;
  ParseAddress(link.address, addressWord, failed);
  if (failed) {
    ShowWarning("Invalid spawn address at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  std::string password, flagText;
  SplitKeyword(remainder, password, flagText, status);
  if (status == kSplitKeyword) {
    DebugLog("Password and more on line " + Num(lineNo_), 3);
    link.password = CutTo(password, kPasswordLength);
    ToFlags(flagText, link);
  } else {
    DebugLog("Password only on line " + Num(lineNo_), 4);
    link.password = CutTo(flagText, kPasswordLength);
    link.flow = kFlowNormal;
    area_.allNoTic = false;
  }
  AppendLink(area_.toLinks, link);
}

// A flag counts when it is the first word of the flag text (any case) or
// the whole rest after it; a one-word rest arrives in capitals.
void ConfigReader::ToFlags(const std::string& flagText, AreaLink& link) {
  std::string first, rest;
  SplitStatus status;
  SplitKeyword(flagText, first, rest, status);
  auto present = [&](const char* flag) { return first == flag || rest == flag; };
  if (present("NOTIC")) {
    link.sendTic = false;
    DebugLog("NOTIC on line " + Num(lineNo_), 3);
  } else {
    area_.allNoTic = false;
  }
  link.flow = kFlowNormal;
  if (present("HOLD")) {
    link.flow = kFlowHold;
    DebugLog("HOLD on line " + Num(lineNo_), 3);
  }
  if (present("CRASH")) {
    if (link.flow == kFlowHold) {
      ShowWarning("CRASH and HOLD on line " + Num(lineNo_) + ".  Flow set to HOLD.");
    } else {
      link.flow = kFlowCrash;
      DebugLog("CRASH on line " + Num(lineNo_), 3);
    }
  }
}

void ConfigReader::FromLine(const std::string& value) {
  std::string addressWord, remainder;
  SplitStatus status;
  SplitKeyword(value, addressWord, remainder, status);
  AreaLink link;
  bool failed;
  ParseAddress(link.address, addressWord, failed);
  if (failed) {
    ShowWarning("Invalid from address in CFG file at line " + Num(lineNo_) + ".  " + area_.name +
                " ignored.");
    return;
  }
  link.password = CutTo(UpperStr(remainder), kPasswordLength);
  AppendLink(area_.fromLinks, link);
  hasFrom_ = true;
}

void ConfigReader::ApplyGlobal(const std::string& keyword, const std::string& value) {
  if (keyword == "LIMIT") {
    ApplyLimit(value);
  } else if (keyword == "CONFIG") {
    ApplyConfigPath(value);
  } else if (keyword == "TIME") {
    ApplyTime(value);
  } else if (std::optional<size_t> index = ArchiverIndex(keyword)) {
    ApplyArchiver(keyword, *index, value);
  } else if (const SwitchKeyword* sw = FindSwitch(keyword)) {
    ApplySwitch(*sw, value);
  }
}

void ConfigReader::ApplyLimit(const std::string& value) {
  if (gRun.diskReserve != 0) {
    ShowWarning("Duplicate LIMIT found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  int32_t kilobytes;
  if (!ParseInt32(value, &kilobytes)) {
    ErrorMessageHandler("Illegal LIMIT at line " + Num(lineNo_) + ".  Set to 16 KB default.");
    gRun.diskReserve = kDefaultReserve;
  } else if (kilobytes == 0) {
    gRun.diskReserve = kDefaultReserve;
    ShowWarning("0 KB LIMIT has been changed to " + std::to_string(kDefaultReserve) + " bytes");
  } else {
    gRun.diskReserve = static_cast<int64_t>(kilobytes) * 1024;
  }
}

void ConfigReader::ApplyConfigPath(const std::string& value) {
  if (!gMailer.setupPath.empty()) {
    ShowWarning("Duplicate CONFIG path found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  std::string path = value;
  TrimBlanks(path);
  PrefixDrive(path);
  if (path.empty() || path.back() != '/') path += '/';
  gMailer.setupPath = path;
}

// A configured program must exist and be a regular file that may be run; a
// name that differs from the file's only in letter case finds the file.
void ConfigReader::ApplyArchiver(const std::string& keyword, size_t index,
                                 const std::string& value) {
  ArchiverEntry& entry = gArchivers[index];
  if (entry.setByConfig) {
    ShowWarning("Duplicate " + keyword + " found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  entry.setByConfig = true;
  platform::DirEntry found;
  if (platform::StatEntry(value, &found) != platform::kDosOk) {
    entry.toolPath.clear();
    ShowWarning(keyword + ": " + value + " does not exist.  No " + entry.extension +
                " checking will be done.");
    return;
  }
  std::string path = platform::ResolveName(value);
  if (!platform::IsExecutableFile(path)) {
    ShowWarning(keyword + ": " + value + " is not executable.  Ignored.");
    return;
  }
  entry.toolPath = path;
}

void ConfigReader::ApplySwitch(const SwitchKeyword& sw, const std::string& value) {
  std::string word = UpperStr(value);
  TrimBlanks(word);
  if (word == "ON" || word == "YES" || word == "Y") {
    gRun.*sw.setting = true;
    DebugLog(std::string(sw.what) + " is ON.", 5);
  } else {
    DebugLog(std::string(sw.what) + " is OFF.", 5);
  }
}

void ConfigReader::ApplyTime(const std::string& value) {
  if (!gRun.timeSpec.empty()) {
    ShowWarning("Duplicate TIME found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  gRun.timeSpec = value;
}

void ReadConfigFile(TextFile& file) {
  ConfigReader reader;
  uint16_t lines = reader.Read(file);
  CloseTextFile(file);
  platform::ConsoleWriteLine("CFG file contains " + std::to_string(lines) + " lines.  " +
                             std::to_string(gAreaList.size()) + " areas processed.");
  platform::ConsoleWriteLine("");
}

}  // namespace

void LoadConfig() {
  if (gRun.noCrc) {
    platform::ConsoleWriteLine("Corrupt files will be imported.");
    LogLine("Corrupt files will be imported.");
  }
  DebugLog("Debug Level " + std::to_string(gRun.debugLevel) + ".", 1);
  ResetConfigState();
  TextFile file;
  if (OpenTextRead(file, gRun.homeDir + "LUMREN.CFG") != 0) {
    ErrorMessageHandler("Unable to open CFG file.");
    HaltWithLevel(1);
  }
  ReadConfigFile(file);
}

void LoadConfigFrom(TextFile& file) {
  ResetConfigState();
  ReadConfigFile(file);
}

void PrefixDrive(std::string& path) {
  DebugLog("Prefixing " + path, 8);
  if (gRun.startDrive.empty()) return;  // no drive letters here
  if (path.size() >= 2 && path[1] == ':') return;
  path = gRun.startDrive + ":" + path;
}

void ReportIllegalAreaData(const std::string& areaName, uint16_t lineNo, const std::string& line) {
  ErrorMessageHandler("Illegal data within area " + areaName + " declaration on line " +
                      Num(lineNo) + " of CFG file.");
  ErrorMessageHandler("> " + line, 1);
}

}  // namespace lumren
