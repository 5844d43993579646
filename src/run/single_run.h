// One run at a time, and an orderly end when the operator or the system
// asks the run to stop.
//
// Error levels added to the table of the run sequence:
//   35  another run holds the lock file LUMREN.LCK in homeDir
//   36  the run was stopped by SIGTERM, SIGHUP or SIGINT
#pragma once

namespace lumren {

inline constexpr int kLevelRunActive = 35;
inline constexpr int kLevelStopped = 36;

// Takes the lock on homeDir + "LUMREN.LCK" or ends the run with level 35.
// Called before the run touches any other file.
void TakeRunLockOrHalt();
// Catches the stop signals from here on (SIGINT included, which the run
// otherwise ignores).
void CatchStopSignals();
// true once a stop signal arrived; the run checks it between TIC files.
bool StopRequested();
// Logs the stop and ends the run with level 36.
[[noreturn]] void StopRun();

}  // namespace lumren
