#include "distribute/outbound.h"

namespace lumren {

int ForwardToLink(const TicRecord&, const AreaLink&, const AreaDef&, Forwarding) { return 0; }
void EchoImportedFile(const TicRecord&, const AreaDef&) {}
void LogForwardResult(int, const AreaLink&) {}
std::string LinkAddressText(const AreaLink&) { return {}; }
bool InSeenBy(const FidoAddress& address, const SeenByList& seenBy) {
  for (const FidoAddress& a : seenBy)
    if (a == address) return true;
  return false;
}
bool InLinkList(const FidoAddress& address, const LinkList& links) {
  for (const AreaLink& l : links)
    if (l.address == address) return true;
  return false;
}
bool LinkPasswordMatches(const FidoAddress& address, const LinkList& links,
                         const std::string& password) {
  for (const AreaLink& l : links)
    if (l.address == address && l.password == password) return true;
  return false;
}
void AppendSeenBy(SeenByList& head, const FidoAddress& address) { head.push_back(address); }

}  // namespace lumren
