/*
 * Looks up areas by name and links by address with plain scans from the front, so the first match
 * wins; names and passwords compare ignoring case.
 */
#include "config/area_def.h"

#include "base/text.h"

namespace lumren {

// The pointer refers into `areas` itself and is good only until the vector grows or is destroyed.
AreaDef* FindArea(std::vector<AreaDef>& areas, const std::string& name) {
  for (AreaDef& area : areas)
    if (EqualsNoCase(area.name, name)) return &area;
  return nullptr;
}

const AreaDef* FindArea(const std::vector<AreaDef>& areas, const std::string& name) {
  for (const AreaDef& area : areas)
    if (EqualsNoCase(area.name, name)) return &area;
  return nullptr;
}

bool InLinkList(const FidoAddress& address, const LinkList& links) {
  for (const AreaLink& l : links)
    if (l.address == address) return true;
  return false;
}

bool LinkPasswordMatches(const FidoAddress& address, const LinkList& links,
                         const std::string& password) {
  for (const AreaLink& l : links)
    if (l.address == address && EqualsNoCase(l.password, password)) return true;
  return false;
}

}  // namespace lumren
