// What every benchmark needs: settings from the environment, files and
// directory trees, the file system a path lies on, and the statistics of a
// series of rounds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumren::bench {

// The value of an environment variable, or `fallback` when it is unset or
// empty (LUMREN_BENCH_TICS=1000 and the like).
long EnvLong(const char* name, long fallback);
std::string EnvText(const char* name, const std::string& fallback);
bool EnvFlag(const char* name);

// Whole-file helpers; a failure ends the benchmark with a message, since a
// benchmark that cannot lay out its node measures nothing.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
void RemoveTree(const std::string& path);
// RemoveTree with the entries of `path` removed by several threads at
// once: a directory of large subtrees (the trash of a series of runs) goes
// several times faster.
void RemoveTreeInParallel(const std::string& path);
// Removes what a directory holds but the names in `keep`, and keeps the
// directory.
void EmptyDir(const std::string& path, const std::vector<std::string>& keep = {});
// The names in a directory, sorted.
std::vector<std::string> ListFiles(const std::string& dir);
// Hard-links every file of `from` into `to` (same file system), or copies
// it when `copy` is set.
void LinkFiles(const std::string& from, const std::string& to);
void CopyFile(const std::string& from, const std::string& to);
// The number of names in a directory that end in `suffix` (any case).
long CountFiles(const std::string& dir, const std::string& suffix = "");
// Flushes the file system of `path`, so that the writes of the set-up do
// not land in the next measured run.
void SyncFileSystem(const std::string& path);
// "ext4", "tmpfs", ... for the file system holding `path`.
std::string FileSystemName(const std::string& path);
// Free bytes on the file system holding `path`.
uint64_t FreeBytes(const std::string& path);

// The directory of the running benchmark (the build directory), with "/".
std::string BuildDir();
// Where a benchmark lays out its nodes: on the build directory's file
// system, build/bench-nodes/<name>/ (LUMREN_BENCH_DISK_DIR replaces
// build/bench-nodes), and on /dev/shm, /dev/shm/lumren-bench-<name>-<mark>/
// with the mark of the build directory, locked for this process
// (LUMREN_BENCH_SHM_DIR replaces /dev/shm); each ends in "/" and is made
// here.
std::string DiskRoot(const std::string& name);
std::string ShmRoot(const std::string& name);

// A batch kept on the build directory's file system between runs of the
// benchmarks, build/bench-nodes/cache/<key>/ (key names what `make` makes,
// e.g. "plain-5000"): made by `make` unless a complete one is there. Why:
// the root file system here deletes a file whose blocks are on disk in
// about a millisecond (online discard), so deleting a batch of 10,000
// files after each benchmark would take longer than measuring it.
std::string DiskCache(const std::string& key, const std::function<void(const std::string&)>& make);

// Disposes of a node's directory tree when the node is done. Inside a
// series of benchmarks (scripts/bench.sh sets LUMREN_BENCH_SESSION) a tree
// on the build directory's file system is cut (TruncateOwnFiles) and moved
// into bench-nodes/garbage/<session>/, which scripts/bench.sh deletes after
// the last benchmark: deleting it here would slow the next benchmark's
// file creations for 30 seconds (see trash.h). Otherwise it is deleted.
void DisposeOfTree(const std::string& root);

// Cuts every regular file under `dir` that has no other link to length 0.
// Files cut soon after they were written never reach the disk, and
// deleting them later costs nothing (see DiskCache); files with other
// links (a batch's payloads) are left whole.
void TruncateOwnFiles(const std::string& dir);

// The wall clock (CLOCK_REALTIME) in seconds, to compare with file times.
double RealNow();
// A clock for intervals (CLOCK_MONOTONIC), in seconds.
double MonotonicNow();

[[noreturn]] void Die(const std::string& message);

// A series of measurements of one quantity.
class Series {
 public:
  void Add(double value) { values_.push_back(value); }
  bool empty() const { return values_.empty(); }
  size_t size() const { return values_.size(); }
  double Min() const;
  double Median() const;
  double Max() const;

 private:
  std::vector<double> values_;
};

// Number formats of the tables.
std::string Fixed(double value, int decimals);
std::string Thousands(double value);  // 12,345
std::string MiB(long kib);            // "6.5 MiB"

}  // namespace lumren::bench
