// Sending a local file into an area.
#pragma once

namespace lumren {

void HatchFile();

}  // namespace lumren
