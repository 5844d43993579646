/*
 * Puts the time before each message and writes it to the log file, with warnings and errors shown
 * on the console first. Attach starts a run's block and Close ends it; in between, messages pass
 * through Line, which drops them while no file is open. Flush and Close keep the first failure in
 * failure_, and later ones don't replace it.
 */
#include "base/log.h"

#include "base/program.h"
#include "base/text.h"

namespace lumren {

Log::Log(platform::Clock& clock, platform::Console& console) : clock_(clock), console_(console) {}

Log::~Log() { Close(); }

void Log::Attach(TextWriter file) {
  file_ = std::move(file);
  // Has to come before the start line is written, as a TextWriter otherwise ends its lines in CR
  // LF.
  file_.set_line_end(LineEnd::kLf);
  platform::ClockReading now = clock_.Now();
  file_.WriteLine(std::string("----------  ") + DayNames[static_cast<size_t>(now.weekday)] + " " +
                  TwoDigits(now.day) + " " + MonthNames[static_cast<size_t>(now.month)] + " " +
                  std::to_string(now.year) + ", " + kProgramName + " " + kVersion);
  Flush();
}

void Log::Flush() {
  Status flushed = file_.Flush();
  if (!flushed.ok() && failure_.ok()) failure_ = flushed;
}

void Log::Close() {
  if (!file_.is_open()) return;
  file_.WriteLine("");
  Status closed = file_.Close();
  if (!closed.ok() && failure_.ok()) failure_ = closed;
}

void Log::Line(const std::string& text) {
  if (!file_.is_open()) return;
  platform::ClockReading now = clock_.Now();
  // Put together in a buffer kept for the run, so that a line costs no
  // allocation and reaches the writer whole.
  char stamp[] = "  HH:MM:SS  ";
  auto put = [&stamp](size_t at, int value) {  // a clock's value: 0 to 59
    stamp[at] = static_cast<char>('0' + value / 10 % 10);
    stamp[at + 1] = static_cast<char>('0' + value % 10);
  };
  put(2, now.hour);
  put(5, now.minute);
  put(8, now.second);
  line_.clear();
  line_.append(stamp, sizeof stamp - 1);
  // The cut applies to the text alone: 12 characters of stamp and 255 of text make at most 267.
  line_.append(text, 0, kMaxString);
  file_.WriteLine(line_);
  if (!hold_) Flush();
}

void Log::Debug(std::string_view text, int level) {
  if (debug_level_ < level) return;
  std::string line = "DEBUG: ";
  Line(line.append(text));
}

void Log::ConsoleAndLog(const std::string& line, platform::Diagnostic kind) {
  // The prefix counts towards the 255, so an "ERROR: " line keeps 248 characters of its text.
  std::string text = Cut255(line);
  console_.WriteLine(text);
  console_.Diagnose(text, kind);
  Line(text);
}

void Log::Warning(const std::string& text, MessageLine line) {
  ConsoleAndLog((line == MessageLine::kContinued ? std::string(9, ' ') : "WARNING: ") + text,
                platform::Diagnostic::kWarning);
}

void Log::Error(const std::string& text, MessageLine line) {
  ConsoleAndLog((line == MessageLine::kContinued ? std::string(7, ' ') : "ERROR: ") + text,
                platform::Diagnostic::kError);
}

void Log::ErrorLines(const std::string& message) {
  size_t start = 0;
  MessageLine kind = MessageLine::kFirst;
  if (!message.empty() && message[0] == '\n') {
    start = 1;
    kind = MessageLine::kContinued;
  }
  // For "\nline one\nline two" start runs through 1 and 10 and ends at 19, beyond the size of 18.
  // A message ending in a newline gives one last line of blanks; an empty message shows nothing.
  while (start <= message.size() && !message.empty()) {
    size_t nl = message.find('\n', start);
    if (nl == std::string::npos) nl = message.size();
    Error(message.substr(start, nl - start), kind);
    kind = MessageLine::kContinued;
    start = nl + 1;
  }
}

}  // namespace lumren
