// The import run: every *.TIC in every inbound directory, AFTER.BAT.
#pragma once

#include <string>

namespace lumren {

void ScanInbound();
void AddFixfileLine(const std::string& path);

}  // namespace lumren
