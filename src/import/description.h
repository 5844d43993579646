// FILE_ID.DIZ and DESC.SDI from received archives.
#pragma once

#include <string>

#include "base/tokens.h"
#include "config/area_def.h"
#include "import/tic_record.h"

namespace lumren {

using DescLines = PathList;

DescLines ExtractDescription(const TicRecord& tic, const AreaDef& area);
DescLines ReadDescriptionFiles(const std::string& dir);
DescLines ReadDIZ(const std::string& path);
bool IsColourDisplay();

}  // namespace lumren
