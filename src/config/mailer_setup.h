// What is learnt from the mailer's own configuration.
#pragma once

#include <string>
#include <vector>

#include "base/fido_address.h"

namespace lumren {

enum class MailerKind {
  kNone,       // not read yet
  kFrontDoor,  // SETUP.FD; netmail attaches
  kBinkley,    // BINKLEY.CFG; flow files (binkd)
  kDBridge,    // DBRIDGE.PRM; netmail attaches
};

// "FRONTDOOR", "BINKLEY", "DBRIDGE" (empty for kNone), as the check and the
// debug log show the kind.
const char* MailerName(MailerKind kind);
// FrontDoor and D'Bridge take files as netmail attaches.
inline bool UsesNetmail(MailerKind kind) {
  return kind == MailerKind::kFrontDoor || kind == MailerKind::kDBridge;
}

struct MailerSetup {
  MailerKind mailer = MailerKind::kNone;
  std::string setupPath;            // from CONFIG in LUMREN.CFG, ending in "/"
  FidoAddress address;              // the system's own primary address
  std::string MSGpath;              // netmail directory (FrontDoor, D'Bridge)
  std::vector<std::string> inPath;  // inbound directories, in the mailer's order
  std::string outPath;              // outbound directory
  std::string mailerLog;
};

}  // namespace lumren
