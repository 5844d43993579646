// The checks of one TIC, in their fixed order, and its placement.
#pragma once

#include <cstdint>
#include <string>

#include "config/area_def.h"
#include "import/tic_record.h"

namespace lumren {

enum class RejectKind { kBad, kDup };

void ImportTic(const std::string& dir, const std::string& ticName, TicRecord& tic);
void RejectTic(const std::string& dir, const std::string& ticName, const std::string& fileName,
               const std::string& reason, AreaDef& counted, int64_t size, RejectKind kind);

}  // namespace lumren
