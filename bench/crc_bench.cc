// CRC-32 speed: FileCrc32 against zlib's crc32() and `cat FILE >/dev/null`
// on the same 1 GiB file held in the page cache, side by side in one run.
// Targets: FileCrc32 at least 2 times as fast as zlib, and within 1.3 times
// the time cat needs. Each is timed as the best of five rounds.
//
// Usage: crc_bench [FILE]   (default: a 1 GiB file made under $TMPDIR)
// LUMREN_BENCH_MIB overrides the size of the file made.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/text.h"
#include "platform/console.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

bool MakeFile(const std::string& path, uint64_t bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::mt19937_64 rng(42);
  std::vector<uint64_t> block(1 << 17);
  for (uint64_t done = 0; done < bytes;) {
    for (uint64_t& w : block) w = rng();
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size() * 8, bytes - done));
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      close(fd);
      return false;
    }
    done += n;
  }
  return close(fd) == 0;
}

// zlib over the file, read in the same blocks as FileCrc32.
uint32_t ZlibFileCrc(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  alignas(4096) static unsigned char buf[lumren::kCrcReadBlock];
  uLong crc = crc32(0, nullptr, 0);
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0) crc = crc32(crc, buf, static_cast<uInt>(got));
  close(fd);
  return static_cast<uint32_t>(crc);
}

double TimeCat(const std::string& path) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return Seconds(start, Clock::now());
}

// The best of `rounds` timings of `f`.
template <typename F>
double Best(int rounds, F f) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, Seconds(start, Clock::now()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  lumren::BuildCrc32Table();
  lumren::platform::ConsoleInit();
  uint64_t mib = 1024;
  if (const char* env = getenv("LUMREN_BENCH_MIB")) mib = strtoull(env, nullptr, 10);
  std::string path;
  bool made = false;
  if (argc > 1) {
    path = argv[1];
  } else {
    const char* tmp = getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumren-crc-bench.bin";
    if (!MakeFile(path, mib << 20)) {
      std::fprintf(stderr, "crc_bench: cannot write %s\n", path.c_str());
      return 1;
    }
    made = true;
  }
  const int kRounds = 5;
  std::string ours_text;
  uint32_t theirs = 0;
  TimeCat(path);  // into the page cache
  double cat = Best(kRounds, [&] { TimeCat(path); });
  double ours = Best(kRounds, [&] { ours_text = lumren::FileCrc32(path); });
  double zlib = Best(kRounds, [&] { theirs = ZlibFileCrc(path); });
  std::printf("\n");
  int fd = open(path.c_str(), O_RDONLY);
  double gib = static_cast<double>(lseek(fd, 0, SEEK_END)) / 1e9;
  close(fd);
  bool same = ours_text == lumren::HexStrU(theirs);
  std::printf("crc_bench: %.2f GB file in the page cache, CRC path %s\n", gib,
              lumren::Crc32PathName());
  std::printf("  FileCrc32        %6.2f GB/s  (%s)\n", gib / ours, ours_text.c_str());
  std::printf("  zlib crc32()     %6.2f GB/s  (%s)%s\n", gib / zlib,
              lumren::HexStrU(theirs).c_str(), same ? "" : "  MISMATCH");
  std::printf("  cat >/dev/null   %6.2f GB/s\n", gib / cat);
  double vs_zlib = zlib / ours, vs_cat = ours / cat;
  bool ok = same && vs_zlib >= 2.0 && vs_cat <= 1.3;
  std::printf("  FileCrc32 is %.2fx as fast as zlib (target >= 2.00)\n", vs_zlib);
  std::printf("  FileCrc32 takes %.2fx the time of cat (target <= 1.30)\n", vs_cat);
  std::printf("  %s\n", ok ? "targets met" : same ? "TARGETS MISSED" : "WRONG CRC");
  if (made) unlink(path.c_str());
  // A wrong CRC fails the run; a missed speed target is reported above.
  return same ? 0 : 1;
}
