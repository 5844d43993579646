// The mailer set-up readers: FrontDoor SETUP.FD, BinkleyTerm BINKLEY.CFG and
// D'Bridge DBRIDGE.PRM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_ops.h"
#include "config/mailer_setup.h"

namespace lumren {

// Recognises the mailer in setup.setupPath, reads its file and checks the
// directories learnt; any fault ends the run with its level (5 to 34).
void ReadMailerSetup(MailerSetup& setup);
void ReadSetupFd(MailerSetup& setup);
void ReadBinkleyCfg(MailerSetup& setup);
void ReadDBridgePrm(MailerSetup& setup);
// The non-zero bytes of buffer[first..last], both ends included.
std::string FixedText(const uint8_t* buffer, size_t first, size_t last);

// SETUP.FD holds at least this many bytes.
inline constexpr size_t kSetupFdSize = 14699;

// The readers' parsing without ending the run (tests and fuzzers): each
// returns 0, or the error level the run ends with (the caller shows the
// message): 21 a SETUP.FD shorter than kSetupFdSize; 34 a BINKLEY.CFG
// ADDRESS that does not parse; 24 a DBRIDGE.PRM line 1 without "1.5", 23 a
// line 2 not starting with "F".
[[nodiscard]] int ParseSetupFd(const uint8_t* data, size_t size, MailerSetup& setup);
[[nodiscard]] int ParseBinkleyCfg(TextFile& file, MailerSetup& setup);
[[nodiscard]] int ParseDBridgePrm(TextFile& file, MailerSetup& setup);

}  // namespace lumren
