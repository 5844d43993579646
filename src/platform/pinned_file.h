// Files held open while a child program reads them, and the directories
// such programs write in: for the unpacking programs that run ahead of
// the import (import/unpack_ahead.h). These calls bypass the FileSystem
// seam on purpose: they serve only a look ahead that falls back on the
// import's own road at any failure, and a fault a test plans for the
// import must never be taken by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace lumren::platform {

// What tells a file's content apart while it is held open: its inode on
// its device (which cannot be reused while a descriptor holds it) and its
// size.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// A regular file open for reading, never through a final symbolic link
// and never waiting on a FIFO or a device; closed when the object goes.
class PinnedFile {
 public:
  PinnedFile() = default;
  ~PinnedFile();
  PinnedFile(PinnedFile&& other) noexcept;
  PinnedFile& operator=(PinnedFile&& other) noexcept;
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;

  // 0, or a DOS code: 2 no such name, 5 a symbolic link or no regular file.
  int Open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const FileStamp& stamp() const { return stamp_; }
  bool writable() const { return writable_; }  // a write bit is set
  // Up to n bytes from the current position: the count, 0 at the end, or
  // -DOS code.
  int64_t Read(void* buf, size_t n);

 private:
  int fd_ = -1;
  FileStamp stamp_;
  bool writable_ = false;
};

// The whole regular file `path` (never through a final symbolic link, never
// waiting on a FIFO or a device) of at most `cap` bytes, and the version
// it had when it was opened. 0, or a DOS code: 2 no such name, 5 a
// symbolic link, no regular file or larger than `cap`, 100 a read error or
// a file that got shorter while it was read. Bypasses the FileSystem seam
// as PinnedFile does: for the read ahead (import/read_ahead.h).
int ReadRegularFile(const std::string& path, int64_t cap, std::string* bytes, FileVersion* version);

// The stamp of the regular file `path` names (a symbolic link is not
// followed): 0, 2 when there is no such name, 5 when it is no regular file.
int StampOf(const std::string& path, FileStamp* stamp);
// The device of the directory `dir` (links followed); false when none.
bool DeviceOf(const std::string& dir, uint64_t* device);
// Makes the directory `dir` for this user only, or takes the one of that
// name (no symbolic link) after emptying it; false when neither works.
bool MakePrivateDirectory(const std::string& dir);
// Deletes everything in the directory `dir` (ending in "/"), directories
// with their content, never following a symbolic link; false when
// anything stays.
bool EmptyDirectory(const std::string& dir);
// EmptyDirectory, then the directory itself; true also when it is gone.
bool RemoveTree(const std::string& dir);

}  // namespace lumren::platform
