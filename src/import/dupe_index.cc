// The duplicate CRC index.
//
// Files: homeDir + "LUMREN-" + the first character of the CRC text + ".CRC"
// (LUMREN-0.CRC to LUMREN-F.CRC for well-formed CRC texts). A file is
// created with its first entry and only ever grows; nothing here removes or
// rewrites a line. One line per imported file, four fields separated by
// single blanks, ended by CR LF:
//
//   FOO.ZIP 0012ABCD UTILS 2B438980
//   |       |        |     `- HexStr of the Unix time: local clock, no zone
//   |       |        `- the area the file went into, as in LUMREN.CFG
//   |       `- the TIC's CRC text: upper case, "0"-padded to 8 or more
//   `- the TIC's File
//
// A look-up compares field 2 (the text between the first and the second
// blank of a line, empty without a second blank) exactly, and reads field 1
// back for its warning; fields 3 and 4 are for the operator. Only the first
// line with a CRC text counts, and only texts of 8 or more characters.
//
// Why the look-ups keep what they have read: scanned from the start every
// time, each TIC would cost a sixteenth of the whole index, so a large index
// would slow every import. Instead each file is read once, the first time it
// is asked about, and afterwards only the bytes appended since. What is kept
// is what a look-up needs to say "no": an 8-digit upper-case hexadecimal CRC
// text as a 32-bit key with the offset of its first line, in a table of
// about 9 bytes an entry (crc_key_table.h), so that a million entries cost
// 9 MB; the earlier file's name, which only a duplicate needs, is read back
// from the file at that offset. Other texts, which only a hand-edited or
// foreign line holds, go to a small string map. The lines are told apart
// eight bytes at a time, so that reading a million of them costs a few
// tens of milliseconds.
//
// Each index file met is kept open until the end of the run, for reading and
// appending (O_APPEND: a line lands at the end, after whatever another
// program appended); one that refuses writing is kept open for reading, and
// each addition tries again to open it for writing. A look-up looks at the
// open file once (fstat): grown, it reads what was appended, so that lines
// another program appended before or during the run are picked up exactly as
// a scan would find them; shorter, the file was cut and is read again from
// its start; left without a name (another file renamed over it, or removed),
// it is closed and the file now under the name is opened and read from its
// start. (A file with a second hard link keeps a name when the other one is
// replaced: that is not seen.) An addition is one write of the whole line.
// It looks at the file first unless the last look-up looked at the same
// file (with DUPECHECK ON, the same TIC's), so that a file replaced since is
// not written to under no name: with DUPECHECK OFF, or when the journal
// finishes a killed run's import, each addition looks. A line this run
// appends is not read back: its key waits until the next look-up finds the
// file grown by exactly the run's own bytes, and goes into the table then;
// when anything else grew the file too, that look-up reads it all.
//
// KnownSize gives the import journal the index size before an addition
// without a system call: the size of the last look plus the run's own
// bytes. Another program that appends between the look-up and the addition
// of a TIC makes it smaller than the file by its lines, so the next run's
// recovery of that TIC reads its lines too; only when the run is killed in
// the middle of its own line's write as well does that recovery's cut back
// of the half line also take another program's lines after that size.
//
// Whatever the bytes: each byte read is searched for a line end once, and
// of a line read in part only its first kLineKeep bytes are kept (all that
// the comparison reads of it), so a file without line ends (a file system
// that lost its blocks leaves one filled with NUL bytes) costs time in
// proportion to its size and a few hundred bytes of memory. A stop signal
// is looked at before each read of kReadChunk bytes.
#include "import/dupe_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "base/file_ops.h"
#include "base/program.h"
#include "base/text.h"
#include "import/tic_reader.h"
#include "platform/run_lock.h"
#include "platform/side_thread.h"

namespace lumren {
namespace {

constexpr size_t kReadChunk = 1 << 16;
// Bytes of a line that decide what AsRead makes of it: 255 and a CR, and
// one more that tells a line of 256 from a longer one.
constexpr size_t kLineKeep = kMaxString + 2;
// A TIC's CRC text is never shorter.
constexpr size_t kMinCrc = 8;

// Eight bytes at a time: the index is read a million lines at a time, and
// a loop over the bytes of each name and CRC text cost more than the rest
// of the reading together.
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// Eight bytes as a number, the first one lowest.
uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The high bit of each byte of `x` that equals `byte`; exact up to the
// first such byte (a borrow may mark bytes after it).
uint64_t BytesEqual(uint64_t x, uint8_t byte) {
  uint64_t y = x ^ (kOnes * byte);
  return (y - kOnes) & ~y & kHighs;
}

// Eight upper-case hexadecimal digits at `p` as a number.
bool HexKey8(const char* p, uint32_t* key) {
  const uint64_t x = Load8(p);
  // b >= c for each byte b < 0x80: (b | 0x80) - c keeps its high bit, and
  // never borrows from the next byte.
  auto atLeast = [high = x | kHighs](uint8_t c) { return (high - kOnes * c) & kHighs; };
  const uint64_t digit = atLeast('0') & ~atLeast('9' + 1);
  const uint64_t letter = atLeast('A') & ~atLeast('F' + 1);
  if ((x & kHighs) != 0 || (digit | letter) != kHighs) return false;
  // Each byte's value ('A' is 0x41: 1 + 9), the first digit into the
  // highest nibble.
  uint64_t v = __builtin_bswap64((x & (kOnes * 0x0F)) + (letter >> 7) * 9);
  v = (v | (v >> 4)) & 0x00FF00FF00FF00FFu;
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFu;
  v = (v | (v >> 16)) & 0x00000000FFFFFFFFu;
  *key = static_cast<uint32_t>(v);
  return true;
}

bool HexKey(const char* p, size_t n, uint32_t* key) { return n == 8 && HexKey8(p, key); }

// The first blank or line end from `p` on, or `limit`.
const char* BlankOrLineEnd(const char* p, const char* limit) {
  for (; limit - p >= 8; p += 8) {
    const uint64_t x = Load8(p);
    if (uint64_t hit = BytesEqual(x, ' ') | BytesEqual(x, '\n'))
      return p + std::countr_zero(hit) / 8;
  }
  while (p < limit && *p != ' ' && *p != '\n') ++p;
  return p;
}

// A line as the text-file reader delivers it: CR dropped, cut at 255.
std::string_view AsRead(std::string_view raw) {
  if (raw.size() <= kMaxString + 1 && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (raw.size() > kMaxString) raw = raw.substr(0, kMaxString);
  return raw;
}

std::string_view Field1(std::string_view line) { return line.substr(0, line.find(' ')); }

std::string_view Field2(std::string_view line) {
  size_t first = line.find(' ');
  if (first == std::string_view::npos) return {};
  size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return {};
  return line.substr(first + 1, second - first - 1);
}

// Field 2 of a line, as Field2(AsRead(line)) finds it, without building
// the line: only its first 255 bytes can hold the field, and a CR at the
// end can belong to no field that a second blank ends.
struct LineCrc {
  bool keyed = false;  // an 8-digit hexadecimal text: `key`
  uint32_t key = 0;
  std::string_view text;  // otherwise; empty when too short to count
};

LineCrc CrcOfLine(const char* line, size_t size) {
  size = std::min(size, kMaxString);
  const char* end = line + size;
  const char* blank = line;  // names are short: a plain loop beats memchr here
  while (blank < end && *blank != ' ') ++blank;
  if (blank == end) return {};
  const char* field = blank + 1;
  LineCrc crc;
  if (end - field > 8 && field[8] == ' ' && HexKey8(field, &crc.key)) {
    crc.keyed = true;  // the common line, without a second search
    return crc;
  }
  const char* second =
      static_cast<const char*>(std::memchr(field, ' ', static_cast<size_t>(end - field)));
  if (second == nullptr || static_cast<size_t>(second - field) < kMinCrc) return {};
  crc.text = std::string_view(field, static_cast<size_t>(second - field));
  return crc;
}

// The common line, "NAME 1234ABCD ...": field 2 is 8 hexadecimal digits
// ended by a blank within the first 255 bytes. Its key, and where the rest
// of the line starts; nullptr for any other line (or one that `end` cuts
// off before that can be told).
const char* CommonLine(const char* line, const char* end, uint32_t* key) {
  const char* limit = end - line > static_cast<ptrdiff_t>(kMaxString) ? line + kMaxString : end;
  const char* blank = BlankOrLineEnd(line, limit);
  if (limit - blank <= 9 || *blank != ' ' || blank[9] != ' ' || !HexKey8(blank + 1, key))
    return nullptr;
  return blank + 10;
}

// The bytes of a line in the making: its offset and its first kLineKeep
// bytes.
struct LineInPart {
  uint64_t start = 0;
  std::string& kept;
};

// Hands the CRC text of each line that `data` (the file's bytes from `at`
// on) ends to `take(crc, offset of the line)`; the line it leaves open goes
// on in `part`. The common line is told from its first bytes, and the
// search for its end starts after them.
template <class Take>
void ScanLines(LineInPart& part, std::string_view data, uint64_t at, Take&& take) {
  auto keep = [&part](const char* p, size_t n) {
    if (part.kept.size() < kLineKeep)
      part.kept.append(p, std::min(n, kLineKeep - part.kept.size()));
  };
  const char* p = data.data();
  const char* end = p + data.size();
  if (!part.kept.empty()) {  // a line begun in an earlier piece
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', data.size()));
    if (nl == nullptr) {
      keep(p, data.size());
      return;
    }
    keep(p, static_cast<size_t>(nl - p));
    take(CrcOfLine(part.kept.data(), part.kept.size()), part.start);
    part.kept.clear();
    p = nl + 1;
  }
  while (p < end) {
    LineCrc crc;
    const char* rest = CommonLine(p, end, &crc.key);
    crc.keyed = rest != nullptr;
    const char* from = crc.keyed ? rest : p;
    const char* nl =
        static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
    if (nl == nullptr) break;
    if (!crc.keyed) crc = CrcOfLine(p, std::min(static_cast<size_t>(nl - p), kLineKeep));
    take(crc, at + static_cast<uint64_t>(p - data.data()));
    p = nl + 1;
  }
  part.start = at + static_cast<uint64_t>(p - data.data());
  keep(p, static_cast<size_t>(end - p));
}

std::string UnableToRead(const std::string& path, int code) {
  return "Unable to read " + path + ".  " + DosErrorText(code) + ".";
}

// Field 1 of the line that starts at `offset`; empty when it cannot be read.
std::string NameAt(BinFile& file, uint64_t offset) {
  char buf[kLineKeep];
  Result<size_t> got = file.ReadAt(static_cast<int64_t>(offset), buf, sizeof buf);
  if (!got.ok() || *got == 0) return {};
  std::string_view raw(buf, *got);
  return std::string(Field1(AsRead(raw.substr(0, raw.find('\n')))));
}

}  // namespace

// The first character of a CRC text from a TIC can be anything; one that
// would not make a plain file name in homeDir ("/", "*", a control
// character) has no index file.
std::string IndexFilePath(const std::string& homeDir, const std::string& crc) {
  std::string path;
  AssignIndexFilePath(homeDir, crc, &path);
  return path;
}

void AssignIndexFilePath(const std::string& homeDir, const std::string& crc, std::string* path) {
  path->clear();
  if (crc.empty()) return;
  path->append(homeDir).append(kProgramName).append(1, '-').append(1, crc[0]).append(".CRC");
  if (!IsPlainFileName(std::string_view(*path).substr(homeDir.size()))) path->clear();
}

// ---- The open file -------------------------------------------------------------

void DupeIndex::ForgetContent(IndexFile& index) {
  index.read = false;
  index.taken = 0;
  index.lineStart = 0;
  index.partial.clear();
  index.keys.Clear();
  index.others.clear();
  index.own.clear();
  index.ownBytes = 0;
}

// What one look at the open file tells.
void DupeIndex::Observe(IndexFile& index, const platform::OpenFileState& state) {
  if (state.size < index.taken) ForgetContent(index);                     // cut: read it again
  if (state.size != index.seen + index.appended) index.ownValid = false;  // not the run's alone
  index.seen = state.size;
  index.appended = 0;
}

// Opens the file under `path` for reading and appending; for a look-up
// (not `forAppend`), one that refuses writing is opened for reading, and a
// missing one is not made. What was taken in of a file before is kept when
// it is the same file. 0 or the DOS code.
int DupeIndex::OpenFile(RunContext& run, IndexFile& index, const std::string& path,
                        bool forAppend) {
  int fd = -1;
  bool writable = true;
  int code = forAppend ? run.fs.Open(path, platform::OpenMode::kReadAppend, &fd)
                       : run.fs.OpenExact(path, platform::OpenMode::kReadAppend, &fd);
  if (code != platform::kDosOk && !forAppend) {
    writable = false;
    code = run.fs.Open(path, platform::OpenMode::kRead, &fd);
  }
  if (code != platform::kDosOk) return code;
  platform::OpenFileState state;
  if (int looked = run.fs.StateOf(fd, &state); looked != platform::kDosOk) {
    (void)run.fs.Close(fd);
    return looked;
  }
  run.log.Debug(PadLeft(std::to_string(fd), 3) + (writable ? " S/A: " : " B/R: ") + path, 2);
  (void)index.file.Close();  // a read-only open of the same name before
  if (!(state.identity == index.identity)) {
    ForgetContent(index);
    index.seen = index.appended = 0;
  }
  index.identity = state.identity;
  index.file = BinFile(FileContext{&run.fs, nullptr}, fd, path);
  index.writable = writable;
  Observe(index, state);
  return platform::kDosOk;
}

// Brings what the run holds of the file under `path` up to date: true when
// there is one, false when it is missing or cannot be opened (an error
// message); a read error or a stop signal is returned.
Result<bool> DupeIndex::Refresh(RunContext& run, IndexFile& index, const std::string& path) {
  if (index.file.is_open()) {
    platform::OpenFileState state;
    int code = run.fs.StateOf(index.file.handle(), &state);
    if (code != platform::kDosOk) return Status::Error(code, UnableToRead(path, code));
    if (state.unlinked) {
      (void)index.file.Close();  // replaced or removed: the file under the name now counts
    } else {
      Observe(index, state);
    }
  }
  if (!index.file.is_open()) {
    int code = OpenFile(run, index, path, /*forAppend=*/false);
    if (code == platform::kDosFileNotFound || code == platform::kDosPathNotFound) return false;
    if (code != platform::kDosOk) {
      run.log.Error("Unable to open CRC index file " + path + ".");
      return false;
    }
  }
  if (index.ownValid && index.ownBytes > 0 && index.seen == index.taken + index.ownBytes) {
    for (const auto& [key, offset] : index.own) index.keys.Add(key, offset);
    index.keys.Settle();
    index.taken = index.seen;
    index.lineStart = static_cast<uint64_t>(index.taken);
  }
  index.own.clear();
  index.ownBytes = 0;
  index.ownValid = true;
  index.read = true;
  if (Status s = TakeAppended(index, index.seen, chunk_, scanned_); !s.ok()) return s;
  return true;
}

// ---- Taking in lines -----------------------------------------------------------

// Takes in every line that `data`, the next bytes of the file after
// `index.taken`, ends; the line it leaves open goes on in `partial`.
void DupeIndex::TakeBytes(IndexFile& index, std::string_view data, uint64_t& scanned) {
  LineInPart part{index.lineStart, index.partial};
  ScanLines(part, data, static_cast<uint64_t>(index.taken),
            [&index](const LineCrc& crc, uint64_t offset) {
              if (crc.keyed) {
                index.keys.Add(crc.key, offset);
              } else if (!crc.text.empty()) {
                index.others.emplace(std::string(crc.text), offset);  // the first line counts
              }
            });
  index.lineStart = part.start;
  scanned += data.size();
  index.taken += static_cast<int64_t>(data.size());
}

// Reads the file up to `size`. A failed read is returned: it ends the run,
// as for any open file; so is a stop signal.
Status DupeIndex::TakeAppended(IndexFile& index, int64_t size, std::string& chunk,
                               uint64_t& scanned) {
  Status result;
  // Room for the lines of a big read at once (few lines with a CRC text
  // are shorter than 16 bytes); only what is used costs memory.
  if (size - index.taken >= int64_t{1} << 20)
    index.keys.Reserve(static_cast<size_t>(std::min<int64_t>((size - index.taken) / 16, 1 << 22)));
  while (index.taken < size) {
    if (platform::StopSignal() != 0) {
      result = Stopped();
      break;
    }
    if (chunk.empty()) chunk.assign(kReadChunk, '\0');
    size_t want = static_cast<size_t>(std::min<int64_t>(size - index.taken, kReadChunk));
    Result<size_t> got = index.file.ReadAt(index.taken, chunk.data(), want);
    if (!got.ok()) {
      result = Status::Error(got.code(), UnableToRead(index.file.name(), got.code()));
      break;
    }
    if (*got == 0) break;  // shorter than the look said: the rest comes next time
    TakeBytes(index, std::string_view(chunk.data(), *got), scanned);
  }
  index.keys.Settle();
  return result;
}

// The name in the first line with `key`, which starts at `offset`; for a
// line too far into the file for the table to hold its offset, the file is
// read from its start to find it.
Result<std::string> DupeIndex::EarlierName(IndexFile& index, uint32_t key, uint64_t offset) {
  if (offset != CrcKeyTable::kFar) return NameAt(index.file, offset);
  if (chunk_.empty()) chunk_.assign(kReadChunk, '\0');
  std::string kept;
  LineInPart part{0, kept};
  bool found = false;
  int64_t at = 0;
  while (!found && at < index.taken) {
    if (platform::StopSignal() != 0) return Stopped();
    size_t want = static_cast<size_t>(std::min<int64_t>(index.taken - at, kReadChunk));
    Result<size_t> got = index.file.ReadAt(at, chunk_.data(), want);
    if (!got.ok()) return Status::Error(got.code(), UnableToRead(index.file.name(), got.code()));
    if (*got == 0) break;
    ScanLines(part, std::string_view(chunk_.data(), *got), static_cast<uint64_t>(at),
              [&](const LineCrc& line, uint64_t start) {
                if (!found && start >= CrcKeyTable::kFar && line.keyed && line.key == key) {
                  found = true;
                  offset = start;
                }
              });
    at += static_cast<int64_t>(*got);
  }
  return found ? NameAt(index.file, offset) : std::string();
}

// Index files with this many bytes not yet read are read side by side at
// the run's first look-up: read one after the other as the look-ups came
// to them, the 16 files of a 1,000,000-entry index took about 33 ms.
constexpr int64_t kSideBySideFrom = 256 * 1024;

// Opens the index files of the 16 hex digits and reads the large ones on
// threads of their own, each into its own file's tables, as its look-up
// would. Anything that goes wrong is left as it is for that look-up,
// which reads on from where this read stopped and says what it meets.
void DupeIndex::ReadLargeFilesSideBySide(RunContext& run) {
  std::vector<IndexFile*> large;
  for (char digit : std::string_view("0123456789ABCDEF")) {
    std::string path = IndexFilePath(run.config.homeDir, std::string(1, digit));
    if (path.empty() || files_.count(path) != 0) continue;
    IndexFile& index = files_[path];
    if (OpenFile(run, index, path, /*forAppend=*/false) != platform::kDosOk) continue;
    if (index.seen - index.taken >= kSideBySideFrom) large.push_back(&index);
  }
  if (large.size() < 2) return;
  std::atomic<size_t> next{0};
  std::vector<uint64_t> scanned(platform::kMaxSideThreads + 1, 0);
  const int helpers =
      static_cast<int>(std::min<size_t>(large.size() - 1, platform::kMaxSideThreads));
  platform::RunSideBySide(helpers, [&](int part) {
    std::string chunk;
    for (size_t i; (i = next.fetch_add(1)) < large.size();)
      (void)TakeAppended(*large[i], large[i]->seen, chunk, scanned[static_cast<size_t>(part)]);
  });
  for (uint64_t n : scanned) scanned_ += n;
}

// ---- Look-up and addition ------------------------------------------------------

Result<bool> DupeIndex::FindDuplicate(RunContext& run, const std::string& fileName,
                                      const std::string& crc) {
  const uint64_t lookUp = ++lookUps_;
  if (lookUp == 1 && run.log.debug_level() < 2) ReadLargeFilesSideBySide(run);
  const std::string& path = path_;
  AssignIndexFilePath(run.config.homeDir, crc, &path_);
  if (path.empty()) return false;
  IndexFile& index = files_[path];
  Result<bool> present = Refresh(run, index, path);
  if (!present.ok() || !*present) return present;
  index.lookedAt = lookUp;
  uint64_t offset = 0;
  uint32_t key;
  const bool keyed = HexKey(crc.data(), crc.size(), &key);
  bool listed = false;
  if (keyed) {
    listed = index.keys.Find(key, &offset);
  } else if (auto it = index.others.find(crc); it != index.others.end()) {
    listed = true;
    offset = it->second;
  }
  std::string earlier;
  if (listed && keyed) {
    Result<std::string> name = EarlierName(index, key, offset);
    if (!name.ok()) return name.status();
    earlier = std::move(*name);
  } else if (listed) {
    earlier = NameAt(index.file, offset);
  } else if (std::string_view line = AsRead(index.partial);
             crc.size() >= kMinCrc && Field2(line) == crc) {
    earlier = std::string(Field1(line));  // the last line, not ended yet
  } else {
    return false;
  }
  run.log.Warning(fileName + " duplicates " + earlier);
  return true;
}

int64_t DupeIndex::KnownSize(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end() || !it->second.file.is_open()) return -1;
  return it->second.seen + it->second.appended;
}

// Makes the file under `path` ready for one write at its end: 0, or the
// code of the open that failed.
int DupeIndex::ReadyToAppend(RunContext& run, IndexFile& index, const std::string& path) {
  if (index.file.is_open() && index.writable &&
      !(index.lookedAt != 0 && index.lookedAt == lookUps_)) {
    // No look-up of this TIC looked at the file.
    platform::OpenFileState state;
    if (run.fs.StateOf(index.file.handle(), &state) != platform::kDosOk || state.unlinked) {
      (void)index.file.Close();
    } else {
      Observe(index, state);
    }
  }
  if (index.file.is_open() && index.writable) return platform::kDosOk;
  return OpenFile(run, index, path, /*forAppend=*/true);
}

// Notes a line just appended at the end of what the run knows of the
// file, for the next look-up to take in without reading it. `chained`:
// everything before it has been taken in or noted.
void DupeIndex::NoteOwnLine(IndexFile& index, std::string_view line, bool chained) {
  LineCrc crc = CrcOfLine(line.data(), line.size());
  if (!chained || !crc.text.empty()) {
    index.ownValid = false;  // read back by the next look-up
    index.own.clear();
    return;
  }
  if (crc.keyed)
    index.own.emplace_back(crc.key, static_cast<uint64_t>(index.seen + index.appended));
  index.ownBytes += static_cast<int64_t>(line.size()) + 2;
}

// A write that failed part way (a disk that filled up) leaves the start of
// the line at the end of the file: it is cut back to the last line end
// there, so that no half line is left for the next run's lines to join, and
// the file is given up (the next look-up or addition opens it again).
Status DupeIndex::WriteFailed(RunContext& run, IndexFile& index, int code) {
  const int64_t before = index.seen + index.appended;
  platform::OpenFileState state;
  if (run.fs.StateOf(index.file.handle(), &state) == platform::kDosOk && state.size > before &&
      state.size - before <= static_cast<int64_t>(kReadChunk)) {
    std::string tail(static_cast<size_t>(state.size - before), '\0');
    Result<size_t> got = index.file.ReadAt(before, tail.data(), tail.size());
    if (got.ok() && *got == tail.size()) {
      size_t end = tail.rfind('\n');
      int64_t keep = before + (end == std::string::npos ? 0 : static_cast<int64_t>(end) + 1);
      (void)run.fs.Truncate(index.file.handle(), keep);
    }
  }
  std::string name = index.file.name();
  (void)index.file.Close();
  ForgetContent(index);
  index.identity = {};
  return Status::Error(code, "Unable to write " + name + ".  " + DosErrorText(code) + ".");
}

Status DupeIndex::Add(RunContext& run, const std::string& fileName, const std::string& areaName,
                      const std::string& crc) {
  if (crc.empty()) return Status::Ok();
  const std::string& path = path_;
  AssignIndexFilePath(run.config.homeDir, crc, &path_);
  IndexFile* index = path.empty() ? nullptr : &files_[path];
  if (index == nullptr || ReadyToAppend(run, *index, path) != platform::kDosOk) {
    // The path as it would be named, also for a CRC text that makes none.
    run.log.Warning("Unable to open/create CRC index " + run.config.homeDir + kProgramName + "-" +
                    crc.substr(0, 1) + ".CRC");
    run.log.Warning("No logging will occur.", MessageLine::kContinued);
    return Status::Ok();
  }
  line_.clear();
  line_.append(fileName).append(1, ' ').append(crc).append(1, ' ').append(areaName);
  line_.append(1, ' ').append(HexStr(UnixTime(DateTimeOf(run.clock.Now())))).append("\r\n");
  const bool chained = index->read && index->ownValid && index->partial.empty() &&
                       index->taken + index->ownBytes == index->seen + index->appended;
  int code = run.fs.Write(index->file.handle(), line_.data(), line_.size());
  if (code != platform::kDosOk) return WriteFailed(run, *index, code);
  NoteOwnLine(*index, std::string_view(line_).substr(0, line_.size() - 2), chained);
  index->appended += static_cast<int64_t>(line_.size());
  index->lookedAt = 0;
  return Status::Ok();
}

}  // namespace lumren
