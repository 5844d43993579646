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

bool g_halting = false;  // HaltWithLevel has begun: the hooks run
bool g_closing = false;  // the hooks are done: the last lines are written
void (*g_exit_handler)(int) = nullptr;

[[noreturn]] void EndProcess(int level, bool at_once) {
  if (g_exit_handler) {
    g_halting = g_closing = false;
    g_exit_handler(level);
  }
  if (at_once) std::_Exit(level);
  std::exit(level);
}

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

void SetExitHandlerForTesting(void (*handler)(int)) { g_exit_handler = handler; }

// A failure inside a hook (a report that cannot be written out) halts again:
// the remaining hooks are skipped and the log still gets its last line, with
// the later level. A failure while writing that line ends the process at once.
void HaltWithLevel(int level) {
  if (g_closing) EndProcess(level, true);
  if (!g_halting) {
    g_halting = true;
    // A console that cannot be written any more must not stop the log from
    // getting its last lines.
    platform::SetConsoleFailureHandler(nullptr);
    for (auto hook : HaltHooks()) hook();
  }
  g_closing = true;
  std::string text = "Program Halted.  ErrorLevel: " + std::to_string(level);
  LogLine(text);
  platform::ConsoleWriteLine(text);
  CloseLog();
  platform::ConsoleResetColour();
  platform::ConsoleFlush();
  EndProcess(level, false);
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
