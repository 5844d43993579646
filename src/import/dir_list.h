// PCBoard DIR list entries: appending one, taking a file's entries out
// again, and recognising an entry in lines read back. The format is written
// up in dir_list.cc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/text.h"
#include "base/tic_record.h"
#include "config/area_def.h"
#include "config/run_context.h"
#include "import/description.h"
#include "platform/file_system.h"

namespace lumren {

// What appending a DIR list entry did.
struct [[nodiscard]] DirEntryWritten {
  // The description lines as written (wrapped), for the report block; empty
  // when the list could not be opened. Also set when the write failed: the
  // report still gets the file's block before the run ends.
  DescLines lines;
  Status status;  // the list's open or write failure (it ends the run), or success
};

// Before a file is placed in an area, since no import may end without its
// DIR list entry: the list's directory is made when it is missing (as the
// area's own), and so is the list (an existing one is opened only for the
// entry). false when either cannot be made: an error says why, and the TIC
// `ticName` is to be left for the next run. Looked for once a run (an
// entry that finds the list gone makes it again).
[[nodiscard]] bool PrepareDirList(RunContext& run, AreaDef& area, const std::string& ticName);
// Appends the entry of `file` (the imported file, named by tic.File) to
// area.dirListPath, dated `listDate`. `description` is the archive's; when
// it is empty the TIC's Desc is used, else "** Description not available
// **"; a control byte in either is written as a blank. A list that cannot
// be opened is a failure that ends the run, with no lines: the journal
// keeps the import, and the next run writes the entry.
DirEntryWritten AppendDirEntry(RunContext& run, DescLines description, const TicRecord& tic,
                               const platform::DirEntry& file, const DateTimeRec& listDate,
                               const AreaDef& area);
// AppendDirEntry for a caller that needs no lines when the write fails.
Result<DescLines> WriteDirEntry(RunContext& run, DescLines description, const TicRecord& tic,
                                const platform::DirEntry& file, const DateTimeRec& listDate,
                                const AreaDef& area);
// The lines rejoined and cut again into lines of at most 45 characters.
DescLines WrapDescription(DescLines lines);
// true when `path` reaches the area's own DIR list (a list kept in the area
// directory, named by a TIC's Replaces or File), by any path.
bool IsTheDirList(platform::FileSystem& fs, const std::string& path, const AreaDef& area);
// Deletes an older version of an incoming file and then its DIR list
// entries; never the area's own DIR list. A file that cannot be deleted is
// warned about; the failure returned (the list rewrite) ends the run.
Status RemoveOldFile(RunContext& run, const std::string& path, const AreaDef& area);
// The second half of RemoveOldFile: the entries of path's file name are
// taken out of the area's DIR list (the import journal's recovery, after a
// crash between the two halves).
Status RemoveDirEntries(RunContext& run, const std::string& path, const AreaDef& area);
// The entry of `fileName` (of `size` bytes) that starts at lines[first], as
// AppendDirEntry writes it: the description lines it holds (the text of the
// first line after the name, size and date columns, then each continuation
// line's). nullopt when lines[first] does not start an entry of that file.
std::optional<DescLines> EntryDescription(const std::vector<std::string>& lines, size_t first,
                                          const std::string& fileName, int64_t size);

}  // namespace lumren
