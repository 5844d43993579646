#include "run/messages.h"

#include <cstdlib>
#include <vector>

#include "base/file_ops.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "run/run_config.h"

namespace lumren {
namespace {

TextFile& Log() {
  static TextFile log;
  return log;
}

std::vector<void (*)()>& HaltHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

bool g_halting = false;

void ConsoleAndLog(const std::string& line) {
  std::string text = Cut255(line);
  platform::ConsoleWriteLine(text);
  LogLine(text);
}

}  // namespace

void OpenLog() {
  std::string path = gRun.homeDir + kProgramName + ".LOG";
  if (OpenTextAppend(Log(), path) == 2) {
    ErrorMessageHandler("UNABLE to OPEN LOG FILE.  NO LOGGING WILL TAKE PLACE.");
    gRun.logOpen = false;
    return;
  }
  gRun.logOpen = true;
  platform::ClockReading now = platform::Now();
  Log().WriteLine(std::string("----------  ") + DayNames[static_cast<size_t>(now.weekday)] + " " +
                  TwoDigits(now.day) + " " + MonthNames[static_cast<size_t>(now.month)] + " " +
                  TwoDigits(now.year % 100) + ", " + kProgramName + " " + kVersion);
  Log().Flush();
}

void LogLine(const std::string& text) {
  if (!gRun.logOpen) return;
  platform::ClockReading now = platform::Now();
  Log().WriteLine("  " + TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" +
                  TwoDigits(now.second) + "  " + Cut255(text));
  Log().Flush();
}

void DebugLog(const std::string& text, int level) {
  if (gRun.debugLevel >= level) LogLine("DEBUG: " + text);
}

void ShowWarning(const std::string& text, bool continued) {
  ConsoleAndLog((continued ? std::string(9, ' ') : std::string("WARNING: ")) + text);
}

void ErrorMessageHandler(const std::string& text, int continued) {
  if (continued != 0 && continued != 1) {
    ErrorMessageHandler("Error message handler variable is out of bounds.", 0);
    HaltWithLevel(2);
  }
  ConsoleAndLog((continued == 0 ? std::string("ERROR: ") : std::string(7, ' ')) + text);
}

void AddHaltHook(void (*hook)()) { HaltHooks().push_back(hook); }

void HaltWithLevel(int level) {
  if (g_halting) std::_Exit(level);  // a failure while ending the run
  g_halting = true;
  // A console that cannot be written any more must not stop the log from
  // getting its last lines.
  platform::SetConsoleFailureHandler(nullptr);
  for (auto hook : HaltHooks()) hook();
  std::string text = "Program Halted.  ErrorLevel: " + std::to_string(level);
  LogLine(text);
  platform::ConsoleWriteLine(text);
  CloseLog();
  platform::ConsoleResetColour();
  platform::ConsoleFlush();
  std::exit(level);
}

void CloseLog() {
  if (!gRun.logOpen) return;
  Log().WriteLine("");
  gRun.logOpen = false;
  CloseTextFile(Log());
}

std::string DosErrorText(int number) {
  switch (number) {
    case 0: return "No Error";
    case 2: return "File Not Found";
    case 3: return "Path Not Found";
    case 4: return "Too Many Open FIles";
    case 5: return "File Access Denied";
    case 6: return "Invalid File Handle";
    case 8: return "Not Enough Memory";
    case 10: return "Invalid Environment";
    case 11: return "Invalid format";
    case 12: return "Invalid File Access Code";
    case 15: return "Invalid Drive Number";
    case 16: return "Cannot Remove Current Directory";
    case 17: return "Cannot Rename Across Drives";
    case 18: return "No More Files";
    case 100: return "Disk Read Error";
    case 101: return "Disk Write Error";
    case 102: return "File Not Assigned";
    case 103: return "File Not Open";
    case 104: return "File Not Open for Input";
    case 105: return "File Not Open for Output";
    case 106: return "Invalid Numeric format";
    case 150: return "Disk is Write-Protected";
    case 151: return "Unknown Unit";
    case 152: return "Drive Not ready";
    case 153: return "Unknown Command";
    case 154: return "CRC Error in Data";
    case 155: return "Bad Drive request Structure Length";
    case 156: return "Disk Seek Error";
    case 157: return "Unknown Media Type";
    case 158: return "Sector Not Found";
    case 159: return "Printer Out of Paper";
    case 160: return "Device Write Fault";
    case 161: return "Device Read Fault";
    case 162: return "Hardware Failure";
    case 202: return "Stack Overflow";
    case 203: return "Heap Overflow";
    default: return "Undetermined Error #" + std::to_string(number);
  }
}

}  // namespace lumren
