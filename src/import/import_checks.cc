#include "import/import_checks.h"

namespace lumren {

void ImportTic(const std::string&, const std::string&, TicRecord&) {}
void RejectTic(const std::string&, const std::string&, const std::string&, const std::string&,
               AreaDef&, int64_t, RejectKind) {}

}  // namespace lumren
