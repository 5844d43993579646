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
//   File FOO.ZIP               the name it is placed under
//   Source FOO.ZIP.1           its name in Dir (no line: File)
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

#include <optional>
#include <vector>

#include "base/file_ops.h"
#include "base/program.h"
#include "config/mailer_setup.h"
#include "config/run_context.h"
#include "import/dir_list.h"
#include "import/dupe_index.h"
#include "import/import_finish.h"
#include "import/import_journal.h"
#include "import/import_run.h"
#include "import/tic_reader.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace lumren {
namespace {

constexpr const char* kMagic = "LUMREN journal 1";

struct Record {
  std::string phase, dir, ticName, area, dest, file, source, crc, text;
  DateTimeRec date;
  int64_t indexSize = -1, listSize = -1;
  std::string indexPath, listPath;
  std::vector<std::string> olds;
};

bool Present(RunContext& run, const std::string& path) {
  platform::DirEntry entry;
  return run.fs.FindFirst(path, &entry) == platform::kDosOk;
}

int64_t SizeOf(RunContext& run, const std::string& path) {
  platform::DirEntry entry;
  return run.fs.StatEntry(path, &entry) == platform::kDosOk ? entry.size : 0;
}

std::string DateText(const DateTimeRec& d) {
  std::string text;
  for (int v : {d.year, d.month, d.day, d.hour, d.minute, d.second})
    text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

// ---- Writing -------------------------------------------------------------------

// The record of `in` in `phase`, with the older files `olds`.
std::string RecordText(RunContext& run, const ImportIntent& in, const std::string& phase,
                       const std::vector<std::string>& olds, const std::string& ticBytes) {
  std::string t = std::string(kMagic) + "\r\nPhase " + phase + "\r\nDir " + in.dir + "\r\nTic " +
                  in.ticName + "\r\nArea " + in.area.name + "\r\nDest " + in.destDir + "\r\nFile " +
                  in.tic.File + "\r\nSource " + in.source + "\r\nCrc " +
                  (in.crcOk ? "ok" : "override") + "\r\nDate " + DateText(in.listDate) + "\r\n";
  std::string index = IndexFilePath(run.config.homeDir, in.tic.Crc);
  if (!index.empty()) t += "Index " + std::to_string(SizeOf(run, index)) + " " + index + "\r\n";
  if (!in.passthru)
    t += "List " + std::to_string(SizeOf(run, in.area.dirListPath)) + " " +
         run.fs.ResolveName(in.area.dirListPath) + "\r\n";
  for (const std::string& old : olds) t += "Old " + old + "\r\n";
  return t + "Text " + std::to_string(ticBytes.size()) + "\r\n" + ticBytes + "\r\nEnd\r\n";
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
  else if (key == "Source")
    r->source = value;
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
bool ReadRecord(RunContext& run, Record* r) {
  std::string text, line;
  if (!run.fs.ReadWholeFile(JournalPath(run.config), &text)) return false;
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
std::string TailOf(platform::FileSystem& fs, const std::string& path, int64_t* offset) {
  std::string bytes;
  int fd = -1;
  if (fs.Open(path, platform::OpenMode::kRead, &fd) != 0) return bytes;
  int64_t size = fs.Size(fd);
  if (size < *offset) *offset = 0;
  bytes.resize(static_cast<size_t>(size - *offset));
  int64_t got = fs.ReadAt(fd, *offset, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  (void)fs.Close(fd);
  return bytes;
}

// What the killed run appended to a list since the record: its lines,
// after a half-written last line has been cut off (with all that run
// appended, which the caller then writes again).
std::vector<std::string> AppendedLines(RunContext& run, const std::string& path, int64_t offset) {
  int64_t from = offset;
  std::string tail = TailOf(run.fs, path, &from);
  if (!tail.empty() && tail.back() != '\n') {
    run.log.Debug("Cutting " + path + " back to " + std::to_string(from) + " bytes.", 2);
    (void)run.fs.TruncateFile(run.fs.ResolveName(path), from);
    return {};
  }
  TextReader file = TextReader::FromString(path, tail);
  std::vector<std::string> lines;
  std::string line;
  while (file.ReadLine(&line)) lines.push_back(line);
  return lines;
}

// What the record tells of the steps the killed run did, read from the
// index, the inbound and the DIR list when the import asks.
class RecordedSteps : public EarlierRun {
 public:
  RecordedSteps(RunContext& run, const Record& r, const TicRecord& tic, int64_t size)
      : run_(run), r_(r), tic_(tic), size_(size) {}

  bool WroteIndexLine() override {
    if (r_.indexPath.empty()) return true;  // no index line to write
    const std::string prefix = tic_.File + " " + tic_.Crc + " " + r_.area + " ";
    for (const std::string& line : AppendedLines(run_, r_.indexPath, r_.indexSize))
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  // An uplink may have sent a new TIC of the same name since.
  bool TicIsTheImported() override {
    std::string now;
    return run_.fs.ReadWholeFile(r_.dir + r_.ticName, &now) && now == r_.text;
  }

  std::optional<DescLines> WrittenDirEntry() override {
    std::vector<std::string> lines = AppendedLines(run_, r_.listPath, r_.listSize);
    for (size_t i = 0; i < lines.size(); ++i)
      if (std::optional<DescLines> desc = EntryDescription(lines, i, tic_.File, size_)) return desc;
    return std::nullopt;
  }

 private:
  RunContext& run_;
  const Record& r_;
  const TicRecord& tic_;
  int64_t size_;
};

// The file is in place: the rest of the import.
Status FinishRecordedImport(ImportRun& im, const Record& r, AreaDef& area,
                            const platform::DirEntry& placed) {
  RunContext& run = im.run;
  TicRecord tic;
  TextReader file = TextReader::FromString(r.dir + r.ticName, r.text);
  ReadTicLines(file, tic, &run.log);
  run.console.Write(PadLeft(r.ticName, 12) + " ");
  run.log.Line("Finishing the import of " + r.ticName + " (" + r.file +
               "), which an earlier run left unfinished.");
  const std::string source = r.source.empty() ? r.file : r.source;
  const ImportIntent in{r.dir,         r.ticName,          tic,   area, r.dest, r.date,
                        r.crc == "ok", r.listPath.empty(), source};
  RecordedSteps earlier(run, r, tic, placed.size);
  if (Status s = FinishImport(im, in, placed, &earlier); !s.ok()) return s;
  run.console.EndLine();
  return Status::Ok();
}

// true when the import was finished.
Result<bool> FinishMoving(ImportRun& im, const Record& r) {
  RunContext& run = im.run;
  const std::string source = r.dir + (r.source.empty() ? r.file : r.source);
  const std::string target = r.dest + r.file;
  platform::DirEntry placed, left;
  bool inDest = run.fs.StatEntry(target, &placed) == platform::kDosOk;
  bool inInbound = run.fs.StatEntry(source, &left) == platform::kDosOk;
  if (!inDest) {
    if (!inInbound)
      run.log.Line(r.file + " of " + r.ticName + " is neither in " + r.dir + " nor in " + r.dest +
                   ".");
    return false;  // nothing moved: the scan imports the TIC
  }
  if (inInbound) {
    // A copy to another file system was placed; its source was not deleted.
    if (left.size != placed.size || !run.files.Delete(source).ok()) {
      run.log.Warning(r.file + " is both in " + r.dir + " and in " + r.dest + ".  Left as it is.");
      return false;
    }
  }
  AreaDef* area = FindArea(run.areas, r.area);
  if (area == nullptr) {
    run.log.Warning("Area " + r.area + " of " + r.ticName + " is no longer defined.  " + target +
                    " is left as it is.");
    return false;
  }
  if (Status s = FinishRecordedImport(im, r, *area, placed); !s.ok()) return s;
  return true;
}

Status FinishReplacing(RunContext& run, const Record& r) {
  AreaDef* area = FindArea(run.areas, r.area);
  if (area == nullptr) return Status::Ok();
  for (const std::string& old : r.olds) {
    if (Present(run, old)) continue;
    if (Status s = RemoveDirEntries(run, old, *area); !s.ok()) return s;
  }
  return Status::Ok();
}

// ".lumren-<pid>-<n>.tmp": a copy in progress; one whose process is gone
// was cut short by a crash.
void RemoveStaleCopies(RunContext& run, const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  if (run.fs.FindEntries(dir + ".lumren-*.tmp", &entries) != platform::kDosOk) return;
  for (const platform::DirEntry& e : entries) {
    int32_t pid = 0;
    std::string digits = e.name.substr(8, e.name.find('-', 8) - 8);
    if (!ParseInt32(digits, &pid) || pid == platform::ProcessId() || platform::ProcessAlive(pid))
      continue;
    if (run.files.Delete(dir + e.name).ok())
      run.log.Line("Removed " + dir + e.name + " of a run that ended.");
  }
}

// The directories that a copy of a pass-through file is made in: each
// <node>.pas/ of a zone or point directory.
void RemoveStaleCopiesInBoxes(RunContext& run, const std::string& dir) {
  RemoveStaleCopies(run, dir);
  std::vector<platform::DirEntry> subs;
  if (run.fs.FindEntries(dir + "*", &subs) != platform::kDosOk) return;
  for (const platform::DirEntry& sub : subs) {
    if (!sub.IsDirectory()) continue;
    std::string name = UpperStr(sub.name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PAS") == 0)
      RemoveStaleCopies(run, dir + sub.name + "/");
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PNT") == 0)
      RemoveStaleCopiesInBoxes(run, dir + sub.name + "/");
  }
}

// Area directories, the netmail directory, the outbound, the other zones'
// outbounds beside it and the copies for pass-through downlinks in them.
void RemoveStaleTemporaries(RunContext& run) {
  for (const AreaDef& area : run.areas)
    if (!IsPassthru(area)) RemoveStaleCopies(run, area.directory);
  if (!run.mailer.MSGpath.empty()) RemoveStaleCopies(run, run.mailer.MSGpath);  // hidden messages
  if (run.mailer.outPath.empty()) return;
  RemoveStaleCopiesInBoxes(run, run.mailer.outPath);
  std::string out = StripBackslash(run.mailer.outPath);
  std::vector<platform::DirEntry> zones;
  if (run.fs.FindEntries(out + ".*", &zones) != platform::kDosOk) return;
  for (const platform::DirEntry& zone : zones)
    if (zone.IsDirectory()) RemoveStaleCopiesInBoxes(run, PathDir(out) + zone.name + "/");
}

}  // namespace

std::string JournalPath(const RunConfig& config) { return config.homeDir + kProgramName + ".JNL"; }

// ---- The journal file ----------------------------------------------------------

ImportJournal::~ImportJournal() { Close(); }

bool ImportJournal::RecordReplacing(RunContext& run, const ImportIntent& in) {
  std::vector<std::string> olds;
  const std::string& old = in.tic.Replaces;
  if (!old.empty() && IsPlainFileName(old) && Present(run, in.area.directory + old))
    olds.push_back(in.area.directory + old);
  if (run.config.replaceFiles && run.files.Exists(in.area.directory + in.tic.File))
    olds.push_back(in.area.directory + in.tic.File);
  if (olds.empty()) return true;
  return Record(run, in, "Replacing", olds);
}

bool ImportJournal::RecordMoving(RunContext& run, const ImportIntent& in) {
  if (Present(run, in.destDir + in.tic.File)) {
    Done();  // the move refuses an existing target: nothing to finish
    return true;
  }
  return Record(run, in, "Moving", {});
}

void ImportJournal::Done() {
  if (!recorded_) return;
  recorded_ = false;
  if (fd_ >= 0 && fs_->Truncate(fd_, 0) == 0) return;
  Close();  // a journal that cannot be emptied goes
  if (fs_ != nullptr) (void)fs_->RemoveFile(path_);
}

void ImportJournal::Close() {
  if (fd_ < 0) return;
  (void)fs_->Close(fd_);
  fd_ = -1;
  if (!recorded_) (void)fs_->RemoveFile(path_);
}

bool ImportJournal::Record(RunContext& run, const ImportIntent& in, const char* phase,
                           const std::vector<std::string>& olds) {
  std::string ticBytes;
  int code = run.fs.ReadWholeFile(in.dir + in.ticName, &ticBytes) ? 0 : platform::kDosReadError;
  if (code == 0) code = Write(run, RecordText(run, in, phase, olds, ticBytes));
  recorded_ = true;  // a half-written record is removed too
  if (code == 0) return true;
  run.log.Warning("Unable to write " + JournalPath(run.config) + ": " + DosErrorText(code) + ".");
  run.log.Warning(in.ticName + " is left for the next run.", MessageLine::kContinued);
  Done();
  return false;
}

// Writes the record over the one before, opening the journal at the first
// record. 0 or the DOS code.
int ImportJournal::Write(RunContext& run, const std::string& text) {
  if (fd_ < 0) {
    fs_ = &run.fs;
    path_ = JournalPath(run.config);
    int code = run.fs.Open(path_, platform::OpenMode::kWriteTrunc, &fd_);
    if (code != 0) {
      fd_ = -1;
      return code;
    }
  }
  int code = fs_->WriteAt(fd_, 0, text.data(), text.size());
  if (code == 0) code = fs_->Truncate(fd_, static_cast<int64_t>(text.size()));
  return code;
}

// ---- The next run --------------------------------------------------------------

Result<bool> FinishInterruptedImport(ImportRun& im) {
  RunContext& run = im.run;
  RemoveStaleTemporaries(run);
  Record r;
  bool whole = ReadRecord(run, &r);
  bool finished = false;
  if (whole && r.phase == "Replacing") {
    if (Status s = FinishReplacing(run, r); !s.ok()) return s;
  }
  if (whole && r.phase == "Moving") {
    Result<bool> moved = FinishMoving(im, r);
    if (!moved.ok()) return moved.status();
    finished = *moved;
  }
  const std::string path = JournalPath(run.config);
  if (Present(run, path)) (void)run.fs.RemoveFile(path);
  return finished;
}

}  // namespace lumren
