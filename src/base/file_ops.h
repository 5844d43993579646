// File operations: every open, copy, move, delete and rename of the program
// goes through here, on the run's file system. Each open and close leaves a
// trace line at debug level 2. No operation ends the run: a failed open,
// rename, delete, directory creation or copy is returned, and so is a failed
// read or write of an open file (text_file.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/status.h"
#include "base/text_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace lumren {

enum class CopyResult {
  kCopied,      // the destination holds every byte, on the disk
  kNoSource,    // the source cannot be opened
  kNotWritten,  // the destination cannot be created or written (or read from the source)
  kDiskFull,    // less than the reserve would be left with the copy in place
};

enum class MoveResult {
  kMoved,         // the file is in the directory under its name
  kNoSource,      // no such source
  kTargetExists,  // a file of that name is there (or the directory cannot be searched)
  kCannotCreate,  // the file cannot be created there
  kDiskFull,      // copied across file systems: not enough space left
};

struct MoveOptions {
  bool changeDate = false;  // the moved file gets the time of the move (CHANGEDATE)
  int64_t diskReserve = 0;  // bytes a copy across file systems must leave free (LIMIT)
  // The caller has just searched for the target and found no file of its
  // name in any letter case: the move does not search again.
  bool targetFree = false;
};

class Files {
 public:
  Files(platform::FileSystem& fs, platform::Clock& clock, Log& log);
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  platform::FileSystem& fs() { return fs_; }
  Log& log() { return log_; }
  FileContext context() { return FileContext{&fs_, &log_}; }

  // Opens; the failure's code is the DOS number (its message empty).
  Result<TextReader> OpenTextRead(const std::string& name);
  Result<TextWriter> OpenTextWrite(const std::string& name);
  // At the end of an existing file, or a new empty one.
  Result<TextWriter> OpenTextAppend(const std::string& name);
  // A new file; fails with 5 when the name exists (O_EXCL).
  Result<TextWriter> OpenTextExclusive(const std::string& name);
  // As OpenTextAppend, but never through a symbolic link (5): for the
  // files of the outbound, where another user's link could send the lines
  // elsewhere.
  Result<TextWriter> OpenTextAppendNoFollow(const std::string& name);
  // A file appended to for the whole run (the DIR lists, the flow files):
  // open from the first call to the end of the run, and opened again when
  // the file it has open lost its name since (removed, or another file
  // renamed over it, as a rewrite does, or binkd once it has sent what a
  // flow file names). The writer is flushed by its user. At most kMaxKept
  // stay open (a hub's 100 downlinks' flow files and the DIR lists, well
  // within the usual 1,024 descriptors); kNoFollow opens as
  // OpenTextAppendNoFollow does.
  enum class KeptLink { kFollow, kNoFollow };
  static constexpr size_t kMaxKept = 160;
  Result<TextWriter*> KeptAppend(const std::string& name, KeptLink links = KeptLink::kFollow);
  // The size of such a file kept open under `name`, or -1 (none kept, or
  // it lost its name). It stands for KeptAppend's check of the file for
  // the rest of the look-up round (FileSystem::LookupRound): the DIR list's
  // entry, appended right after the journal took its size, costs no call
  // before its write. KeptAppend alone checks at every call (a flow file,
  // which binkd may remove between two appends, is never asked its size).
  int64_t KeptSize(const std::string& name);
  // Closes them; the first failure.
  Status CloseKept();
  // Closes the one kept under `name`, before the program itself puts
  // another file in its place (a DIR list rewritten).
  Status CloseKept(const std::string& name);
  Result<BinFile> OpenBinRead(const std::string& name);
  Result<BinFile> OpenBinWrite(const std::string& name);
  Result<BinFile> OpenBinExclusive(const std::string& name);

  // true when a directory search for name (wildcards honoured) finds an entry.
  bool Exists(const std::string& name);
  // Never replaces an existing target.
  Status Rename(const std::string& from, const std::string& to);
  Status Delete(const std::string& name);
  // true when the directory exists afterwards.
  bool MakeDir(const std::string& path);

  // A plain copy replaces a destination of that name (in any letter case).
  CopyResult Copy(const std::string& source, const std::string& destination, int64_t diskReserve);
  // Into `destDir` (ending in "/") under the source's name.
  MoveResult Move(const std::string& source, const std::string& destDir,
                  const MoveOptions& options);
  // To the path `target`, whose name may differ from the source's (a
  // payload found under a mailer's renamed copy goes in as the TIC's name).
  MoveResult MoveAs(const std::string& source, const std::string& target,
                    const MoveOptions& options);

  // Removes the hidden copies in progress (".lumren-<pid>-<n>.tmp", see
  // Copy) in `dir` whose process is gone: copies a kill cut short.
  void RemoveDeadTemporaries(const std::string& dir);

  // A buffer of at least `size` bytes aligned to 4096, kept for the run
  // (the CRC of a file reads into it).
  uint8_t* ScratchBlock(size_t size);

 private:
  // The debug trace of opens and renames (debug level 2); its text is made
  // only when it is shown.
  bool Tracing() const { return log_.debug_level() >= 2; }
  void Trace(const std::string& text) { log_.Debug(text, 2); }
  int SearchCode(const std::string& name);
  // `size`, for a read only: the size at the open when the open told it.
  Result<int> OpenExisting(const std::string& name, platform::OpenMode mode, const char* tag,
                           int64_t* size = nullptr);
  Result<TextWriter> OpenWriter(const std::string& name, platform::OpenMode mode);
  Result<BinFile> OpenBin(const std::string& name, platform::OpenMode mode, const char* tag);
  Result<BinFile> OpenCopyTemp(const std::string& destination, std::string* temp);
  CopyResult CopyThroughTemp(const std::string& source, const std::string& destination,
                             bool replace, int64_t diskReserve);
  void StampMovedFile(const std::string& path, int64_t mtime, const std::string& warning);

  platform::FileSystem& fs_;
  platform::Clock& clock_;
  Log& log_;
  int copySerial_ = 0;
  struct AlignedFree {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, AlignedFree> scratch_;
  size_t scratchSize_ = 0;
  struct Kept {
    TextWriter writer;
    uint64_t checkedRound = 0;  // the look-up round of KeptSize's last check
  };
  // The kept file of `name` still under its name: checked once a round.
  TextWriter* StillKept(const std::string& name);
  std::map<std::string, Kept> kept_;  // KeptAppend's files by name
};

// The part after the last "/", and the part up to and with it.
std::string PathName(const std::string& path);
std::string PathDir(const std::string& path);

}  // namespace lumren
