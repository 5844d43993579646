// LUMREN.CFG: the global settings, the mailer's configuration directory and
// the file areas with their FROM and TO entries.
#pragma once

#include <cstdint>
#include <string>

#include "base/log.h"
#include "base/status.h"
#include "base/text_file.h"
#include "config/run_config.h"
#include "config/run_context.h"

namespace lumren {

// Reads run.config.homeDir + "LUMREN.CFG" into run.config, run.mailer
// (setupPath), run.areas, run.undefinedArea and the program entries of
// run.archivers, which FindArchivers must have filled before. Fails with
// level 1 when the file cannot be opened, and with the read error's code
// when it cannot be read to its end.
Status LoadConfig(RunContext& run);
// The reading itself, from an open file (tests and fuzzers feed a string):
// resets what the configuration sets (the archiver table excepted), reads
// every line, closes the file and shows the "CFG file contains" line. A
// faulty line is warned about and skipped; a read error of `file` ends the
// reading as the end of the file would, and file.status() tells it.
void LoadConfigFrom(RunContext& run, TextReader& file);

// Would put the start drive before a path without one; on POSIX there are
// no drive letters and the path stays as it is.
// A path of LUMREN.CFG as the run uses it: a relative one is taken relative
// to the home directory (the DOS program put its start drive before it),
// so the run finds its files whatever directory it is started in.
void PrefixDrive(const RunConfig& config, Log& log, std::string& path);
std::string AnchoredPath(const RunConfig& config, const std::string& path);
// The two-line error about a global keyword inside an area block.
void ReportIllegalAreaData(Log& log, const std::string& areaName, uint16_t lineNo,
                           const std::string& line);

}  // namespace lumren
