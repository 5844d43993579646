// PCBoard DIR list entries.
#pragma once

#include <string>

#include "base/text.h"
#include "config/area_def.h"
#include "import/description.h"
#include "import/tic_record.h"
#include "platform/fs.h"

namespace lumren {

void WriteDirEntry(const TicRecord& tic, const platform::DirEntry& fileEntry,
                   const DateTimeRec& listDate, const AreaDef& area);
// Consumes `lines`.
DescLines WrapDescription(DescLines& lines);
void RemoveOldFile(const std::string& path, const AreaDef& area);
// The second half of RemoveOldFile: the entries of path's file name are
// taken out of the area's DIR list (the import journal's recovery, after a
// crash between the two halves).
void RemoveDirEntries(const std::string& path, const AreaDef& area);

}  // namespace lumren
