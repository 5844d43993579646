// The mailer set-up readers: FrontDoor SETUP.FD, BinkleyTerm BINKLEY.CFG and
// D'Bridge DBRIDGE.PRM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/mailer_setup.h"

namespace lumren {

void ReadMailerSetup(MailerSetup& setup);
void ReadSetupFd(MailerSetup& setup);
void ReadBinkleyCfg(MailerSetup& setup);
void ReadDBridgePrm(MailerSetup& setup);
std::string FixedText(const uint8_t* buffer, size_t first, size_t last);

}  // namespace lumren
