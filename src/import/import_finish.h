// The end of an import, once its file is in place: one road for a TIC
// imported now and for one whose import a killed run left unfinished (the
// import journal's recovery).
#pragma once

#include <optional>

#include "base/status.h"
#include "import/description.h"
#include "import/import_journal.h"
#include "platform/file_system.h"

namespace lumren {

struct ImportRun;

// What a killed run may already have done of an import. The journal's
// recovery answers each question when the import comes to that step, so
// that a list the killed run left with half a line is cut back right
// before the step writes to it.
class EarlierRun {
 public:
  virtual ~EarlierRun() = default;
  // true when the index needs no line from this import (it has it already).
  virtual bool WroteIndexLine() = 0;
  // false when the TIC in the inbound is not the one imported (deleted
  // already, or a new TIC of that name has come since): it is left alone.
  virtual bool TicIsTheImported() = 0;
  // The description lines of the DIR list entry the killed run wrote, or
  // nullopt when there is none.
  virtual std::optional<DescLines> WrittenDirEntry() = 0;
};

// In this order: the area's counts, the duplicate index line, the TIC
// deleted, and unless the area is PASSTHRU the AFTER.BAT line, the archive
// description, the DIR list entry and the report block; the log line
// (" added to " or " passed through "), then the echo to the downlinks.
// `file` is the placed file (its size and time). `earlier` (nullptr for a
// fresh import) tells which steps not to do again. The failure returned (a
// read or write error) ends the run.
Status FinishImport(ImportRun& im, const ImportIntent& in, const platform::DirEntry& file,
                    EarlierRun* earlier = nullptr);

}  // namespace lumren
