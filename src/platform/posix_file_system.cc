#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dir_names.h"
#include "platform/process.h"

namespace lumren::platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool HasWildcard(const std::string& s) {
  return s.find('*') != std::string::npos || s.find('?') != std::string::npos;
}

// "dir/" (or "" for the current directory) and "name" of a path, as views
// of it.
std::pair<std::string_view, std::string_view> PathParts(std::string_view path) {
  const void* found = memrchr(path.data(), '/', path.size());
  size_t start =
      found == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(found) - path.data()) + 1;
  return {path.substr(0, start), path.substr(start)};
}

// Splits "dir/name" into "dir/" (or "" for the current directory) and "name".
void SplitPath(std::string_view path, std::string* dir, std::string* name) {
  auto [dirPart, namePart] = PathParts(path);
  // Cleared and appended to, which reuses their room (assign() takes the
  // slower road of a general replace).
  dir->clear();
  dir->append(dirPart);
  name->clear();
  name->append(namePart);
}

// A path without the one "/" that may end it (a bare "/" stays).
std::string_view WithoutEndSlash(const std::string& path) {
  std::string_view view = path;
  if (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
  return view;
}

}  // namespace

FileVersion VersionOf(const struct stat& st) {
  auto ns = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
  };
  return FileVersion{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

namespace {

FileKind KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  return FileKind::kOther;  // FIFO, socket, device: never read as a file
}

// Fills `entry` for the exact path; a dangling symbolic link is kOther.
// One lstat tells a missing name and describes all but a symbolic link,
// which is followed by a stat.
bool StatExact(const std::string& path, const std::string& name, DirEntry* entry) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  bool followed = false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(path.c_str(), &target) != 0) {
      *entry = DirEntry{};
      entry->name = name;
      entry->kind = FileKind::kOther;
      entry->mtime = st.st_mtime;  // of the link itself
      entry->ctime = st.st_ctime;
      return true;
    }
    st = target;
    followed = true;
  }
  entry->name = name;
  entry->kind = KindOf(st);
  entry->readOnly = (st.st_mode & 0222) == 0;
  entry->hidden = !name.empty() && name[0] == '.';
  entry->mtime = st.st_mtime;
  entry->ctime = st.st_ctime;
  entry->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  entry->version = S_ISREG(st.st_mode) && !followed ? VersionOf(st) : FileVersion{};
  return true;
}

// Puts the exact one of names equal ignoring case first (as a look-up of
// the exact name finds it first), the others staying in order.
std::vector<std::string>& ExactFirst(std::vector<std::string>& names, const std::string& name) {
  auto exact = std::find(names.begin(), names.end(), name);
  if (exact != names.end()) std::rotate(names.begin(), exact, exact + 1);
  return names;
}

bool DirectoryExists(const std::string& dir) {
  struct stat st;
  return stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int ErrnoToDos(int err) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case ENOMEM:
      return kDosNoMemory;
    case ENOSPC:
    case EIO:
    case EFBIG:
    case EDQUOT:
      return kDosWriteError;
    case EROFS:
      return kDosWriteProtected;
    case EXDEV:
      return kDosNotSameDevice;
    default:
      return kDosAccessDenied;
  }
}

namespace {

// Iterative glob with backtracking on the last "*".
bool MatchGlob(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchDosPattern(const std::string& pattern, const std::string& name) {
  if (MatchGlob(pattern, name)) return true;
  // As in DOS, "NAME.*" also matches "NAME" without an extension ("*.*"
  // matches every name).
  size_t n = pattern.size();
  return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && name.find('.') == std::string::npos &&
         MatchGlob(pattern.substr(0, n - 2), name);
}

// From the directory name tables of dir_names.h.
int PosixFileSystem::FindExactNoCase(const std::string& dir, const std::string& name,
                                     std::vector<DirEntry>* out) {
  std::vector<std::string> names;
  int code = names_.FindNoCase(dir, name, &names);
  if (code != kDosOk) return code;
  return StatNames(dir, names, out);
}

int PosixFileSystem::StatNames(const std::string& dir, const std::vector<std::string>& names,
                               std::vector<DirEntry>* out) {
  std::string path = dir;
  for (const std::string& found : names) {
    path.resize(dir.size());
    path += found;
    DirEntry entry;
    if (StatExact(path, found, &entry)) out->push_back(std::move(entry));
  }
  return out->empty() ? kDosNoMoreFiles : kDosOk;
}

int PosixFileSystem::ScanDirectory(const std::string& dir, const std::string& pattern,
                                   bool wildcard, std::vector<DirEntry>* out, bool listed) {
  if (!wildcard) return FindExactNoCase(dir, pattern, out);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    int code = ErrnoToDos(errno);
    return (code == kDosFileNotFound) ? kDosPathNotFound : code;
  }
  std::string path = dir;  // each match's path, built in one string
  while (struct dirent* de = readdir(d)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    bool match = wildcard ? MatchDosPattern(pattern, name) : EqualNoCase(pattern, name);
    if (!match) continue;
    DirEntry entry;
    if (listed && de->d_type == DT_REG) {
      entry.name = std::move(name);
      entry.hidden = entry.name[0] == '.';
      entry.size = -1;  // not looked at
      out->push_back(std::move(entry));
      continue;
    }
    path.resize(dir.size());
    path += name;
    if (StatExact(path, name, &entry)) out->push_back(std::move(entry));
  }
  closedir(d);
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out->empty() ? kDosNoMoreFiles : kDosOk;
}

int PosixFileSystem::FindEntries(const std::string& path, std::vector<DirEntry>* out) {
  return Search(path, out, false);
}

int PosixFileSystem::FindFirst(const std::string& path, DirEntry* entry) {
  if (!path.empty() && path.back() != '/' && !HasWildcard(path)) {
    SplitPath(path, &foundDir_, &foundName_);
    switch (names_.Holds(foundDir_, foundName_)) {
      case DirNames::Holding::kNone:
        return kDosNoMoreFiles;
      case DirNames::Holding::kExact:
        if (StatExact(path, foundName_, entry)) return kDosOk;
        break;  // gone since the round began: as FindEntries finds it
      default:
        break;
    }
  }
  return FileSystem::FindFirst(path, entry);
}

int PosixFileSystem::ListEntries(const std::string& path, std::vector<DirEntry>* out) {
  return Search(path, out, true);
}

int PosixFileSystem::Search(const std::string& path, std::vector<DirEntry>* out, bool listed) {
  out->clear();
  std::string_view target = path;
  while (target.size() > 1 && target.back() == '/') target.remove_suffix(1);
  if (target.empty()) return kDosNoMoreFiles;
  if (target == "/") {
    DirEntry entry;
    if (!StatExact("/", "/", &entry)) return kDosNoMoreFiles;
    out->push_back(entry);
    return kDosOk;
  }
  std::string dir, name;
  SplitPath(target, &dir, &name);
  if (name.empty()) return kDosNoMoreFiles;
  bool wildcard = HasWildcard(name);
  if (!wildcard) {
    std::vector<std::string> names;
    if (names_.Known(dir, name, &names)) return StatNames(dir, ExactFirst(names, name), out);
    DirEntry entry;
    bool found = target.size() == path.size() ? StatExact(path, name, &entry)
                                              : StatExact(std::string(target), name, &entry);
    if (found) {
      out->push_back(std::move(entry));
      return kDosOk;
    }
    // The name table tells 3 itself when the directory is missing.
  }
  return ScanDirectory(dir, name, wildcard, out, listed);
}

std::string PosixFileSystem::CaseVariant(const std::string& path) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  if (name.empty() || HasWildcard(name)) return path;
  std::vector<DirEntry> entries;
  if (ScanDirectory(dir, name, false, &entries) != kDosOk) return path;
  for (const DirEntry& entry : entries)
    if (entry.name == name) return path;  // e.g. a dangling symbolic link
  return dir + entries.front().name;
}

std::string PosixFileSystem::ResolveName(const std::string& path) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  std::vector<std::string> names;
  if (!name.empty() && !HasWildcard(name) && names_.Known(dir, name, &names)) {
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) return path;
    return dir + names.front();
  }
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return path;
  return CaseVariant(path);
}

int PosixFileSystem::StatEntry(const std::string& path, DirEntry* entry) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  std::vector<std::string> names;
  if (!name.empty() && names_.Known(dir, name, &names)) {
    for (const std::string& found : ExactFirst(names, name))
      if (StatExact(dir + found, found, entry)) return kDosOk;
    return kDosFileNotFound;
  }
  if (StatExact(path, name, entry)) return kDosOk;  // the exact name: one stat
  std::string resolved = CaseVariant(path);
  if (resolved != path) {
    SplitPath(resolved, &dir, &name);
    if (StatExact(resolved, name, entry)) return kDosOk;
  }
  return DirectoryExists(dir) ? kDosFileNotFound : kDosPathNotFound;
}

int PosixFileSystem::Identity(const std::string& path, FileIdentity* id) {
  SplitPath(path, &foundDir_, &foundName_);
  if (!foundName_.empty() && names_.Holds(foundDir_, foundName_) == DirNames::Holding::kNone)
    return kDosFileNotFound;
  struct stat st;
  if (stat(ResolveName(path).c_str(), &st) != 0) {
    return DirectoryExists(foundDir_) ? kDosFileNotFound : kDosPathNotFound;
  }
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return kDosOk;
}

void PosixFileSystem::Added(const std::string& path) {
  auto [dir, name] = PathParts(WithoutEndSlash(path));
  names_.Added(dir, name);
}

void PosixFileSystem::Removed(const std::string& path) {
  auto [dir, name] = PathParts(WithoutEndSlash(path));
  names_.Removed(dir, name);
}

void PosixFileSystem::NewLookupRound() { names_.NewRound(); }

uint64_t PosixFileSystem::LookupRound() { return names_.Round(); }

bool PosixFileSystem::TrackName(const std::string& dir, const std::string& name) {
  return names_.Track(dir, name);
}

bool PosixFileSystem::UnchangedSinceTracked(const std::string& dir, const std::string& name) {
  return names_.UnchangedSinceTracked(dir, name);
}

int PosixFileSystem::MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) return ErrnoToDos(errno);
  Added(path);
  return kDosOk;
}

namespace {

// The rename of exactly these names that never replaces `to`.
int RenameExact(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kDosOk;
  if (errno == EINVAL || errno == ENOSYS) {
    // File systems without RENAME_NOREPLACE: link() refuses an existing name.
    if (link(from.c_str(), to.c_str()) != 0) return ErrnoToDos(errno);
    if (unlink(from.c_str()) != 0) {
      int code = ErrnoToDos(errno);
      unlink(to.c_str());
      return code;
    }
    return kDosOk;
  }
  return ErrnoToDos(errno);
}

}  // namespace

int PosixFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  // A target that exists in another letter case counts as existing: the
  // rename goes to that name, where RENAME_NOREPLACE refuses it.
  std::string target = CaseVariant(to);
  std::string source = from;
  int code = RenameExact(source, target);
  if (code == kDosFileNotFound) {
    source = CaseVariant(from);  // the source in another letter case
    if (source != from) code = RenameExact(source, target);
  }
  if (code == kDosOk) {
    Removed(source);
    Added(target);
  }
  return code;
}

int PosixFileSystem::RenameReplace(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return ErrnoToDos(errno);
  Removed(from);
  Added(to);
  return kDosOk;
}

int PosixFileSystem::Link(const std::string& from, const std::string& to) {
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
    return ErrnoToDos(errno);  // EXDEV 17; EEXIST, EPERM (no hard links), EMLINK 5
  Added(to);
  return kDosOk;
}

int PosixFileSystem::RemoveFile(const std::string& path) {
  // unlink() never removes a directory (EISDIR: 5).
  if (unlink(path.c_str()) == 0) {
    Removed(path);
    return kDosOk;
  }
  if (errno != ENOENT) return ErrnoToDos(errno);
  std::string resolved = CaseVariant(path);
  if (resolved == path) return kDosFileNotFound;
  struct stat st;
  if (lstat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kDosAccessDenied;
  if (unlink(resolved.c_str()) != 0) return ErrnoToDos(errno);
  Removed(resolved);
  return kDosOk;
}

int PosixFileSystem::TruncateFile(const std::string& path, int64_t size) {
  if (truncate(path.c_str(), static_cast<off_t>(size)) == 0) return kDosOk;
  return ErrnoToDos(errno);
}

int PosixFileSystem::Truncate(int fd, int64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? kDosOk : ErrnoToDos(errno);
}

void PosixFileSystem::RemoveFileSoon(const std::string& path) {
  if (!removerTried_) {
    removerTried_ = true;
    // The thread looks out for work while an import forwards files: it takes
    // a processor of its own, beside the import's and its reading thread.
    if (UsableProcessors() >= 4) {
      auto remover = std::make_unique<BackgroundRemover>();
      if (remover->Start()) remover_ = std::move(remover);
    }
  }
  if (remover_) {
    remover_->Remove(path);
  } else {
    (void)RemoveFile(path);
  }
}

void PosixFileSystem::AwaitRemoval(const std::string& path) {
  if (remover_) remover_->Await(path);
}

void PosixFileSystem::AwaitRemovals() {
  if (remover_) remover_->AwaitAll();
}

int PosixFileSystem::RemoveDirectory(const std::string& path) {
  if (rmdir(path.c_str()) != 0) return ErrnoToDos(errno);
  Removed(path);
  return kDosOk;
}

namespace {

bool FreeBytes(const std::string& dir, int64_t* bytes) {
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) != 0) return false;
  *bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  return true;
}

}  // namespace

bool PosixFileSystem::FreeSpace(const std::string& path, int64_t* bytes) {
  // A name ending in "/" reaches only a directory: no stat to tell.
  if (!path.empty() && path.back() == '/' && FreeBytes(path, bytes)) return true;
  std::string dir = path;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::string name;
    SplitPath(path, &dir, &name);
    if (dir.empty()) dir = ".";
  }
  return FreeBytes(dir, bytes);
}

namespace {

// Modification time `mtime`, access time left alone.
void StampTimes(int64_t mtime, struct timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
}

}  // namespace

int PosixFileSystem::SetFileTime(const std::string& path, int64_t mtime) {
  struct timespec times[2];
  StampTimes(mtime, times);
  if (utimensat(AT_FDCWD, ResolveName(path).c_str(), times, 0) == 0) return kDosOk;
  return ErrnoToDos(errno);
}

namespace {

// The open flags of a mode, less O_CREAT: an existing name is opened
// first, so that only a name missing in every letter case is created.
int AccessFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kWriteTrunc:
      return O_WRONLY | O_TRUNC;
    case OpenMode::kAppend:
      return O_WRONLY | O_APPEND;
    case OpenMode::kUpdate:
      return O_RDWR;
    case OpenMode::kReadAppend:
      return O_RDWR | O_APPEND;
    case OpenMode::kCreateExcl:
      break;
  }
  return O_WRONLY | O_CREAT | O_EXCL;
}

// Keeps `handle` when it names a regular file (its size to `*size` when
// asked); anything else is closed: 5. O_NONBLOCK, which kept the open of a
// FIFO or a device from waiting, may stay: it has no effect on the reads
// and writes of a regular file.
int KeepRegular(int handle, int* fd, int64_t* size) {
  struct stat st;
  if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(handle);
    return kDosAccessDenied;
  }
  *fd = handle;
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
  return kDosOk;
}

// One open of exactly `path`: 0 with `*fd` set, or the DOS code.
int OpenNamed(const std::string& path, int flags, int* fd, int64_t* size = nullptr) {
  if ((flags & O_EXCL) != 0) {
    // A file that O_EXCL has just made is a new regular file: nothing to
    // check, and no FIFO whose open could wait.
    int handle = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (handle < 0) return ErrnoToDos(errno);
    *fd = handle;
    return kDosOk;
  }
  int handle = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (handle < 0) return ErrnoToDos(errno);
  return KeepRegular(handle, fd, size);
}

}  // namespace

// An open that may create the name tells the name tables.
int PosixFileSystem::OpenCounted(const std::string& path, int flags, int* fd) {
  int code = OpenNamed(path, flags, fd);
  if (code == kDosOk && (flags & O_CREAT) != 0) Added(path);
  return code;
}

int PosixFileSystem::OpenExact(const std::string& path, OpenMode mode, int* fd) {
  *fd = -1;
  return OpenCounted(path, AccessFlags(mode), fd);
}

int PosixFileSystem::OpenExactSized(const std::string& path, int* fd, int64_t* size) {
  *fd = -1;
  *size = -1;
  return OpenNamed(path, AccessFlags(OpenMode::kRead), fd, size);
}

int PosixFileSystem::Open(const std::string& path, OpenMode mode, int* fd) {
  int code = OpenExact(path, mode, fd);
  if (code != kDosFileNotFound || mode == OpenMode::kCreateExcl) return code;
  // No entry of the exact name: the name in another letter case, else (for
  // a write) a new file under the name as given.
  std::string target = CaseVariant(path);
  int flags = AccessFlags(mode);
  if (target == path) {
    if (mode != OpenMode::kWriteTrunc && mode != OpenMode::kReadAppend) return code;
    flags |= O_CREAT;
  }
  code = OpenCounted(target, flags, fd);
  return code;
}

int PosixFileSystem::OpenRegularNoFollow(const std::string& path, int* fd) {
  *fd = -1;
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW;
  int code = OpenCounted(path, kFlags, fd);
  if (code == kDosFileNotFound) {
    std::string target = CaseVariant(path);
    if (target != path) code = OpenCounted(target, kFlags, fd);
  }
  return code;
}

int PosixFileSystem::OpenNoFollow(const std::string& path, OpenMode mode, int* fd) {
  *fd = -1;
  const int flags = AccessFlags(mode) | O_NOFOLLOW;
  int code = OpenCounted(path, flags, fd);
  if (code != kDosFileNotFound || mode == OpenMode::kCreateExcl) return code;
  std::string target = CaseVariant(path);
  if (target != path) return OpenCounted(target, flags, fd);
  if (mode == OpenMode::kRead) return code;
  // O_CREAT with O_NOFOLLOW refuses a dangling link (ELOOP) instead of
  // creating its target.
  return OpenCounted(path, flags | O_CREAT, fd);
}

int64_t PosixFileSystem::Read(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t got = read(fd, buf, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    return -kDosReadError;
  }
}

int64_t PosixFileSystem::ReadAt(int fd, int64_t offset, void* buf, size_t n) {
  for (;;) {
    ssize_t got = pread(fd, buf, n, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    return -kDosReadError;
  }
}

int PosixFileSystem::WriteCounted(int fd, const void* buf, size_t n, size_t* written) {
  const char* p = static_cast<const char*>(buf);
  *written = 0;
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      int code = ErrnoToDos(errno);
      return code == kDosWriteProtected ? code : kDosWriteError;
    }
    p += put;
    n -= static_cast<size_t>(put);
    *written += static_cast<size_t>(put);
  }
  return kDosOk;
}

int PosixFileSystem::WriteAt(int fd, int64_t offset, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = pwrite(fd, p, n, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      int code = ErrnoToDos(errno);
      return code == kDosWriteProtected ? code : kDosWriteError;
    }
    p += put;
    offset += put;
    n -= static_cast<size_t>(put);
  }
  return kDosOk;
}

int PosixFileSystem::Sync(int fd) { return fsync(fd) == 0 ? kDosOk : ErrnoToDos(errno); }

int PosixFileSystem::TryLock(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return kDosOk;
  return errno == EWOULDBLOCK ? kDosAccessDenied : ErrnoToDos(errno);
}

int PosixFileSystem::Close(int fd) { return close(fd) == 0 ? kDosOk : ErrnoToDos(errno); }

int64_t PosixFileSystem::Size(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int PosixFileSystem::StateOf(int fd, OpenFileState* state) {
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrnoToDos(errno);
  state->size = static_cast<int64_t>(st.st_size);
  state->unlinked = st.st_nlink == 0;
  state->identity =
      FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return kDosOk;
}

int PosixFileSystem::SetTime(int fd, int64_t mtime) {
  struct timespec times[2];
  StampTimes(mtime, times);
  return futimens(fd, times) == 0 ? kDosOk : ErrnoToDos(errno);
}

// ---- Shared by every file system ---------------------------------------------

int FileSystem::FindFirst(const std::string& path, DirEntry* entry) {
  std::vector<DirEntry> entries;
  int code = FindEntries(path, &entries);
  if (code == kDosOk) *entry = std::move(entries.front());
  return code;
}

int FileSystem::OpenExactSized(const std::string& path, int* fd, int64_t* size) {
  *size = -1;
  int code = OpenExact(path, OpenMode::kRead, fd);
  if (code == kDosOk) *size = Size(*fd);
  return code;
}

bool FileSystem::ReadWholeFile(const std::string& path, std::string* content) {
  int fd;
  if (Open(path, OpenMode::kRead, &fd) != kDosOk) return false;
  content->clear();
  char buf[65536];
  for (;;) {
    int64_t got = Read(fd, buf, sizeof buf);
    if (got < 0) {
      (void)Close(fd);
      return false;
    }
    if (got == 0) break;
    content->append(buf, static_cast<size_t>(got));
  }
  (void)Close(fd);
  return true;
}

uint8_t DosAttributes(const DirEntry& entry) {
  uint8_t attr = entry.kind == FileKind::kDirectory ? 0x10
                 : entry.kind == FileKind::kRegular ? 0x20
                                                    : 0x08;
  if (entry.readOnly) attr |= 0x01;
  if (entry.hidden) attr |= 0x02;
  return attr;
}

// ---- The process and its surroundings -------------------------------------------

std::string ProgramDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return CurrentDir();
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? CurrentDir() : exe.substr(0, slash + 1);
}

std::string CurrentDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return "/";
  std::string dir = buf;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string FullPath(const std::string& name) {
  bool absolute = !name.empty() && name[0] == '/';
  return FullPathFrom(absolute ? std::string("/") : CurrentDir(), name);
}

namespace {

// An absolute path with no empty, "." or ".." part: already whole. A "/"
// at the end (an empty last part) is whole.
bool IsWholePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (size_t slash = 0; slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const char* part = path.c_str() + slash + 1;  // c_str() ends in a NUL
    bool dots = part[0] == '.' && (part[1] == '/' || part[1] == '\0' ||
                                   (part[1] == '.' && (part[2] == '/' || part[2] == '\0')));
    if (part[0] == '/' || dots) return false;
  }
  return true;
}

}  // namespace

std::string FullPathFrom(const std::string& dir, const std::string& name) {
  if (IsWholePath(name)) return name;  // a flow line's path, every time a file is sent
  std::string joined = (!name.empty() && name[0] == '/') ? name : dir + name;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty()) out = "/";
  bool trailing = !name.empty() && (name.back() == '/' || name == "." || name == "..");
  if (trailing && out != "/") out += '/';
  return out;
}

std::string GetEnv(const char* name) {
  const char* value = getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool MayWriteDirectory(const std::string& dir) {
  return access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

bool MayReadDirectory(const std::string& dir) {
  return access(dir.empty() ? "." : dir.c_str(), R_OK | X_OK) == 0;
}

bool IsKernelFile(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return true;
  std::string resolved = real;
  free(real);
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    size_t n = strlen(root);
    if (resolved.compare(0, n, root) == 0 && (resolved.size() == n || resolved[n] == '/'))
      return true;
  }
  struct statfs fs;
  if (statfs(resolved.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case TRACEFS_MAGIC:
      return true;
    default:
      return false;
  }
}

int ProcessId() {
  // Asked for every busy flag and journal record; it cannot change (the
  // children the program starts run another program at once).
  static const int pid = static_cast<int>(getpid());
  return pid;
}

}  // namespace lumren::platform
