// The duplicate CRC index: LUMREN-x.CRC files in homeDir. The format and
// the way the look-ups keep what they have read are written up in
// dupe_index.cc.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/status.h"
#include "base/text_file.h"
#include "config/run_context.h"
#include "import/crc_key_table.h"
#include "platform/file_system.h"

namespace lumren {

// The index file of a CRC text in `homeDir` (ending in "/"); empty when the
// text is empty or its first character makes no plain file name.
std::string IndexFilePath(const std::string& homeDir, const std::string& crc);
// The same, into `*path` (whose room a caller keeps from TIC to TIC).
void AssignIndexFilePath(const std::string& homeDir, const std::string& crc, std::string* path);

// The look-ups and additions of one run, with what the look-ups have read
// of each index file. Each index file met is kept open until the DupeIndex
// goes; a new DupeIndex reads every file again.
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

  // The size of index file `path` (as IndexFilePath names it) as far as
  // this run knows, without a system call: the size the last look-up or
  // addition saw, plus what this run appended since. Lines another program
  // appended since are not counted, so it is never more than the file
  // holds (unless the file was cut since). -1 when this run does not hold
  // the file open (not met yet, or missing).
  int64_t KnownSize(const std::string& path) const;

  // Bytes of index files the look-ups have read and searched for line
  // ends; each byte is searched once, whatever the file holds.
  uint64_t bytesScanned() const { return scanned_; }

 private:
  // What this run holds of one index file.
  struct IndexFile {
    BinFile file;                     // open for the run; read-only when appends are refused
    bool writable = false;            // opened for appending too
    platform::FileIdentity identity;  // of the file `file` is
    int64_t seen = 0;                 // its size at the last look at it
    int64_t appended = 0;             // bytes this run appended since that look
    uint64_t lookedAt = 0;  // the look-up (lookUps_) that made that look; 0: an addition since

    // What the look-ups have taken in.
    bool read = false;       // a look-up has read the file
    int64_t taken = 0;       // bytes of the file read so far
    uint64_t lineStart = 0;  // the offset of the line read in part (== taken: none)
    std::string partial;     // that line's first bytes, at most kLineKeep of them
    CrcKeyTable keys;
    std::unordered_map<std::string, uint64_t> others;

    // This run's own lines, appended right after `taken` and not read back:
    // their keys and offsets, which go into `keys` when the next look-up
    // finds the file grown by exactly `ownBytes`. `ownValid` false: an
    // own line could not be noted, and the next look-up reads them all.
    std::vector<std::pair<uint32_t, uint64_t>> own;
    int64_t ownBytes = 0;
    bool ownValid = true;
  };

  static void ForgetContent(IndexFile& index);
  static void Observe(IndexFile& index, const platform::OpenFileState& state);
  int OpenFile(RunContext& run, IndexFile& index, const std::string& path, bool forAppend);
  Result<bool> Refresh(RunContext& run, IndexFile& index, const std::string& path);
  // `chunk` is the read buffer, `scanned` counts the bytes searched: the
  // caller's own, so that several files can be read side by side.
  void TakeBytes(IndexFile& index, std::string_view data, uint64_t& scanned);
  Status TakeAppended(IndexFile& index, int64_t size, std::string& chunk, uint64_t& scanned);
  void ReadLargeFilesSideBySide(RunContext& run);
  Result<std::string> EarlierName(IndexFile& index, uint32_t key, uint64_t offset);
  int ReadyToAppend(RunContext& run, IndexFile& index, const std::string& path);
  static void NoteOwnLine(IndexFile& index, std::string_view line, bool chained);
  Status WriteFailed(RunContext& run, IndexFile& index, int code);

  std::map<std::string, IndexFile> files_;  // by index file path
  std::string chunk_;                       // the read buffer
  std::string path_, line_;                 // an index file's path, a line: their room kept
  uint64_t lookUps_ = 0;                    // look-ups made
  uint64_t scanned_ = 0;                    // bytesScanned()
};

}  // namespace lumren
