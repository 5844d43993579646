// The checks of one TIC, in their fixed order, and its placement. The first
// check that fails decides: the TIC is refused (it takes the extension BAD
// or DUP and stays, with its file, in the inbound directory), postponed
// (left as it is for the next run) or, when every check passes, imported.
//
// The console progress line of a TIC, begun by the TIC reader with the TIC's
// name right-aligned in 12 and a blank:
//   refused with a text:  "(" + File + ")", 16 - length of File blanks (at
//                         least one), the text
//   the CRC step:         "(" + File + ")" and two blanks, the CRC progress
//                         letters, then "Area: " right-aligned in
//                         20 - length of File, the area and a blank
#include "import/import_checks.h"

#include <algorithm>

#include "base/crc32.h"
#include "base/crc_progress.h"
#include "base/file_ops.h"
#include "base/text.h"
#include "config/run_context.h"
#include "distribute/pass_through.h"
#include "import/dir_list.h"
#include "import/import_finish.h"
#include "import/import_journal.h"
#include "import/import_run.h"
#include "import/old_versions.h"
#include "import/tic_reader.h"

namespace lumren {
namespace {

// One TIC on its way through the checks.
struct Import {
  ImportRun& im;
  RunContext& run;
  const std::string& dir;      // the inbound directory, ending in "/"
  const std::string& ticName;  // the TIC file's name in it
  const TicRecord& tic;
  AreaDef* area = nullptr;  // the TIC's area, once found
  platform::DirEntry file;  // the announced file as found in dir
  bool crcOk = false;
};

// What a check decided.
enum class Step {
  kGoOn,     // on to the next check
  kRefused,  // the TIC was refused: its import ends here
};
// A failure (a read error) ends the run.
using CheckResult = Result<Step>;

int Length(const std::string& s) { return static_cast<int>(s.size()); }

void Refuse(Import& c, const std::string& consoleText, const std::string& reason, AreaDef& counted,
            int64_t size, RejectKind kind) {
  if (!consoleText.empty()) {
    std::string pad(static_cast<size_t>(std::max(1, 16 - Length(c.tic.File))), ' ');
    c.run.console.Write("(" + c.tic.File + ")" + pad + consoleText);
  }
  RejectTic(c.run, c.dir, c.ticName, c.tic.File, reason, counted, size, kind);
}

// A refusal counted in the TIC's own area with the file's size.
Step RefuseBad(Import& c, const std::string& consoleText, const std::string& reason) {
  Refuse(c, consoleText, reason, *c.area, c.file.size, RejectKind::kBad);
  return Step::kRefused;
}

// A name that is empty, "." or "..", or holds a wildcard or a control
// character names no file, however the directory looks.
CheckResult FindAnnouncedFile(Import& c) {
  if (IsPlainFileName(c.tic.File) &&
      c.run.fs.FindFirst(c.dir + c.tic.File, &c.file) == platform::kDosOk)
    return Step::kGoOn;
  AreaDef& counted = c.area ? *c.area : c.run.undefinedArea;
  Refuse(c, "Attached file not found.", "Attached file not found.", counted, 0, RejectKind::kBad);
  return Step::kRefused;
}

CheckResult CheckArea(Import& c) {
  if (c.area) return Step::kGoOn;
  Refuse(c, "Area not defined.", "Area " + c.tic.Area + " not defined in CFG file.",
         c.run.undefinedArea, c.file.size, RejectKind::kBad);
  return Step::kRefused;
}

CheckResult CheckCrcGiven(Import& c) {
  if (!c.tic.Crc.empty() || c.run.config.noCrc) return Step::kGoOn;
  return RefuseBad(c, "NO CRC in TIC file.", "No CRC in TIC file.");
}

CheckResult CheckDuplicate(Import& c) {
  if (!c.run.config.dupeCheck || c.tic.Crc.empty()) return Step::kGoOn;
  Result<bool> duplicate = c.im.dupes.FindDuplicate(c.run, c.tic.File, c.tic.Crc);
  if (!duplicate.ok()) return duplicate.status();
  if (*duplicate) {
    Refuse(c, "", "CRC is already registered.", *c.area, c.file.size, RejectKind::kDup);
    return Step::kRefused;
  }
  c.run.log.Debug("Not a Duplicate.", 5);
  return Step::kGoOn;
}

void CheckFreeSpace(RunContext& run, const AreaDef& area) {
  int64_t free = 0;
  if (run.fs.FreeSpace(area.directory, &free) && free > run.config.diskReserve) {
    run.log.Debug("Enough free space on destination.", 5);
  } else {
    run.log.Warning("Not enough room on destination drive " + StripBackslash(area.directory) + ".");
  }
}

// A pass-through area without downlinks would leave the file in the
// outbound, where no mailer ever picks it up: it is refused instead, so
// that the file stays beside its TIC until the area has a downlink.
CheckResult CheckDestination(Import& c) {
  AreaDef& area = *c.area;
  if (IsPassthru(area)) {
    c.run.log.Debug("Area " + area.name + " is PASSTHRU", 6);
    if (!area.toLinks.empty()) return Step::kGoOn;
    return RefuseBad(c, "No downlinks.", "PASSTHRU area " + area.name + " has no downlinks.");
  }
  if (!area.dirReady && !c.run.files.MakeDir(area.directory))
    return RefuseBad(c, "", "Can't create directory " + area.directory + ".");
  c.run.log.Debug("Destination directory exists.", 5);
  CheckFreeSpace(c.run, area);
  return Step::kGoOn;
}

CheckResult CheckSender(Import& c) {
  if (!InLinkList(c.tic.From, c.area->fromLinks))
    return RefuseBad(c, "From address unregistered.", "FROM address unregistered.");
  c.run.log.Debug("From address is OK.", 5);
  if (!LinkPasswordMatches(c.tic.From, c.area->fromLinks, c.tic.Pw))
    return RefuseBad(c, "Illegal password.", "Illegal password.");
  c.run.log.Debug("Password is OK.", 5);
  return Step::kGoOn;
}

// Only a writable regular file is imported: a read-only file, a directory
// and anything else (a FIFO, a device) are never opened.
CheckResult CheckAttributes(Import& c) {
  if (c.file.kind != platform::FileKind::kRegular || c.file.readOnly)
    return RefuseBad(c, "Illegal file attributes.", "File has illegal attributes.");
  c.run.log.Debug("File attributes OK.", 5);
  return Step::kGoOn;
}

std::string AreaField(const Import& c) {
  return PadLeft("Area: ", static_cast<size_t>(std::max(0, 20 - Length(c.tic.File)))) + c.tic.Area +
         " ";
}

CheckResult CheckCrc(Import& c) {
  c.run.console.Write("(" + c.tic.File + ")  ");
  c.crcOk = TicCrcMatches(c.run, c.dir, c.tic);
  if (!c.crcOk && !c.run.config.noCrc) return RefuseBad(c, "", "File is corrupt.");
  c.run.log.Debug("CRC is OK.", 5);
  c.run.log.Debug("All is well.", 5);
  c.run.console.Write(AreaField(c));
  return Step::kGoOn;
}

// In their fixed order; the first that refuses the TIC ends its import.
constexpr CheckResult (*kChecks[])(Import&) = {
    FindAnnouncedFile, CheckArea,   CheckCrcGiven,   CheckDuplicate,
    CheckDestination,  CheckSender, CheckAttributes, CheckCrc,
};

// ---- Placement -----------------------------------------------------------------

// What became of the announced file.
enum class Placement {
  kPlaced,         // in its area, or the outbound (PASSTHRU): the import goes on
  kRefused,        // the move (or its destination) refused it: the TIC was refused
  kPostponed,      // not enough room, or no DIR list: the TIC stays for the next run
  kNotJournalled,  // no journal record could be written: the TIC stays (a warning said why)
};

Placement Settle(Import& c, MoveResult moved) {
  switch (moved) {
    case MoveResult::kMoved:
      return Placement::kPlaced;
    case MoveResult::kNoSource:
      RefuseBad(c, "", "Source file does not exist.");
      return Placement::kRefused;
    case MoveResult::kTargetExists:
      RefuseBad(c, "", "Destination file already exists.");
      return Placement::kRefused;
    case MoveResult::kCannotCreate:
      RefuseBad(c, "", "Can't create destination file.");
      return Placement::kRefused;
    case MoveResult::kDiskFull:
      break;
  }
  c.run.log.Warning("Not enough drive space.");
  return Placement::kPostponed;
}

// A file of the area's DIR list's name would become the list.
bool NamesTheDirList(Import& c) {
  if (!IsTheDirList(c.run.fs, c.area->directory + c.tic.File, *c.area)) return false;
  RefuseBad(c, "", "Destination file is the DIR list of area " + c.area->name + ".");
  return true;
}

// Each step that changes the disk is first announced in the import
// journal, and older versions go only once the file is in place under its
// final name (old_versions.h). A failure returned (rewriting a DIR list)
// ends the run.
Result<Placement> PlaceFile(Import& c, const ImportIntent& intent) {
  RunContext& run = c.run;
  ImportJournal& journal = c.im.journal;
  const AreaDef& area = *c.area;
  const MoveOptions options{run.config.changeDate, run.config.diskReserve};
  if (intent.passthru) {
    run.log.Debug("About to move file to outbound area (PASSTHRU).", 6);
    if (!journal.RecordMoving(run, intent, {})) return Placement::kNotJournalled;
    return Settle(c, run.files.Move(c.dir + c.tic.File, intent.destDir, options));
  }
  if (NamesTheDirList(c)) return Placement::kRefused;
  if (!PrepareDirList(run, area, c.ticName)) return Placement::kPostponed;
  const OldVersions olds = FindOldVersions(run, intent);
  if (!journal.RecordMoving(run, intent, olds)) return Placement::kNotJournalled;
  if (!PutAside(run, intent, olds)) return Placement::kPostponed;
  run.log.Debug("About to move file to target area.", 6);
  MoveResult moved = run.files.Move(c.dir + c.tic.File, area.directory, options);
  if (moved != MoveResult::kMoved) PutBack(run, area.directory + c.tic.File, olds);
  Placement placed = Settle(c, moved);
  if (placed != Placement::kPlaced || olds.empty()) return placed;
  (void)journal.Advance(run, ImportPhase::kReplacing);
  if (Status s = RemoveOldVersions(run, area, c.tic.File, olds); !s.ok()) return s;
  (void)journal.Advance(run, ImportPhase::kFinishing);  // the sizes after the removal
  return placed;
}

}  // namespace

bool TicCrcMatches(RunContext& run, const std::string& dir, const TicRecord& tic) {
  ConsoleCrcProgress progress(run.console);
  std::string crc = FileCrc32(run.files, dir + tic.File, &progress);
  return crc.size() == 8 && crc == tic.Crc;  // "unreadable" matches nothing
}

Status ImportTic(ImportRun& im, const std::string& dir, const std::string& ticName,
                 const TicRecord& tic) {
  RunContext& run = im.run;
  Import c{im, run, dir, ticName, tic, FindArea(run.areas, tic.Area), {}, false};
  for (auto* check : kChecks) {
    CheckResult step = check(c);
    if (!step.ok()) return step.status();
    if (*step == Step::kRefused) return Status::Ok();
  }
  AreaDef& area = *c.area;
  const bool passthru = IsPassthru(area);
  std::string dest = area.directory;
  if (passthru) {
    // A directory of its own in the outbound's pass-through tree; when it
    // cannot be made (the error is shown), the TIC stays for a later run.
    Result<std::string> made = NewPassThroughDir(im.dist);
    if (!made.ok()) {
      run.log.Error(ticName + " (" + tic.File + ") stays in " + dir +
                    " for a later run: the outbound cannot take it.");
      ++im.dist.failedForwards;
      return Status::Ok();
    }
    dest = *made;
  }
  const DateTimeRec listDate =
      run.config.changeDate ? DateTimeOf(run.clock.Now()) : LocalDateTime(c.file.mtime);
  const ImportIntent intent{dir, ticName, tic, area, dest, listDate, c.crcOk, passthru};
  Result<Placement> placed = PlaceFile(c, intent);
  if (!placed.ok()) return placed.status();
  if (*placed == Placement::kPlaced) {
    if (Status s = FinishImport(im, intent, c.file); !s.ok()) return s;
  } else if (passthru) {
    (void)run.fs.RemoveDirectory(StripBackslash(dest));  // the file did not get there
  }
  im.journal.Done();  // the TIC's fate is settled
  return Status::Ok();
}

void RejectTic(RunContext& run, const std::string& dir, const std::string& ticName,
               const std::string& fileName, const std::string& reason, AreaDef& counted,
               int64_t size, RejectKind kind) {
  size_t dot = ticName.rfind('.');
  std::string base = ticName.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : ticName.substr(dot);
  std::string newName = base + (kind == RejectKind::kBad ? ".BAD" : ".DUP");
  if (!run.files.Rename(dir + ticName, dir + newName).ok()) {
    run.log.Error("Unable to rename " + base + extension + " as " + newName);
    return;
  }
  run.log.Line(newName + " (" + fileName + ") : " + reason);
  if (kind == RejectKind::kBad) {
    counted.badBytes += size;
    counted.badFiles += 1;
  } else {
    counted.dupeBytes += size;
    counted.dupeFiles += 1;
  }
}

}  // namespace lumren
