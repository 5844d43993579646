#include "import/inbound_scan.h"

namespace lumren {

void ScanInbound() {}
void AddFixfileLine(const std::string&) {}

}  // namespace lumren
