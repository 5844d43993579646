// Outgoing TIC files, one per downlink.
#pragma once

#include <string>

#include "config/area_def.h"
#include "import/tic_record.h"

namespace lumren {

// Writes the TIC for `link` into outDir and returns its full path (also
// when it could not be created).
std::string WriteTic(const TicRecord& tic, const std::string& outDir, const AreaLink& link,
                     const AreaDef& area);
std::string StripLeadingZeros(const std::string& text);

}  // namespace lumren
