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
#include "base/file_ops.h"
#include "base/text.h"
#include "config/mailer_setup.h"
#include "distribute/outbound.h"
#include "import/dir_list.h"
#include "import/dupe_index.h"
#include "import/import_journal.h"
#include "import/inbound_scan.h"
#include "import/tic_reader.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

// One TIC on its way through the checks.
struct Import {
  const std::string& dir;      // the inbound directory, ending in "/"
  const std::string& ticName;  // the TIC file's name in it
  TicRecord& tic;
  AreaDef* area = nullptr;  // the TIC's area, once found
  platform::DirEntry file;  // the announced file as found in dir
  bool crcOk = false;
};

int Length(const std::string& s) { return static_cast<int>(s.size()); }

void Refuse(Import& im, const std::string& consoleText, const std::string& reason, AreaDef& counted,
            int64_t size, RejectKind kind) {
  if (!consoleText.empty()) {
    std::string pad(static_cast<size_t>(std::max(1, 16 - Length(im.tic.File))), ' ');
    platform::ConsoleWrite("(" + im.tic.File + ")" + pad + consoleText);
  }
  RejectTic(im.dir, im.ticName, im.tic.File, reason, counted, size, kind);
}

// Refusals counted in the TIC's own area with the file's size.
void RefuseBad(Import& im, const std::string& consoleText, const std::string& reason) {
  Refuse(im, consoleText, reason, *im.area, im.file.size, RejectKind::kBad);
}

AreaDef* FindArea(const std::string& name) {
  for (AreaDef& area : gAreaList)
    if (area.name == name) return &area;
  return nullptr;
}

// A name that is empty, "." or "..", or holds a wildcard or a control
// character names no file, however the directory looks.
bool FindAnnouncedFile(Import& im) {
  bool found = IsPlainFileName(im.tic.File) &&
               platform::FindFirst(im.dir + im.tic.File, &im.file) == platform::kDosOk;
  if (found) return true;
  AreaDef& counted = im.area ? *im.area : gUndefinedArea;
  Refuse(im, "Attached file not found.", "Attached file not found.", counted, 0, RejectKind::kBad);
  return false;
}

bool CheckArea(Import& im) {
  if (im.area) return true;
  Refuse(im, "Area not defined.", "Area " + im.tic.Area + " not defined in CFG file.",
         gUndefinedArea, im.file.size, RejectKind::kBad);
  return false;
}

bool CheckCrcGiven(Import& im) {
  if (!im.tic.Crc.empty() || gRun.noCrc) return true;
  RefuseBad(im, "NO CRC in TIC file.", "No CRC in TIC file.");
  return false;
}

bool CheckDuplicate(Import& im) {
  if (!gRun.dupeCheck || im.tic.Crc.empty()) return true;
  if (FindCrcDuplicate(im.tic.File, im.tic.Crc)) {
    Refuse(im, "", "CRC is already registered.", *im.area, im.file.size, RejectKind::kDup);
    return false;
  }
  DebugLog("Not a Duplicate.", 5);
  return true;
}

void CheckFreeSpace(const AreaDef& area) {
  int64_t free = 0;
  if (platform::FreeSpace(area.directory, &free) && free > gRun.diskReserve) {
    DebugLog("Enough free space on destination.", 5);
  } else {
    ShowWarning("Not enough room on destination drive " + StripBackslash(area.directory) + ".");
  }
}

// A pass-through area without downlinks would leave the file in the
// outbound, where no mailer ever picks it up: it is refused instead, so
// that the file stays beside its TIC until the area has a downlink.
bool CheckDestination(Import& im) {
  AreaDef& area = *im.area;
  if (IsPassthru(area)) {
    DebugLog("Area " + area.name + " is PASSTHRU", 6);
    if (!area.toLinks.empty()) return true;
    RefuseBad(im, "No downlinks.", "PASSTHRU area " + area.name + " has no downlinks.");
    return false;
  }
  if (!area.dirReady && !MakeDir(area.directory)) {
    RefuseBad(im, "", "Can' create directory" + area.directory);
    return false;
  }
  DebugLog("Destination directory exists.", 5);
  CheckFreeSpace(area);
  return true;
}

bool CheckSender(Import& im) {
  if (!InLinkList(im.tic.From, im.area->fromLinks)) {
    RefuseBad(im, "From address unregistered.", "FROM address unregistered.");
    return false;
  }
  DebugLog("From address is OK.", 5);
  if (!LinkPasswordMatches(im.tic.From, im.area->fromLinks, im.tic.Pw)) {
    RefuseBad(im, "Illegal password.", "Illegal password.");
    return false;
  }
  DebugLog("Password is OK.", 5);
  return true;
}

// Read-only, a volume label (here: anything neither a file nor a
// directory, such as a FIFO) or a directory. Such a file is never opened.
bool CheckAttributes(Import& im) {
  uint8_t bits = im.file.attr & 0x19;
  if (bits == platform::kAttrReadOnly || bits == platform::kAttrVolume ||
      bits == platform::kAttrDirectory) {
    RefuseBad(im, "Illegal file attributes.", "File has illegal attributes.");
    return false;
  }
  DebugLog("File attributes OK.", 5);
  return true;
}

std::string AreaField(const Import& im) {
  return PadLeft("Area: ", static_cast<size_t>(std::max(0, 20 - Length(im.tic.File)))) +
         im.tic.Area + " ";
}

bool CheckCrc(Import& im) {
  platform::ConsoleWrite("(" + im.tic.File + ")  ");
  im.crcOk = TicCrcMatches(im.dir, im.tic);
  if (!im.crcOk && !gRun.noCrc) {
    RefuseBad(im, "", "File is corrupt.");
    return false;
  }
  DebugLog("CRC is OK.", 5);
  DebugLog("All is well.", 5);
  platform::ConsoleWrite(AreaField(im));
  return true;
}

void RemoveReplacedFile(const Import& im) {
  const std::string& old = im.tic.Replaces;
  if (old.empty()) return;
  if (!IsPlainFileName(old)) {
    ShowWarning("Replaces " + old + " is not a plain file name.  Ignored.");
    return;
  }
  DebugLog("About to replace older version.", 6);
  RemoveOldFile(im.area->directory + old, *im.area);
}

// The move code of MoveFile: 0 moved, 1 to 3 refused, 4 postponed; or
// kMoveNotJournalled (postponed). Each step that changes the disk is first
// announced in the import journal.
int PlaceFile(const Import& im, const DateTimeRec& listDate) {
  const AreaDef& area = *im.area;
  const std::string& dest = IsPassthru(area) ? gMailer.outPath : area.directory;
  const ImportIntent intent{im.dir, im.ticName, im.tic, area, dest, listDate, im.crcOk};
  if (IsPassthru(area)) {
    DebugLog("About to move file to outbound area (PASSTHRU).", 6);
    if (!JournalMoving(intent)) return kMoveNotJournalled;
    return MoveFile(im.dir + im.tic.File, gMailer.outPath);
  }
  if (!JournalReplacing(intent)) return kMoveNotJournalled;
  RemoveReplacedFile(im);
  if (gRun.replaceFiles && FileExists(area.directory + im.tic.File)) {
    DebugLog("Incoming filename matches an existing file.  Deleting old file.", 6);
    RemoveOldFile(area.directory + im.tic.File, area);
  }
  DebugLog("About to move file to target area.", 6);
  if (!JournalMoving(intent)) return kMoveNotJournalled;
  return MoveFile(im.dir + im.tic.File, area.directory);
}

// false when the TIC was refused or postponed.
bool Placed(Import& im, int code) {
  static const char* const kMoveReasons[] = {"", "Source file does not exist.",
                                             "Destination file already exists.",
                                             "Can't create destination file."};
  if (code >= 1 && code <= 3) {
    RefuseBad(im, "", kMoveReasons[code]);
    return false;
  }
  if (code == 4) {
    ShowWarning("Not enough drive space.");
    return false;
  }
  return code == 0;
}

void FinishImport(Import& im, const DateTimeRec& listDate) {
  AreaDef& area = *im.area;
  area.goodBytes += im.file.size;
  area.goodFiles += 1;
  AddCrcToIndex(im.tic.File, area.name, im.tic.Crc);
  if (DeleteFile(im.dir + im.ticName) != 0) ShowWarning("Unable to delete " + im.ticName);
  std::string ending = im.crcOk ? "." : ".  CORRUPT OVERRIDE!";
  if (IsPassthru(area)) {
    LogLine(im.tic.File + " passed through " + area.name + ending);
  } else {
    AddFixfileLine(area.directory + im.tic.File);
    WriteDirEntry(im.tic, im.file, listDate, area);
    LogLine(im.tic.File + " added to " + area.name + ending);
  }
  EchoImportedFile(im.tic, area);
}

}  // namespace

void ImportTic(const std::string& dir, const std::string& ticName, TicRecord& tic) {
  Import im{dir, ticName, tic, nullptr, {}, false};
  im.area = FindArea(tic.Area);
  if (!FindAnnouncedFile(im) || !CheckArea(im) || !CheckCrcGiven(im) || !CheckDuplicate(im) ||
      !CheckDestination(im) || !CheckSender(im) || !CheckAttributes(im) || !CheckCrc(im))
    return;
  DateTimeRec listDate = gRun.changeDate ? ClockNow() : LocalDateTime(im.file.mtime);
  if (Placed(im, PlaceFile(im, listDate))) FinishImport(im, listDate);
  JournalDone();  // the TIC's fate is settled
}

void RejectTic(const std::string& dir, const std::string& ticName, const std::string& fileName,
               const std::string& reason, AreaDef& counted, int64_t size, RejectKind kind) {
  size_t dot = ticName.rfind('.');
  std::string base = ticName.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : ticName.substr(dot);
  std::string newName = base + (kind == RejectKind::kBad ? ".BAD" : ".DUP");
  if (RenameFile(dir + ticName, dir + newName) != 0) {
    ErrorMessageHandler("Unable to rename " + base + extension + " as " + newName);
    return;
  }
  LogLine(newName + " (" + fileName + ") : " + reason);
  if (kind == RejectKind::kBad) {
    counted.badBytes += size;
    counted.badFiles += 1;
  } else {
    counted.dupeBytes += size;
    counted.dupeFiles += 1;
  }
}

}  // namespace lumren
