#include "config/area_def.h"

namespace lumren {

std::vector<AreaDef> gAreaList;
AreaDef gUndefinedArea;

void AppendLink(LinkList& head, const AreaLink& entry) { head.push_back(entry); }

void AppendArea(std::vector<AreaDef>& head, const AreaDef& area) { head.push_back(area); }

void FreeLinks(LinkList& head) { LinkList().swap(head); }

}  // namespace lumren
