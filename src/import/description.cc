#include "import/description.h"

namespace lumren {

DescLines ExtractDescription(const TicRecord&, const AreaDef&) { return {}; }
DescLines ReadDescriptionFiles(const std::string&) { return {}; }
DescLines ReadDIZ(const std::string&) { return {}; }
bool IsColourDisplay() { return false; }

}  // namespace lumren
