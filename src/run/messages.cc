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

namespace {

struct ErrorText {
  int number;
  const char* text;
};

// DOS error codes (2 to 18), errors of the file layer (100 to 106),
// critical errors (150 to 162) and run-time errors (202, 203).
constexpr ErrorText kErrorTexts[] = {
    {0, "No Error"},
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Open FIles"},
    {5, "File Access Denied"},
    {6, "Invalid File Handle"},
    {8, "Not Enough Memory"},
    {10, "Invalid Environment"},
    {11, "Invalid format"},
    {12, "Invalid File Access Code"},
    {15, "Invalid Drive Number"},
    {16, "Cannot Remove Current Directory"},
    {17, "Cannot Rename Across Drives"},
    {18, "No More Files"},
    {100, "Disk Read Error"},
    {101, "Disk Write Error"},
    {102, "File Not Assigned"},
    {103, "File Not Open"},
    {104, "File Not Open for Input"},
    {105, "File Not Open for Output"},
    {106, "Invalid Numeric format"},
    {150, "Disk is Write-Protected"},
    {151, "Unknown Unit"},
    {152, "Drive Not ready"},
    {153, "Unknown Command"},
    {154, "CRC Error in Data"},
    {155, "Bad Drive request Structure Length"},
    {156, "Disk Seek Error"},
    {157, "Unknown Media Type"},
    {158, "Sector Not Found"},
    {159, "Printer Out of Paper"},
    {160, "Device Write Fault"},
    {161, "Device Read Fault"},
    {162, "Hardware Failure"},
    {202, "Stack Overflow"},
    {203, "Heap Overflow"},
};

}  // namespace

std::string DosErrorText(int number) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == number) return e.text;
  return "Undetermined Error #" + std::to_string(number);
}

}  // namespace lumren
