// The console. In a terminal (TERM not "dumb", NO_COLOR unset) it speaks ANSI
// sequences; otherwise it renders what the screen would show once each line
// is done and writes that as plain text, so progress marks that are rubbed
// out again never reach a log file or a pipe.
#pragma once

#include <string>
#include <string_view>

namespace lumren::platform {

enum class Intensity { kHigh, kLow };

// What a diagnostic line is, for standard error.
enum class Diagnostic {
  kWarning,  // shown on standard error unless the console is quiet
  kError,    // always shown on standard error
};

class Console {
 public:
  // Writes to `out_fd` and reads from `in_fd`. Picks the renderer from the
  // output: ANSI sequences when it is a terminal, TERM is set and not
  // "dumb" and NO_COLOR is unset or empty; the plain renderer otherwise.
  // A write to a closed pipe fails (SIGPIPE is ignored) instead of killing
  // the process.
  explicit Console(int out_fd = 1, int in_fd = 0, int err_fd = 2);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool IsTerminal() const { return terminal_; }
  // Quiet: nothing reaches standard output but Summary lines; errors still
  // reach standard error (-q, for cron).
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  // The DOS code (101) of the first write that failed, or 0; the run ends
  // with it at its next step.
  int failure() const { return failure_; }

  // No line end. "\n" ends the line, "\r" goes to column 1, "\b" is a
  // backspace.
  void Write(std::string_view text);
  void EndLine();  // ends the line in progress
  void WriteLine(std::string_view text);
  void Backspace();  // cursor one column left
  // Rubs out the character left of the cursor: backspace, blank, backspace.
  // The plain renderer drops it when it ends the line, so a progress mark
  // that is written and rubbed out leaves nothing, not even a blank.
  void RubOut();
  void ClearToEol();
  void ClearScreen();
  void SaveCursor();     // remembers the column
  void RestoreCursor();  // back to the remembered column
  void ColumnOne();      // back to column 1 of the line
  void SetCyan(Intensity intensity);
  void ResetColour();
  void Flush();

  // A warning or error line, already shown on standard output (unless
  // quiet), also goes to standard error: always for an error when quiet,
  // and whenever standard error is not where standard output goes (a
  // terminal or a pipe that takes both gets the line once).
  void Diagnose(std::string_view line, Diagnostic kind);
  // A line shown even when quiet (the summary of a quiet run).
  void Summary(std::string_view line);

  // The operator's screen around a child program: the alternate screen
  // buffer in a terminal; in the plain form nothing.
  void EnterChildScreen();
  void LeaveChildScreen();

  // One line from the input without its line end; false at end of input
  // (or when a stop signal arrives).
  bool ReadLine(std::string* line);

  // The plain renderer's line in progress (tests).
  const std::string& PendingLine() const { return line_; }

 private:
  void RawWrite(std::string_view text);
  void Emit(std::string_view seq);
  void PlainPut(std::string_view text);
  void PutOver(std::string_view run);  // text with no line end, return or backspace
  void FinishPlainLine();

  int out_fd_;
  int in_fd_;
  int err_fd_;
  bool errIsOut_ = false;  // standard error is the file standard output is
  bool terminal_ = false;
  bool interactive_ = false;  // standard output is a terminal (perhaps a dumb one)
  bool quiet_ = false;
  int failure_ = 0;
  // Plain renderer: the line in progress and the cursor column in it.
  std::string line_;
  size_t column_ = 0;
  size_t saved_column_ = 0;
  std::string out_;  // terminal output waiting for a flush
};

}  // namespace lumren::platform
