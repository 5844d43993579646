// The import journal: the one TIC whose import is in flight, kept on disk
// so that a run that is killed (or loses its power) between the move of the
// announced file and the last step of its import is finished by the next
// import run, instead of that run refusing the TIC with "Attached file not
// found.". The format is written up in import_journal.cc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/text.h"
#include "base/tic_record.h"
#include "config/area_def.h"

namespace lumren {

class DupeIndex;
struct ImportRun;
struct RunConfig;
struct RunContext;
namespace platform {
class FileSystem;
}

// One import about to change the disk, or with its file in place.
struct ImportIntent {
  const std::string& dir;      // the inbound directory, ending in "/"
  const std::string& ticName;  // the TIC file's name in it
  const TicRecord& tic;
  AreaDef& area;
  const std::string& destDir;  // where the file goes: the area's directory, or outPath (PASSTHRU)
  DateTimeRec listDate;        // the DIR list date of the entry
  bool crcOk;                  // false: imported only because of /NOCRC
  bool passthru;               // the file goes to destDir only: no DIR list, no AFTER.BAT
  const std::string& source;   // the payload's name in dir (tic.File, a renamed copy, Lfile)
  const std::string* head = nullptr;  // its first bytes as its CRC read them, or null
};

// The older versions an import removes once its file is in place
// (old_versions.h).
struct OldVersions {
  std::vector<std::string> others;  // older files of other names (full paths)
  std::string aside;  // the hidden name the file of the incoming name waits under; empty: none
  bool empty() const { return others.empty() && aside.empty(); }
};

// The steps of an import that the journal announces, in their order.
enum class ImportPhase {
  kMoving,     // the file of the incoming name is put aside, the file moved
  kReplacing,  // the file is in place; older versions are being removed
  kFinishing,  // the rest of the import (import_finish.h)
};

// The journal file of one import run, open and locked from the start of
// the inbound scan (or its first record) to its end: a second run that
// finds it locked knows that its owner is alive.
class ImportJournal {
 public:
  struct Record;  // what one record holds (import_journal.cc)

  ImportJournal();
  // The duplicate index whose open files tell their sizes for the records.
  void UseIndexSizes(const DupeIndex& index) { index_ = &index; }
  // Closes the journal; removes it unless it holds a record in flight (a
  // run that ends in the middle of an import leaves that for the next run).
  ~ImportJournal();
  ImportJournal(const ImportJournal&) = delete;
  ImportJournal& operator=(const ImportJournal&) = delete;

  // Right before the move of the announced file (and before the file of
  // its name is put aside), with the older versions its import removes.
  // false when the record cannot be written: a warning says so, and the
  // TIC is to be left as it is for the next run. A target that already
  // exists and is not put aside needs no record (the move refuses it).
  [[nodiscard]] bool RecordMoving(RunContext& run, const ImportIntent& intent,
                                  const OldVersions& olds);
  // After RecordMoving: its search for the target (made when nothing is
  // put aside) found no file of that name, so the move need not search
  // again (MoveOptions::targetFree).
  bool target_free() const { return targetFree_; }
  // The record in hand, rewritten for the next step; kFinishing takes the
  // sizes of the index and the DIR list anew (the removal of older entries
  // rewrote the list). false when it cannot be written (a warning says
  // so): the import goes on without a record.
  bool Advance(RunContext& run, ImportPhase phase);
  // The TIC's fate is settled (imported, refused or postponed): the record
  // goes.
  void Done();
  // At the end of the inbound scan: closes the journal and removes it
  // unless it holds a record in flight, as the destructor does.
  void Close();

 private:
  friend Result<bool> FinishInterruptedImport(ImportRun& im);
  enum class Opened {
    kOpen,    // open and locked by this run
    kLive,    // another run holds its lock: it is that run's
    kFailed,  // it cannot be opened (its code in `*code`)
  };
  Opened Open(RunContext& run, int* code);
  bool Write(RunContext& run, const Record& record);

  platform::FileSystem* fs_ = nullptr;
  int fd_ = -1;              // open and locked from Open to Close
  std::string path_;         // the path it was opened under
  bool recorded_ = false;    // a record was written and is not yet removed
  bool empty_ = false;       // the file is known to hold no more than a record covers
  bool targetFree_ = false;  // target_free()
  const DupeIndex* index_ = nullptr;
  std::unique_ptr<Record> current_;  // the record in hand, for Advance
  std::string text_;                 // the text of the record last written, its room kept
};

// At the start of an import run: opens the journal for the run, finishes
// what a record left by an earlier run says, idempotently, and removes the
// temporary copies that killed runs left in the area directories and the
// outbound. A record whose paths lie outside the configured directories is
// reported and dropped. true when it finished an import (it counts as a
// TIC processed); a failure returned (a read or write error while
// finishing, or a journal that a live run holds: level 35) ends the run.
Result<bool> FinishInterruptedImport(ImportRun& im);

// homeDir + "LUMREN.JNL".
std::string JournalPath(const RunConfig& config);

}  // namespace lumren
