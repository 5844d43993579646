// The older versions of an incoming file, which its import removes only
// once the file is in place under its final name: the file its TIC's
// Replaces names, and with REPLACE ON the file of its own name. The steps
// and what a crash between them leaves are written up in old_versions.cc.
#pragma once

#include <string>

#include "base/status.h"
#include "config/area_def.h"
#include "config/run_context.h"
#include "import/import_journal.h"

namespace lumren {

// The older versions of `in`'s file in its area (none for PASSTHRU). A
// Replaces that is not a plain file name, and a name that reaches the
// area's own DIR list, are warned about and left out.
OldVersions FindOldVersions(RunContext& run, const ImportIntent& in);
// Renames the file of the incoming name to `olds.aside`, so that the
// incoming file can take the name; true when there is none. false (a
// warning says why) when it cannot be renamed: the TIC waits.
[[nodiscard]] bool PutAside(RunContext& run, const ImportIntent& in, const OldVersions& olds);
// After a move that failed: the file put aside takes its name back.
void PutBack(RunContext& run, const std::string& target, const OldVersions& olds);
// With the incoming file (named `fileName`) in place: deletes every older
// version still there and takes the entries of each out of the area's DIR
// list, also of one already gone (a killed run's recovery). A file that
// cannot be deleted is warned about; the failure returned (the list
// rewrite) ends the run.
Status RemoveOldVersions(RunContext& run, const AreaDef& area, const std::string& fileName,
                         const OldVersions& olds);

}  // namespace lumren
