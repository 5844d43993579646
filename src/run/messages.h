// Messages, log and console output. Warnings and errors go to the console
// and then the log; outcome lines to the log only; debug lines to the log
// only, gated by the run's debug level.
//
// LUMREN.LOG: each run appends one block: a start line without time stamp
// ("----------  Mon 21 Dec 26, LUMREN 0.991"), then lines of two blanks,
// HH:MM:SS, two blanks and the text, then one empty line.
#pragma once

#include <string>

namespace lumren {

void OpenLog();
void LogLine(const std::string& text);
void DebugLog(const std::string& text, int level);
// continued: nine blanks instead of "WARNING: ".
void ShowWarning(const std::string& text, bool continued = false);
// continued 0: "ERROR: "; 1: seven blanks; anything else halts with 2.
void ErrorMessageHandler(const std::string& text, int continued = 0);
[[noreturn]] void HaltWithLevel(int level);
void CloseLog();
std::string DosErrorText(int number);

// Hooks run by HaltWithLevel before the log is closed (the run lock, the
// pending flow lines); registered by the layers that own them.
void AddHaltHook(void (*hook)());

// Tests and fuzzers only: HaltWithLevel calls `handler` with the level
// instead of ending the process, after the hooks and the log, with the
// halting state reset. The handler must not return (it jumps back to the
// caller's entry point); nullptr restores the normal end.
void SetExitHandlerForTesting(void (*handler)(int level));

}  // namespace lumren
