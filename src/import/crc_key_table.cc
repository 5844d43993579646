// The table is one array of 8-byte entries grouped in buckets by a hash of
// the key, and one array of where each bucket starts: no empty slots and no
// pointers, so an index of a million entries costs about 9 MB. It is built
// in two passes (count each bucket, then put each entry in its place), in
// the order of the file, so that the first entry found with a key in its
// bucket is that of the first line. A
// file is read in one go the first time it is asked about; the lines that
// come later (this run's own, or another program's) are kept apart in the
// order of the file and searched one by one until there are kRecentMax of
// them, and the table is then built anew with them, so that neither a line
// nor a look-up costs the whole table.
#include "import/crc_key_table.h"

namespace lumren {
namespace {

constexpr size_t kRecentMax = 512;
constexpr size_t kPerBucket = 4;  // entries a bucket holds on average, at most

size_t BucketOf(uint64_t entry, int bits) {
  return (static_cast<uint32_t>(entry >> 32) * 0x9E3779B1u) >> (32 - bits);
}

}  // namespace

size_t CrcKeyTable::Bucket(uint32_t key) const { return BucketOf(uint64_t{key} << 32, bits_); }

void CrcKeyTable::Rebuild() {
  const size_t n = entries_.size() + recent_.size();
  int bits = 1;
  while (bits < 30 && (size_t{1} << bits) * kPerBucket < n) ++bits;
  const size_t buckets = size_t{1} << bits;
  // Counted one place up, so that after the sums starts[b] is where bucket
  // b begins; each entry put in its place moves its bucket's start on, to
  // where the next bucket begins, so the array is moved back by one at the
  // end. Entries are put in the order of the file, so each bucket is too.
  std::unique_ptr<uint32_t[]> starts(new uint32_t[buckets + 1]());
  for (uint64_t e : entries_) ++starts[BucketOf(e, bits) + 1];
  for (uint64_t e : recent_) ++starts[BucketOf(e, bits) + 1];
  for (size_t b = 1; b <= buckets; ++b) starts[b] += starts[b - 1];
  std::vector<uint64_t> entries(n);
  for (uint64_t e : entries_) entries[starts[BucketOf(e, bits)]++] = e;
  for (uint64_t e : recent_) entries[starts[BucketOf(e, bits)]++] = e;
  for (size_t b = buckets; b > 0; --b) starts[b] = starts[b - 1];
  starts[0] = 0;
  entries_.swap(entries);
  starts_ = std::move(starts);
  bits_ = bits;
  std::vector<uint64_t>().swap(recent_);
}

void CrcKeyTable::Settle() {
  if (recent_.size() > kRecentMax) Rebuild();
}

bool CrcKeyTable::Find(uint32_t key, uint64_t* offset) const {
  // The table's lines all come before the recent ones.
  if (bits_ > 0) {
    const size_t b = Bucket(key);
    for (uint32_t i = starts_[b]; i < starts_[b + 1]; ++i) {
      if ((entries_[i] >> 32) == key) {
        *offset = entries_[i] & kFar;
        return true;
      }
    }
  }
  for (uint64_t e : recent_) {
    if ((e >> 32) == key) {
      *offset = e & kFar;
      return true;
    }
  }
  return false;
}

void CrcKeyTable::Clear() {
  std::vector<uint64_t>().swap(entries_);
  starts_.reset();
  bits_ = 0;
  std::vector<uint64_t>().swap(recent_);
}

}  // namespace lumren
