// The mailer set-up readers: FrontDoor SETUP.FD, BinkleyTerm BINKLEY.CFG and
// D'Bridge DBRIDGE.PRM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log.h"
#include "base/status.h"
#include "base/text_file.h"
#include "config/mailer_setup.h"
#include "config/run_context.h"

namespace lumren {

// Recognises the mailer in run.mailer.setupPath, reads its file into
// run.mailer and checks the directories learnt. A fault fails with the
// level the run ends with (5 to 34) and its message.
Status ReadMailerSetup(RunContext& run);
// The non-zero bytes of buffer[first..last], both ends included.
std::string FixedText(const uint8_t* buffer, size_t first, size_t last);

// SETUP.FD holds at least this many bytes.
inline constexpr size_t kSetupFdSize = 14699;

// The readers' parsing alone (tests and fuzzers): each returns 0, or the
// level the run ends with: 21 a SETUP.FD shorter than kSetupFdSize; 34 a
// BINKLEY.CFG ADDRESS that does not parse; 24 a DBRIDGE.PRM line 1 without
// "1.5", 23 a line 2 not starting with "F". A read error of `file` ends
// the parsing as the end of the file would (file.status() tells it).
// `trace` gets the debug lines of the reading (nullptr: none).
[[nodiscard]] int ParseSetupFd(const uint8_t* data, size_t size, MailerSetup& setup);
[[nodiscard]] int ParseBinkleyCfg(TextReader& file, MailerSetup& setup, Log* trace);
[[nodiscard]] int ParseDBridgePrm(TextReader& file, MailerSetup& setup, Log* trace);

}  // namespace lumren
