// "--check": the configuration and the mailer set-up read and checked as a
// run reads them, then shown as a table instead of importing anything.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "config/run_context.h"

namespace lumren {

// Exit level of a check that found an error.
inline constexpr int kLevelCheckFailed = 43;

// The table: the settings, every area with its directory (or PASSTHRU), DIR
// list, FROM and TO entries with their flags (passwords only as "set" or
// "none"), the archivers and the mailer's directories and address.
std::vector<std::string> CheckReportLines(const RunContext& run);

// Writes the table to the console, then what a run would fail on
// (access_check.h) and a one-line summary. A failure (kLevelCheckFailed,
// its lines already shown) when an error was found.
Status ShowCheckReport(RunContext& run);

}  // namespace lumren
