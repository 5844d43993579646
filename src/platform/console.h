// The console. In a terminal (TERM not "dumb", NO_COLOR unset) it speaks ANSI
// sequences; otherwise it renders what the screen would show once each line
// is done and writes that as plain text, so progress marks that are rubbed
// out again never reach a log file or a pipe.
#pragma once

#include <string>
#include <string_view>

namespace lumren::platform {

// Picks the renderer from standard output: ANSI sequences when it is a
// terminal, TERM is set and not "dumb" and NO_COLOR is unset or empty;
// the plain renderer otherwise. Called once at start; tests may call it
// again after redirecting standard output. A write to a closed pipe then
// fails with 101 instead of killing the process.
void ConsoleInit();
bool ConsoleIsTerminal();

// Called with a DOS error number when a console write fails; the run layer
// ends the run there. Until set, a failed write is ignored.
void SetConsoleFailureHandler(void (*handler)(int code));

// No line end. "\n" ends the line, "\r" goes to column 1, "\b" is a
// backspace.
void ConsoleWrite(std::string_view text);
void ConsoleEndLine();  // ends the line in progress
void ConsoleWriteLine(std::string_view text);
void ConsoleBackspace();  // cursor one column left
// Rubs out the character left of the cursor: backspace, blank, backspace.
// The plain renderer drops it when it ends the line, so a progress mark
// that is written and rubbed out leaves nothing, not even a blank.
void ConsoleRubOut();
void ConsoleClearToEol();
void ConsoleClearScreen();
void ConsoleSaveCursor();     // remembers the column
void ConsoleRestoreCursor();  // back to the remembered column
void ConsoleColumnOne();      // back to column 1 of the line
enum class Intensity { kHigh, kLow };
void ConsoleSetCyan(Intensity intensity);
void ConsoleResetColour();
void ConsoleFlush();

// The operator's screen around a child program: the alternate screen buffer
// in a terminal; in the plain form nothing.
void ConsoleEnterChildScreen();
void ConsoleLeaveChildScreen();

// One line from standard input without its line end; false at end of input.
bool ConsoleReadLine(std::string* line);

// The plain renderer's line in progress (tests).
std::string ConsolePendingLine();

}  // namespace lumren::platform
