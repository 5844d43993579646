/*
 * Supplies the groundwork of a benchmark run: settings, clocks, file and tree work, the places
 * where nodes are laid out, and the figures of the tables. DiskRoot, ShmRoot and DiskCache turn a
 * name into a made directory ending in "/", to which callers append file names directly.
 * DisposeOfTree takes a root when its node is done and either parks it for later deletion or
 * removes it at once. Set-up work that fails goes to Die, which exits with status 2, while queries
 * such as CountFiles and FreeBytes answer 0.
 */
#include "support/bench_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace lumren::bench {

namespace fs = std::filesystem;

// The text goes through atol, so a value that is no number gives 0 and not the fallback.
long EnvLong(const char* name, long fallback) {
  const char* value = getenv(name);
  return value && *value ? atol(value) : fallback;
}

std::string EnvText(const char* name, const std::string& fallback) {
  const char* value = getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// Needs a number other than 0: "1" turns the flag on, while "yes" reads as 0 and leaves it off.
bool EnvFlag(const char* name) { return EnvLong(name, 0) != 0; }

double RealNow() {
  timespec t = {};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double MonotonicNow() {
  timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Die(const std::string& message) {
  fprintf(stderr, "benchmark: %s\n", message.c_str());
  exit(2);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing here brings a failed open or a full disk to light; the stream's destructor would drop
  // the error silently.
  if (!out.flush()) Die("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeDirs(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) Die("cannot make " + path + ": " + error.message());
}

// A path that does not exist counts as removed, so callers need no check before the first run.
void RemoveTree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) Die("cannot remove " + path + ": " + error.message());
}

void RemoveTreeInParallel(const std::string& path) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
    entries.push_back(entry.path());
  // The list is complete before the threads start and is only read by them; the atomic counter
  // hands each index to one thread, so no lock is needed.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&] {
      std::error_code ignored;
      for (size_t at; (at = next++) < entries.size();) fs::remove_all(entries[at], ignored);
    });
  }
  for (std::thread& worker : workers) worker.join();
  // The workers ignore their errors. This last pass removes the directory itself and whatever they
  // left, and reports what cannot be removed.
  RemoveTree(path);
}

void EmptyDir(const std::string& path, const std::vector<std::string>& keep) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    // `keep` is matched against the names directly in the directory; names deeper down are not
    // looked at.
    if (std::find(keep.begin(), keep.end(), entry.path().filename()) != keep.end()) continue;
    fs::remove_all(entry.path(), error);
    if (error) break;
  }
  if (error) Die("cannot empty " + path + ": " + error.message());
}

std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Die("cannot list " + dir);
  while (const dirent* entry = readdir(d))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The names are appended to `from` and `to` as they stand, so both must end in "/". Names with a
// leading dot are passed over, which keeps DiskCache's ".complete" marker out of an inbound. A
// name already present in `to` makes link fail and ends the benchmark, so the target has to be
// emptied first.
void LinkFiles(const std::string& from, const std::string& to) {
  DIR* dir = opendir(from.c_str());
  if (dir == nullptr) Die("cannot list " + from);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string source = from + entry->d_name, target = to + entry->d_name;
    if (link(source.c_str(), target.c_str()) != 0) Die("cannot link " + target);
  }
  closedir(dir);
}

void CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) Die("cannot copy " + from + " to " + to + ": " + error.message());
}

// A directory that cannot be opened counts as 0. With the empty suffix each name but "." and ".."
// counts, hidden ones included, unlike in ListFiles.
long CountFiles(const std::string& dir, const std::string& suffix) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  long count = 0;
  while (const dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name.size() < suffix.size()) continue;
    if (strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0) ++count;
  }
  closedir(d);
  return count;
}

// Best effort: a failure costs only the quiet disk before a measurement, so it does not end the
// benchmark.
void SyncFileSystem(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)syncfs(fd);
  close(fd);
}

std::string FileSystemName(const std::string& path) {
  struct statfs info = {};
  if (statfs(path.c_str(), &info) != 0) return "?";
  switch (info.f_type) {
    case EXT4_SUPER_MAGIC:
      return "ext4";
    case TMPFS_MAGIC:
      return "tmpfs";
    case XFS_SUPER_MAGIC:
      return "xfs";
    case BTRFS_SUPER_MAGIC:
      return "btrfs";
    case OVERLAYFS_SUPER_MAGIC:
      return "overlayfs";
    default:
      break;
  }
  char hex[32];
  snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
  return hex;
}

uint64_t FreeBytes(const std::string& path) {
  struct statvfs info = {};
  if (statvfs(path.c_str(), &info) != 0) return 0;
  // f_bavail is what an unprivileged process may still use, counted in units of f_frsize and not
  // of f_bsize.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string BuildDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) Die("cannot find the benchmark's own directory");
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

namespace {

// `base` must not be empty, because of back(); EnvText gives the fallback for an empty variable,
// so the callers here keep to that.
std::string RootUnder(const std::string& base, const std::string& name) {
  std::string root = base + (base.back() == '/' ? "" : "/") + name + "/";
  MakeDirs(root);
  return root;
}

std::string DiskBase() { return EnvText("LUMREN_BENCH_DISK_DIR", BuildDir() + "bench-nodes"); }

}  // namespace

std::string DiskRoot(const std::string& name) { return RootUnder(DiskBase(), name); }

// A cached batch is returned without a look at its content, so `key` has to change whenever `make`
// would produce something else.
std::string DiskCache(const std::string& key, const std::function<void(const std::string&)>& make) {
  std::string dir = RootUnder(DiskBase(), "cache/" + key);
  std::string complete = dir + ".complete";
  if (access(complete.c_str(), F_OK) == 0) return dir;
  EmptyDir(dir);  // what an interrupted benchmark left
  make(dir);
  // The marker is written last, after the content has been flushed. A run interrupted before that
  // leaves no marker, and the next call empties the directory and makes the batch again.
  SyncFileSystem(dir);
  WriteFile(complete, "");
  return dir;
}

void DisposeOfTree(const std::string& root) {
  std::string base = DiskBase() + "/", session = EnvText("LUMREN_BENCH_SESSION", "");
  // A tree is parked only within a session and only when it lies under DiskBase, where the
  // session's garbage directory is; other trees are deleted on the spot.
  if (session.empty() || root.rfind(base, 0) != 0) {
    RemoveTreeInParallel(root);
    return;
  }
  TruncateOwnFiles(root);
  // mkdtemp replaces the X's in place with a unique ending, so trees of the same name from several
  // benchmarks do not collide in the garbage directory.
  std::string holder = RootUnder(base, "garbage/" + session) + "XXXXXX";
  if (mkdtemp(holder.data()) == nullptr) Die("cannot make a directory in " + holder);
  std::string from = root.back() == '/' ? root.substr(0, root.size() - 1) : root;
  // When the rename fails, the tree is still at its old place and is deleted there.
  if (rename(from.c_str(), (holder + "/tree").c_str()) != 0) RemoveTreeInParallel(root);
}

void TruncateOwnFiles(const std::string& dir) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
    struct stat st = {};
    // lstat does not follow symbolic links, so a link in the tree never gets its target cut.
    if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Cutting acts on the inode and not on the name: a payload that is hard-linked from a cached
    // batch would lose its content there too, hence the test for a single link.
    if (st.st_nlink == 1 && st.st_size > 0) (void)truncate(entry.path().c_str(), 0);
  }
}

// /dev/shm is one for the whole machine, and every work tree's benchmarks
// used the same root there: a benchmark started from another build
// directory while one ran removed or replaced the running one's node under
// it (it read its DIR list back and found none). The root now carries the
// build directory's mark, and a lock held for the life of the benchmark
// process stops a second run of the same build directory at once.
std::string ShmRoot(const std::string& name) {
  std::string build = BuildDir();
  uint64_t mark = 14695981039346656037ull;  // FNV-1a of the build directory
  // The product wraps at 64 bits, as FNV-1a wants; the low 32 bits become the eight hex digits of
  // the tag.
  for (unsigned char c : build) mark = (mark ^ c) * 1099511628211ull;
  char tag[24];
  snprintf(tag, sizeof tag, "-%08llx", static_cast<unsigned long long>(mark & 0xffffffffull));
  std::string base = EnvText("LUMREN_BENCH_SHM_DIR", "/dev/shm");
  std::string dir = "lumren-bench-" + name + tag;
  std::string lock = base + (base.back() == '/' ? "" : "/") + dir + ".lock";
  // The lock file lies beside the directory, not in it, so removing the tree leaves the lock
  // alone. Close-on-exec keeps started programs from inheriting the descriptor and holding the
  // lock after the benchmark has ended. A second call for the same name in one process also fails,
  // since flock treats each open as a separate holder.
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);  // kept open until the exit
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
    Die(lock + " is held: another benchmark of " + build + " uses " + dir);
  return RootUnder(base, dir);
}

// Min, Max and Median need at least one value; check empty() first.
double Series::Min() const { return *std::min_element(values_.begin(), values_.end()); }

double Series::Max() const { return *std::max_element(values_.begin(), values_.end()); }

// Sorts a copy, so the rounds keep their order. For 9, 1, 4, 2 the sorted values are 1, 2, 4, 9,
// `mid` is 2, and the result is (2 + 4) / 2 = 3.
double Series::Median() const {
  std::vector<double> sorted = values_;
  std::sort(sorted.begin(), sorted.end());
  size_t mid = sorted.size() / 2;
  return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

std::string Fixed(double value, int decimals) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string Thousands(double value) {
  long n = std::lround(value);
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the number of digits still to come is a multiple of three: for 12345
    // at i = 2, with three left, giving 12,345. The sign is added at the end so that it does not
    // shift the count.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string MiB(long kib) { return Fixed(kib / 1024.0, 1) + " MiB"; }

}  // namespace lumren::bench
