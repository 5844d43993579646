// The file system of the machine, through POSIX calls: the one the program
// runs on.
#pragma once

#include <sys/stat.h>

#include <memory>

#include "platform/background_remover.h"
#include "platform/dir_names.h"
#include "platform/file_system.h"

namespace lumren::platform {

// The version of the file a stat described.
FileVersion VersionOf(const struct stat& st);

class PosixFileSystem : public FileSystem {
 public:
  int FindEntries(const std::string& path, std::vector<DirEntry>* out) override;
  int ListEntries(const std::string& path, std::vector<DirEntry>* out) override;
  // A given name in its exact case in a kept name table: one stat.
  int FindFirst(const std::string& path, DirEntry* entry) override;
  std::string ResolveName(const std::string& path) override;
  int StatEntry(const std::string& path, DirEntry* entry) override;
  int Identity(const std::string& path, FileIdentity* id) override;
  int MakeDirectory(const std::string& path) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int RemoveFile(const std::string& path) override;
  void RemoveFileSoon(const std::string& path) override;
  void AwaitRemoval(const std::string& path) override;
  void AwaitRemovals() override;
  int RemoveDirectory(const std::string& path) override;
  bool FreeSpace(const std::string& path, int64_t* bytes) override;
  int SetFileTime(const std::string& path, int64_t mtime) override;
  int TruncateFile(const std::string& path, int64_t size) override;
  int Open(const std::string& path, OpenMode mode, int* fd) override;
  int OpenExact(const std::string& path, OpenMode mode, int* fd) override;
  // The size from the check that the file is a regular one.
  int OpenExactSized(const std::string& path, int* fd, int64_t* size) override;
  int OpenRegularNoFollow(const std::string& path, int* fd) override;
  int OpenNoFollow(const std::string& path, OpenMode mode, int* fd) override;
  int64_t Read(int fd, void* buf, size_t n) override;
  int64_t ReadAt(int fd, int64_t offset, void* buf, size_t n) override;
  int WriteCounted(int fd, const void* buf, size_t n, size_t* written) override;
  int WriteAt(int fd, int64_t offset, const void* buf, size_t n) override;
  int Truncate(int fd, int64_t size) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int64_t Size(int fd) override;
  int StateOf(int fd, OpenFileState* state) override;
  int TryLock(int fd) override;
  int SetTime(int fd, int64_t mtime) override;
  void NewLookupRound() override;
  uint64_t LookupRound() override;
  bool TrackName(const std::string& dir, const std::string& name) override;
  bool UnchangedSinceTracked(const std::string& dir, const std::string& name) override;

 private:
  // The entries of `dir` whose names equal `name` ignoring case.
  int FindExactNoCase(const std::string& dir, const std::string& name, std::vector<DirEntry>* out);
  // The entries of these names in `dir` that are there.
  int StatNames(const std::string& dir, const std::vector<std::string>& names,
                std::vector<DirEntry>* out);
  // The program's own change of an entry, for the name tables.
  void Added(const std::string& path);
  void Removed(const std::string& path);
  // One open of exactly `path` (flags as open(2) takes them).
  int OpenCounted(const std::string& path, int flags, int* fd);
  // Scans `dir` ("" = current directory) for names matching `pattern`;
  // `listed`: regular files as ListEntries leaves them.
  int ScanDirectory(const std::string& dir, const std::string& pattern, bool wildcard,
                    std::vector<DirEntry>* out, bool listed = false);
  // FindEntries or ListEntries.
  int Search(const std::string& path, std::vector<DirEntry>* out, bool listed);
  // The entry of path's directory that equals its name ignoring case (the
  // exact name first when it is there), else `path` unchanged.
  std::string CaseVariant(const std::string& path);

  DirNames names_;
  // FindFirst's and Identity's parts of the path: kept for the run, so that
  // the several look-ups of every import cost no allocation.
  std::string foundDir_, foundName_;
  // Started at the first RemoveFileSoon, on four processors or more.
  std::unique_ptr<BackgroundRemover> remover_;
  bool removerTried_ = false;
};

}  // namespace lumren::platform
