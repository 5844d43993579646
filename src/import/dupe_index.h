// The duplicate CRC index: LUMREN-x.CRC files in homeDir. The format and
// the way the look-ups keep what they have read are written up in
// dupe_index.cc.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "base/text_file.h"
#include "config/run_context.h"

namespace lumren {

// The index file of a CRC text in `homeDir` (ending in "/"); empty when the
// text is empty or its first character makes no plain file name.
std::string IndexFilePath(const std::string& homeDir, const std::string& crc);

// The look-ups and additions of one run, with what the look-ups have read
// of each index file. A new DupeIndex reads every file again.
class DupeIndex {
 public:
  // true when an entry with the same CRC text is on file; then warns with
  // fileName + " duplicates " + the earlier file's name. An index file that
  // cannot be opened is an error message and false; a read error is
  // returned (it ends the run). A stop signal that comes while an index
  // file is read returns Stopped() within one read of 64 KiB:
  // the run ends in its orderly way and the TIC waits for the next run.
  Result<bool> FindDuplicate(RunContext& run, const std::string& fileName, const std::string& crc);
  // Appends one entry; nothing for an empty CRC text. An index that cannot
  // be opened is warned about; a write failure is returned (it ends the
  // run).
  Status Add(RunContext& run, const std::string& fileName, const std::string& areaName,
             const std::string& crc);

  // Bytes of index files the look-ups have read and searched for line
  // ends; each byte is searched once, whatever the file holds.
  uint64_t bytesScanned() const { return scanned_; }

 private:
  // Open addressing from a 32-bit CRC key to the offset of its first line.
  class CrcTable {
   public:
    void Insert(uint32_t key, uint64_t offset);
    bool Find(uint32_t key, uint64_t* offset) const;

   private:
    struct Slot {
      uint64_t offset = 0;
      uint32_t key = 0;
      uint32_t used = 0;
    };
    size_t Probe(uint32_t key) const;
    void Grow();
    std::vector<Slot> slots_;
    size_t count_ = 0;
  };

  // What the look-ups have taken in of one index file.
  struct IndexFile {
    int64_t taken = 0;       // bytes of the file read so far
    uint64_t lineStart = 0;  // the offset of the line read in part (== taken: none)
    std::string partial;     // that line's first bytes, at most kLineKeep of them
    CrcTable table;
    std::unordered_map<std::string, uint64_t> others;
  };

  static void AddLine(IndexFile& index, std::string_view raw, uint64_t offset);
  void AddLines(IndexFile& index, std::string_view data);
  static bool FindOffset(const IndexFile& index, const std::string& crc, uint64_t* offset);
  Status TakeAppended(IndexFile& index, BinFile& file, int64_t size);
  void TakeOwnLine(const std::string& path, const std::string& line, int64_t before, int64_t after);

  std::map<std::string, IndexFile> files_;  // by index file path
  std::string chunk_;                       // the read buffer of TakeAppended
  uint64_t scanned_ = 0;                    // bytesScanned()
};

}  // namespace lumren
