// A file system for tests of what no real set-up produces (a read error of
// a healthy disk, a write that fails after some bytes): it passes every call
// to the real one, and fails those a test has planned.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace lumren::testing {

class FaultyFileSystem : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& real) : real_(real) {}

  enum class Io { kRead, kWrite };
  // The next file opened whose path contains `pathPart` lets `afterBytes`
  // bytes pass through Read (or Write) and then fails every further call
  // with `code`. A `code` of 0 turns it off. The fault ends with its file.
  void InjectIoFault(Io kind, const std::string& pathPart, int64_t afterBytes, int code);

  enum class Op { kOpen, kRename, kRemove, kMakeDirectory, kSync, kTruncate, kClose, kLink };
  // Every later call of `op` on a path that contains `pathPart` (for a
  // rename or a link: either path; for kSync, kTruncate and kClose: the
  // path the file was opened under) fails with `code`. A failed kClose still releases the
  // descriptor, as close() does on Linux.
  void FailCall(Op op, const std::string& pathPart, int code);
  void ClearFaults();

  int FindEntries(const std::string& path, std::vector<platform::DirEntry>* out) override {
    return real_.FindEntries(path, out);
  }
  std::string ResolveName(const std::string& path) override { return real_.ResolveName(path); }
  void NewLookupRound() override { real_.NewLookupRound(); }
  uint64_t LookupRound() override { return real_.LookupRound(); }
  bool TrackName(const std::string& dir, const std::string& name) override {
    return real_.TrackName(dir, name);
  }
  bool UnchangedSinceTracked(const std::string& dir, const std::string& name) override {
    return real_.UnchangedSinceTracked(dir, name);
  }
  int StatEntry(const std::string& path, platform::DirEntry* entry) override {
    return real_.StatEntry(path, entry);
  }
  int Identity(const std::string& path, platform::FileIdentity* id) override {
    return real_.Identity(path, id);
  }
  int MakeDirectory(const std::string& path) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int RemoveFile(const std::string& path) override;
  int RemoveDirectory(const std::string& path) override { return real_.RemoveDirectory(path); }
  bool FreeSpace(const std::string& path, int64_t* bytes) override {
    ++freeSpaceAsked;
    if (freeBytes < 0) return real_.FreeSpace(path, bytes);
    *bytes = freeBytes;
    return true;
  }
  // What FreeSpace says (-1: the real answer), and how often it was asked.
  int64_t freeBytes = -1;
  int freeSpaceAsked = 0;
  int SetFileTime(const std::string& path, int64_t mtime) override {
    return real_.SetFileTime(path, mtime);
  }
  int TruncateFile(const std::string& path, int64_t size) override {
    return real_.TruncateFile(path, size);
  }
  int Open(const std::string& path, platform::OpenMode mode, int* fd) override;
  int OpenExact(const std::string& path, platform::OpenMode mode, int* fd) override;
  int OpenRegularNoFollow(const std::string& path, int* fd) override;
  int OpenNoFollow(const std::string& path, platform::OpenMode mode, int* fd) override;
  int64_t Read(int fd, void* buf, size_t n) override;
  int64_t ReadAt(int fd, int64_t offset, void* buf, size_t n) override;
  int WriteCounted(int fd, const void* buf, size_t n, size_t* written) override;
  int WriteAt(int fd, int64_t offset, const void* buf, size_t n) override;
  int Truncate(int fd, int64_t size) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int64_t Size(int fd) override { return real_.Size(fd); }
  int StateOf(int fd, platform::OpenFileState* state) override { return real_.StateOf(fd, state); }
  int TryLock(int fd) override { return real_.TryLock(fd); }
  int SetTime(int fd, int64_t mtime) override { return real_.SetTime(fd, mtime); }

 private:
  struct IoPlan {
    int code = 0;           // 0: no fault
    std::string pathPart;   // picks the file at its open
    int fd = -1;            // the file picked
    int64_t remaining = 0;  // bytes that still pass
  };
  struct CallPlan {
    Op op;
    std::string pathPart;
    int code;
  };
  int PlannedCode(Op op, const std::string& path) const;
  int Opened(const std::string& path, int code, int fd);
  int IoFault(Io kind, int fd, size_t* n);
  std::string PathOf(int fd) const;

  platform::FileSystem& real_;
  // The file checksum reads a large file from several threads; the faults
  // planned on opens and other calls are set and met on one thread only.
  std::mutex ioLock_;
  IoPlan io_[2];
  std::vector<CallPlan> calls_;
  std::vector<std::pair<int, std::string>> open_;  // fd -> path opened under
};

}  // namespace lumren::testing
