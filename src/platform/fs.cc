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
bool StatExact(const std::string& path, const std::string& name, DirEntry* entry) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (lstat(path.c_str(), &st) != 0) return false;
    entry->name = name;
    entry->attr = kAttrVolume;
    entry->mtime = st.st_mtime;
    entry->size = 0;
    return true;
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
    if (!DirectoryExists(dir)) return kDosPathNotFound;
  }
  return ScanDirectory(dir, name, wildcard, out);
}

int FindFirst(const std::string& path, DirEntry* entry) {
  std::vector<DirEntry> entries;
  int code = FindEntries(path, &entries);
  if (code == kDosOk) *entry = entries.front();
  return code;
}

std::string ResolveName(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return path;
  std::string dir, name;
  SplitPath(path, &dir, &name);
  if (name.empty() || HasWildcard(name)) return path;
  std::vector<DirEntry> entries;
  if (ScanDirectory(dir, name, false, &entries) != kDosOk) return path;
  return dir + entries.front().name;
}

int StatEntry(const std::string& path, DirEntry* entry) {
  std::string resolved = ResolveName(path);
  std::string dir, name;
  SplitPath(resolved, &dir, &name);
  if (StatExact(resolved, name, entry)) return kDosOk;
  return DirectoryExists(dir) ? kDosFileNotFound : kDosPathNotFound;
}

int MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return kDosOk;
  return ErrnoToDos(errno);
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  std::string source = ResolveName(from);
  // A target that exists in another letter case counts as existing.
  std::string target = ResolveName(to);
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return kDosOk;
  if (errno == EINVAL || errno == ENOSYS) {
    // File systems without RENAME_NOREPLACE: link() refuses an existing name.
    if (link(source.c_str(), target.c_str()) != 0) return ErrnoToDos(errno);
    if (unlink(source.c_str()) != 0) {
      int code = ErrnoToDos(errno);
      unlink(target.c_str());
      return code;
    }
    return kDosOk;
  }
  return ErrnoToDos(errno);
}

int RenameReplace(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return kDosOk;
  return ErrnoToDos(errno);
}

int RemoveFile(const std::string& path) {
  std::string resolved = ResolveName(path);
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

bool FreeSpace(const std::string& path, int64_t* bytes) {
  std::string dir = path;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::string name;
    SplitPath(path, &dir, &name);
    if (dir.empty()) dir = ".";
  }
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) != 0) return false;
  *bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  return true;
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

int OpenFile(const std::string& path, OpenMode mode, int* fd) {
  *fd = -1;
  int flags = O_CLOEXEC | O_NONBLOCK;
  std::string target = path;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      target = ResolveName(path);
      break;
    case OpenMode::kWriteTrunc:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      target = ResolveName(path);
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_APPEND;
      target = ResolveName(path);
      break;
    case OpenMode::kCreateExcl:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  int handle = open(target.c_str(), flags, 0666);
  if (handle < 0) return ErrnoToDos(errno);
  struct stat st;
  if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(handle);
    return kDosAccessDenied;
  }
  fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  NoteOpened(path, handle);
  *fd = handle;
  return kDosOk;
}

int OpenRegularNoFollow(const std::string& path, int* fd) {
  *fd = -1;
  int handle = open(ResolveName(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return ErrnoToDos(errno);
  struct stat st;
  if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(handle);
    return kDosAccessDenied;
  }
  fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  NoteOpened(path, handle);
  *fd = handle;
  return kDosOk;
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
