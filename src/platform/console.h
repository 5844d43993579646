// The console. In a terminal (TERM not "dumb", NO_COLOR unset) it speaks ANSI
// sequences; otherwise it renders what the screen would show once each line
// is done and writes that as plain text, so progress marks that are rubbed
// out again never reach a log file or a pipe.
#pragma once

#include <string>
#include <string_view>

namespace lumren::platform {

// Picks the renderer from standard output. Called once at start; tests may
// call it again after redirecting standard output.
void ConsoleInit();
bool ConsoleIsTerminal();

// Called with a DOS error number when a console write fails; the run layer
// ends the run there. Until set, a failed write is ignored.
void SetConsoleFailureHandler(void (*handler)(int code));

void ConsoleWrite(std::string_view text);  // no line end
void ConsoleEndLine();                      // ends the line in progress
void ConsoleWriteLine(std::string_view text);
void ConsoleBackspace();                    // cursor one column left
void ConsoleClearToEol();
void ConsoleClearScreen();
void ConsoleSaveCursor();                   // remembers the column
void ConsoleRestoreCursor();                // back to the remembered column
void ConsoleColumnOne();                    // back to column 1 of the line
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
