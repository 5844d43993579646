// The import journal, homeDir + "LUMREN.JNL": present only during an
// import run (or after a crash), and holding a record only while one TIC's
// import changes the disk. It is opened at the first record and kept open
// for the run: each record is written at offset 0 and the file then cut to
// its length, a TIC whose fate is settled cuts it to 0 bytes (an empty
// journal holds no record), and the end of the run closes and removes it.
// Text, CR LF; a record is whole only with its End line (bytes after it,
// the tail of a longer record for the instant before the cut, are not
// read), and it is written before the step it announces. It is not
// fsync'ed: a killed run leaves it in the page cache, and after a power
// loss a journalling file system commits it no later than the rename it
// announces (ext4's ordered mode); where it is lost, the TIC meets an
// announced file that is already in its area and is refused as BAD, so the
// file itself is never lost. An fsync a TIC would cost more than the whole
// rest of its import.
//
//   LUMREN journal 1
//   Phase Replacing            older files are being removed, or
//   Phase Moving               the announced file is being moved
//   Dir /fido/in/              the inbound directory
//   Tic ABCD0001.TIC           the TIC file in it
//   Area UTILS
//   Dest /pcb/util/            the area's directory, or outPath (PASSTHRU)
//   File FOO.ZIP
//   Crc ok                     "override": imported because of /NOCRC
//   Date 2026 12 21 14 03 07   the DIR list date
//   Index 1234 /lumren/LUMREN-A.CRC   index size before, path (with a CRC)
//   List 5678 /pcb/DIR1        DIR list size before, path (not PASSTHRU)
//   Old /pcb/util/FOO100.ZIP   Replacing only: each older file removed
//   Text 123                   the TIC file's size, then its bytes
//   <the TIC file as it was read>
//   End
//
// The steps of an import, and what the next run does with a record left by
// a crash after each:
//   Replacing: older files deleted, their DIR list entries removed. The
//     next run removes the entries of every listed file that is gone
//     (again: harmless), drops the record, and the inbound scan imports
//     the TIC anew.
//   Moving: rename, or copy to a hidden temporary name, rename and delete
//     the source. File still in the inbound and not in Dest: nothing
//     moved, the record goes and the scan imports the TIC. In Dest (and,
//     after a copy, perhaps still in the inbound, which is then deleted):
//     the import is finished: the index line unless the index grew by a
//     whole line since the record, the TIC deleted when it is still the
//     one recorded, the AFTER.BAT line, the DIR list entry unless the list
//     grew by whole lines since the record, the log line, and the echo to
//     every downlink again (a flow-file line or an attach that the killed
//     run already wrote is then there twice: the mailer sends the file
//     twice, or finds a "^" file already sent and gone, which does no harm).
//   A list that ends in half a line, written by the killed run after the
//     record, is cut back to its size in the record first.
#include "import/import_journal.h"

#include <vector>

#include "base/file_ops.h"
#include "config/mailer_setup.h"
#include "distribute/outbound.h"
#include "import/dir_list.h"
#include "import/dupe_index.h"
#include "import/inbound_scan.h"
#include "import/report.h"
#include "import/tic_reader.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

constexpr const char* kMagic = "LUMREN journal 1";

struct Record {
  std::string phase, dir, ticName, area, dest, file, crc, text;
  DateTimeRec date;
  int64_t indexSize = -1, listSize = -1;
  std::string indexPath, listPath;
  std::vector<std::string> olds;
};

bool g_recorded = false;  // this run has written a record not yet removed
int g_fd = -1;            // the journal, open from the first record to the run's end
std::string g_open_path;  // the path it was opened under

bool Present(const std::string& path) {
  platform::DirEntry entry;
  return platform::FindFirst(path, &entry) == platform::kDosOk;
}

int64_t SizeOf(const std::string& path) {
  platform::DirEntry entry;
  return platform::StatEntry(path, &entry) == platform::kDosOk ? entry.size : 0;
}

// The index file of a CRC text, as the duplicate index names it; empty
// when the text has no index file.
std::string IndexPathOf(const std::string& crc) {
  if (crc.empty()) return {};
  std::string name = std::string(kProgramName) + "-" + crc.substr(0, 1) + ".CRC";
  return IsPlainFileName(name) ? gRun.homeDir + name : std::string();
}

std::string DateText(const DateTimeRec& d) {
  std::string text;
  for (int v : {d.year, d.month, d.day, d.hour, d.minute, d.second})
    text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

// ---- Writing -------------------------------------------------------------------

// The record of `intent` in `phase`, with the older files `olds`.
std::string RecordText(const ImportIntent& in, const std::string& phase,
                       const std::vector<std::string>& olds, const std::string& ticBytes) {
  std::string t = std::string(kMagic) + "\r\nPhase " + phase + "\r\nDir " + in.dir + "\r\nTic " +
                  in.ticName + "\r\nArea " + in.area.name + "\r\nDest " + in.destDir + "\r\nFile " +
                  in.tic.File + "\r\nCrc " + (in.crcOk ? "ok" : "override") + "\r\nDate " +
                  DateText(in.listDate) + "\r\n";
  std::string index = IndexPathOf(in.tic.Crc);
  if (!index.empty()) t += "Index " + std::to_string(SizeOf(index)) + " " + index + "\r\n";
  if (!IsPassthru(in.area))
    t += "List " + std::to_string(SizeOf(in.area.dirListPath)) + " " +
         platform::ResolveName(in.area.dirListPath) + "\r\n";
  for (const std::string& old : olds) t += "Old " + old + "\r\n";
  return t + "Text " + std::to_string(ticBytes.size()) + "\r\n" + ticBytes + "\r\nEnd\r\n";
}

// Closes the journal; removes it unless it holds a record in flight (a
// halt in the middle of an import leaves that for the next run).
void CloseJournalFile() {
  if (g_fd < 0) return;
  (void)platform::CloseFd(g_fd);
  g_fd = -1;
  if (!g_recorded) (void)platform::RemoveFile(g_open_path);
}

// 0 with the journal open, or the DOS code.
int OpenJournal() {
  if (g_fd >= 0 && g_open_path != JournalPath()) CloseJournalFile();  // another homeDir (tests)
  if (g_fd >= 0) return 0;
  int code = platform::OpenFile(JournalPath(), platform::OpenMode::kWriteTrunc, &g_fd);
  if (code != 0) {
    g_fd = -1;
    return code;
  }
  g_open_path = JournalPath();
  static bool hooked = false;
  if (!hooked) AddHaltHook(CloseJournalFile);
  hooked = true;
  return 0;
}

// Writes the record over the one before. 0 or the DOS code.
int WriteRecord(const std::string& text) {
  int code = OpenJournal();
  if (code == 0) code = platform::WriteFdAt(g_fd, 0, text.data(), text.size());
  if (code == 0) code = platform::TruncateFd(g_fd, static_cast<int64_t>(text.size()));
  return code;
}

bool Note(const ImportIntent& in, const std::string& phase, const std::vector<std::string>& olds) {
  std::string ticBytes;
  int code = platform::ReadWholeFile(in.dir + in.ticName, &ticBytes) ? 0 : platform::kDosReadError;
  if (code == 0) code = WriteRecord(RecordText(in, phase, olds, ticBytes));
  g_recorded = true;  // a half-written record is removed too
  if (code == 0) return true;
  ShowWarning("Unable to write " + JournalPath() + ": " + DosErrorText(code) + ".");
  ShowWarning(in.ticName + " is left for the next run.", true);
  JournalDone();
  return false;
}

// ---- Reading -------------------------------------------------------------------

bool TakeLine(const std::string& text, size_t* pos, std::string* line) {
  size_t end = text.find("\r\n", *pos);
  if (end == std::string::npos) return false;
  *line = text.substr(*pos, end - *pos);
  *pos = end + 2;
  return true;
}

bool ParseSized(const std::string& value, int64_t* size, std::string* path) {
  size_t blank = value.find(' ');
  if (blank == std::string::npos || !ParseInt64(value.substr(0, blank), size)) return false;
  *path = value.substr(blank + 1);
  return true;
}

bool ParseDate(const std::string& value, DateTimeRec* d) {
  uint16_t* fields[] = {&d->year, &d->month, &d->day, &d->hour, &d->minute, &d->second};
  size_t pos = 0;
  for (uint16_t* f : fields) {
    size_t end = value.find(' ', pos);
    int32_t n = 0;
    if (!ParseInt32(value.substr(pos, end == std::string::npos ? end : end - pos), &n))
      return false;
    *f = static_cast<uint16_t>(n);
    pos = end == std::string::npos ? value.size() : end + 1;
  }
  return true;
}

bool TakeField(Record* r, const std::string& key, const std::string& value) {
  if (key == "Phase")
    r->phase = value;
  else if (key == "Dir")
    r->dir = value;
  else if (key == "Tic")
    r->ticName = value;
  else if (key == "Area")
    r->area = value;
  else if (key == "Dest")
    r->dest = value;
  else if (key == "File")
    r->file = value;
  else if (key == "Crc")
    r->crc = value;
  else if (key == "Date")
    return ParseDate(value, &r->date);
  else if (key == "Index")
    return ParseSized(value, &r->indexSize, &r->indexPath);
  else if (key == "List")
    return ParseSized(value, &r->listSize, &r->listPath);
  else if (key == "Old")
    r->olds.push_back(value);
  else
    return false;
  return true;
}

// A whole record, or false (none, or one that a crash cut short: the step
// it announces never began).
bool ReadRecord(Record* r) {
  std::string text, line;
  if (!platform::ReadWholeFile(JournalPath(), &text)) return false;
  size_t pos = 0;
  if (!TakeLine(text, &pos, &line) || line != kMagic) return false;
  while (TakeLine(text, &pos, &line)) {
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (key != "Text") {
      if (!TakeField(r, key, value)) return false;
      continue;
    }
    int64_t n = 0;
    if (!ParseInt64(value, &n) || n < 0 || pos + static_cast<size_t>(n) > text.size()) return false;
    r->text = text.substr(pos, static_cast<size_t>(n));
    return text.compare(pos + static_cast<size_t>(n), 7, "\r\nEnd\r\n") == 0 &&
           (r->phase == "Replacing" || r->phase == "Moving");
  }
  return false;
}

// ---- Finishing -----------------------------------------------------------------

// The bytes of `path` from `offset` on (from 0 when it is shorter now).
std::string TailOf(const std::string& path, int64_t* offset) {
  std::string bytes;
  int fd = -1;
  if (platform::OpenFile(path, platform::OpenMode::kRead, &fd) != 0) return bytes;
  int64_t size = platform::FdSize(fd);
  if (size < *offset) *offset = 0;
  bytes.resize(static_cast<size_t>(size - *offset));
  int64_t got = platform::ReadFdAt(fd, *offset, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  (void)platform::CloseFd(fd);
  return bytes;
}

// What the killed run appended to a list since the record: its lines,
// after a half-written last line has been cut off (with all that run
// appended, which the caller then writes again).
std::vector<std::string> AppendedLines(const std::string& path, int64_t offset) {
  int64_t from = offset;
  std::string tail = TailOf(path, &from);
  if (!tail.empty() && tail.back() != '\n') {
    DebugLog("Cutting " + path + " back to " + std::to_string(from) + " bytes.", 2);
    (void)platform::TruncateFile(platform::ResolveName(path), from);
    return {};
  }
  auto file = TextFile::FromString(path, tail);
  std::vector<std::string> lines;
  std::string line;
  while (file->ReadLine(&line)) lines.push_back(line);
  return lines;
}

void EnsureIndexLine(const Record& r, const TicRecord& tic) {
  if (r.indexPath.empty()) return;
  const std::string prefix = tic.File + " " + tic.Crc + " " + r.area + " ";
  for (const std::string& line : AppendedLines(r.indexPath, r.indexSize))
    if (line.compare(0, prefix.size(), prefix) == 0) return;
  AddCrcToIndex(tic.File, r.area, tic.Crc);
}

// The description lines of an entry that the killed run wrote, for the
// report block.
DescLines EntryDescription(const std::vector<std::string>& lines, size_t first, size_t lead) {
  DescLines desc;
  const std::string continuation = std::string(31, ' ') + "| ";
  if (lines[first].size() > lead) desc.push_back(lines[first].substr(lead));
  for (size_t i = first + 1; i < lines.size() && lines[i].rfind(continuation, 0) == 0; ++i)
    desc.push_back(lines[i].substr(continuation.size()));
  return desc;
}

void EnsureDirEntry(const Record& r, const TicRecord& tic, const platform::DirEntry& entry,
                    const AreaDef& area) {
  std::vector<std::string> lines = AppendedLines(r.listPath, r.listSize);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.compare(0, tic.File.size(), tic.File) != 0 || l.size() == tic.File.size() ||
        l[tic.File.size()] != ' ')
      continue;
    size_t lead = std::max<size_t>(13, tic.File.size() + 1) +
                  std::max<size_t>(8, IntStr(entry.size).size()) + 12;
    if (gRun.reportOpen) ReportFileEntry(area, tic, entry.size, EntryDescription(lines, i, lead));
    return;
  }
  WriteDirEntry(tic, entry, r.date, area);
}

// The TIC is deleted only when it is still the one recorded (an uplink may
// have sent a new TIC of the same name since).
void DeleteRecordedTic(const Record& r) {
  std::string now;
  if (!platform::ReadWholeFile(r.dir + r.ticName, &now) || now != r.text) return;
  if (DeleteFile(r.dir + r.ticName) != 0) ShowWarning("Unable to delete " + r.ticName);
}

AreaDef* FindArea(const std::string& name) {
  for (AreaDef& area : gAreaList)
    if (area.name == name) return &area;
  return nullptr;
}

// The file is in place: the rest of the import.
void FinishImport(const Record& r, AreaDef& area, const platform::DirEntry& entry) {
  TicRecord tic;
  auto file = TextFile::FromString(r.dir + r.ticName, r.text);
  ReadTicLines(*file, tic);
  platform::ConsoleWrite(PadLeft(r.ticName, 12) + " ");
  LogLine("Finishing the import of " + r.ticName + " (" + r.file +
          "), which an earlier run left unfinished.");
  area.goodBytes += entry.size;
  area.goodFiles += 1;
  EnsureIndexLine(r, tic);
  DeleteRecordedTic(r);
  std::string ending = r.crc == "ok" ? "." : ".  CORRUPT OVERRIDE!";
  if (r.listPath.empty()) {
    LogLine(tic.File + " passed through " + area.name + ending);
  } else {
    AddFixfileLine(r.dest + tic.File);
    EnsureDirEntry(r, tic, entry, area);
    LogLine(tic.File + " added to " + area.name + ending);
  }
  EchoImportedFile(tic, area);
  platform::ConsoleEndLine();
}

// 1 when the import was finished.
int FinishMoving(const Record& r) {
  const std::string source = r.dir + r.file, target = r.dest + r.file;
  platform::DirEntry placed, left;
  bool inDest = platform::StatEntry(target, &placed) == platform::kDosOk;
  bool inInbound = platform::StatEntry(source, &left) == platform::kDosOk;
  if (!inDest) {
    if (!inInbound)
      LogLine(r.file + " of " + r.ticName + " is neither in " + r.dir + " nor in " + r.dest + ".");
    return 0;  // nothing moved: the scan imports the TIC
  }
  if (inInbound) {
    // A copy to another file system was placed; its source was not deleted.
    if (left.size != placed.size || DeleteFile(source) != 0) {
      ShowWarning(r.file + " is both in " + r.dir + " and in " + r.dest + ".  Left as it is.");
      return 0;
    }
  }
  AreaDef* area = FindArea(r.area);
  if (area == nullptr) {
    ShowWarning("Area " + r.area + " of " + r.ticName + " is no longer defined.  " + target +
                " is left as it is.");
    return 0;
  }
  FinishImport(r, *area, placed);
  return 1;
}

void FinishReplacing(const Record& r) {
  AreaDef* area = FindArea(r.area);
  if (area == nullptr) return;
  for (const std::string& old : r.olds)
    if (!Present(old)) RemoveDirEntries(old, *area);
}

// ".lumren-<pid>-<n>.tmp": a copy in progress; one whose process is gone
// was cut short by a crash.
void RemoveStaleCopies(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  if (platform::FindEntries(dir + ".lumren-*.tmp", &entries) != platform::kDosOk) return;
  for (const platform::DirEntry& e : entries) {
    int32_t pid = 0;
    std::string digits = e.name.substr(8, e.name.find('-', 8) - 8);
    if (!ParseInt32(digits, &pid) || pid == platform::ProcessId() || platform::ProcessAlive(pid))
      continue;
    if (DeleteFile(dir + e.name) == 0) LogLine("Removed " + dir + e.name + " of a run that ended.");
  }
}

// The directories that a copy of a pass-through file is made in: each
// <node>.pas/ of a zone or point directory.
void RemoveStaleCopiesInBoxes(const std::string& dir) {
  RemoveStaleCopies(dir);
  std::vector<platform::DirEntry> subs;
  if (platform::FindEntries(dir + "*", &subs) != platform::kDosOk) return;
  for (const platform::DirEntry& sub : subs) {
    if (!(sub.attr & platform::kAttrDirectory)) continue;
    std::string name = UpperStr(sub.name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PAS") == 0)
      RemoveStaleCopies(dir + sub.name + "/");
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PNT") == 0)
      RemoveStaleCopiesInBoxes(dir + sub.name + "/");
  }
}

// Area directories, the netmail directory, the outbound, the other zones'
// outbounds beside it and the copies for pass-through downlinks in them.
void RemoveStaleTemporaries() {
  for (const AreaDef& area : gAreaList)
    if (!IsPassthru(area)) RemoveStaleCopies(area.directory);
  if (!gMailer.MSGpath.empty()) RemoveStaleCopies(gMailer.MSGpath);  // hidden messages
  if (gMailer.outPath.empty()) return;
  RemoveStaleCopiesInBoxes(gMailer.outPath);
  std::string out = StripBackslash(gMailer.outPath);
  std::vector<platform::DirEntry> zones;
  if (platform::FindEntries(out + ".*", &zones) != platform::kDosOk) return;
  for (const platform::DirEntry& zone : zones)
    if (zone.attr & platform::kAttrDirectory)
      RemoveStaleCopiesInBoxes(PathDir(out) + zone.name + "/");
}

}  // namespace

std::string JournalPath() { return gRun.homeDir + kProgramName + ".JNL"; }

bool JournalReplacing(const ImportIntent& in) {
  std::vector<std::string> olds;
  const std::string& old = in.tic.Replaces;
  if (!old.empty() && IsPlainFileName(old) && Present(in.area.directory + old))
    olds.push_back(in.area.directory + old);
  if (gRun.replaceFiles && FileExists(in.area.directory + in.tic.File))
    olds.push_back(in.area.directory + in.tic.File);
  if (olds.empty()) return true;
  return Note(in, "Replacing", olds);
}

bool JournalMoving(const ImportIntent& in) {
  if (Present(in.destDir + in.tic.File)) {
    JournalDone();  // the move refuses an existing target: nothing to finish
    return true;
  }
  return Note(in, "Moving", {});
}

void JournalDone() {
  if (!g_recorded) return;
  g_recorded = false;
  if (g_fd >= 0 && platform::TruncateFd(g_fd, 0) == 0) return;
  CloseJournalFile();  // a journal that cannot be emptied goes
  (void)platform::RemoveFile(JournalPath());
}

void CloseJournal() { CloseJournalFile(); }

int FinishInterruptedImport() {
  CloseJournalFile();  // one left open by an earlier scan in this process (tests)
  RemoveStaleTemporaries();
  Record r;
  bool whole = ReadRecord(&r);
  int finished = 0;
  if (whole && r.phase == "Replacing") FinishReplacing(r);
  if (whole && r.phase == "Moving") finished = FinishMoving(r);
  if (Present(JournalPath())) (void)platform::RemoveFile(JournalPath());
  return finished;
}

}  // namespace lumren
