// The run's messages: warnings and errors go to the console and then the
// log; outcome lines to the log only; debug lines to the log only, gated by
// the run's debug level.
//
// LUMREN.LOG: each run appends one block: a start line without time stamp
// ("----------  Mon 21 Dec 2026, LUMREN 0.991"), then lines of two blanks,
// HH:MM:SS, two blanks and the text, then one empty line. Lines end in LF
// (a Linux file that grep and the sysop read); an older log's CR LF lines
// stay as they are.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "base/text_file.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace lumren {

// The first line of a message, or a further line under it.
enum class MessageLine {
  kFirst,      // "WARNING: " or "ERROR: " before the text
  kContinued,  // blanks as wide as that word instead
};

class Log {
 public:
  Log(platform::Clock& clock, platform::Console& console);
  ~Log();  // closes the log as Close does
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Takes the opened log file and writes the run's start line.
  void Attach(TextWriter file);
  bool is_open() const { return file_.is_open(); }
  // Ends the run's block with its empty line and closes the file.
  void Close();

  int debug_level() const { return debug_level_; }
  void set_debug_level(int level) { debug_level_ = level; }

  // One outcome line, "  HH:MM:SS  text" (the text cut to 255).
  void Line(const std::string& text);
  // While held, lines reach the file at the next Flush (or when the buffer
  // fills) instead of one by one: the import writes a TIC's lines at once.
  void HoldLines(bool hold) {
    hold_ = hold;
    if (!hold) Flush();
  }
  void Flush();
  // "DEBUG: " + text, when the debug level reaches `level`.
  // A literal costs nothing below that level.
  void Debug(std::string_view text, int level);
  void Warning(const std::string& text, MessageLine line = MessageLine::kFirst);
  void Error(const std::string& text, MessageLine line = MessageLine::kFirst);
  // A failure's message (status.h): its first line as an error, the
  // others under it.
  void ErrorLines(const std::string& message);

  // The failure of the first log write that failed, or success; the run
  // ends with it at its next step. The log is given up at that write.
  const Status& failure() const { return failure_; }

  platform::Console& console() { return console_; }
  platform::Clock& clock() { return clock_; }

 private:
  void ConsoleAndLog(const std::string& line, platform::Diagnostic kind);

  platform::Clock& clock_;
  platform::Console& console_;
  bool hold_ = false;
  TextWriter file_;
  int debug_level_ = 0;
  Status failure_;
  std::string line_;  // the line Line() is putting together
};

}  // namespace lumren
