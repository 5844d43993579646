// The import journal, homeDir + "LUMREN.JNL": present only during an
// import run (or after a crash), and holding a record only while one TIC's
// import changes the disk. The run opens it at the start of the inbound
// scan and keeps it open, with an exclusive lock (flock), to the end: a run
// that finds the journal locked knows that its owner is alive and leaves
// its record alone, whatever has become of PIDs since; the kernel drops
// the lock of a run that dies. Each record is written at offset 0 and the
// file then cut to its length, a TIC whose fate is settled cuts it to its
// first byte (a journal without a whole record holds none; cut to nothing,
// the file gave its block back and took one again for every TIC, which
// cost twice as much), and the end of the run removes it, still locked,
// and closes it.
//
// Text, CR LF; a record is whole only with its End line (bytes after it,
// the tail of a longer record for the instant before the cut, are not
// read), and it is written before the step it announces. It is not
// fsync'ed: a killed run leaves it in the page cache, and after a power
// loss a journalling file system commits it no later than the rename it
// announces (ext4's ordered mode); where it is lost, the TIC meets an
// announced file that is already in its area and is refused as BAD, so the
// file itself is never lost. An fsync a TIC would cost more than the whole
// rest of its import. A journal of more than kJournalCap bytes is no
// record.
//
//   LUMREN journal 2
//   Owner 4242                 the PID of the run that wrote it
//   Phase Moving               Moving, Replacing or Finishing: see below
//   Dir /fido/in/              the inbound directory
//   Tic ABCD0001.TIC           the TIC file in it
//   Area UTILS
//   Dest /pcb/util/            the area's directory, or outPath (PASSTHRU)
//   File FOO.ZIP               the name it is placed under
//   Source FOO.ZIP.1           its name in Dir (no line: File)
//   Crc ok                     "override": imported because of /NOCRC
//   Date 2026 12 21 14 3 7     the DIR list date (numbers without leading zeros)
//   Index 1234 /lumren/LUMREN-A.CRC   index size before, path (with a CRC)
//   List 5678 /pcb/DIR1        DIR list size before, path (not PASSTHRU)
//   Old /pcb/util/FOO100.ZIP   each older version of another name
//   Aside /pcb/util/.lumren-4242-1.old   the older version of File's own
//                              name, put aside for the move
//   Text 123                   the TIC file's size, then its bytes
//   <the TIC file as it was read>
//   End
//
// The steps of an import (old_versions.cc tells why in this order), and
// what the next run does with a record left by a crash after each:
//   Moving: the file of File's name put aside (when Aside is given), then
//     the announced file moved: rename, or copy to a hidden temporary name,
//     rename and delete the source. Aside given but not there: nothing was
//     put aside, nothing moved; there but File not in Dest: it gets its
//     name back. In either case, and when File is still in the inbound and
//     not in Dest, the record goes and the scan imports the TIC anew. File
//     in Dest (and, after a copy, perhaps still in the inbound, which is
//     then deleted): the move is done, and the next run goes on with
//     Replacing (older versions listed) or Finishing (none).
//   Replacing: with File in place, each older version (the one put aside
//     too) is deleted and its DIR list entries removed. The next run does
//     it again for each (harmless), then goes on with Finishing.
//   Finishing: the index line unless the index grew by a whole line since
//     the record, the TIC deleted when it is still the one recorded, the
//     AFTER.BAT line, the DIR list entry unless the list grew by whole
//     lines since the record, the log line, and the echo to every downlink
//     again (a flow-file line or an attach that the killed run already
//     wrote is then there twice: the mailer sends the file twice, or finds
//     a "^" file already sent and gone, which does no harm). A list that
//     ends in half a line, written by the killed run after the record, is
//     cut back to its size in the record first.
// A record of format 1 ("LUMREN journal 1", no Owner and no Aside) is read
// too: its Moving is the Moving above without older versions (they were
// removed before it), and its Replacing (older versions being removed
// before the move) has the entries of every listed file that is gone
// removed, and the scan imports the TIC anew.
//
// Nothing of a record is followed outside the configured directories: Dir
// must be an inbound directory, Tic and File plain names, Dest the area's
// directory (for a PASSTHRU area the outbound or a directory below it),
// Index the index file of the TIC's Crc in homeDir, List the area's DIR
// list, and each Old and Aside a plain name in Dest. A record that names
// anything else (a crafted journal) is reported and dropped, untouched.
#include "import/import_journal.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/file_ops.h"
#include "base/program.h"
#include "config/mailer_setup.h"
#include "config/run_context.h"
#include "import/dir_list.h"
#include "import/dupe_index.h"
#include "import/import_finish.h"
#include "import/import_run.h"
#include "import/old_versions.h"
#include "import/tic_reader.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace lumren {

struct ImportJournal::Record {
  int version = 2;  // the format it was read in
  int owner = 0;    // the PID of the run that wrote it
  ImportPhase phase = ImportPhase::kMoving;
  std::string dir, ticName, area, dest, file, source, crc, text;
  DateTimeRec date;
  int64_t indexSize = -1, listSize = -1;
  std::string indexPath, listPath;
  OldVersions olds;
};

namespace {

using Record = ImportJournal::Record;

constexpr const char* kMagic = "LUMREN journal 2";
// The size a journal is cut to once a TIC's fate is settled: the next
// record, written at offset 0, covers it whole.
constexpr int64_t kSettledSize = 1;
constexpr const char* kMagicFormat1 = "LUMREN journal 1";
constexpr int64_t kJournalCap = int64_t{64} << 20;

constexpr std::pair<ImportPhase, const char*> kPhaseNames[] = {
    {ImportPhase::kMoving, "Moving"},
    {ImportPhase::kReplacing, "Replacing"},
    {ImportPhase::kFinishing, "Finishing"},
};

const char* PhaseName(ImportPhase phase) {
  for (const auto& [p, name] : kPhaseNames)
    if (p == phase) return name;
  return "";
}

bool Present(RunContext& run, const std::string& path) {
  platform::DirEntry entry;
  return run.fs.FindFirst(path, &entry) == platform::kDosOk;
}

int64_t SizeOf(RunContext& run, const std::string& path) {
  platform::DirEntry entry;
  return run.fs.StatEntry(path, &entry) == platform::kDosOk ? entry.size : 0;
}

// ---- Writing -------------------------------------------------------------------

// The sizes of the index and the DIR list now; the index's as the run's
// open index file knows it, when it is open.
void Measure(RunContext& run, const DupeIndex* index, Record& r) {
  int64_t known = index != nullptr && !r.indexPath.empty() ? index->KnownSize(r.indexPath) : -1;
  if (!r.indexPath.empty()) r.indexSize = known >= 0 ? known : SizeOf(run, r.indexPath);
  if (r.listPath.empty()) return;
  int64_t kept = run.files.KeptSize(r.listPath);  // the list open for the run's entries
  r.listSize = kept >= 0 ? kept : SizeOf(run, r.listPath);
}

// Fills the record in hand: its strings keep their room from one TIC to
// the next.
void FillRecord(RunContext& run, const DupeIndex* index, const ImportIntent& in,
                const OldVersions& olds, Record& r) {
  r.version = 2;
  r.owner = platform::ProcessId();
  r.phase = ImportPhase::kMoving;
  r.dir = in.dir;
  r.ticName = in.ticName;
  r.area = in.area.name;
  r.dest = in.destDir;
  r.file = in.tic.File;
  r.source = in.source;
  r.crc = in.crcOk ? "ok" : "override";
  r.date = in.listDate;
  AssignIndexFilePath(run.config.homeDir, in.tic.Crc, &r.indexPath);
  r.listPath.clear();
  r.listSize = r.indexSize = -1;
  if (!in.passthru) r.listPath = run.fs.ResolveName(in.area.dirListPath);
  r.olds.others = olds.others;
  r.olds.aside = olds.aside;
  Measure(run, index, r);
}

void PutNumber(std::string& t, int64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;  // 24 characters hold every int64_t
  t.append(digits, end);
}

// A line "<keyword> <value>" with its end, put onto `t`.
void PutLine(std::string& t, std::string_view keyword, std::string_view value) {
  t.append(keyword).append(1, ' ').append(value).append("\r\n");
}

void PutNumberLine(std::string& t, std::string_view keyword, int64_t n) {
  t.append(keyword).append(1, ' ');
  PutNumber(t, n);
  t.append("\r\n");
}

// "<keyword> <size> <path>".
void PutSized(std::string& t, std::string_view keyword, int64_t size, const std::string& path) {
  t.append(keyword).append(1, ' ');
  PutNumber(t, size);
  t.append(1, ' ').append(path).append("\r\n");
}

// "Date 2026 12 21 14 3 7".
void PutDate(std::string& t, const DateTimeRec& d) {
  t.append("Date");
  for (int v : {d.year, d.month, d.day, d.hour, d.minute, d.second}) {
    t.append(1, ' ');
    PutNumber(t, v);
  }
  t.append("\r\n");
}

// Put together in `t`, a buffer kept for the run: it is written for every
// TIC imported.
void PutRecordText(const Record& r, std::string& t) {
  t.clear();
  t.reserve(512 + r.text.size());
  t.append(kMagic).append("\r\n");
  PutNumberLine(t, "Owner", r.owner);
  PutLine(t, "Phase", PhaseName(r.phase));
  PutLine(t, "Dir", r.dir);
  PutLine(t, "Tic", r.ticName);
  PutLine(t, "Area", r.area);
  PutLine(t, "Dest", r.dest);
  PutLine(t, "File", r.file);
  if (!r.source.empty() && r.source != r.file) PutLine(t, "Source", r.source);
  PutLine(t, "Crc", r.crc);
  PutDate(t, r.date);
  if (!r.indexPath.empty()) PutSized(t, "Index", r.indexSize, r.indexPath);
  if (!r.listPath.empty()) PutSized(t, "List", r.listSize, r.listPath);
  for (const std::string& old : r.olds.others) PutLine(t, "Old", old);
  if (!r.olds.aside.empty()) PutLine(t, "Aside", r.olds.aside);
  PutNumberLine(t, "Text", static_cast<int64_t>(r.text.size()));
  t.append(r.text).append("\r\nEnd\r\n");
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

bool ParsePhase(const std::string& value, int version, ImportPhase* phase) {
  for (const auto& [p, name] : kPhaseNames) {
    if (value != name || (version == 1 && p == ImportPhase::kFinishing)) continue;
    *phase = p;
    return true;
  }
  return false;
}

bool TakeField(Record* r, const std::string& key, const std::string& value, bool* phased) {
  if (key == "Owner") return ParseInt32(value, &r->owner);
  if (key == "Phase") return (*phased = ParsePhase(value, r->version, &r->phase));
  if (key == "Date") return ParseDate(value, &r->date);
  if (key == "Index") return ParseSized(value, &r->indexSize, &r->indexPath);
  if (key == "List") return ParseSized(value, &r->listSize, &r->listPath);
  if (key == "Old") {
    r->olds.others.push_back(value);
    return true;
  }
  std::pair<const char*, std::string*> texts[] = {
      {"Dir", &r->dir},   {"Tic", &r->ticName},   {"Area", &r->area}, {"Dest", &r->dest},
      {"File", &r->file}, {"Source", &r->source}, {"Crc", &r->crc},   {"Aside", &r->olds.aside},
  };
  for (auto& [name, field] : texts) {
    if (key != name) continue;
    *field = value;
    return true;
  }
  return false;
}

// A whole record of `text`, or false (none, or one that a crash cut short:
// the step it announces never began).
bool ParseRecord(const std::string& text, Record* r) {
  std::string line;
  size_t pos = 0;
  if (!TakeLine(text, &pos, &line)) return false;
  if (line == kMagicFormat1) {
    r->version = 1;
  } else if (line != kMagic) {
    return false;
  }
  bool phased = false;
  while (TakeLine(text, &pos, &line)) {
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (key != "Text") {
      if (!TakeField(r, key, value, &phased)) return false;
      continue;
    }
    int64_t n = 0;
    if (!ParseInt64(value, &n) || n < 0 || pos + static_cast<size_t>(n) > text.size()) return false;
    r->text = text.substr(pos, static_cast<size_t>(n));
    return text.compare(pos + static_cast<size_t>(n), 7, "\r\nEnd\r\n") == 0 && phased;
  }
  return false;
}

// The whole journal; false when it is larger than the cap or cannot be
// read.
bool ReadJournal(platform::FileSystem& fs, const std::string& path, std::string* text) {
  int fd = -1;
  if (fs.Open(path, platform::OpenMode::kRead, &fd) != platform::kDosOk) return false;
  int64_t size = fs.Size(fd);
  bool ok = size >= 0 && size <= kJournalCap;
  if (ok) {
    text->resize(static_cast<size_t>(size));
    ok = (size == 0 ? 0 : fs.ReadAt(fd, 0, text->data(), text->size())) == size;
  }
  (void)fs.Close(fd);
  return ok;
}

// ---- Where a record may point --------------------------------------------------

// `path` is `dir` (ending in "/") or lies below it, "." and ".." resolved.
bool Inside(const std::string& path, const std::string& dir) {
  if (dir.empty()) return false;
  std::string p = StripBackslash(platform::FullPath(path));
  std::string d = StripBackslash(platform::FullPath(dir));
  return p == d || (p.size() > d.size() && p.compare(0, d.size(), d) == 0 && p[d.size()] == '/');
}

// A plain name directly in `dir`.
bool NameIn(const std::string& path, const std::string& dir) {
  return PathDir(path) == dir && IsPlainFileName(PathName(path));
}

bool IsAsideName(const std::string& name) {
  return name.rfind(".lumren-", 0) == 0 && name.size() > 12 &&
         name.compare(name.size() - 4, 4, ".old") == 0;
}

// The first path of `r` that lies outside the configured directories (or
// where a record of this area cannot point, or that is missing), or
// nullopt when there is none.
std::optional<std::string> StrayPath(RunContext& run, const Record& r, const AreaDef& area,
                                     const TicRecord& tic) {
  const std::vector<std::string>& inbounds = run.mailer.inPath;
  if (std::find(inbounds.begin(), inbounds.end(), r.dir) == inbounds.end()) return r.dir;
  for (const std::string* name : {&r.ticName, &r.file})
    if (!IsPlainFileName(*name)) return r.dir + *name;
  if (!r.source.empty() && !IsPlainFileName(r.source)) return r.dir + r.source;
  bool destOk = IsPassthru(area) ? Inside(r.dest, run.mailer.outPath) : r.dest == area.directory;
  if (!destOk || r.dest.empty() || r.dest.back() != '/') return r.dest;
  if (r.indexPath != IndexFilePath(run.config.homeDir, tic.Crc)) return r.indexPath;
  const std::string& list = area.dirListPath;
  bool listOk = IsPassthru(area) ? r.listPath.empty()
                                 : PathDir(r.listPath) == PathDir(list) &&
                                       EqualsNoCase(PathName(r.listPath), PathName(list));
  if (!listOk) return r.listPath;
  for (const std::string& old : r.olds.others)
    if (!NameIn(old, r.dest) || IsTheDirList(run.fs, old, area)) return old;
  const std::string& aside = r.olds.aside;
  if (!aside.empty() && (!NameIn(aside, r.dest) || !IsAsideName(PathName(aside)))) return aside;
  return std::nullopt;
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
Status FinishRecordedImport(ImportRun& im, const Record& r, const TicRecord& tic, AreaDef& area,
                            const platform::DirEntry& placed) {
  RunContext& run = im.run;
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

// Whether the move is done: the file in Dest. After a copy to another file
// system it may still be in the inbound too: that copy is then deleted
// when it is as long (the move's last step), else both are left alone.
bool MoveIsDone(RunContext& run, const Record& r, platform::DirEntry* placed) {
  const std::string source = r.dir + (r.source.empty() ? r.file : r.source);
  const std::string target = r.dest + r.file;
  platform::DirEntry left;
  bool inDest = run.fs.StatEntry(target, placed) == platform::kDosOk;
  bool inInbound = run.fs.StatEntry(source, &left) == platform::kDosOk;
  if (!inDest) {
    if (!inInbound)
      run.log.Line(r.file + " of " + r.ticName + " is neither in " + r.dir + " nor in " + r.dest +
                   ".");
    return false;
  }
  if (inInbound && (left.size != placed->size || !run.files.Delete(source).ok())) {
    run.log.Warning(r.file + " is both in " + r.dir + " and in " + r.dest + ".  Left as it is.");
    return false;
  }
  return true;
}

// A Moving record that put a file aside: true when the move is to be
// looked at; false when it was not done (the file put aside has its name
// again, or was never put aside).
bool AsideSettled(RunContext& run, const Record& r) {
  if (r.phase != ImportPhase::kMoving || r.olds.aside.empty()) return true;
  if (!Present(run, r.olds.aside)) return false;
  if (Present(run, r.dest + r.file)) return true;
  PutBack(run, r.dest + r.file, r.olds);
  return false;
}

// A Replacing record of format 1: the older files were being removed
// before the move.
Status FinishFormat1Replacing(RunContext& run, const Record& r, const AreaDef& area) {
  for (const std::string& old : r.olds.others) {
    if (Present(run, old)) continue;
    if (Status s = RemoveDirEntries(run, old, area); !s.ok()) return s;
  }
  return Status::Ok();
}

// The directories that a copy of a pass-through file is made in: each
// <node>.pas/ of a zone or point directory.
void RemoveStaleCopiesInBoxes(RunContext& run, const std::string& dir) {
  run.files.RemoveDeadTemporaries(dir);
  std::vector<platform::DirEntry> subs;
  if (run.fs.FindEntries(dir + "*", &subs) != platform::kDosOk) return;
  for (const platform::DirEntry& sub : subs) {
    if (!sub.IsDirectory()) continue;
    std::string name = UpperStr(sub.name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PAS") == 0)
      run.files.RemoveDeadTemporaries(dir + sub.name + "/");
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PNT") == 0)
      RemoveStaleCopiesInBoxes(run, dir + sub.name + "/");
  }
}

// Area directories, the netmail directory, the outbound, the other zones'
// outbounds beside it and the copies for pass-through downlinks in them.
void RemoveStaleTemporaries(RunContext& run) {
  for (const AreaDef& area : run.areas)
    if (!IsPassthru(area)) run.files.RemoveDeadTemporaries(area.directory);
  if (!run.mailer.MSGpath.empty())
    run.files.RemoveDeadTemporaries(run.mailer.MSGpath);  // hidden messages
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

ImportJournal::ImportJournal() = default;

ImportJournal::~ImportJournal() { Close(); }

// Opens the journal as it is (creating it when there is none) and locks it.
ImportJournal::Opened ImportJournal::Open(RunContext& run, int* code) {
  if (fd_ >= 0) return Opened::kOpen;
  fs_ = &run.fs;
  path_ = JournalPath(run.config);
  int fd = -1;
  *code = run.fs.Open(path_, platform::OpenMode::kUpdate, &fd);
  bool created = false;
  if (*code == platform::kDosFileNotFound) {
    *code = run.fs.Open(path_, platform::OpenMode::kCreateExcl, &fd);
    created = true;
  }
  if (*code != platform::kDosOk) return Opened::kFailed;
  *code = run.fs.TryLock(fd);
  if (*code != platform::kDosOk) {
    (void)run.fs.Close(fd);
    return *code == platform::kDosAccessDenied ? Opened::kLive : Opened::kFailed;
  }
  fd_ = fd;
  empty_ = created;
  return Opened::kOpen;
}

// A journal that another run holds, or that cannot be opened, is left as
// it is; one of ours that takes half a record is emptied.
bool ImportJournal::Write(RunContext& run, const Record& record) {
  int code = platform::kDosOk;
  Opened opened = Open(run, &code);
  if (opened == Opened::kOpen) {
    PutRecordText(record, text_);
    code = fs_->WriteAt(fd_, 0, text_.data(), text_.size());
    // Over an earlier record, what lies past this one is cut.
    if (code == platform::kDosOk && !empty_)
      code = fs_->Truncate(fd_, static_cast<int64_t>(text_.size()));
    empty_ = false;
    recorded_ = true;  // a half-written record is removed too
    if (code == platform::kDosOk) return true;
  } else if (opened == Opened::kLive) {
    code = platform::kDosAccessDenied;
  }
  run.log.Warning("Unable to write " + JournalPath(run.config) + ": " + DosErrorText(code) + ".");
  Done();
  return false;
}

bool ImportJournal::RecordMoving(RunContext& run, const ImportIntent& in, const OldVersions& olds) {
  targetFree_ = false;
  if (olds.aside.empty()) {
    platform::DirEntry entry;
    const int search = run.fs.FindFirst(in.destDir + in.tic.File, &entry);
    if (search == platform::kDosOk) {
      Done();  // the move refuses an existing target: nothing to finish
      return true;
    }
    targetFree_ = search == platform::kDosFileNotFound || search == platform::kDosNoMoreFiles;
  }
  if (!current_) current_ = std::make_unique<Record>();
  Record& r = *current_;
  bool written = false;
  r.text = in.tic.text;
  if (!r.text.empty() || run.fs.ReadWholeFile(in.dir + in.ticName, &r.text)) {
    FillRecord(run, index_, in, olds, r);
    written = Write(run, r);
  } else {
    run.log.Warning("Unable to write " + JournalPath(run.config) + ": " +
                    DosErrorText(platform::kDosReadError) + ".");
  }
  if (!written) run.log.Warning(in.ticName + " is left for the next run.", MessageLine::kContinued);
  return written;
}

bool ImportJournal::Advance(RunContext& run, ImportPhase phase) {
  if (!current_ || !recorded_) return false;
  current_->phase = phase;
  current_->owner = platform::ProcessId();  // also of a record taken over from a dead run
  if (phase == ImportPhase::kFinishing) Measure(run, index_, *current_);
  if (Write(run, *current_)) return true;
  run.log.Warning("The import of " + current_->ticName + " goes on without it.",
                  MessageLine::kContinued);
  return false;
}

// The record in hand stays (a caller may still read it); with recorded_
// false, Advance no longer writes it.
void ImportJournal::Done() {
  if (!recorded_) return;
  recorded_ = false;
  if (fd_ >= 0 && fs_->Truncate(fd_, kSettledSize) == 0) {
    empty_ = true;
    return;
  }
  Close();  // a journal that cannot be emptied goes
  if (fs_ != nullptr) (void)fs_->RemoveFile(path_);
}

// Removed while it is still locked, so that no other run opens the file
// that is about to go.
void ImportJournal::Close() {
  if (fd_ < 0) return;
  if (!recorded_) (void)fs_->RemoveFile(path_);
  (void)fs_->Close(fd_);
  fd_ = -1;
}

// ---- The next run --------------------------------------------------------------

namespace {

// What the record says is still to do, done; true when the import was
// finished. `journal` holds the record and announces each step anew.
Result<bool> FinishRecord(ImportRun& im, ImportJournal::Record& r, const TicRecord& tic,
                          AreaDef& area) {
  RunContext& run = im.run;
  if (r.version == 1 && r.phase == ImportPhase::kReplacing) {
    if (Status s = FinishFormat1Replacing(run, r, area); !s.ok()) return s;
    return false;  // nothing moved: the scan imports the TIC
  }
  platform::DirEntry placed;
  if (!AsideSettled(run, r) || !MoveIsDone(run, r, &placed)) return false;
  if (r.phase != ImportPhase::kFinishing && !r.olds.empty()) {
    (void)im.journal.Advance(run, ImportPhase::kReplacing);
    if (Status s = RemoveOldVersions(run, area, r.file, r.olds); !s.ok()) return s;
    (void)im.journal.Advance(run, ImportPhase::kFinishing);  // the sizes after the removal
  }
  if (Status s = FinishRecordedImport(im, r, tic, area, placed); !s.ok()) return s;
  return true;
}

}  // namespace

Result<bool> FinishInterruptedImport(ImportRun& im) {
  RunContext& run = im.run;
  ImportJournal& journal = im.journal;
  int code = platform::kDosOk;
  bool existed = Present(run, JournalPath(run.config));
  ImportJournal::Opened opened = journal.Open(run, &code);
  if (opened == ImportJournal::Opened::kLive) {
    std::string text;
    Record r;
    int owner =
        run.fs.ReadWholeFile(JournalPath(run.config), &text) && ParseRecord(text, &r) ? r.owner : 0;
    return Status::Error(kLevelRunActive,
                         std::string("Another ") + kProgramName + " run" +
                             (owner > 0 ? " (process " + IntStr(owner) + ")" : "") +
                             " holds the import journal " + JournalPath(run.config) +
                             ".  No TIC is imported.");
  }
  RemoveStaleTemporaries(run);
  if (opened == ImportJournal::Opened::kFailed) {
    if (existed)
      run.log.Warning("Unable to open " + JournalPath(run.config) + ": " + DosErrorText(code) +
                      ".  An unfinished import waits for the next run.");
    return false;
  }
  std::string text;
  auto r = std::make_unique<Record>();
  if (!ReadJournal(run.fs, journal.path_, &text)) {
    run.log.Warning("Unable to read " + JournalPath(run.config) + ", or it holds more than " +
                    IntStr(kJournalCap) + " bytes.  Ignored.");
    text = "-";  // whatever it holds goes
  }
  if (!ParseRecord(text, r.get())) {
    journal.recorded_ = !text.empty();
    journal.Done();  // no whole record: the step it announced never began
    return false;
  }
  TicRecord tic;
  TextReader ticText = TextReader::FromString(r->dir + r->ticName, r->text);
  ReadTicLines(ticText, tic, &run.log);
  AreaDef* area = FindArea(run.areas, r->area);
  std::optional<std::string> stray;
  if (area != nullptr) stray = StrayPath(run, *r, *area, tic);
  journal.recorded_ = true;
  if (area == nullptr) {
    run.log.Warning("Area " + r->area + " of " + r->ticName + " is no longer defined.  " + r->dest +
                    r->file + " is left as it is.");
  } else if (stray) {
    run.log.Warning(JournalPath(run.config) + " names " +
                    (stray->empty() ? "an empty path" : *stray) +
                    ", which lies outside the configured directories.  Its record is ignored.");
  }
  if (area == nullptr || stray) {
    journal.Done();
    return false;
  }
  journal.current_ = std::move(r);
  Result<bool> finished = FinishRecord(im, *journal.current_, tic, *area);
  if (!finished.ok()) return finished.status();  // the record stays for the next run
  journal.Done();
  return *finished;
}

}  // namespace lumren
