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
#include "distribute/tic_writer.h"

namespace lumren {

struct Distribution;

enum class ForwardOutcome {
  kSent,      // handed to the mailer
  kInSeenBy,  // in the TIC's Seenby lines; nothing written
  kSender,    // the TIC's From or Origin address: never sent back; nothing written
  kPending,   // node busy; the lines wait in the pending list for the next run
  kKept,      // a step failed (shown); the forward waits in the pending list
  kFailed,    // a step failed and the pending list could not keep it either
};
struct ForwardResult {
  ForwardOutcome outcome;
  std::string why;  // kKept, kFailed: what failed ("Disk is Write-Protected")
};

// The file that downlinks are sent, and how.
struct Outgoing {
  std::string path;        // the file, a full path
  bool ownCopies = false;  // every downlink gets a copy of its own, deleted after sending;
                           // else `path` itself, kept where it lies
  Forwarding how = Forwarding::kEcho;
  bool fullPath = false;  // `path` is absolute with no "." or ".." part: its own flow line
};

// Sends `file` with the TIC of `tic` to one downlink of `area`. A failed
// Result ends the run: the pending list could not be written.
Result<ForwardResult> ForwardToLink(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                    const AreaDef& area, const Outgoing& file);
// The same for one of the downlinks that one file is sent to: `tics`
// (made for `tic` and the link's area) gives the link's TIC.
Result<ForwardResult> ForwardToLink(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                    const Outgoing& file, DownlinkTics& tics);
// Sends an imported file, which lies in `fileDir` (its area's directory, or
// the one its import gave it in the pass-through tree), to every downlink
// of its area, a log line each. A file passing through is removed once
// every downlink has a copy of its own. A failure ends the run (as
// ForwardToLink's). `knownSize`, when not -1, is the file's size, which the
// caller that has just placed it knows.
Status EchoImportedFile(Distribution& dist, const TicRecord& tic, const AreaDef& area,
                        const std::string& fileDir, int64_t knownSize = -1);
// " Sent to ...", " Duplicate node ...", " Not sent back to ...",
// " Pending for ..." or " Error ... sending to ..." (a failure also on the
// console).
void LogForwardResult(Log& log, const ForwardResult& result, const AreaLink& link);
// The same, the line put together in `*line` (whose room is kept).
void LogForwardResult(Log& log, const ForwardResult& result, const AreaLink& link,
                      std::string* line);
// That line's text.
std::string ForwardResultText(const ForwardResult& result, const AreaLink& link);
void AppendForwardResultText(std::string& out, const ForwardResult& result, const AreaLink& link);
// zone:net/node.point, and " NOTIC" when the downlink takes no TIC files.
std::string LinkAddressText(const AreaLink& link);
void AppendLinkAddressText(std::string& out, const AreaLink& link);
// Whether `link` is sent the file at all: not in Seenby, and neither the
// TIC's From nor its Origin address.
bool IsReceiver(const TicRecord& tic, const AreaLink& link);

// The kludge lines (PID, INTL, FMPT, TOPT) and the attribute word of a
// netmail attach for a downlink.
std::string AttachKludges(const MailerSetup& mailer, const FidoAddress& to);
uint16_t AttachAttribute(const AreaLink& link, Forwarding how);

}  // namespace lumren
