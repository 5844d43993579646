// The import journal: the one TIC whose import is in flight, kept on disk
// so that a run that is killed (or loses its power) between the move of the
// announced file and the last step of its import is finished by the next
// import run, instead of that run refusing the TIC with "Attached file not
// found.". The format is written up in import_journal.cc.
#pragma once

#include <string>

#include "base/text.h"
#include "config/area_def.h"
#include "import/tic_record.h"

namespace lumren {

// What the journal needs of one import about to change the disk.
struct ImportIntent {
  const std::string& dir;      // the inbound directory, ending in "/"
  const std::string& ticName;  // the TIC file's name in it
  const TicRecord& tic;
  const AreaDef& area;
  const std::string& destDir;  // the area's directory, or outPath for PASSTHRU
  DateTimeRec listDate;        // the DIR list date of the entry
  bool crcOk;                  // false: imported only because of /NOCRC
};

// The move code a placement returns when its record could not be written:
// the TIC is left as it is for the next run (a warning says why).
inline constexpr int kMoveNotJournalled = 5;

// Before older files of the area are removed for the import (REPLACES, or
// REPLACE ON and a file of the same name): records them, when there are
// any. false when the record cannot be written.
[[nodiscard]] bool JournalReplacing(const ImportIntent& intent);
// Right before the announced file is moved. false when the record cannot
// be written. A target that already exists needs no record (the move
// refuses it).
[[nodiscard]] bool JournalMoving(const ImportIntent& intent);
// The TIC's fate is settled (imported, refused or postponed): the record
// goes.
void JournalDone();
// At the end of the import run (after the inbound scan): closes and removes
// the journal.
void CloseJournal();

// At the start of an import run: finishes what a record left by an earlier
// run says, idempotently, and removes the temporary copies that killed runs
// left in the area directories and the outbound. Returns 1 when it finished
// an import (it counts as a TIC processed), else 0.
int FinishInterruptedImport();

// homeDir + "LUMREN.JNL".
std::string JournalPath();

}  // namespace lumren
