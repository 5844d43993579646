// The checks of one TIC, in their fixed order, and its placement. The first
// check that does not let the TIC go on decides: it is refused (moved with
// its payload into the inbound's bad/, refused_pair.h), left waiting for a
// file that has not arrived, postponed (not enough room) or, when every
// check passes, imported.
//
//   FindAnnouncedFile  the payload under File, Lfile or Fullname (never refuses)
//   CheckReader        the reader's refusal: a cap passed, a TIC name that is
//                      no plain file name (tic_reader.h)
//   CheckFileName      a File, a plain file name (no blank, no control byte),
//                      no name a mailer takes for a control file; a
//                      Replaces without a blank or a control byte
//   CheckArea ... CheckSender   what the TIC alone decides: a TIC they refuse
//                      is refused at once, its file here or not
//   AwaitFile          no payload under its names: a renamed copy with the
//                      TIC's CRC (payload_lookup.h), or the TIC waits, up to
//                      TICWAIT days from its arrival, and is refused after
//   CheckAttributes    a writable regular file
//   CheckPayload       its Size (when given) and its CRC; on a mismatch the
//                      other names and the renamed copies are tried
// The payload found is placed under the TIC's File, whatever its name in
// the inbound.
//
// The console progress line of a TIC, begun by the TIC reader with the TIC's
// name right-aligned in 12 and a blank:
//   refused or waiting:   "(" + File + ")", 16 - length of File blanks (at
//                         least one), the text, two blanks, "Area " + area +
//                         " from " + sender + "."
//   the CRC step:         "(" + File + ")" and two blanks, the CRC progress
//                         letters, then "Area: " right-aligned in
//                         20 - length of File, the area and a blank; a
//                         refusal after it adds its text and the area part
// A warning ends the line (a duplicate's, a full disk's); what follows it
// starts a line of its own, 13 blanks in. Names and tags from the TIC are
// shown with control bytes escaped.
#include "import/import_checks.h"

#include <algorithm>
#include <optional>
#include <vector>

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
#include "import/payload_lookup.h"
#include "import/tic_reader.h"

namespace lumren {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// One TIC on its way through the checks.
struct Import {
  Import(ImportRun& im, const std::string& dir, const std::string& ticName, const TicRecord& tic,
         const std::string& readerReason)
      : im(im),
        run(im.run),
        dir(dir),
        ticName(ticName),
        tic(tic),
        readerReason(readerReason),
        area(FindArea(im.run.areas, tic.Area)) {}

  ImportRun& im;
  RunContext& run;
  const std::string& dir;      // the inbound directory, ending in "/"
  const std::string& ticName;  // the TIC file's name in it
  const TicRecord& tic;
  const std::string& readerReason;        // the reader's refusal, or ""
  AreaDef* area = nullptr;                // the TIC's area, once found
  std::vector<platform::DirEntry> named;  // the payloads found under the TIC's names
  bool haveFile = false;
  platform::DirEntry file;  // the payload, its name as found in dir
  int64_t size = -1;        // the TIC's Size, -1 when it gives none
  bool crcKnown = false;    // file's Size and CRC were compared with the TIC's
  bool crcOk = false;
  std::string mismatch;               // why they differ, when they do
  std::vector<std::string> compared;  // names whose Size or CRC differ
  bool fileShown = false;             // "(" + File + ")" is on the console line
  bool lineEnded = false;             // a warning ended the console line
  std::string head;                   // the first bytes of the file last checked, which is
  std::string headOf;                 // this one (empty: none read)
};

// What a check decided.
enum class Step {
  kGoOn,     // on to the next check
  kRefused,  // the TIC was refused: its import ends here
  kWaiting,  // its file has not arrived: the TIC stays as it is
};
// A failure (a read error) ends the run.
using CheckResult = Result<Step>;

int Length(const std::string& s) { return static_cast<int>(s.size()); }

std::string ShownFile(const Import& c) { return EscapeControls(c.tic.File); }

void Show(Import& c, const std::string& text) {
  if (c.lineEnded) c.run.console.Write(std::string(13, ' '));
  c.lineEnded = false;
  c.run.console.Write(text);
}

void ShowFile(Import& c, std::string_view after) {
  std::string text = "(";
  text.append(HasControls(c.tic.File) ? ShownFile(c) : c.tic.File).append(1, ')').append(after);
  Show(c, text);
  c.fileShown = true;
}

// "(" + File + ")" and its pad before a text, unless the CRC step showed it.
void ShowText(Import& c, const std::string& text) {
  if (!c.fileShown)
    ShowFile(c, std::string(static_cast<size_t>(std::max(1, 16 - Length(ShownFile(c)))), ' '));
  Show(c, text);
}

// Where the TIC belongs and who sent it, for every refusal.
std::string Whence(const Import& c) {
  std::string area = c.tic.Area.empty() ? "(none)" : EscapeControls(c.tic.Area);
  return "Area " + area + " from " + AddressTextShort(c.tic.From) + ".";
}

bool Compared(const Import& c, const std::string& name) {
  return std::find(c.compared.begin(), c.compared.end(), name) != c.compared.end();
}

// "unreadable" when the file cannot be read (no descriptor left): that is
// no corrupt file.
constexpr const char* kUnreadable = "unreadable";

// Also keeps the file's first bytes, for the archive signature.
std::string PayloadCrc(Import& c, const platform::DirEntry& entry) {
  std::string crc;
  if (c.im.readAhead.TakeCrc(c.dir + entry.name, entry.version, &crc, &c.head)) {
    c.headOf = entry.name;
    return crc;
  }
  ConsoleCrcProgress progress(c.run.console);
  crc = FileCrc32(c.run.files, c.dir + entry.name, &progress, &c.head);
  c.headOf = crc == kUnreadable ? "" : entry.name;
  return crc;
}

bool SameSizeAndCrc(Import& c, const platform::DirEntry& entry) {
  if (c.size >= 0 && entry.size != c.size) return false;
  return PayloadCrc(c, entry) == c.tic.Crc;
}

// The first regular file of `candidates`, not yet compared, whose Size and
// CRC are the TIC's; it becomes the payload.
bool PickMatching(Import& c, const std::vector<platform::DirEntry>& candidates) {
  if (c.tic.Crc.empty()) return false;
  for (const platform::DirEntry& e : candidates) {
    if (!e.IsFile() || e.readOnly || Compared(c, e.name)) continue;
    if (SameSizeAndCrc(c, e)) {
      c.file = e;
      c.haveFile = c.crcKnown = c.crcOk = true;
      return true;
    }
    c.compared.push_back(e.name);
  }
  return false;
}

// The payload that goes with a refused TIC to bad/: the one known to be its
// own by its CRC, else the one named as announced unless another TIC of the
// inbound announces that name too (it may be that TIC's).
std::optional<platform::DirEntry> RefusedPayload(Import& c) {
  if (c.haveFile && c.crcKnown && c.crcOk) return c.file;
  if (c.named.empty() && !IsPlainFileName(c.tic.File)) return std::nullopt;
  std::vector<platform::DirEntry> candidates = c.named;
  for (const platform::DirEntry& e : FindRenamedCopies(c.run.fs, c.dir, c.tic))
    candidates.push_back(e);
  if (PickMatching(c, candidates)) return c.file;
  if (c.named.empty() || !c.named[0].IsFile()) return std::nullopt;
  if (c.im.announcements.AnotherAnnounces(c.run, c.dir, c.ticName, c.named[0].name))
    return std::nullopt;
  return c.named[0];
}

void Refuse(Import& c, const std::string& consoleText, const std::string& reason, AreaDef& counted,
            int64_t size, RejectKind kind) {
  const std::string whence = Whence(c);
  ShowText(c, consoleText + "  " + whence);
  RefusedPair pair;
  pair.dir = c.dir;
  pair.ticName = c.ticName;
  if (std::optional<platform::DirEntry> payload = RefusedPayload(c)) {
    pair.payload = payload->name;
    pair.payloadSize = payload->size;
    pair.payloadTime = payload->mtime;
  }
  pair.kind = kind;
  pair.reason = reason + "  " + whence;
  pair.file = c.tic.File;
  pair.area = c.tic.Area;
  pair.from = AddressTextShort(c.tic.From);
  RejectTic(c.im, pair, counted, size);
}

AreaDef& Counted(Import& c) { return c.area ? *c.area : c.run.undefinedArea; }
int64_t FileSize(const Import& c) { return c.haveFile ? c.file.size : 0; }

// A refusal counted in the TIC's area (or the undefined one) with the
// file's size.
Step RefuseBad(Import& c, const std::string& consoleText, const std::string& reason) {
  Refuse(c, consoleText, reason, Counted(c), FileSize(c), RejectKind::kBad);
  return Step::kRefused;
}

// A TIC left for the next run because a file could not be opened or
// searched (no descriptor left, no permission): an error, and the run ends
// with kLevelTicNotRead after the scan.
Step LeaveUnread(Import& c, const std::string& text) {
  c.run.console.EndLine();
  c.run.log.Error(text + "  " + EscapeControls(c.ticName) + " is left for the next run.");
  if (c.im.scanFailure.ok())
    c.im.scanFailure = Status::Error(
        kLevelTicNotRead, "TIC files could not be read; they are left for the next run.");
  return Step::kWaiting;
}

// ---- The checks ----------------------------------------------------------------

CheckResult FindAnnouncedFile(Import& c) {
  int failure = 0;
  if (IsPlainFileName(c.tic.File)) c.named = FindNamedPayloads(c.run.fs, c.dir, c.tic, &failure);
  if (failure != 0)
    return LeaveUnread(c, "Unable to search " + c.dir + ": " + DosErrorText(failure) + ".");
  c.haveFile = !c.named.empty();
  if (c.haveFile) c.file = c.named.front();
  return Step::kGoOn;
}

CheckResult CheckReader(Import& c) {
  if (c.readerReason.empty()) return Step::kGoOn;
  return RefuseBad(c, c.readerReason, c.readerReason);
}

// A Replaces with a wildcard is no refusal: it is ignored at placement.
bool HasBlankOrControl(const std::string& name) {
  for (char ch : name)
    if (static_cast<unsigned char>(ch) <= 32 || ch == 127) return true;
  return HasControls(name);
}

CheckResult CheckFileName(Import& c) {
  if (c.tic.File.empty()) return RefuseBad(c, "No file name.", "No File line in TIC file.");
  const bool plain = IsPlainFileName(c.tic.File);
  if (plain && !IsMailerControlName(c.tic.File) && !HasBlankOrControl(c.tic.Replaces))
    return Step::kGoOn;
  const std::string shown = EscapeControls(c.tic.File);
  if (!plain)
    return RefuseBad(c, "Not a plain file name.", "File " + shown + " is not a plain file name.");
  if (IsMailerControlName(c.tic.File))
    return RefuseBad(c, "Mailer control file name.",
                     "File " + shown + " has the name of a mailer control file.");
  if (HasBlankOrControl(c.tic.Replaces))
    return RefuseBad(c, "Not a plain file name.",
                     "Replaces " + EscapeControls(c.tic.Replaces) + " is not a plain file name.");
  return Step::kGoOn;
}

CheckResult CheckArea(Import& c) {
  if (c.area) return Step::kGoOn;
  return RefuseBad(c, "Area not defined.",
                   "Area " + EscapeControls(c.tic.Area) + " not defined in CFG file.");
}

CheckResult CheckCrcGiven(Import& c) {
  if (!c.tic.Crc.empty() || c.run.config.noCrc) return Step::kGoOn;
  return RefuseBad(c, "NO CRC in TIC file.", "No CRC in TIC file.");
}

// A Size is a whole number of bytes.
CheckResult CheckSizeGiven(Import& c) {
  const std::string& text = c.tic.Size;
  if (text.empty()) return Step::kGoOn;
  bool digits = text.size() <= 18 && std::all_of(text.begin(), text.end(),
                                                 [](char ch) { return ch >= '0' && ch <= '9'; });
  if (digits && ParseInt64(text, &c.size)) return Step::kGoOn;
  c.size = -1;
  return RefuseBad(c, "Size is not a number.", "Size " + text + " is not a number of bytes.");
}

CheckResult CheckDuplicate(Import& c) {
  if (!c.run.config.dupeCheck || c.tic.Crc.empty()) return Step::kGoOn;
  Result<bool> duplicate = c.im.dupes.FindDuplicate(c.run, c.tic.File, c.tic.Crc);
  if (!duplicate.ok()) return duplicate.status();
  if (*duplicate) {
    c.lineEnded = true;  // the index warned, naming the earlier file
    Refuse(c, "CRC is already registered.", "CRC is already registered.", *c.area, FileSize(c),
           RejectKind::kDup);
    return Step::kRefused;
  }
  c.run.log.Debug("Not a Duplicate.", 5);
  return Step::kGoOn;
}

// The file system is asked once a run for each area directory; the
// files placed since are taken off what it said, and it is asked again
// when that comes down to the reserve, so that a disk another program
// filled in the meantime is still noticed before the reserve is reached.
bool EnoughFreeSpace(Import& c, const AreaDef& area) {
  const int64_t reserve = c.run.config.diskReserve;
  auto known = c.im.freeBytes.find(area.directory);
  if (known != c.im.freeBytes.end() && known->second - FileSize(c) > reserve) {
    known->second -= FileSize(c);
    return true;
  }
  int64_t free = 0;
  if (!c.run.fs.FreeSpace(area.directory, &free)) return false;
  c.im.freeBytes[area.directory] = free - FileSize(c);
  return free > reserve;
}

void CheckFreeSpace(Import& c, const AreaDef& area) {
  if (EnoughFreeSpace(c, area)) {
    c.run.log.Debug("Enough free space on destination.", 5);
  } else {
    c.run.log.Warning("Not enough room on destination drive " + StripBackslash(area.directory) +
                      ".");
    c.lineEnded = true;
  }
}

// A pass-through area without downlinks would leave the file in the
// outbound, where no mailer ever picks it up: it is refused instead, so
// that the file stays with its TIC until the area has a downlink.
CheckResult CheckDestination(Import& c) {
  AreaDef& area = *c.area;
  if (IsPassthru(area)) {
    c.run.log.Debug("Area " + area.name + " is PASSTHRU", 6);
    if (!area.toLinks.empty()) return Step::kGoOn;
    return RefuseBad(c, "No downlinks.", "PASSTHRU area " + area.name + " has no downlinks.");
  }
  if (!area.dirReady && !c.run.files.MakeDir(area.directory)) {
    std::string text = "Can't create directory " + area.directory + ".";
    return RefuseBad(c, text, text);
  }
  c.run.log.Debug("Destination directory exists.", 5);
  CheckFreeSpace(c, area);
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

// Seconds since the TIC arrived in the inbound (its change time: a sender
// sets its mtime); 0 for a time in the future.
int64_t TicAge(Import& c) {
  platform::DirEntry entry;
  if (c.run.fs.StatEntry(c.dir + c.ticName, &entry) != platform::kDosOk) return 0;
  return std::max<int64_t>(0, c.run.clock.Now().epoch - entry.ctime);
}

CheckResult AwaitFile(Import& c) {
  if (c.haveFile) return Step::kGoOn;
  std::vector<platform::DirEntry> copies = FindRenamedCopies(c.run.fs, c.dir, c.tic);
  if (!copies.empty() && !c.tic.Crc.empty()) {
    ShowFile(c, "  ");
    if (PickMatching(c, copies)) return Step::kGoOn;
  }
  const int32_t days = c.run.config.ticWaitDays;
  const int64_t age = TicAge(c);
  if (age < days * kSecondsPerDay) {
    std::string text = "Waits for its file (day " + std::to_string(age / kSecondsPerDay + 1) +
                       " of " + std::to_string(days) + ").  " + Whence(c);
    ShowText(c, text);
    c.run.log.Line(EscapeControls(c.ticName) + " (" + ShownFile(c) + ") : " + text);
    return Step::kWaiting;
  }
  std::string text = days == 0 ? "Attached file not found."
                               : "Attached file not found in " + std::to_string(days) + " days.";
  return RefuseBad(c, text, text);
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
  const int shownLength = HasControls(c.tic.File) ? Length(ShownFile(c)) : Length(c.tic.File);
  const size_t width = static_cast<size_t>(std::max(0, 20 - shownLength));
  constexpr std::string_view kLabel = "Area: ";
  std::string text;
  text.reserve(width + c.tic.Area.size() + 8);
  if (width > kLabel.size()) text.append(width - kLabel.size(), ' ');
  text.append(kLabel);
  if (HasControls(c.tic.Area)) {
    text.append(EscapeControls(c.tic.Area));
  } else {
    text.append(c.tic.Area);
  }
  text.append(1, ' ');
  return text;
}

// The payload's Size and CRC, read once; on a mismatch the TIC's other
// names and the renamed copies are tried, as the payload may be one of
// them and the file under its name another TIC's.
// false when the payload cannot be read at all.
bool ComparePayload(Import& c) {
  c.crcKnown = true;
  if (c.size >= 0 && c.file.size != c.size) {
    c.mismatch = "Size does not match: the TIC says " + std::to_string(c.size) +
                 " bytes, the file has " + std::to_string(c.file.size) + ".";
  } else {
    std::string crc = PayloadCrc(c, c.file);
    if (crc == kUnreadable) return false;
    c.crcOk = crc.size() == 8 && crc == c.tic.Crc;
    if (c.crcOk) return true;
    c.mismatch = "File is corrupt.";
  }
  c.compared.push_back(c.file.name);
  std::vector<platform::DirEntry> candidates = c.named;
  for (const platform::DirEntry& e : FindRenamedCopies(c.run.fs, c.dir, c.tic))
    candidates.push_back(e);
  if (PickMatching(c, candidates))
    c.run.log.Debug("Payload of " + c.ticName + " found as " + c.file.name + ".", 5);
  return true;
}

CheckResult CheckPayload(Import& c) {
  if (!c.fileShown) ShowFile(c, "  ");
  if (!c.crcKnown && !ComparePayload(c))
    return LeaveUnread(c, "Unable to read " + c.dir + c.file.name + ".");
  if (!c.crcOk && !c.run.config.noCrc) return RefuseBad(c, c.mismatch, c.mismatch);
  c.run.log.Debug("CRC is OK.", 5);
  c.run.log.Debug("All is well.", 5);
  Show(c, AreaField(c));
  return Step::kGoOn;
}

// In their fixed order; the first that does not go on ends the TIC's turn.
constexpr CheckResult (*kChecks[])(Import&) = {
    FindAnnouncedFile, CheckReader,      CheckFileName, CheckArea, CheckCrcGiven,   CheckSizeGiven,
    CheckDuplicate,    CheckDestination, CheckSender,   AwaitFile, CheckAttributes, CheckPayload,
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
      RefuseBad(c, "Source file does not exist.", "Source file does not exist.");
      return Placement::kRefused;
    case MoveResult::kTargetExists:
      RefuseBad(c, "Destination file already exists.", "Destination file already exists.");
      return Placement::kRefused;
    case MoveResult::kCannotCreate:
      RefuseBad(c, "Can't create destination file.", "Can't create destination file.");
      return Placement::kRefused;
    case MoveResult::kDiskFull:
      break;
  }
  c.run.log.Warning("Not enough drive space.");
  return Placement::kPostponed;
}

// A file of the area's DIR list's name would become the list.
bool NamesTheDirList(Import& c, const std::string& target) {
  if (!IsTheDirList(c.run.fs, target, *c.area)) return false;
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
  MoveOptions options{run.config.changeDate, run.config.diskReserve};
  const std::string source = c.dir + c.file.name;
  if (intent.passthru) {
    run.log.Debug("About to move file to outbound area (PASSTHRU).", 6);
    if (!journal.RecordMoving(run, intent, {})) return Placement::kNotJournalled;
    options.targetFree = journal.target_free();
    return Settle(c, run.files.MoveAs(source, intent.destDir + c.tic.File, options));
  }
  const std::string target = area.directory + c.tic.File;
  if (NamesTheDirList(c, target)) return Placement::kRefused;
  if (!PrepareDirList(run, *c.area, c.ticName)) return Placement::kPostponed;
  const OldVersions olds = FindOldVersions(run, intent);
  if (!journal.RecordMoving(run, intent, olds)) return Placement::kNotJournalled;
  if (!PutAside(run, intent, olds)) return Placement::kPostponed;
  options.targetFree = journal.target_free();  // nothing put aside, nothing since its search
  run.log.Debug("About to move file to target area.", 6);
  MoveResult moved = run.files.MoveAs(source, target, options);
  if (moved != MoveResult::kMoved) PutBack(run, target, olds);
  Placement placed = Settle(c, moved);
  if (placed != Placement::kPlaced || olds.empty()) return placed;
  (void)journal.Advance(run, ImportPhase::kReplacing);
  if (Status s = RemoveOldVersions(run, area, c.tic.File, olds); !s.ok()) return s;
  (void)journal.Advance(run, ImportPhase::kFinishing);  // the sizes after the removal
  return placed;
}

bool IsUnwritable(int code) {
  return code == platform::kDosAccessDenied || code == platform::kDosWriteProtected;
}

}  // namespace

bool TicCrcMatches(RunContext& run, const std::string& path, const TicRecord& tic) {
  ConsoleCrcProgress progress(run.console);
  std::string crc = FileCrc32(run.files, path, &progress);
  return crc.size() == 8 && crc == tic.Crc;  // "unreadable" matches nothing
}

Status ImportTic(ImportRun& im, const std::string& dir, const std::string& ticName,
                 const TicRecord& tic, const std::string& readerReason) {
  RunContext& run = im.run;
  Import c(im, dir, ticName, tic, readerReason);
  for (auto* check : kChecks) {
    CheckResult step = check(c);
    if (!step.ok()) return step.status();
    if (*step != Step::kGoOn) return Status::Ok();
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
  const ImportIntent intent{
      dir,      ticName, tic,      area,        dest,
      listDate, c.crcOk, passthru, c.file.name, c.headOf == c.file.name ? &c.head : nullptr};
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

void RejectTic(ImportRun& im, const RefusedPair& pair, AreaDef& counted, int64_t size) {
  RunContext& run = im.run;
  const std::string file = " (" + EscapeControls(pair.file) + ") : " + pair.reason;
  Result<std::string> kept = MoveRefusedPair(run, pair);
  if (!kept.ok()) {
    run.log.Line(EscapeControls(pair.ticName) + file);
    run.console.EndLine();
    std::string stays = "  " + EscapeControls(pair.ticName) + " stays as it is.";
    if (IsUnwritable(kept.code())) {
      run.log.Error("Inbound " + pair.dir + " cannot be written (" + DosErrorText(kept.code()) +
                    ")." + stays);
    } else {
      run.log.Error(kept.status().message() + stays);
    }
    if (im.scanFailure.ok())
      im.scanFailure =
          Status::Error(kLevelInboundNotWritable,
                        "Inbound " + pair.dir + " cannot be written: refused TICs are left in it.");
    return;
  }
  run.log.Line(pair.dir + "bad/" + EscapeControls(*kept) + file);
  if (pair.kind == RejectKind::kBad) {
    counted.badBytes += size;
    counted.badFiles += 1;
  } else {
    counted.dupeBytes += size;
    counted.dupeFiles += 1;
  }
}

}  // namespace lumren
