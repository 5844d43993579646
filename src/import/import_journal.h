// The import journal: the one TIC whose import is in flight, kept on disk
// so that a run that is killed (or loses its power) between the move of the
// announced file and the last step of its import is finished by the next
// import run, instead of that run refusing the TIC with "Attached file not
// found.". The format is written up in import_journal.cc.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "base/text.h"
#include "base/tic_record.h"
#include "config/area_def.h"

namespace lumren {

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
};

// The journal file of one import run, open from its first record to the
// end of the inbound scan.
class ImportJournal {
 public:
  ImportJournal() = default;
  // Closes the journal; removes it unless it holds a record in flight (a
  // run that ends in the middle of an import leaves that for the next run).
  ~ImportJournal();
  ImportJournal(const ImportJournal&) = delete;
  ImportJournal& operator=(const ImportJournal&) = delete;

  // Before older files of the area are removed for the import (REPLACES,
  // or REPLACE ON and a file of the same name): records them, when there
  // are any. false when the record cannot be written: a warning says so,
  // and the TIC is to be left as it is for the next run.
  [[nodiscard]] bool RecordReplacing(RunContext& run, const ImportIntent& intent);
  // Right before the announced file is moved; false as for
  // RecordReplacing. A target that already exists needs no record (the
  // move refuses it).
  [[nodiscard]] bool RecordMoving(RunContext& run, const ImportIntent& intent);
  // The TIC's fate is settled (imported, refused or postponed): the record
  // goes.
  void Done();
  // At the end of the inbound scan: closes the journal and removes it
  // unless it holds a record in flight, as the destructor does.
  void Close();

 private:
  bool Record(RunContext& run, const ImportIntent& intent, const char* phase,
              const std::vector<std::string>& olds);
  int Write(RunContext& run, const std::string& text);

  platform::FileSystem* fs_ = nullptr;
  int fd_ = -1;            // open from the first record to Close
  std::string path_;       // the path it was opened under
  bool recorded_ = false;  // a record was written and is not yet removed
};

// At the start of an import run: finishes what a record left by an earlier
// run says, idempotently, and removes the temporary copies that killed runs
// left in the area directories and the outbound. true when it finished an
// import (it counts as a TIC processed); a failure returned (a read or
// write error while finishing) ends the run.
Result<bool> FinishInterruptedImport(ImportRun& im);

// homeDir + "LUMREN.JNL".
std::string JournalPath(const RunConfig& config);

}  // namespace lumren
