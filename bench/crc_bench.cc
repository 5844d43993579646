// CRC-32 speed: FileCrc32 against zlib's crc32() and `cat FILE >/dev/null`
// on the same 1 GiB file held in the page cache, side by side in one run.
// Targets: FileCrc32 at least 2 times as fast as zlib, and within 1.3 times
// the time cat needs. The three take turns, round after round, so that all
// see the machine alike; each is judged by its best round (the median is
// shown too). cat runs as a child process, as from a shell, so its time
// includes starting it (about a millisecond).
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
#include "base/file_ops.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"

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

template <typename F>
double Time(F f) {
  auto start = Clock::now();
  f();
  return Seconds(start, Clock::now());
}

struct Timing {
  std::vector<double> rounds;
  double Best() const { return *std::min_element(rounds.begin(), rounds.end()); }
  double Median() const {
    std::vector<double> sorted = rounds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

void PrintSpeed(const char* name, double gb, const Timing& t, const std::string& crc) {
  std::printf("  %-16s %6.2f GB/s  (median %6.2f)%s%s\n", name, gb / t.Best(), gb / t.Median(),
              crc.empty() ? "" : "  ", crc.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  lumren::platform::PosixFileSystem fs;
  lumren::platform::SystemClock clock;
  lumren::platform::Console console;
  lumren::Log log(clock, console);
  lumren::Files files(fs, clock, log);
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
  const int kRounds = 9;
  std::string ours_text;
  uint32_t theirs = 0;
  Timing cat, ours, zlib;
  TimeCat(path);  // into the page cache
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {  // who goes first changes every round
      switch ((round + turn) % 3) {
        case 0:
          cat.rounds.push_back(TimeCat(path));
          break;
        case 1:
          ours.rounds.push_back(Time([&] { ours_text = lumren::FileCrc32(files, path); }));
          break;
        default:
          zlib.rounds.push_back(Time([&] { theirs = ZlibFileCrc(path); }));
      }
    }
  }
  std::printf("\n");
  int fd = open(path.c_str(), O_RDONLY);
  double gb = static_cast<double>(lseek(fd, 0, SEEK_END)) / 1e9;
  close(fd);
  bool same = ours_text == lumren::HexStrU(theirs);
  std::printf("crc_bench: %.2f GB file in the page cache, CRC path %s, best of %d rounds\n", gb,
              lumren::Crc32PathName(), kRounds);
  PrintSpeed("FileCrc32", gb, ours, ours_text);
  PrintSpeed("zlib crc32()", gb, zlib, lumren::HexStrU(theirs) + (same ? "" : "  MISMATCH"));
  PrintSpeed("cat >/dev/null", gb, cat, "");
  double vs_zlib = zlib.Best() / ours.Best(), vs_cat = ours.Best() / cat.Best();
  bool ok = same && vs_zlib >= 2.0 && vs_cat <= 1.3;
  std::printf("  FileCrc32 is %.2fx as fast as zlib (target >= 2.00; medians %.2fx)\n", vs_zlib,
              zlib.Median() / ours.Median());
  std::printf("  FileCrc32 takes %.2fx the time of cat (target <= 1.30; medians %.2fx)\n", vs_cat,
              ours.Median() / cat.Median());
  std::printf("  %s\n", ok ? "targets met" : same ? "TARGETS MISSED" : "WRONG CRC");
  if (made) unlink(path.c_str());
  // A wrong CRC fails the run; a missed speed target is reported above.
  return same ? 0 : 1;
}
