#include "import/inbound_scan.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/run_context.h"
#include "import/import_journal.h"
#include "import/import_run.h"
#include "import/refused_pair.h"
#include "import/report.h"
#include "import/rescan_request.h"
#include "import/tic_reader.h"
#include "platform/run_lock.h"

namespace lumren {
namespace {

// What ends the run between two TICs: the first failed write of the log or
// the console, or a stop signal.
Status BetweenTics(RunContext& run) {
  run.log.Flush();  // the lines of the TIC before, in one write
  if (!run.log.failure().ok()) return run.log.failure();
  if (run.console.failure() != 0) return Status::Error(run.console.failure());
  if (platform::StopSignal() != 0) return Stopped();
  run.fs.NewLookupRound();  // what other programs did since the last TIC is seen
  return Status::Ok();
}

// Every TIC of one inbound directory, from one directory listing taken
// before the first is processed. Counts the entries that matched. A
// directory that cannot be listed (no descriptor left, no permission) is an
// error, never "no TIC": the run ends with kLevelTicNotRead after the scan.
Status ScanDirectory(ImportRun& im, const std::string& dir, uint32_t* ticCount) {
  RunContext& run = im.run;
  FinishRefusedPairs(run, dir);
  im.announcements.Forget();
  std::vector<platform::DirEntry> entries;
  int code = run.fs.ListEntries(dir + "*.TIC", &entries);
  if (code == platform::kDosNoMoreFiles || code == platform::kDosFileNotFound) return Status::Ok();
  if (code != platform::kDosOk) {
    run.log.Error("Unable to search " + dir + " for TIC files: " + DosErrorText(code) + ".");
    if (im.scanFailure.ok())
      im.scanFailure = Status::Error(kLevelTicNotRead, "Inbound " + dir + " could not be read.");
    return Status::Ok();
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const platform::DirEntry& entry = entries[i];
    if (Status s = BetweenTics(run); !s.ok()) return s;
    im.unpackAhead.Look(run, im.unpackLimits, dir, entries, i);
    im.readAhead.Look(run, dir, entries, i);
    if (entry.kind != platform::FileKind::kRegular) {
      run.log.Warning(EscapeControls(entry.name) + " is not a file.  Ignored.");
    } else if (Status s = ProcessTic(im, dir, entry); !s.ok()) {
      return s;
    }
  }
  *ticCount += static_cast<uint32_t>(entries.size());
  return Status::Ok();
}

}  // namespace

// The log's lines are held while the scan runs and written a TIC at a time.
class HeldLogLines {
 public:
  explicit HeldLogLines(Log& log) : log_(log) { log_.HoldLines(true); }
  ~HeldLogLines() { log_.HoldLines(false); }
  HeldLogLines(const HeldLogLines&) = delete;
  HeldLogLines& operator=(const HeldLogLines&) = delete;

 private:
  Log& log_;
};

Status ScanInbound(ImportRun& im) {
  RunContext& run = im.run;
  HeldLogLines held(run.log);
  im.afterBat.Prepare(run);
  im.unpackAhead.Begin(run);
  im.readAhead.Begin(run);
  // A TIC whose import an earlier run left unfinished counts as processed.
  Result<bool> finished = FinishInterruptedImport(im);
  if (!finished.ok()) return finished.status();
  uint32_t ticCount = *finished ? 1 : 0;
  // Once, and again for each run that came while this one was active and
  // asked for another look (rescan_request.h).
  do {
    for (const std::string& dir : run.mailer.inPath)
      if (Status s = ScanDirectory(im, dir, &ticCount); !s.ok()) return s;
  } while (TakeRescanRequest(run));
  im.unpackAhead.End();
  im.readAhead.End();
  im.journal.Close();
  if (Status s = run.files.CloseKept(); !s.ok()) return s;  // the DIR lists
  if (Status s = im.afterBat.Close(); !s.ok()) return s;
  if (ticCount > 0) {
    run.console.WriteLine(std::to_string(ticCount) + " TIC files processed.");
    ImportSummary(run);
  } else if (im.scanFailure.ok()) {
    run.console.EndLine();
    run.log.Line("No TIC files found.");
    run.console.WriteLine("No TIC files found.");
  }
  if (Status s = im.report.Close(); !s.ok()) return s;
  return im.scanFailure;
}

}  // namespace lumren
