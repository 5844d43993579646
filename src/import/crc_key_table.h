// What the duplicate index keeps of one index file's 8-digit CRC texts:
// each as a 32-bit key with the offset of the first line that holds it,
// in about 9 bytes an entry (dupe_index.cc tells why so little).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumren {

class CrcKeyTable {
 public:
  // The offset Find gives for a line that starts 4 GiB or more into its
  // file, which 32 bits cannot hold: the caller looks for the line itself.
  static constexpr uint64_t kFar = 0xFFFFFFFF;

  // Room for `lines` more Adds, so that a file read in one go does not
  // grow the array step by step.
  void Reserve(size_t lines) { recent_.reserve(recent_.size() + lines); }
  // One line's key, in the order of the file (each offset larger than the
  // one before).
  void Add(uint32_t key, uint64_t offset) {
    recent_.push_back(uint64_t{key} << 32 | (offset < kFar ? offset : kFar));
  }
  // Files the lines added since the last Settle into the table once they
  // are many; Find sees every line either way.
  void Settle();
  // The offset of the first line with `key` (kFar when it lies that far).
  bool Find(uint32_t key, uint64_t* offset) const;
  void Clear();
  size_t size() const { return entries_.size() + recent_.size(); }

 private:
  size_t Bucket(uint32_t key) const;
  void Rebuild();

  // Entries are key << 32 | offset. The table holds them in buckets by a
  // hash of the key, each bucket in the order of the file: bucket b is
  // entries_[starts_[b]] up to entries_[starts_[b + 1]].
  std::vector<uint64_t> entries_;
  std::unique_ptr<uint32_t[]> starts_;
  int bits_ = 0;                  // 1 << bits_ buckets; 0: no table
  std::vector<uint64_t> recent_;  // the lines since the table was built, in file order
};

}  // namespace lumren
