// LUMREN.CFG: the global settings, the mailer's configuration directory and
// the file areas with their FROM and TO entries.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_ops.h"

namespace lumren {

// Reads homeDir + "LUMREN.CFG"; a file that cannot be opened ends the run
// with level 1.
void LoadConfig();
// The reading itself, from an open file (tests and fuzzers feed a string):
// resets what the configuration sets, reads every line, closes the file and
// shows the "CFG file contains" line. Never ends the run.
void LoadConfigFrom(TextFile& file);
void PrefixDrive(std::string& path);
void ReportIllegalAreaData(const std::string& areaName, uint16_t lineNo, const std::string& line);

}  // namespace lumren
