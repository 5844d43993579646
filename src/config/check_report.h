// "--check": the configuration and the mailer set-up read and checked as a
// run reads them, then shown as a table instead of importing anything.
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"

namespace lumren {

// The table: the settings, every area with its directory (or PASSTHRU), DIR
// list, FROM and TO entries with their flags (passwords only as "set" or
// "none"), the archivers and the mailer's directories and address.
std::vector<std::string> CheckReportLines(const RunContext& run);

// Writes the table to the console and one summary line to the log.
void ShowCheckReport(RunContext& run);

}  // namespace lumren
