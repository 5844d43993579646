// What is learnt from the mailer's own configuration.
#pragma once

#include <string>

#include "base/fido_address.h"
#include "base/tokens.h"

namespace lumren {

inline constexpr const char* kMailerFrontDoor = "FRONTDOOR";
inline constexpr const char* kMailerBinkley = "BINKLEY";
inline constexpr const char* kMailerDBridge = "DBRIDGE";

struct MailerSetup {
  std::string mailer;     // a mailer kind text above
  std::string setupPath;  // from CONFIG in LUMREN.CFG, ending in "/"
  FidoAddress address;    // the system's own primary address
  std::string MSGpath;    // netmail directory (FrontDoor, D'Bridge)
  PathList inPath;        // inbound directories, in the mailer's order
  std::string outPath;    // outbound directory
  std::string mailerLog;
};

extern MailerSetup gMailer;

}  // namespace lumren
