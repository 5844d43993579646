// The check of the settings and areas before the first TIC file, and the
// TIME directive.
//
// TIME is "GMT", "UTC", or std,dst,start-end: std hours are added to the
// local time outside the period from the start day (inclusive) to the end
// day (exclusive) of this year, dst hours inside it. A day is "15 APR" or a
// weekday rule "n SUN MAR" (the n-th Sunday of March; 0 and 1 the first, 5
// or any count beyond the month's Sundays the last).
#include "config/setup_check.h"

#include <array>
#include <cmath>

#include "base/fido_address.h"
#include "base/text.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "platform/file_system.h"

namespace lumren {
namespace {

constexpr int64_t kDefaultReserve = 16384;
constexpr char kGrave = '`';

void LogSettings(Log& log, const MailerSetup& mailer) {
  log.Debug(std::string("Mailer: ") + MailerName(mailer.mailer), 3);
  log.Debug("setupPath: " + mailer.setupPath, 3);
  log.Debug("MSGpath: " + mailer.MSGpath, 3);
  log.Debug("Address in Mailer: " + AddressTextFull(mailer.address), 3);
  for (const std::string& dir : mailer.inPath) log.Debug("inPath: " + dir, 3);
  log.Debug("outPath: " + mailer.outPath, 3);
  log.Debug("mailer's log: " + mailer.mailerLog, 3);
}

void CheckPassthru(Log& log, const AreaDef& area) {
  if (!area.toLinks.empty()) return;
  log.Warning("Area " + area.name + " is a PASSTHRU with no TO nodes.");
  log.Warning("Incoming files will be deleted.", MessageLine::kContinued);
}

// The area's directory: true when it exists (or, in a run, has been made).
// In check mode a missing directory is reported and left alone, and the
// DIR list is checked as the run would check it after making it.
bool CheckAreaDirectory(RunContext& run, AreaDef& area, CheckMode mode) {
  Log& log = run.log;
  platform::DirEntry entry;
  if (run.fs.FindFirst(StripBackslash(area.directory), &entry) != platform::kDosOk) {
    log.Warning("Area: " + area.name + ".  Unable to find directory " + kGrave + area.directory +
                "'");
    if (mode == CheckMode::kCheckOnly) {
      log.Warning("It will be created by the next run.", MessageLine::kContinued);
      return true;
    }
    if (!run.files.MakeDir(area.directory)) {
      log.Error("Unable to create directory " + std::string(1, kGrave) + area.directory +
                "'.  Area ignored.");
      return false;
    }
    log.Warning("Directory created.", MessageLine::kContinued);
    area.dirReady = true;
    return true;
  }
  if (!entry.IsDirectory()) {
    log.Error("Area " + area.name + ".  " + area.directory + " is not a directory.");
    log.Error("Area ignored.", MessageLine::kContinued);
    return false;
  }
  area.dirReady = true;
  return true;
}

// A DIR list must be a regular file when it exists.
void CheckDirList(RunContext& run, AreaDef& area) {
  Log& log = run.log;
  platform::DirEntry entry;
  if (run.fs.FindFirst(area.dirListPath, &entry) != platform::kDosOk) {
    log.Warning("Area " + area.name + ".  Unable to find DIRFL " + area.dirListPath + ".");
    log.Warning("It will be created if necessary.", MessageLine::kContinued);
    return;
  }
  if (entry.kind != platform::FileKind::kRegular) {
    log.Error("Area " + area.name + ".  " + area.dirListPath + " is not a filename.");
    log.Error("Area ignored.", MessageLine::kContinued);
    area.dirReady = false;
  }
}

void CheckArea(RunContext& run, AreaDef& area, CheckMode mode) {
  if (area.passthru) {
    CheckPassthru(run.log, area);
    return;
  }
  area.dirReady = false;
  if (CheckAreaDirectory(run, area, mode)) CheckDirList(run, area);
}

// std and dst as a real number of hours; anything that is not a plain
// decimal number counts as 0.
double Hours(std::string text) {
  TrimBlanks(text);
  if (text.find_first_not_of("+-.0123456789eE") != std::string::npos) return 0;
  double value = 0;
  if (!ParseReal(text, &value) || !std::isfinite(value)) return 0;
  return value;
}

std::string Trimmed(std::string text) {
  TrimBlanks(text);
  return text;
}

// The position of the first of `names` (in their order) that occurs in
// text, with its index; npos when none does.
size_t FindFirstName(const std::string& text, const char* const* names, size_t count,
                     size_t* index) {
  for (size_t i = 0; i < count; ++i) {
    size_t pos = text.find(UpperStr(names[i]));
    if (pos != std::string::npos) {
      *index = i;
      return pos;
    }
  }
  return std::string::npos;
}

// The weekday (0 = Sunday) of the first day of `month` in `year`, counted
// from Tuesday, 1 January 1980.
int FirstWeekday(int year, int month) {
  long days = 2;
  for (int y = 1980; y < year; ++y) days += IsLeapYear(static_cast<uint16_t>(y)) ? 366 : 365;
  for (int m = 1; m < month; ++m)
    days += DaysInMonth(static_cast<uint16_t>(m), static_cast<uint16_t>(year));
  return static_cast<int>(days % 7);
}

// "Error in TIME directive." with where it stands and what it may be.
std::string TimeErrorText(const RunConfig& config) {
  std::string where = config.timeSpecLine == 0
                          ? "No TIME line in " + config.homeDir + "LUMREN.CFG."
                          : "Line " + std::to_string(config.timeSpecLine) + " of " +
                                config.homeDir + "LUMREN.CFG: TIME " + config.timeSpec;
  return "Error in TIME directive.\n" + where +
         "\nTIME takes GMT, UTC, or std,dst,start-end (hours added to the local time to "
         "reach UTC; for example 0,-1,5 SUN MAR-5 SUN OCT).";
}

}  // namespace

Status CheckSetup(RunContext& run, CheckMode mode) {
  RunConfig& config = run.config;
  LogSettings(run.log, run.mailer);
  if (config.diskReserve == 0) {
    run.log.Warning("LIMIT not set in CFG file.  Setting " + std::to_string(kDefaultReserve) +
                    " byte default.");
    config.diskReserve = kDefaultReserve;
  }
  for (AreaDef& area : run.areas) CheckArea(run, area, mode);
  if (!EvaluateTimeDirective(config.timeSpec, run.clock.Now(), &config.utcOffset))
    return Status::Error(32, TimeErrorText(config));
  return Status::Ok();
}

bool EvaluateTimeDirective(const std::string& directive, const platform::ClockReading& today,
                           double* offset) {
  if (directive.empty()) return false;
  if (EqualsNoCase(directive, "GMT") || EqualsNoCase(directive, "UTC")) {
    *offset = 0;
    return true;
  }
  size_t comma1 = directive.find(',');
  if (comma1 == std::string::npos) return false;
  size_t comma2 = directive.find(',', comma1 + 1);
  if (comma2 == std::string::npos) return false;
  size_t dash = directive.find('-', comma2 + 1);
  if (dash == std::string::npos) return false;
  double stdHours = Hours(directive.substr(0, comma1));
  double dstHours = Hours(directive.substr(comma1 + 1, comma2 - comma1 - 1));
  std::string start = Trimmed(directive.substr(comma2 + 1, dash - comma2 - 1));
  std::string end = Trimmed(directive.substr(dash + 1));
  DateRuleState started = EvaluateDateRule(start, today);
  if (started == DateRuleState::kInvalid) return false;
  if (started == DateRuleState::kBefore) {
    *offset = stdHours;
    return true;
  }
  // The end is judged only once the start is reached.
  DateRuleState ended = EvaluateDateRule(end, today);
  if (ended == DateRuleState::kInvalid) return false;
  *offset = ended == DateRuleState::kReached ? stdHours : dstHours;
  return true;
}

DateRuleState EvaluateDateRule(const std::string& rule, const platform::ClockReading& today) {
  std::string text = UpperStr(rule);
  TrimBlanks(text);
  size_t monthIndex = 0;
  size_t pos = FindFirstName(text, MonthNames.data() + 1, 12, &monthIndex);
  if (pos == std::string::npos) return DateRuleState::kInvalid;
  int month = static_cast<int>(monthIndex) + 1;
  std::string dayPart = Trimmed(text.substr(0, pos));
  int32_t day = 0;
  if (!ParseInt32(dayPart, &day)) {
    day = NthWeekdayDay(dayPart, month, today.year);
    if (day == 0) return DateRuleState::kInvalid;
  }
  bool reached = today.month > month || (today.month == month && today.day >= day);
  return reached ? DateRuleState::kReached : DateRuleState::kBefore;
}

int NthWeekdayDay(const std::string& dayPart, int month, int year) {
  std::string text = UpperStr(dayPart);
  TrimBlanks(text);
  int weekday = -1;
  int32_t count = 0;
  for (size_t w = 0; w < DayNames.size() && weekday < 0; ++w) {
    size_t pos = text.find(UpperStr(DayNames[w]));
    if (pos == std::string::npos) continue;
    if (ParseInt32(Trimmed(text.substr(0, pos)), &count) && count >= 0 && count <= 5)
      weekday = static_cast<int>(w);
  }
  if (weekday < 0 || month < 1 || month > 12) return 0;
  int first = FirstWeekday(year, month);
  int day = first > weekday ? 7 - first + weekday + 1 : weekday - first + 1;
  int length = DaysInMonth(static_cast<uint16_t>(month), static_cast<uint16_t>(year));
  for (int i = 1; i < count; ++i)
    if (day + 7 <= length) day += 7;
  return day;
}

}  // namespace lumren
