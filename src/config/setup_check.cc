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

#include "base/text.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

constexpr int64_t kDefaultReserve = 16384;
constexpr char kGrave = '`';

void LogSettings() {
  DebugLog("Mailer: " + gMailer.mailer, 3);
  DebugLog("setupPath: " + gMailer.setupPath, 3);
  DebugLog("MSGpath: " + gMailer.MSGpath, 3);
  DebugLog("Address in Mailer: " + AddressTextFull(gMailer.address), 3);
  for (const std::string& dir : gMailer.inPath) DebugLog("inPath: " + dir, 3);
  DebugLog("outPath: " + gMailer.outPath, 3);
  DebugLog("mailer's log: " + gMailer.mailerLog, 3);
}

void CheckPassthru(const AreaDef& area) {
  if (!area.toLinks.empty()) return;
  ShowWarning("Area " + area.name + " is a PASSTHRU with no TO nodes.");
  ShowWarning("Incoming files will be deleted.", true);
}

// The area's directory: true when it exists (or, in a run, has been made).
// In check mode a missing directory is reported and left alone, and the
// DIR list is checked as the run would check it after making it.
bool CheckAreaDirectory(AreaDef& area, CheckMode mode) {
  platform::DirEntry entry;
  if (platform::FindFirst(StripBackslash(area.directory), &entry) != platform::kDosOk) {
    ShowWarning("Area: " + area.name + ".  Unable to find directory " + kGrave + area.directory +
                "'");
    if (mode == CheckMode::kCheckOnly) {
      ShowWarning("It will be created by the next run.", true);
      return true;
    }
    if (!MakeDir(area.directory)) {
      ErrorMessageHandler("Unable to create directory " + std::string(1, kGrave) + area.directory +
                          "'.  Area ignored.");
      return false;
    }
    ShowWarning("Directory created.", true);
    area.dirReady = true;
    return true;
  }
  if ((entry.attr & platform::kAttrDirectory) == 0) {
    ErrorMessageHandler("Area " + area.name + ".  " + area.directory + " is not a directory.");
    ErrorMessageHandler("Area ignored.", 1);
    return false;
  }
  area.dirReady = true;
  return true;
}

void CheckDirList(AreaDef& area) {
  platform::DirEntry entry;
  if (platform::FindFirst(area.dirListPath, &entry) != platform::kDosOk) {
    ShowWarning("Area " + area.name + ".  Unable to find DIRFL " + area.dirListPath + ".");
    ShowWarning("It will be created if necessary.", true);
    return;
  }
  if ((entry.attr & (platform::kAttrDirectory | platform::kAttrVolume)) != 0) {
    ErrorMessageHandler("Area " + area.name + ".  " + area.dirListPath + " is not a filename.");
    ErrorMessageHandler("Area ignored.", 1);
    area.dirReady = false;
  }
}

void CheckArea(AreaDef& area, CheckMode mode) {
  if (area.dirListPath == "PASSTHRU") {
    CheckPassthru(area);
    return;
  }
  area.dirReady = false;
  if (CheckAreaDirectory(area, mode)) CheckDirList(area);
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

}  // namespace

void CheckSetup() { CheckSetup(CheckMode::kRun); }

void CheckSetup(CheckMode mode) {
  LogSettings();
  if (gRun.diskReserve == 0) {
    ShowWarning("LIMIT not set in CFG file.  Setting " + std::to_string(kDefaultReserve) +
                " byte default.");
    gRun.diskReserve = kDefaultReserve;
  }
  for (AreaDef& area : gAreaList) CheckArea(area, mode);
  if (!EvaluateTimeDirective(gRun.timeSpec, &gRun.utcOffset)) {
    ErrorMessageHandler("Error in TIME directive.");
    HaltWithLevel(32);
  }
}

bool EvaluateTimeDirective(const std::string& directive, double* offset) {
  if (directive.empty()) return false;
  if (directive == "GMT" || directive == "UTC") {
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
  bool failed;
  if (!DateRuleReached(start, failed)) {
    if (failed) return false;
    *offset = stdHours;
    return true;
  }
  bool endReached = DateRuleReached(end, failed);
  if (failed) return false;
  *offset = endReached ? stdHours : dstHours;
  return true;
}

bool DateRuleReached(const std::string& rule, bool& failed) {
  failed = false;
  platform::ClockReading today = platform::Now();
  std::string text = UpperStr(rule);
  TrimBlanks(text);
  size_t monthIndex = 0;
  size_t pos = FindFirstName(text, MonthNames.data() + 1, 12, &monthIndex);
  if (pos == std::string::npos) {
    failed = true;
    return false;
  }
  int month = static_cast<int>(monthIndex) + 1;
  std::string dayPart = Trimmed(text.substr(0, pos));
  int32_t day = 0;
  if (!ParseInt32(dayPart, &day)) {
    day = NthWeekdayDay(dayPart, month);
    if (day == 0) {
      failed = true;
      return false;
    }
  }
  return today.month > month || (today.month == month && today.day >= day);
}

int NthWeekdayDay(const std::string& dayPart, int month) {
  int year = platform::Now().year;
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
