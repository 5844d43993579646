// LUMREN.RPT, the console import summary and the FrontDoor rescan marker.
#pragma once

#include <cstdint>

#include "config/area_def.h"
#include "import/description.h"
#include "import/tic_record.h"

namespace lumren {

bool OpenReport();
void ReportFileEntry(const AreaDef& area, const TicRecord& tic, int64_t size,
                     const DescLines& lines);
void ImportSummary();
void CloseReport();

}  // namespace lumren
