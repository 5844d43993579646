// Outgoing TIC files, one per downlink.
#pragma once

#include <cstdint>
#include <string>

#include "config/area_def.h"
#include "distribute/forwarding.h"
#include "import/tic_record.h"

namespace lumren {

// Writes the TIC for `link` into outDir (ending in "/") and returns its full
// path (also when it could not be created; the error has been reported).
// A hatched file's TIC names only the file's name and announces the file it
// replaces.
std::string WriteTic(const TicRecord& tic, const std::string& outDir, const AreaLink& link,
                     const AreaDef& area, Forwarding how = Forwarding::kEcho);
std::string StripLeadingZeros(const std::string& text);

// "PT" + the last six hex digits of v + ".TIC".
std::string TicName(uint32_t v);
// Forgets the last name value used in this run (tests).
void ResetTicNaming();

}  // namespace lumren
