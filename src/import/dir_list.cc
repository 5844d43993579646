#include "import/dir_list.h"

namespace lumren {

void WriteDirEntry(const TicRecord&, const platform::DirEntry&, const DateTimeRec&,
                   const AreaDef&) {}
DescLines WrapDescription(DescLines&) { return {}; }
void RemoveOldFile(const std::string&, const AreaDef&) {}

}  // namespace lumren
