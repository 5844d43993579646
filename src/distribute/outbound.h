// Handing a file to one downlink through the mailer, the echo after an
// import, and the list queries the import checks use.
#pragma once

#include <string>

#include "base/fido_address.h"
#include "config/area_def.h"
#include "import/tic_record.h"

namespace lumren {

enum class Forwarding { kEcho, kHatch };

// 0 handed to the mailer; 1 already in the TIC's Seenby lines; 2 or more a
// DOS error code.
int ForwardToLink(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                  Forwarding how);
void EchoImportedFile(const TicRecord& tic, const AreaDef& area);
// " Sent to ...", " Duplicate node ..." or " Error ... sending to ...".
void LogForwardResult(int result, const AreaLink& link);
// zone:net/node.point, and " NOTIC" when the downlink takes no TIC files.
std::string LinkAddressText(const AreaLink& link);

bool InSeenBy(const FidoAddress& address, const SeenByList& seenBy);
bool InLinkList(const FidoAddress& address, const LinkList& links);
bool LinkPasswordMatches(const FidoAddress& address, const LinkList& links,
                         const std::string& password);
void AppendSeenBy(SeenByList& head, const FidoAddress& address);

}  // namespace lumren
