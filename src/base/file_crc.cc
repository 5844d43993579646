// The CRC-32 of a file's content (FileCrc32, declared in crc32.h).
//
// The file is read kCrcReadBlock bytes at a time into a buffer kept for
// the run (Files::ScratchBlock), and each block is checked with
// Crc32Overwriting while it is still in the cache. Where the file ends: a
// read of 0 bytes, or a read shorter than asked once the size the file had
// at its open is reached. A short read before that size is read on, as the
// kernel returns what it has before a disk error and fails the next read:
// the checksum of a cut-off content would be a wrong value, not
// "unreadable". So a small file costs one read, and nothing is cut short.
//
// From kCrcShareFrom bytes on, two more threads help: each thread in turn
// takes the next block nobody has taken, reads it into a buffer of its own
// that stays in its core's cache and checks it there. For a file in the
// page cache the kernel's copy costs about as much as the checksum, and
// both are shared out. Each block's value is computed from 0 (block 0 from
// the initial value), carried on with Crc32Shift to where the file's last
// block starts and XORed into the thread's own sum; the sums and the last
// block make the value of the whole. So the threads share nothing but the
// next block's number, a stop flag and the count of bytes done.
#include <algorithm>
#include <atomic>

#include "base/crc32.h"
#include "base/file_ops.h"
#include "base/text.h"
#include "platform/side_thread.h"

namespace lumren {
namespace {

constexpr size_t kBlock = kCrcReadBlock;
// One thread's buffer: the room Crc32Overwriting uses before a block, and
// the block.
constexpr size_t kSlot = kCrcBlockRoom + kBlock;
// The threads that check a file of kCrcShareFrom bytes or more.
constexpr int kCrcThreads = 3;

// Tells the progress the bytes done, never fewer than it was told before
// (a file read again from its start).
class Progress {
 public:
  explicit Progress(CrcProgress* to) : to_(to) {}
  void To(uint64_t bytes) {
    if (to_ == nullptr || bytes <= told_) return;
    told_ = bytes;
    to_->Advance(bytes);
  }
  void Finish() {
    if (to_ != nullptr) to_->Finish();
  }

 private:
  CrcProgress* to_;
  uint64_t told_ = 0;
};

struct Reading {
  BinFile& file;
  int64_t size;    // at the open; -1 when unknown (then only a read of 0 ends the file)
  uint8_t* block;  // the calling thread's buffer
  std::string* head;
  Progress progress;
};

// The first bytes of the file, from the block that starts at `offset`.
void KeepHead(std::string* head, uint64_t offset, const uint8_t* block, size_t n) {
  if (head == nullptr || offset >= kCrcHeadBytes || head->size() != offset) return;
  head->append(reinterpret_cast<const char*>(block), std::min(n, kCrcHeadBytes - offset));
}

// Reads the block at `offset`: kBlock bytes, fewer only where the file
// ends (see the top of the file); -1 on a read error.
int64_t ReadBlock(BinFile& file, int64_t size, uint64_t offset, uint8_t* block) {
  size_t have = 0;
  while (have < kBlock) {
    Result<size_t> got =
        file.ReadAt(static_cast<int64_t>(offset + have), block + have, kBlock - have);
    if (!got.ok()) return -1;
    if (*got == 0) break;
    have += *got;
    bool shortRead = have < kBlock;
    if (shortRead && size >= 0 && offset + have >= static_cast<uint64_t>(size)) break;
  }
  return static_cast<int64_t>(have);
}

// Checks the file from `offset` to its end, one block after the other, on
// from `crc`. false on a read error.
bool CheckRest(Reading& r, uint64_t offset, uint32_t& crc) {
  for (;;) {
    int64_t got = ReadBlock(r.file, r.size, offset, r.block);
    if (got < 0) return false;
    if (got == 0) return true;
    size_t n = static_cast<size_t>(got);
    KeepHead(r.head, offset, r.block, n);
    crc = Crc32Overwriting(crc, r.block, n);
    offset += n;
    r.progress.To(offset);
    if (n < kBlock) return true;
  }
}

// ---- Several threads ----------------------------------------------------------

struct Shared {
  BinFile& file;
  int64_t size;                      // at the open
  uint64_t blocks;                   // the blocks that size makes, the last maybe short
  std::atomic<uint64_t> next{0};     // the block the next thread to ask takes
  std::atomic<bool> stop{false};     // a thread failed: the others end too
  std::atomic<bool> changed{false};  // a block ended before the size at the open
  std::atomic<bool> failed{false};   // a read error
  std::atomic<uint64_t> done{0};     // bytes checked, by all threads
};

// What one thread checked.
struct ThreadSum {
  // Its blocks before the last block of the file, each value carried on to
  // the end of block `blocks - 2` (Crc32Shift) and all of them XORed:
  // together with the other threads' they make the value of those blocks.
  uint32_t before = 0;
  // The last block of the file, when this thread took it.
  bool hasEnd = false;
  uint32_t endValue = 0;
  size_t endSize = 0;
};

void CheckBlocks(Shared& s, ThreadSum& sum, uint8_t* block, Progress* progress, std::string* head) {
  for (uint64_t i; (i = s.next.fetch_add(1, std::memory_order_relaxed)) < s.blocks;) {
    if (s.stop.load(std::memory_order_relaxed)) return;
    uint64_t offset = i * kBlock;
    int64_t got = ReadBlock(s.file, s.size, offset, block);
    bool end = i + 1 == s.blocks;
    uint64_t want = end ? static_cast<uint64_t>(s.size) - offset : kBlock;
    if (got < 0 || static_cast<uint64_t>(got) < want) {
      (got < 0 ? s.failed : s.changed).store(true);
      s.stop.store(true);
      return;
    }
    size_t n = static_cast<size_t>(got);
    if (i == 0) KeepHead(head, 0, block, n);
    uint32_t value = Crc32Overwriting(i == 0 ? 0xFFFFFFFFu : 0, block, n);
    if (end) {
      sum.hasEnd = true;
      sum.endValue = value;
      sum.endSize = n;
    } else {
      sum.before ^= Crc32Shift(value, (s.blocks - 2 - i) * kBlock);
    }
    uint64_t done = s.done.fetch_add(n, std::memory_order_relaxed) + n;
    if (progress != nullptr) progress->To(done);
  }
}

// The running value of all blocks, from the threads' sums, and where the last one
// ends.
uint32_t JoinSums(const Shared& s, const ThreadSum* sums, int count, uint64_t& offset) {
  uint32_t before = 0;
  const ThreadSum* end = sums;
  for (int i = 0; i < count; ++i) {
    before ^= sums[i].before;
    if (sums[i].hasEnd) end = &sums[i];
  }
  offset = (s.blocks - 1) * kBlock + end->endSize;
  return Crc32Shift(before, end->endSize) ^ end->endValue;
}

enum class SharedRead {
  kDone,     // `crc` and `offset` say how far the file is checked
  kFailed,   // a read error
  kChanged,  // the file ended before its size at the open: read it again alone
};

// Checks the blocks of the size at the open with kCrcThreads threads, each
// taking the next block not taken yet, so that a thread that falls behind
// (a busy processor) holds up no other; `buffer` holds a slot for each.
SharedRead CheckShared(Reading& r, uint8_t* buffer, uint32_t& crc, uint64_t& offset) {
  Shared s{r.file, r.size, (static_cast<uint64_t>(r.size) + kBlock - 1) / kBlock};
  ThreadSum sums[kCrcThreads];
  int started = platform::RunSideBySide(kCrcThreads - 1, [&](int i) {
    uint8_t* block = buffer + i * kSlot + kCrcBlockRoom;
    CheckBlocks(s, sums[i], block, i == 0 ? &r.progress : nullptr, r.head);
  });
  if (s.failed) return SharedRead::kFailed;
  if (s.changed) return SharedRead::kChanged;
  crc = JoinSums(s, sums, started + 1, offset);
  r.progress.To(offset);
  return SharedRead::kDone;
}

// The running value of the whole file; false on a read error.
bool CheckFile(Reading& r, uint8_t* buffer, uint32_t& crc) {
  crc = 0xFFFFFFFFu;
  if (r.size >= kCrcShareFrom) {
    uint64_t offset = 0;
    switch (CheckShared(r, buffer, crc, offset)) {
      case SharedRead::kDone:
        // A last block cut short by the end of the file ends it; a full
        // one may have more after it, as a file may grow while it is read.
        if (offset % kBlock != 0) return true;
        return CheckRest(r, offset, crc);
      case SharedRead::kFailed:
        return false;
      case SharedRead::kChanged:
        break;
    }
    r.size = r.file.Size();
    crc = 0xFFFFFFFFu;
    if (r.head != nullptr) r.head->clear();
  }
  return CheckRest(r, 0, crc);
}

}  // namespace

std::string FileCrc32(Files& files, const std::string& path, CrcProgress* progress,
                      std::string* head) {
  if (head != nullptr) head->clear();
  Result<BinFile> file = files.OpenBinRead(path);
  if (!file.ok()) return "unreadable";
  // The kernel copies into a page-aligned buffer several times as fast.
  uint8_t* buffer = files.ScratchBlock(kCrcThreads * kSlot);
  Reading r{*file, file->SizeAtOpen(), buffer + kCrcBlockRoom, head, Progress(progress)};
  uint32_t crc = 0;
  bool read = CheckFile(r, buffer, crc);
  r.progress.Finish();
  return read ? HexStrU(crc ^ 0xFFFFFFFFu) : "unreadable";
}

}  // namespace lumren
