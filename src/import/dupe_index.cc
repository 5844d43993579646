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
// line with a CRC text counts.
//
// Why the look-up keeps what it has read: scanned from the start every time,
// each TIC would cost a sixteenth of the whole index, so a large index would
// slow every import. Instead each file is read once, the first time it is
// asked about, into a compact table of CRC text -> offset of its first line,
// and afterwards only the bytes appended since are read: the directory
// search that tells whether the file exists also gives its size. Lines
// another program appended before or during the run are so picked up
// exactly as a scan would find them; a line this run appends goes into the
// table at once when nothing else was appended with it. A file that got
// shorter was replaced, and is read again from its start. An 8-digit
// upper-case hexadecimal CRC text is held as a 32-bit key with a 64-bit
// offset (16 bytes a slot, at most half the slots used); other texts, which
// only a hand-edited or foreign line holds, go to a small string map.
//
// Whatever the bytes: each byte read is searched for a line end once, and
// of a line read in part only its first kLineKeep bytes are kept (all that
// the comparison reads of it), so a file without line ends (a file system
// that lost its blocks leaves one filled with NUL bytes) costs time in
// proportion to its size and a few hundred bytes of memory. A stop signal
// is looked at before each read of kReadChunk bytes.
#include "import/dupe_index.h"

#include <cstring>

#include "base/file_ops.h"
#include "base/program.h"
#include "base/text.h"
#include "import/tic_reader.h"
#include "platform/run_lock.h"

namespace lumren {
namespace {

constexpr size_t kReadChunk = 1 << 16;
// Bytes of a line that decide what AsRead makes of it: 255 and a CR, and
// one more that tells a line of 256 from a longer one.
constexpr size_t kLineKeep = kMaxString + 2;

bool HexKey(const char* p, size_t n, uint32_t* key) {
  if (n != 8) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(digit);
  }
  *key = v;
  return true;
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

// Field 1 of the line that starts at `offset`; empty when it cannot be read.
std::string NameAt(BinFile& file, uint64_t offset) {
  char buf[kMaxString + 2];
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
  if (crc.empty()) return {};
  std::string name = std::string(kProgramName) + "-" + crc.substr(0, 1) + ".CRC";
  return IsPlainFileName(name) ? homeDir + name : std::string();
}

// ---- The table ---------------------------------------------------------------

void DupeIndex::CrcTable::Insert(uint32_t key, uint64_t offset) {
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  Slot& slot = slots_[Probe(key)];
  if (slot.used) return;  // the first line with this CRC counts
  slot = Slot{offset, key, 1};
  ++count_;
}

bool DupeIndex::CrcTable::Find(uint32_t key, uint64_t* offset) const {
  if (slots_.empty()) return false;
  const Slot& slot = slots_[Probe(key)];
  if (!slot.used) return false;
  *offset = slot.offset;
  return true;
}

size_t DupeIndex::CrcTable::Probe(uint32_t key) const {
  size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

void DupeIndex::CrcTable::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  for (const Slot& s : old)
    if (s.used) slots_[Probe(s.key)] = s;
}

// ---- Taking in lines ---------------------------------------------------------

void DupeIndex::AddLine(IndexFile& index, std::string_view raw, uint64_t offset) {
  std::string_view crc = Field2(AsRead(raw));
  if (crc.size() < 8) return;  // a TIC's CRC text is never shorter
  uint32_t key;
  if (HexKey(crc.data(), crc.size(), &key)) {
    index.table.Insert(key, offset);
  } else {
    index.others.emplace(std::string(crc), offset);
  }
}

// Takes in every line that `data`, the next bytes of the file after
// `index.taken`, completes; the line it leaves open goes on in `partial`.
void DupeIndex::AddLines(IndexFile& index, std::string_view data) {
  const uint64_t base = static_cast<uint64_t>(index.taken);
  auto keep = [&index](std::string_view bytes) {
    if (index.partial.size() < kLineKeep)
      index.partial.append(bytes.substr(0, kLineKeep - index.partial.size()));
  };
  size_t start = 0;
  while (const void* nl = std::memchr(data.data() + start, '\n', data.size() - start)) {
    size_t end = static_cast<size_t>(static_cast<const char*>(nl) - data.data());
    keep(data.substr(start, end - start));
    AddLine(index, index.partial, index.lineStart);
    index.partial.clear();
    start = end + 1;
    index.lineStart = base + start;
  }
  keep(data.substr(start));
  scanned_ += data.size();
  index.taken += static_cast<int64_t>(data.size());
}

// Reads the bytes appended since the last look-up. A failed read is
// returned: it ends the run, as for any open file; so is a stop signal.
Status DupeIndex::TakeAppended(IndexFile& index, BinFile& file, int64_t size) {
  if (chunk_.empty()) chunk_.assign(kReadChunk, '\0');
  while (index.taken < size) {
    if (platform::StopSignal() != 0) return Stopped();
    Result<size_t> got = file.ReadAt(index.taken, chunk_.data(), chunk_.size());
    if (!got.ok())
      return Status::Error(
          got.code(), "Unable to read " + file.name() + ".  " + DosErrorText(got.code()) + ".");
    if (*got == 0) break;  // shorter than the search said: the rest comes next time
    AddLines(index, std::string_view(chunk_.data(), *got));
  }
  return Status::Ok();
}

bool DupeIndex::FindOffset(const IndexFile& index, const std::string& crc, uint64_t* offset) {
  uint32_t key;
  if (HexKey(crc.data(), crc.size(), &key)) return index.table.Find(key, offset);
  auto it = index.others.find(crc);
  if (it == index.others.end()) return false;
  *offset = it->second;
  return true;
}

// A line this run appended goes straight into the table when it is the
// only thing appended since the last look-up (the file grew by exactly its
// bytes), which spares the next look-up a read; otherwise that look-up
// reads it with whatever else came.
void DupeIndex::TakeOwnLine(const std::string& path, const std::string& line, int64_t before,
                            int64_t after) {
  auto it = files_.find(path);
  if (it == files_.end()) return;
  IndexFile& index = it->second;
  int64_t bytes = static_cast<int64_t>(line.size()) + 2;  // CR LF
  if (index.taken != before || !index.partial.empty() || after != before + bytes) return;
  AddLine(index, line, static_cast<uint64_t>(before));
  index.taken = after;
  index.lineStart = static_cast<uint64_t>(after);
}

// ---- Look-up and addition ----------------------------------------------------

Result<bool> DupeIndex::FindDuplicate(RunContext& run, const std::string& fileName,
                                      const std::string& crc) {
  std::string path = IndexFilePath(run.config.homeDir, crc);
  if (path.empty()) return false;
  platform::DirEntry entry;
  if (run.fs.FindFirst(path, &entry) != platform::kDosOk) return false;
  IndexFile& index = files_[path];
  if (entry.size < index.taken) index = IndexFile{};  // replaced: read it again
  bool appended = entry.size > index.taken;
  uint64_t offset = 0;
  bool known = !appended && FindOffset(index, crc, &offset);
  BinFile file;
  if (appended || known) {
    Result<BinFile> opened = run.files.OpenBinRead(path);
    if (!opened.ok()) {
      run.log.Error("Unable to open CRC index file " + path + ".");
      return false;
    }
    file = std::move(*opened);
    if (appended) {
      Status read = TakeAppended(index, file, entry.size);
      if (!read.ok()) return read;
    }
  }
  std::string earlier;
  if (known || FindOffset(index, crc, &offset)) {
    earlier = NameAt(file, offset);
  } else if (std::string_view line = AsRead(index.partial); Field2(line) == crc) {
    earlier = std::string(Field1(line));
  } else {
    return false;
  }
  run.log.Warning(fileName + " duplicates " + earlier);
  return true;
}

Status DupeIndex::Add(RunContext& run, const std::string& fileName, const std::string& areaName,
                      const std::string& crc) {
  if (crc.empty()) return Status::Ok();
  std::string path = IndexFilePath(run.config.homeDir, crc);
  Result<TextWriter> opened = path.empty()
                                  ? Result<TextWriter>(Status::Error(platform::kDosFileNotFound))
                                  : run.files.OpenTextAppend(path);
  if (!opened.ok()) {
    // The path as it would be named, also for a CRC text that makes none.
    run.log.Warning("Unable to open/create CRC index " + run.config.homeDir + kProgramName + "-" +
                    crc.substr(0, 1) + ".CRC");
    run.log.Warning("No logging will occur.", MessageLine::kContinued);
    return Status::Ok();
  }
  TextWriter& file = *opened;
  std::string line =
      fileName + " " + crc + " " + areaName + " " + HexStr(UnixTime(DateTimeOf(run.clock.Now())));
  int64_t before = file.FileSize();
  file.WriteLine(line);
  if (Status s = file.Flush(); !s.ok()) return s;
  int64_t after = file.FileSize();
  if (Status s = file.Close(); !s.ok()) return s;
  TakeOwnLine(path, line, before, after);
  return Status::Ok();
}

}  // namespace lumren
