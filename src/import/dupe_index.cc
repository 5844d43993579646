#include "import/dupe_index.h"

namespace lumren {

bool FindCrcDuplicate(const std::string&, const std::string&) { return false; }
void AddCrcToIndex(const std::string&, const std::string&, const std::string&) {}

}  // namespace lumren
