// The run sequence: start-up, command line, configuration, import or hatch,
// and the end of the run.
//
// Exit codes (error levels): 0 normal end; 1 no LUMREN.CFG; 5-10 mailer
// directories; 16-24 mailer set-up; 30, 31 work directory; 32 TIME
// directive or no inbound; 33 mailer file missing; 34 mailer address; 35
// another run holds LUMREN.LCK; 36 stopped by SIGTERM, SIGHUP or SIGINT; 37
// /HATCH= without a name; 39, 40 hatch parameter file; 100, 101, 150 and the
// other I/O numbers for a failed read or write.
#pragma once

#include <string>
#include <vector>

namespace lumren {

// Runs the program with the words after its name; returns the exit level.
int RunMain(const std::vector<std::string>& words);

}  // namespace lumren
