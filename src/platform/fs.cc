#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dir_names.h"

namespace lumren::platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Splits "dir/name" into "dir/" (or "" for the current directory) and "name".
void SplitPath(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *name = path;
  } else {
    *dir = path.substr(0, slash + 1);
    *name = path.substr(slash + 1);
  }
}

uint8_t AttrOf(const struct stat& st, const std::string& name) {
  uint8_t attr;
  if (S_ISDIR(st.st_mode)) {
    attr = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr = kAttrArchive;
  } else {
    attr = kAttrVolume;  // FIFO, socket, device: never read as a file
  }
  if ((st.st_mode & 0222) == 0) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

// Fills `entry` for the exact path; a dangling symbolic link becomes 0x08.
// One lstat tells a missing name and describes all but a symbolic link,
// which is followed by a stat.
bool StatExact(const std::string& path, const std::string& name, DirEntry* entry) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(path.c_str(), &target) != 0) {
      entry->name = name;
      entry->attr = kAttrVolume;
      entry->mtime = st.st_mtime;  // of the link itself
      entry->size = 0;
      return true;
    }
    st = target;
  }
  entry->name = name;
  entry->attr = AttrOf(st, name);
  entry->mtime = st.st_mtime;
  entry->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  return true;
}

// The entries of `dir` whose names equal `name` ignoring case, from the
// directory name tables of dir_names.h.
int FindExactNoCase(const std::string& dir, const std::string& name, std::vector<DirEntry>* out) {
  std::vector<std::string> names;
  int code = FindNamesNoCase(dir, name, &names);
  if (code != kDosOk) return code;
  for (const std::string& found : names) {
    DirEntry entry;
    if (StatExact(dir + found, found, &entry)) out->push_back(entry);
  }
  return out->empty() ? kDosNoMoreFiles : kDosOk;
}

// Scans `dir` ("" = current directory) for names matching `pattern`.
int ScanDirectory(const std::string& dir, const std::string& pattern, bool wildcard,
                  std::vector<DirEntry>* out) {
  if (!wildcard) return FindExactNoCase(dir, pattern, out);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    int code = ErrnoToDos(errno);
    return (code == kDosFileNotFound) ? kDosPathNotFound : code;
  }
  while (struct dirent* de = readdir(d)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    bool match = wildcard ? MatchDosPattern(pattern, name) : EqualNoCase(pattern, name);
    if (!match) continue;
    DirEntry entry;
    if (StatExact(dir + name, name, &entry)) out->push_back(entry);
  }
  closedir(d);
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out->empty() ? kDosNoMoreFiles : kDosOk;
}

struct FaultPlan {
  int code = 0;           // 0: no fault
  std::string path_part;  // picks the file at its open
  int fd = -1;            // the file picked
  int64_t remaining = 0;  // bytes that still pass
};
FaultPlan g_faults[2];

// Picks a newly opened file for a planned fault.
void NoteOpened(const std::string& path, int fd) {
  for (FaultPlan& plan : g_faults)
    if (plan.code != 0 && plan.fd < 0 && path.find(plan.path_part) != std::string::npos)
      plan.fd = fd;
}

// The DOS code of an injected fault for `n` bytes on `fd`, or 0; cuts `n`
// to the bytes that still pass.
int InjectedFault(IoFault kind, int fd, size_t* n) {
  FaultPlan& plan = g_faults[static_cast<int>(kind)];
  if (plan.code == 0 || fd != plan.fd) return 0;
  if (plan.remaining <= 0) return plan.code;
  if (static_cast<int64_t>(*n) > plan.remaining) *n = static_cast<size_t>(plan.remaining);
  plan.remaining -= static_cast<int64_t>(*n);
  return 0;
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

int FindEntries(const std::string& path, std::vector<DirEntry>* out) {
  out->clear();
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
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
    DirEntry entry;
    if (StatExact(target, name, &entry)) {
      out->push_back(entry);
      return kDosOk;
    }
    // The name table tells 3 itself when the directory is missing.
  }
  return ScanDirectory(dir, name, wildcard, out);
}

int FindFirst(const std::string& path, DirEntry* entry) {
  std::vector<DirEntry> entries;
  int code = FindEntries(path, &entries);
  if (code == kDosOk) *entry = entries.front();
  return code;
}

namespace {

// The entry of path's directory that equals its name ignoring case (the
// exact name first when it is there), else `path` unchanged.
std::string CaseVariant(const std::string& path) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  if (name.empty() || HasWildcard(name)) return path;
  std::vector<DirEntry> entries;
  if (ScanDirectory(dir, name, false, &entries) != kDosOk) return path;
  for (const DirEntry& entry : entries)
    if (entry.name == name) return path;  // e.g. a dangling symbolic link
  return dir + entries.front().name;
}

}  // namespace

std::string ResolveName(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return path;
  return CaseVariant(path);
}

int StatEntry(const std::string& path, DirEntry* entry) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  if (StatExact(path, name, entry)) return kDosOk;  // the exact name: one stat
  std::string resolved = CaseVariant(path);
  if (resolved != path) {
    SplitPath(resolved, &dir, &name);
    if (StatExact(resolved, name, entry)) return kDosOk;
  }
  return DirectoryExists(dir) ? kDosFileNotFound : kDosPathNotFound;
}

int MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return kDosOk;
  return ErrnoToDos(errno);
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

int RenameNoReplace(const std::string& from, const std::string& to) {
  // A target that exists in another letter case counts as existing: the
  // rename goes to that name, where RENAME_NOREPLACE refuses it.
  std::string target = CaseVariant(to);
  int code = RenameExact(from, target);
  if (code != kDosFileNotFound) return code;
  std::string source = CaseVariant(from);  // the source in another letter case
  return source == from ? code : RenameExact(source, target);
}

int RenameReplace(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return kDosOk;
  return ErrnoToDos(errno);
}

int RemoveFile(const std::string& path) {
  // unlink() never removes a directory (EISDIR: 5).
  if (unlink(path.c_str()) == 0) return kDosOk;
  if (errno != ENOENT) return ErrnoToDos(errno);
  std::string resolved = CaseVariant(path);
  if (resolved == path) return kDosFileNotFound;
  struct stat st;
  if (lstat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kDosAccessDenied;
  if (unlink(resolved.c_str()) == 0) return kDosOk;
  return ErrnoToDos(errno);
}

int TruncateFile(const std::string& path, int64_t size) {
  if (truncate(path.c_str(), static_cast<off_t>(size)) == 0) return kDosOk;
  return ErrnoToDos(errno);
}

int TruncateFd(int fd, int64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? kDosOk : ErrnoToDos(errno);
}

int RemoveDirectory(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return kDosOk;
  return ErrnoToDos(errno);
}

namespace {

bool FreeBytes(const std::string& dir, int64_t* bytes) {
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) != 0) return false;
  *bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  return true;
}

}  // namespace

bool FreeSpace(const std::string& path, int64_t* bytes) {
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

int SetFileTime(const std::string& path, int64_t mtime) {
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
    case OpenMode::kCreateExcl:
      break;
  }
  return O_WRONLY | O_CREAT | O_EXCL;
}

// Keeps `handle` when it names a regular file; anything else is closed: 5.
// O_NONBLOCK, which kept the open of a FIFO or a device from waiting, may
// stay: it has no effect on the reads and writes of a regular file.
int KeepRegular(int handle, int* fd) {
  struct stat st;
  if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(handle);
    return kDosAccessDenied;
  }
  *fd = handle;
  return kDosOk;
}

// One open of exactly `path`: 0 with `*fd` set, or the DOS code.
int OpenNamed(const std::string& path, int flags, int* fd) {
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
  return KeepRegular(handle, fd);
}

}  // namespace

int OpenFileExact(const std::string& path, OpenMode mode, int* fd) {
  *fd = -1;
  int code = OpenNamed(path, AccessFlags(mode), fd);
  if (code == kDosOk) NoteOpened(path, *fd);
  return code;
}

int OpenFile(const std::string& path, OpenMode mode, int* fd) {
  int code = OpenFileExact(path, mode, fd);
  if (code != kDosFileNotFound || mode == OpenMode::kCreateExcl) return code;
  // No entry of the exact name: the name in another letter case, else (for
  // a write) a new file under the name as given.
  std::string target = CaseVariant(path);
  int flags = AccessFlags(mode);
  if (target == path) {
    if (mode != OpenMode::kWriteTrunc) return code;
    flags |= O_CREAT;
  }
  code = OpenNamed(target, flags, fd);
  if (code == kDosOk) NoteOpened(path, *fd);
  return code;
}

int OpenRegularNoFollow(const std::string& path, int* fd) {
  *fd = -1;
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW;
  int code = OpenNamed(path, kFlags, fd);
  if (code == kDosFileNotFound) {
    std::string target = CaseVariant(path);
    if (target != path) code = OpenNamed(target, kFlags, fd);
  }
  if (code == kDosOk) NoteOpened(path, *fd);
  return code;
}

void InjectIoFaultForTest(IoFault kind, const std::string& path_part, int64_t after_bytes,
                          int code) {
  g_faults[static_cast<int>(kind)] = FaultPlan{code, path_part, -1, after_bytes};
}

int64_t ReadFd(int fd, void* buf, size_t n) {
  if (int fault = InjectedFault(IoFault::kRead, fd, &n)) return -fault;
  for (;;) {
    ssize_t got = read(fd, buf, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    return -kDosReadError;
  }
}

int64_t ReadFdAt(int fd, int64_t offset, void* buf, size_t n) {
  for (;;) {
    ssize_t got = pread(fd, buf, n, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    return -kDosReadError;
  }
}

int WriteFd(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    size_t chunk = n;
    if (int fault = InjectedFault(IoFault::kWrite, fd, &chunk)) return fault;
    ssize_t put = write(fd, p, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      int code = ErrnoToDos(errno);
      return code == kDosWriteProtected ? code : kDosWriteError;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return kDosOk;
}

int WriteFdAt(int fd, int64_t offset, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    size_t chunk = n;
    if (int fault = InjectedFault(IoFault::kWrite, fd, &chunk)) return fault;
    ssize_t put = pwrite(fd, p, chunk, static_cast<off_t>(offset));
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

int SyncFd(int fd) { return fsync(fd) == 0 ? kDosOk : ErrnoToDos(errno); }

int CloseFd(int fd) {
  for (FaultPlan& plan : g_faults)
    if (plan.fd == fd) plan = FaultPlan{};  // the fault ends with its file
  return close(fd) == 0 ? kDosOk : ErrnoToDos(errno);
}

int64_t FdSize(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int SetFdTime(int fd, int64_t mtime) {
  struct timespec times[2];
  StampTimes(mtime, times);
  return futimens(fd, times) == 0 ? kDosOk : ErrnoToDos(errno);
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  int fd;
  if (OpenFile(path, OpenMode::kRead, &fd) != kDosOk) return false;
  content->clear();
  char buf[65536];
  for (;;) {
    int64_t got = ReadFd(fd, buf, sizeof buf);
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    content->append(buf, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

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
  std::string joined = (!name.empty() && name[0] == '/') ? name : CurrentDir() + name;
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

int ProcessId() { return static_cast<int>(getpid()); }

}  // namespace lumren::platform
