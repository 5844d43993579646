// LUMREN.CFG, the program's own configuration, read once per run.
//
// A text file of lines "KEYWORD value" (keywords in any case; ";" starts a
// comment; blank lines are skipped but counted). Global keywords stand
// outside area blocks: LIMIT kilobytes, CONFIG mailer-directory, UNZIP,
// UNARC, UNARJ, UNLZH and UNZOO program paths, DUPECHECK, CHANGEDATE and
// REPLACE (ON, YES or Y), TIME rule, TICWAIT days (how long a TIC whose
// file has not arrived waits for it; 0 to 3650, default 7). An area block is
//   AREA name
//   DIR-list-path            (or PASSTHRU, and then no directory line:
//                             the area's files only pass through)
//   directory
//   TO address password [NOTIC] [HOLD|CRASH]   (any number, with FROM)
//   FROM address password
// An area is kept only when it has an accepted FROM entry. Paths and
// passwords keep the case they are written in, whole (a TO password is one
// word, a FROM password the rest of its line); area names are upper case,
// whole. Both are compared ignoring case.
#include "config/config_file.h"

#include <array>
#include <optional>

#include "base/text.h"
#include "base/tokens.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace lumren {
namespace {

constexpr int64_t kDefaultReserve = 16384;
constexpr int32_t kMaxTicWaitDays = 3650;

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
  return keyword == "LIMIT" || keyword == "CONFIG" || keyword == "TIME" || keyword == "TICWAIT" ||
         ArchiverIndex(keyword) || FindSwitch(keyword);
}

std::string Num(uint16_t lineNo) { return std::to_string(lineNo); }

// The free memory as the "Heap:" debug line shows it, in whole paragraphs.
int64_t FreeMemory() { return platform::AvailableMemory() / 16 * 16; }

void ResetConfigState(RunContext& run) {
  RunConfig& config = run.config;
  config.timeSpec.clear();
  config.timeSpecLine = 0;
  config.utcOffset = 0;
  config.replaceFiles = false;
  config.changeDate = false;
  config.dupeCheck = false;
  config.diskReserve = 0;
  config.ticWaitDays = kDefaultTicWaitDays;
  run.areas.clear();
  run.mailer = MailerSetup{};
  run.undefinedArea = AreaDef{};
  run.undefinedArea.name = "* undefined *";
  run.undefinedArea.allNoTic = false;
}

// One pass over the file: the open area block and the line counter.
class ConfigReader {
 public:
  explicit ConfigReader(RunContext& run) : run_(run), log_(run.log) {}
  uint16_t Read(TextReader& file);

 private:
  void HandleLine(const std::string& line);
  void StartArea(const std::string& value);
  void HandleBlockLine(const std::string& line, const SplitLine& split);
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
  void ApplyTicWait(const std::string& value);
  void AcceptArea() { run_.areas.push_back(area_); }
  void Warn(const std::string& text) { log_.Warning(text); }

  RunContext& run_;
  Log& log_;
  uint16_t lineNo_ = 0;
  bool open_ = false;  // an area block is open
  int blockLine_ = 0;  // the block's line number; the AREA line is 1
  bool hasFrom_ = false;
  bool ticWaitSeen_ = false;
  AreaDef area_;
};

uint16_t ConfigReader::Read(TextReader& file) {
  std::string line;
  while (ReadConfigLine(file, line, lineNo_, &log_)) HandleLine(line);
  if (open_ && hasFrom_) AcceptArea();
  return lineNo_;
}

void ConfigReader::HandleLine(const std::string& line) {
  SplitLine split = SplitKeyword(line);
  if (split.keyword == "AREA") {
    StartArea(split.rest);
    HandleBlockLine(line, split);
  } else if (IsGlobalKeyword(split.keyword)) {
    if (open_) {
      ReportIllegalAreaData(log_, area_.name, lineNo_, line);
      open_ = false;
    } else {
      ApplyGlobal(split.keyword, split.rest);
    }
  } else if (open_) {
    HandleBlockLine(line, split);
  } else {
    Warn("Invalid information on line " + Num(lineNo_) + " of CFG file.  Ignored.");
    log_.Warning("> " + EchoWithoutPassword(line), MessageLine::kContinued);
  }
}

// A block without a FROM entry is dropped; its successor starts afresh at
// its AREA line.
void ConfigReader::StartArea(const std::string& value) {
  if (open_ && hasFrom_) {
    AcceptArea();
  } else if (open_) {
    Warn("Premature area declaration at line " + Num(lineNo_) + ".");
    log_.Warning("Previous area, " + area_.name + ", discarded.", MessageLine::kContinued);
  }
  if (log_.debug_level() >= 7) {
    log_.Debug("Heap: " + std::to_string(FreeMemory()), 6);
    log_.Debug("Area " + value + " found.", 6);
  }
  open_ = true;
  blockLine_ = 0;
  hasFrom_ = false;
}

// Lines 2 and 3 are paths: a one-word line arrives from the splitter in
// capitals, so its value is taken from the line itself to keep its case.
void ConfigReader::HandleBlockLine(const std::string& line, const SplitLine& split) {
  ++blockLine_;
  const std::string& value = split.status == SplitStatus::kOneWord ? line : split.rest;
  if (blockLine_ == 1) {
    area_ = AreaDef{};
    area_.name = UpperStr(split.rest);
  } else if (blockLine_ == 2) {
    DirListLine(value);
  } else if (blockLine_ == 3) {
    DirectoryLine(value);
  } else if (split.keyword == "TO") {
    ToLine(split.rest);
  } else if (split.keyword == "FROM") {
    FromLine(split.rest);
  } else {
    Warn("Invalid address in CFG file at line " + Num(lineNo_) + ".  " + area_.name + " ignored.");
  }
}

// PASSTHRU (any case) has no directory line: the next line is a link line.
void ConfigReader::DirListLine(std::string value) {
  if (EqualsNoCase(value, "PASSTHRU")) {
    area_.passthru = true;
    area_.dirListPath.clear();
    area_.directory.clear();
    ++blockLine_;
    return;
  }
  PrefixDrive(run_.config, log_, value);
  area_.dirListPath = value;
}

// Without drive letters there is no bare-drive form such as C:, so every
// directory gets its "/".
void ConfigReader::DirectoryLine(std::string value) {
  TrimBlanks(value);
  PrefixDrive(run_.config, log_, value);
  if (value.empty() || value.back() != '/') value += '/';
  area_.directory = value;
}

void ConfigReader::ToLine(const std::string& value) {
  SplitLine words = SplitKeyword(value);
  ParsedAddress parsed = ParseAddress(words.keyword);
  if (!parsed.ok) {
    Warn("Invalid spawn address at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  AreaLink link;
  link.address = parsed.address;
  link.sendTic = true;
  const std::string& rest = words.rest;  // as written, blanks trimmed
  size_t blank = rest.find(' ');
  if (blank != std::string::npos) {
    log_.Debug("Password and more on line " + Num(lineNo_), 3);
    link.password = rest.substr(0, blank);
    ToFlags(rest.substr(blank + 1), link);
  } else {
    log_.Debug("Password only on line " + Num(lineNo_), 4);
    link.password = rest;
    link.flow = FlowKind::kNormal;
    area_.allNoTic = false;
  }
  area_.toLinks.push_back(link);
}

// A flag counts when it is the first word of the flag text (any case) or
// the whole rest after it; a one-word rest arrives in capitals.
void ConfigReader::ToFlags(const std::string& flagText, AreaLink& link) {
  SplitLine flags = SplitKeyword(flagText);
  auto present = [&](const char* flag) { return flags.keyword == flag || flags.rest == flag; };
  if (present("NOTIC")) {
    link.sendTic = false;
    log_.Debug("NOTIC on line " + Num(lineNo_), 3);
  } else {
    area_.allNoTic = false;
  }
  link.flow = FlowKind::kNormal;
  if (present("HOLD")) {
    link.flow = FlowKind::kHold;
    log_.Debug("HOLD on line " + Num(lineNo_), 3);
  }
  if (present("CRASH")) {
    if (link.flow == FlowKind::kHold) {
      Warn("CRASH and HOLD on line " + Num(lineNo_) + ".  Flow set to HOLD.");
    } else {
      link.flow = FlowKind::kCrash;
      log_.Debug("CRASH on line " + Num(lineNo_), 3);
    }
  }
}

void ConfigReader::FromLine(const std::string& value) {
  SplitLine words = SplitKeyword(value);
  ParsedAddress parsed = ParseAddress(words.keyword);
  if (!parsed.ok) {
    Warn("Invalid from address in CFG file at line " + Num(lineNo_) + ".  " + area_.name +
         " ignored.");
    return;
  }
  AreaLink link;
  link.address = parsed.address;
  link.password = words.rest;
  area_.fromLinks.push_back(link);
  hasFrom_ = true;
}

void ConfigReader::ApplyGlobal(const std::string& keyword, const std::string& value) {
  if (keyword == "LIMIT") {
    ApplyLimit(value);
  } else if (keyword == "CONFIG") {
    ApplyConfigPath(value);
  } else if (keyword == "TIME") {
    ApplyTime(value);
  } else if (keyword == "TICWAIT") {
    ApplyTicWait(value);
  } else if (std::optional<size_t> index = ArchiverIndex(keyword)) {
    ApplyArchiver(keyword, *index, value);
  } else if (const SwitchKeyword* sw = FindSwitch(keyword)) {
    ApplySwitch(*sw, value);
  }
}

void ConfigReader::ApplyLimit(const std::string& value) {
  int64_t& reserve = run_.config.diskReserve;
  if (reserve != 0) {
    Warn("Duplicate LIMIT found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  int32_t kilobytes;
  if (!ParseInt32(value, &kilobytes)) {
    log_.Error("Illegal LIMIT at line " + Num(lineNo_) + ".  Set to 16 KB default.");
    reserve = kDefaultReserve;
  } else if (kilobytes == 0) {
    reserve = kDefaultReserve;
    Warn("0 KB LIMIT has been changed to " + std::to_string(kDefaultReserve) + " bytes");
  } else {
    reserve = static_cast<int64_t>(kilobytes) * 1024;
  }
}

void ConfigReader::ApplyConfigPath(const std::string& value) {
  std::string& setupPath = run_.mailer.setupPath;
  if (!setupPath.empty()) {
    Warn("Duplicate CONFIG path found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  std::string path = value;
  TrimBlanks(path);
  PrefixDrive(run_.config, log_, path);
  if (path.empty() || path.back() != '/') path += '/';
  setupPath = path;
}

// A configured program must exist and be a regular file that may be run; a
// name that differs from the file's only in letter case finds the file.
void ConfigReader::ApplyArchiver(const std::string& keyword, size_t index,
                                 const std::string& given) {
  const std::string value = AnchoredPath(run_.config, given);
  ArchiverEntry& entry = run_.archivers[index];
  if (entry.setByConfig) {
    Warn("Duplicate " + keyword + " found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  entry.setByConfig = true;
  platform::DirEntry found;
  if (run_.fs.StatEntry(value, &found) != platform::kDosOk) {
    entry.toolPath.clear();
    Warn(keyword + ": " + value + " does not exist.  No " + entry.extension +
         " checking will be done.");
    return;
  }
  std::string path = run_.fs.ResolveName(value);
  if (!platform::IsExecutableFile(path)) {
    Warn(keyword + ": " + value + " is not executable.  Ignored.");
    return;
  }
  entry.toolPath = path;
}

void ConfigReader::ApplySwitch(const SwitchKeyword& sw, const std::string& value) {
  std::string word = UpperStr(value);
  TrimBlanks(word);
  if (word == "ON" || word == "YES" || word == "Y") {
    run_.config.*sw.setting = true;
    log_.Debug(std::string(sw.what) + " is ON.", 5);
  } else {
    log_.Debug(std::string(sw.what) + " is OFF.", 5);
  }
}

void ConfigReader::ApplyTime(const std::string& value) {
  if (!run_.config.timeSpec.empty()) {
    Warn("Duplicate TIME found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  run_.config.timeSpec = value;
  run_.config.timeSpecLine = lineNo_;
}

void ConfigReader::ApplyTicWait(const std::string& value) {
  if (ticWaitSeen_) {
    Warn("Duplicate TICWAIT found at line " + Num(lineNo_) + ".  Ignored.");
    return;
  }
  ticWaitSeen_ = true;
  int32_t days = 0;
  if (!ParseInt32(value, &days) || days < 0 || days > kMaxTicWaitDays) {
    Warn("Illegal TICWAIT at line " + Num(lineNo_) + ".  Set to " +
         std::to_string(kDefaultTicWaitDays) + " days.");
    days = kDefaultTicWaitDays;
  }
  run_.config.ticWaitDays = days;
  log_.Debug("TICs wait " + std::to_string(days) + " days for their files.", 5);
}

}  // namespace

Status LoadConfig(RunContext& run) {
  if (run.config.noCrc) {
    run.console.WriteLine("Corrupt files will be imported.");
    run.log.Line("Corrupt files will be imported.");
  }
  run.log.Debug("Debug Level " + std::to_string(run.log.debug_level()) + ".", 1);
  Result<TextReader> file = run.files.OpenTextRead(run.config.homeDir + "LUMREN.CFG");
  if (!file.ok()) return Status::Error(1, "Unable to open CFG file.");
  LoadConfigFrom(run, *file);
  return file->status();
}

void LoadConfigFrom(RunContext& run, TextReader& file) {
  ResetConfigState(run);
  ConfigReader reader(run);
  uint16_t lines = reader.Read(file);
  file.Close();
  run.console.WriteLine("CFG file contains " + std::to_string(lines) + " lines.  " +
                        std::to_string(run.areas.size()) + " areas processed.");
  run.console.WriteLine("");
}

void PrefixDrive(const RunConfig& config, Log& log, std::string& path) {
  log.Debug("Prefixing " + path, 8);
  path = AnchoredPath(config, path);
}

std::string AnchoredPath(const RunConfig& config, const std::string& path) {
  if (path.empty() || path[0] == '/' || config.homeDir.empty()) return path;
  return platform::FullPathFrom(config.homeDir, path);
}

void ReportIllegalAreaData(Log& log, const std::string& areaName, uint16_t lineNo,
                           const std::string& line) {
  log.Error("Illegal data within area " + areaName + " declaration on line " + Num(lineNo) +
            " of CFG file.");
  log.Error("> " + line, MessageLine::kContinued);
}

}  // namespace lumren
