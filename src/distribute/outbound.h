// Handing a file to one downlink through the mailer, the echo after an
// import, and the list queries the import checks use.
#pragma once

#include <cstdint>
#include <string>

#include "base/fido_address.h"
#include "config/area_def.h"
#include "distribute/forwarding.h"
#include "import/tic_record.h"

namespace lumren {

// Results of ForwardToLink.
inline constexpr int kForwardSent = 0;       // handed to the mailer
inline constexpr int kForwardDuplicate = 1;  // in the TIC's Seenby lines; nothing written
inline constexpr int kForwardPending = -1;   // node busy; lines kept in the pending list
// 2 or more: a DOS error code; nothing is left for the mailer.

int ForwardToLink(const TicRecord& tic, const AreaLink& link, const AreaDef& area, Forwarding how);
void EchoImportedFile(const TicRecord& tic, const AreaDef& area);
// " Sent to ...", " Duplicate node ...", " Pending for ..." or
// " Error ... sending to ...".
void LogForwardResult(int result, const AreaLink& link);
// zone:net/node.point, and " NOTIC" when the downlink takes no TIC files.
std::string LinkAddressText(const AreaLink& link);

// The kludge lines (PID, INTL, FMPT, TOPT) and the attribute word of a
// netmail attach for a downlink.
std::string AttachKludges(const AreaLink& link);
uint16_t AttachAttribute(const AreaLink& link, Forwarding how);

bool InSeenBy(const FidoAddress& address, const SeenByList& seenBy);
bool InLinkList(const FidoAddress& address, const LinkList& links);
bool LinkPasswordMatches(const FidoAddress& address, const LinkList& links,
                         const std::string& password);
void AppendSeenBy(SeenByList& head, const FidoAddress& address);

}  // namespace lumren
