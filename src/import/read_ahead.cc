#include "import/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "base/crc32.h"
#include "base/text.h"
#include "base/text_file.h"
#include "platform/pinned_file.h"
#include "platform/process.h"

namespace lumren {
namespace {

// How many TICs the thread reads beyond the one being imported. It is
// let go half of them at a time, so that it sleeps and wakes once every
// kAhead / 2 TICs rather than once a TIC.
constexpr size_t kAhead = 128;

// What the thread read and parsed for one TIC.
struct ReadTic {
  uint64_t listing = 0;  // the slot holds TIC `index` of this listing
  size_t index = SIZE_MAX;
  bool ticRead = false;
  std::string bytes;  // the TIC's
  TicRecord tic;      // parsed as the import parses (with no trace: see Begin)
  TicOverflow overflow = TicOverflow::kNone;
  bool crcRead = false;
  platform::FileVersion version;  // of the payload read
  uint32_t crc = 0;
  size_t headSize = 0;
  uint8_t head[kCrcHeadBytes] = {};
};

// The TIC `name` of `dir`, then its payload's CRC. Touches nothing of the
// run: it runs on the thread. `buffer` is the thread's, for payloads.
void ReadOne(const std::string& dir, const std::string& name, std::string& buffer, ReadTic* r) {
  platform::FileVersion ticVersion;
  if (name.empty() || platform::ReadRegularFile(dir + name, kMaxTicBytes, &r->bytes, &ticVersion) !=
                          platform::kDosOk)
    return;
  TextReader reader = TextReader::FromString(dir + name, r->bytes);
  r->overflow = ReadTicLines(reader, r->tic, nullptr);
  r->ticRead = true;
  const std::string& file = r->tic.File;
  if (!IsPlainFileName(file) || platform::ReadRegularFile(dir + file, kReadAheadMaxBytes, &buffer,
                                                          &r->version) != platform::kDosOk)
    return;
  const auto* data = reinterpret_cast<const uint8_t*>(buffer.data());
  r->crc = Crc32Block(0xFFFFFFFFu, data, buffer.size()) ^ 0xFFFFFFFFu;
  r->headSize = std::min(buffer.size(), kCrcHeadBytes);
  std::copy(data, data + r->headSize, r->head);
  r->crcRead = true;
}

}  // namespace

struct ReadAhead::Shared {
  std::mutex mutex;
  std::condition_variable wake;   // the thread: more to read, or stop
  std::condition_variable ready;  // the import: the TIC it waits for was read
  std::string dir;
  std::vector<std::string> names;  // the listing's TICs; "" for one not to read ahead
  uint64_t listing = 0;            // a new listing drops what was read for the last
  size_t limit = 0;                // the thread reads names below this
  size_t next = 0;                 // the next one it reads
  bool idle = false;               // it waits for more
  bool stop = false;
  size_t waitingFor = SIZE_MAX;                               // the TIC the import waits for
  std::vector<ReadTic> slots = std::vector<ReadTic>(kAhead);  // TIC k in slots[k % kAhead]

  // TIC k of the current listing, when the thread is through with it.
  ReadTic* Read(size_t k) {
    ReadTic& slot = slots[k % kAhead];
    return slot.listing == listing && slot.index == k ? &slot : nullptr;
  }

  // The thread's work, until stop.
  void Work() {
    std::string buffer;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
      if (next >= limit || next >= names.size()) {
        idle = true;
        wake.wait(lock);
        idle = false;
        continue;
      }
      const size_t k = next++;
      ReadTic r;
      r.listing = listing;
      r.index = k;
      const std::string from = dir, name = names[k];
      lock.unlock();
      ReadOne(from, name, buffer, &r);
      lock.lock();
      if (r.listing != listing) continue;  // read for a listing that is gone
      slots[k % kAhead] = std::move(r);
      if (waitingFor != k) continue;
      lock.unlock();  // the import, woken, takes the lock at once
      ready.notify_one();
      lock.lock();
    }
  }
};

ReadAhead::ReadAhead() = default;

ReadAhead::~ReadAhead() { End(); }

void ReadAhead::Begin(RunContext& run) {
  End();
  if (run.console.IsTerminal() || run.log.debug_level() >= 2 || platform::UsableProcessors() < 2)
    return;
  shared_ = std::make_unique<Shared>();
  Shared* s = shared_.get();
  active_ = thread_.Start([s] { s->Work(); });
  if (!active_) shared_.reset();
}

void ReadAhead::End() {
  if (shared_) {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->stop = true;
    }
    shared_->wake.notify_one();
    thread_.Join();
    shared_.reset();
  }
  active_ = false;
}

// The names of a new listing, "" for those the import reads itself anyway.
void ReadAhead::NewListing(const std::string& dir, const std::vector<platform::DirEntry>& entries) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Shared& s = *shared_;
  ++s.listing;
  s.dir = dir;
  s.names.clear();
  for (const platform::DirEntry& e : entries) {
    bool readable = e.kind == platform::FileKind::kRegular && e.size <= kMaxTicBytes;
    s.names.push_back(readable ? e.name : std::string());
  }
  s.next = s.limit = 0;
  tracked_ = 0;
}

void ReadAhead::Look(RunContext& run, const std::string& dir,
                     const std::vector<platform::DirEntry>& entries, size_t next) {
  if (!active_) return;
  if (next == 0 || dir != shared_->dir) NewListing(dir, entries);
  current_ = next;
  looked_ = true;
  const size_t limit = std::min(next + kAhead, entries.size());
  // Let go again once half of what it may read is imported.
  if (tracked_ > next + kAhead / 2 || limit <= tracked_) return;
  // Each name is tracked before the thread may open its file, so that any
  // change of it from then on is told.
  std::vector<size_t> untracked;  // read by the import itself
  for (size_t k = std::max(tracked_, next); k < limit; ++k)
    if (!shared_->names[k].empty() && !run.fs.TrackName(dir, shared_->names[k]))
      untracked.push_back(k);
  tracked_ = limit;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (size_t k : untracked) shared_->names[k].clear();
    shared_->limit = limit;
    if (shared_->next < next) shared_->next = next;  // TICs imported already need no reading
    wake = shared_->idle;
  }
  if (wake) shared_->wake.notify_one();
}

bool ReadAhead::TakeTic(RunContext& run, const std::string& dir, const std::string& name,
                        TicRecord* tic, TicOverflow* overflow) {
  payloadPath_.clear();
  if (!active_ || !looked_ || dir != shared_->dir) return false;
  looked_ = false;
  const size_t k = current_;
  if (k >= shared_->names.size() || shared_->names[k] != name || k >= tracked_) return false;
  ReadTic r;
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    Shared& s = *shared_;
    s.waitingFor = k;
    s.ready.wait(lock, [&] { return s.Read(k) != nullptr || s.stop; });
    s.waitingFor = SIZE_MAX;
    if (ReadTic* read = s.Read(k)) r = std::move(*read);
  }
  // Asked in any case: it also ends the tracking of the name.
  if (!run.fs.UnchangedSinceTracked(dir, name) || !r.ticRead) return false;
  *tic = std::move(r.tic);
  *overflow = r.overflow;
  tic->text = std::move(r.bytes);
  if (r.crcRead && IsPlainFileName(tic->File)) {
    payloadPath_ = dir + tic->File;
    payloadVersion_ = r.version;
    payloadCrc_ = HexStrU(r.crc);
    payloadHead_.assign(reinterpret_cast<const char*>(r.head), r.headSize);
  }
  return true;
}

bool ReadAhead::TakeCrc(const std::string& path, const platform::FileVersion& version,
                        std::string* crc, std::string* head) {
  if (payloadPath_.empty() || path != payloadPath_ || !version.known() ||
      version != payloadVersion_)
    return false;
  payloadPath_.clear();
  *crc = std::move(payloadCrc_);
  if (head != nullptr) *head = std::move(payloadHead_);
  return true;
}

}  // namespace lumren
