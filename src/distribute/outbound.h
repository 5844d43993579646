// Handing a file to one downlink through the mailer, and the echo after an
// import.
#pragma once

#include <cstdint>
#include <string>

#include "base/fido_address.h"
#include "base/log.h"
#include "base/status.h"
#include "base/tic_record.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "distribute/forwarding.h"

namespace lumren {

struct Distribution;

enum class ForwardOutcome {
  kSent,      // handed to the mailer
  kInSeenBy,  // in the TIC's Seenby lines; nothing written
  kPending,   // node busy; the lines wait in the pending list for the next run
  kFailed,    // `code` is the DOS error; the run goes on with the next downlink
};
struct ForwardResult {
  ForwardOutcome outcome;
  int code = 0;  // DOS code for kFailed
};

// Sends the file of `tic` to one downlink of `area`. A failed Result ends
// the run: a flow file, the pending list or a TIC could not be written.
Result<ForwardResult> ForwardToLink(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                    const AreaDef& area, Forwarding how);
// Sends an imported file to every downlink of its area, a log line each.
// A failure ends the run (as ForwardToLink's).
Status EchoImportedFile(Distribution& dist, const TicRecord& tic, const AreaDef& area);
// " Sent to ...", " Duplicate node ...", " Pending for ..." or
// " Error ... sending to ...".
void LogForwardResult(Log& log, const ForwardResult& result, const AreaLink& link);
// zone:net/node.point, and " NOTIC" when the downlink takes no TIC files.
std::string LinkAddressText(const AreaLink& link);

// The kludge lines (PID, INTL, FMPT, TOPT) and the attribute word of a
// netmail attach for a downlink.
std::string AttachKludges(const MailerSetup& mailer, const AreaLink& link);
uint16_t AttachAttribute(const AreaLink& link, Forwarding how);

}  // namespace lumren
