#include "platform/pinned_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_file_system.h"

namespace lumren::platform {
namespace {

FileStamp StampOfStat(const struct stat& st) {
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size)};
}

// Directories below the one emptied that are followed at most: an
// unpacking program that keeps member paths makes a few levels, and each
// level holds a descriptor while it is emptied.
constexpr int kMaxDepth = 16;

bool EmptyAt(int dirFd, int depth);

// Removes the entry `name` of the open directory, a directory with its
// content; a directory without write or search permission for us (as an
// archive may set it) gets them first.
bool RemoveAt(int dirFd, const char* name, int depth) {
  if (unlinkat(dirFd, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  if (depth >= kMaxDepth) return false;
  int sub = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0 && errno == EACCES && fchmodat(dirFd, name, 0700, 0) == 0)
    sub = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return false;
  (void)fchmod(sub, 0700);
  bool emptied = EmptyAt(sub, depth + 1);
  close(sub);
  return emptied && (unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// The names are read first and removed after, so that the removals never
// disturb the reading.
bool EmptyAt(int dirFd, int depth) {
  int listFd = dup(dirFd);
  if (listFd < 0) return false;
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    close(listFd);
    return false;
  }
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  bool all = true;
  for (const std::string& name : names) all = RemoveAt(dirFd, name.c_str(), depth) && all;
  return all;
}

}  // namespace

PinnedFile::~PinnedFile() {
  if (fd_ >= 0) close(fd_);
}

PinnedFile::PinnedFile(PinnedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), stamp_(other.stamp_), writable_(other.writable_) {}

PinnedFile& PinnedFile::operator=(PinnedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    stamp_ = other.stamp_;
    writable_ = other.writable_;
  }
  return *this;
}

int PinnedFile::Open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return errno == ELOOP ? kDosAccessDenied : ErrnoToDos(errno);
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    return kDosAccessDenied;
  }
  stamp_ = StampOfStat(st);
  writable_ = (st.st_mode & 0222) != 0;
  return kDosOk;
}

int64_t PinnedFile::Read(void* buf, size_t n) {
  for (;;) {
    ssize_t got = read(fd_, buf, n);
    if (got >= 0) return got;
    if (errno != EINTR) return -ErrnoToDos(errno);
  }
}

namespace {

// The file's bytes up to the size its open found (the reader of a TIC or
// a payload stops there too): a read of 0 before that is a file cut short.
int ReadUpTo(int fd, int64_t size, std::string* bytes) {
  bytes->resize(static_cast<size_t>(size));
  size_t have = 0;
  while (have < bytes->size()) {
    ssize_t got = read(fd, bytes->data() + have, bytes->size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return kDosReadError;
    have += static_cast<size_t>(got);
  }
  return kDosOk;
}

}  // namespace

int ReadRegularFile(const std::string& path, int64_t cap, std::string* bytes,
                    FileVersion* version) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? kDosAccessDenied : ErrnoToDos(errno);
  struct stat st;
  int code = kDosAccessDenied;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap) {
    *version = VersionOf(st);
    code = ReadUpTo(fd, st.st_size, bytes);
  }
  close(fd);
  return code;
}

int StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return ErrnoToDos(errno);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  *stamp = StampOfStat(st);
  return kDosOk;
}

bool DeviceOf(const std::string& dir, uint64_t* device) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *device = static_cast<uint64_t>(st.st_dev);
  return true;
}

bool MakePrivateDirectory(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         EmptyDirectory(path + "/");
}

bool EmptyDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool emptied = EmptyAt(fd, 0);
  close(fd);
  return emptied;
}

bool RemoveTree(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool emptied = EmptyAt(fd, 0);
  close(fd);
  return emptied && (rmdir(path.c_str()) == 0 || errno == ENOENT);
}

}  // namespace lumren::platform
