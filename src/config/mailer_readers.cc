#include "config/mailer_readers.h"

namespace lumren {

MailerSetup gMailer;

void ReadMailerSetup(MailerSetup&) {}
void ReadSetupFd(MailerSetup&) {}
void ReadBinkleyCfg(MailerSetup&) {}
void ReadDBridgePrm(MailerSetup&) {}
std::string FixedText(const uint8_t*, size_t, size_t) { return {}; }

}  // namespace lumren
