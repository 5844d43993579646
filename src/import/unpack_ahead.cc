#include "import/unpack_ahead.h"

#include <algorithm>

#include "base/crc32.h"
#include "base/file_ops.h"
#include "base/text.h"
#include "base/text_file.h"
#include "config/archiver_table.h"
#include "import/payload_lookup.h"
#include "import/tic_reader.h"

namespace lumren {
namespace {

// The program that runs ahead, and the one kind it unpacks: unzip reads a
// ZIP archive through /dev/fd/3 as it reads it under its name (it tells
// the type by the content, never by the name).
constexpr const char* kAheadProgram = "unzip";
constexpr int kZipKind = 1;  // the archiver table's entry of ZIP files

// Directories ahead at most, and the processors left for the import.
constexpr int kMaxAhead = 8;

bool IsSlotName(const std::string& name) {
  return !name.empty() && name.size() <= 3 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// As the import checks a Replaces: a blank or a control byte refuses it.
bool HasBlankOrControl(const std::string& name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) <= 32 || c == 127) return true;
  return EscapeControls(name) != name;
}

// A Size as the import accepts it; -1 when the TIC gives none.
bool SizeGiven(const std::string& text, int64_t* size) {
  *size = -1;
  if (text.empty()) return true;
  return text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         ParseInt64(text, size);
}

// The TIC as the import will read it, when it is one whose payload may be
// unpacked ahead: every check that the TIC alone decides passes.
bool ReadQualifyingTic(RunContext& run, const std::string& path, TicRecord* tic,
                       const AreaDef** area, int64_t* size) {
  std::string text;
  platform::FileVersion version;
  if (platform::ReadRegularFile(path, kMaxTicBytes, &text, &version) != platform::kDosOk)
    return false;
  TextReader reader = TextReader::FromString(path, std::move(text));
  if (ReadTicLines(reader, *tic, nullptr) != TicOverflow::kNone) return false;
  if (!IsPlainFileName(tic->File) || IsMailerControlName(tic->File) ||
      HasBlankOrControl(tic->Replaces) || tic->Crc.empty() || !SizeGiven(tic->Size, size))
    return false;
  *area = FindArea(run.areas, tic->Area);
  return *area != nullptr && !IsPassthru(**area) && InLinkList(tic->From, (*area)->fromLinks) &&
         LinkPasswordMatches(tic->From, (*area)->fromLinks, tic->Pw);
}

// The CRC of the whole open payload, as the import writes it, and its
// leading bytes; false when it cannot be read or its size changed.
bool PayloadCrc(platform::PinnedFile& payload, std::vector<uint8_t>& buffer, std::string* crc,
                uint8_t (&lead)[7], size_t* leadCount) {
  buffer.resize(64 * 1024);
  uint32_t sum = 0xFFFFFFFFu;
  int64_t total = 0;
  *leadCount = 0;
  for (;;) {
    int64_t got = payload.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    size_t n = static_cast<size_t>(got);
    for (size_t i = 0; *leadCount < sizeof lead && i < n; ++i) lead[(*leadCount)++] = buffer[i];
    sum = Crc32Block(sum, buffer.data(), n);
    total += got;
  }
  *crc = HexStrU(sum ^ 0xFFFFFFFFu);
  return total == payload.stamp().size;
}

}  // namespace

UnpackAhead::~UnpackAhead() { End(); }

void UnpackAhead::Begin(RunContext& run) {
  End();
  const std::string& work = run.config.workDir;
  if (work.empty()) return;
  // A run killed while it unpacked ahead left its directories.
  std::vector<platform::DirEntry> entries;
  if (run.fs.FindEntries(work + "*", &entries) == platform::kDosOk) {
    for (const platform::DirEntry& e : entries)
      if (e.IsDirectory() && IsSlotName(e.name)) (void)platform::RemoveTree(work + e.name + "/");
  }
  if (run.console.IsTerminal() || run.log.debug_level() >= 2) return;
  int ahead = std::clamp(platform::UsableProcessors() - 1, 1, kMaxAhead);
  slots_.clear();
  for (int k = 0; k <= ahead; ++k) slots_.push_back(Slot{work + std::to_string(k) + "/"});
  dir_.clear();
  examined_ = 0;
  active_ = true;
}

void UnpackAhead::End() {
  jobs_.clear();  // each program is killed, each payload closed
  for (Slot& slot : slots_) {
    if (slot.made) (void)platform::RemoveTree(slot.dir);
    slot.made = slot.busy = false;
  }
  active_ = false;
}

// A directory ready for a program: made when first used, empty.
bool UnpackAhead::Ready(Slot& slot) {
  if (slot.broken) return false;
  if (!slot.made) {
    slot.made = platform::MakePrivateDirectory(slot.dir);
    if (!slot.made) slot.broken = true;
  }
  return slot.made;
}

void UnpackAhead::Drop(size_t job) {
  Slot& slot = slots_[jobs_[job].slot];
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(job));  // kills what still runs
  slot.busy = false;
  // A directory that keeps anything could give a later archive an earlier
  // one's description.
  if (!platform::EmptyDirectory(slot.dir)) slot.broken = true;
}

WorkPlace UnpackAhead::PlaceOf(const RunContext& run, size_t slot) const {
  return WorkPlace{slots_[slot].dir, run.config.workDir, true};
}

bool UnpackAhead::SameDevice(const AreaDef& area, const platform::FileStamp& payload) {
  auto known = areaDevices_.find(area.directory);
  if (known == areaDevices_.end()) {
    uint64_t device = 0;
    if (!platform::DeviceOf(area.directory, &device)) return false;  // made by its first import
    known = areaDevices_.emplace(area.directory, device).first;
  }
  return known->second == payload.device;
}

void UnpackAhead::Look(RunContext& run, const UnpackLimits& limits, const std::string& dir,
                       const std::vector<platform::DirEntry>& entries, size_t next) {
  if (!active_ || !zipSeen_) return;
  if (next == 0 || dir != dir_) {  // a new listing
    while (!jobs_.empty()) Drop(jobs_.size() - 1);
    dir_ = dir;
    examined_ = 0;
  }
  for (size_t j = jobs_.size(); j-- > 0;) {
    if (jobs_[j].index < next)
      Drop(j);  // its TIC went another way
    else
      (void)jobs_[j].child.Running();  // ends one past its time
  }
  examined_ = std::max(examined_, next);
  const size_t ahead = slots_.size() - 1;
  while (examined_ < entries.size() && examined_ <= next + ahead) {
    bool free = false;
    for (size_t k = 1; k < slots_.size() && !free; ++k) free = !slots_[k].busy && !slots_[k].broken;
    if (!free) break;  // looked at again before the next TIC
    (void)Examine(run, limits, dir, entries[examined_], examined_);
    ++examined_;
  }
}

bool UnpackAhead::Examine(RunContext& run, const UnpackLimits& limits, const std::string& dir,
                          const platform::DirEntry& entry, size_t index) {
  if (entry.kind != platform::FileKind::kRegular || !IsPlainFileName(entry.name)) return false;
  TicRecord tic;
  const AreaDef* area = nullptr;
  int64_t size = -1;
  if (!ReadQualifyingTic(run, dir + entry.name, &tic, &area, &size)) return false;
  if ((area->directory + tic.File).find_first_of("*?[") != std::string::npos) return false;
  platform::PinnedFile payload;
  if (payload.Open(dir + tic.File) != platform::kDosOk || !payload.writable()) return false;
  const platform::FileStamp& stamp = payload.stamp();
  if (stamp.size > kAheadMaxBytes || (size >= 0 && stamp.size != size)) return false;
  if (!SameDevice(*area, stamp)) return false;
  std::string crc;
  uint8_t lead[7] = {};
  size_t leadCount = 0;
  if (!PayloadCrc(payload, buffer_, &crc, lead, &leadCount) || crc != tic.Crc) return false;
  if (MatchArchiver(lead, leadCount) != kZipKind) return false;
  const ArchiverEntry& archiver = run.archivers[kZipKind - 1];
  if (archiver.toolPath.empty() || PathName(archiver.toolPath) != kAheadProgram) return false;
  size_t slot = 1;
  while (slot < slots_.size() && (slots_[slot].busy || !Ready(slots_[slot]))) ++slot;
  if (slot == slots_.size()) return false;
  platform::ChildLimits child;
  child.max_file_size = limits.maxFileSize;
  child.timeout_seconds = limits.timeoutSeconds;
  child.quiet = true;
  child.end_with_parent = true;
  child.pass_fd = payload.fd();
  const std::string archive = "/dev/fd/" + std::to_string(platform::kPassedFd);
  Job job;
  job.dir = dir;
  job.ticName = entry.name;
  job.index = index;
  job.slot = slot;
  job.child = platform::StartChild(archiver.toolPath,
                                   UnpackArguments(archiver, archive, slots_[slot].dir), child);
  job.payload = std::move(payload);
  slots_[slot].busy = true;
  jobs_.push_back(std::move(job));
  return true;
}

Result<DescLines> UnpackAhead::Describe(RunContext& run, const UnpackLimits& limits,
                                        const std::string& dir, const std::string& ticName,
                                        const TicRecord& tic, const AreaDef& area,
                                        const std::string* head) {
  if (!active_) return ExtractDescription(run, limits, tic, area, head);
  if (head != nullptr &&
      MatchArchiver(reinterpret_cast<const uint8_t*>(head->data()), head->size()) == kZipKind)
    ZipImported();
  for (size_t j = 0; j < jobs_.size(); ++j) {
    if (jobs_[j].dir != dir || jobs_[j].ticName != ticName) continue;
    platform::FileStamp placed;
    if (platform::StampOf(area.directory + tic.File, &placed) == platform::kDosOk &&
        placed == jobs_[j].payload.stamp()) {
      platform::ChildResult child = jobs_[j].child.Wait();
      run.fs.NewLookupRound();  // the files it made
      Result<DescLines> lines = DescriptionLeft(run, limits, child, PlaceOf(run, jobs_[j].slot));
      Drop(j);
      return lines;
    }
    Drop(j);  // the import placed another file
    break;
  }
  if (!Ready(slots_[0])) {
    End();  // the import's road of old for the rest of the run
    return ExtractDescription(run, limits, tic, area, head);
  }
  return ExtractDescriptionIn(run, limits, tic, area, PlaceOf(run, 0), head);
}

}  // namespace lumren
