/*
 * Gives each mailer kind its fixed upper-case name for display, and an empty string when none is
 * set.
 */
#include "config/mailer_setup.h"

namespace lumren {

const char* MailerName(MailerKind kind) {
  switch (kind) {
    case MailerKind::kFrontDoor:
      return "FRONTDOOR";
    case MailerKind::kBinkley:
      return "BINKLEY";
    case MailerKind::kDBridge:
      return "DBRIDGE";
    case MailerKind::kNone:
      break;
  }
  return "";
}

}  // namespace lumren
