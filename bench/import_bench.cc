// Import speed of the real program on a generated node: N TICs with 4 KiB
// files into one area with two BinkleyTerm downlinks, DUPECHECK on.
//
// Side by side in one run, each case as the best of its rounds:
//   A  5,000 TICs, empty duplicate index
//   B 10,000 TICs, empty duplicate index
//   C  5,000 TICs, a 1,000,000-entry index spread over the 16 files
//   D  5,000 TICs, each of the 16 index files 64 MiB of NUL bytes without a
//      line end (what a file system that lost its blocks leaves)
// Targets: A at least 5,000 TICs/s; B at most 2.2 times A (flat in the
// batch); C at most 1.3 times A (the index size does not matter); peak
// memory of A under 64 MiB, of C under A + 100 bytes an index entry; D
// reads its 1 GiB of index at 500 MB/s or more (D - A), in less than 16 MiB
// more than A.
// Peak memory is the child's own ru_maxrss from wait4(), and so are the
// user and system CPU seconds shown beside each case.
//
// Usage: import_bench [ROUNDS]   LUMREN_BENCH_TICS overrides 5,000,
// LUMREN_BENCH_INDEX overrides 1,000,000, LUMREN_BENCH_NO_DOWNLINKS=1 drops
// the two downlinks (the import alone), LUMREN_BENCH_PREPARE=1 only lays out
// node A and leaves it for a profiler. The node is made under $TMPDIR.
// Exit code 1 when a target fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/crc32.h"
#include "base/text.h"

namespace {

using Clock = std::chrono::steady_clock;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveTree(const std::string& path) {
  if (path.size() < 6) return;
  std::string command = "rm -rf '" + path + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path.c_str());
}

void MakeDirs(const std::string& path) {
  std::string command = "mkdir -p '" + path + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not make %s\n", path.c_str());
}

constexpr size_t kFileBytes = 4096;

struct Result {
  double seconds = 1e30;
  double userSeconds = 0;  // CPU time of the child, of the round kept
  double systemSeconds = 0;
  long peakKiB = 0;
  int exitCode = -1;
};

double Seconds(const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

std::string Crc(const std::string& data) {
  uint32_t c =
      lumren::Crc32Block(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return lumren::HexStrU(c ^ 0xFFFFFFFFu);
}

// The node: root/home (program, LUMREN.CFG), root/mailer, root/in,
// root/out, root/files.
class Node {
 public:
  Node(const std::string& root, int tics) : root_(root) {
    RemoveTree(root_);
    for (const char* d : {"home", "mailer", "in", "out", "files"}) MakeDirs(root_ + d);
    WriteFile(root_ + "mailer/BINKLEY.CFG",
              "ADDRESS 1:2/1\r\nHOLD " + root_ + "out\r\nNETFILE " + root_ + "in\r\n");
    WriteFile(root_ + "home/LUMREN.CFG",
              "CONFIG " + root_ +
                  "mailer/\r\nTIME GMT\r\nLIMIT 16\r\nDUPECHECK ON\r\n"
                  "AREA BENCH\r\n" +
                  root_ + "files/DIR1\r\n" + root_ +
                  "files/\r\n"
                  "FROM 1:2/3 SECRET\r\n" +
                  std::string(getenv("LUMREN_BENCH_NO_DOWNLINKS")
                                  ? ""
                                  : "TO 1:2/4 PASS4\r\nTO 1:2/5 PASS5\r\n"));
    std::string program = root_ + "home/lumren";
    WriteFile(program, ReadFile(LUMREN_BINARY));
    chmod(program.c_str(), 0755);
    MakeTics(tics);
  }
  ~Node() {
    if (!getenv("LUMREN_BENCH_KEEP")) RemoveTree(root_);
  }

  const std::unordered_set<std::string>& crcs() const { return crcs_; }

  // `entries` index lines, none of them with a CRC of this node's files.
  void MakeIndex(long entries) {
    std::vector<std::ofstream> files;
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i)
      files.emplace_back(root_ + "home/LUMREN-" + digits[i] + ".CRC", std::ios::binary);
    std::mt19937 rng(7);
    for (long n = 0; n < entries;) {
      std::string crc = lumren::HexStrU(rng());
      if (crcs_.count(crc)) continue;
      char name[32];
      snprintf(name, sizeof name, "F%ld.ZIP", n);
      files[static_cast<size_t>(std::string(digits).find(crc[0]))] << name << ' ' << crc
                                                                   << " OLDAREA 6B29319B\r\n";
      ++n;
    }
  }

  // Each index file `bytes` of NUL bytes (sparse: made in no time).
  void MakeNulIndex(long bytes) {
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
      std::string path = root_ + "home/LUMREN-" + digits[i] + ".CRC";
      WriteFile(path, "");
      if (truncate(path.c_str(), bytes) != 0) fprintf(stderr, "could not size %s\n", path.c_str());
    }
  }

  Result Run() {
    Result r;
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string program = root_ + "home/lumren";
      if (chdir((root_ + "home").c_str()) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    auto start = Clock::now();
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.userSeconds = Seconds(usage.ru_utime);
    r.systemSeconds = Seconds(usage.ru_stime);
    r.peakKiB = usage.ru_maxrss;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
  }

 private:
  void MakeTics(int tics) {
    std::mt19937 rng(static_cast<unsigned>(tics));
    std::string data(kFileBytes, '\0');
    for (int i = 0; i < tics; ++i) {
      for (char& c : data) c = static_cast<char>(rng());
      char buf[32];
      snprintf(buf, sizeof buf, "B%d.ZIP", 1000000 + i);
      std::string name = buf;
      std::string crc = Crc(data);
      crcs_.insert(crc);
      WriteFile(root_ + "in/" + name, data);
      char tic[32];
      snprintf(tic, sizeof tic, "%08X.TIC", i);
      WriteFile(root_ + "in/" + tic,
                "Area BENCH\r\nFile " + name + "\r\nDesc A file for the benchmark\r\nCrc " + crc +
                    "\r\nFrom 1:2/3\r\nOrigin 1:2/3\r\nPw SECRET\r\nSeenby 1:2/3\r\n"
                    "Path 1:2/3 1700000000 Mon Nov 14 22:13:20 2023 UTC\r\n");
    }
  }
  std::string root_;
  std::unordered_set<std::string> crcs_;
};

long EnvLong(const char* name, long fallback) {
  const char* v = getenv(name);
  return v && *v ? atol(v) : fallback;
}

Result Measure(const std::string& root, int tics, long indexEntries, int rounds,
               long nulIndexBytes = 0) {
  Result best;
  for (int round = 0; round < rounds; ++round) {
    Node node(root, tics);
    if (indexEntries > 0) node.MakeIndex(indexEntries);
    if (nulIndexBytes > 0) node.MakeNulIndex(nulIndexBytes);
    Result r = node.Run();
    if (r.exitCode != 0) fprintf(stderr, "run ended with exit code %d\n", r.exitCode);
    if (r.seconds < best.seconds) {
      best.seconds = r.seconds;
      best.userSeconds = r.userSeconds;
      best.systemSeconds = r.systemSeconds;
    }
    best.peakKiB = std::max(best.peakKiB, r.peakKiB);
    best.exitCode = std::max(best.exitCode, r.exitCode);
  }
  return best;
}

// The CPU split tells the program's own work (user) from the file
// system's (system), and both from time spent waiting.
void Show(const char* label, int tics, const Result& r) {
  printf("%-40s %7.3f s  %8.0f TICs/s  peak %6.1f MiB  (user %.2f s, system %.2f s)\n", label,
         r.seconds, tics / r.seconds, r.peakKiB / 1024.0, r.userSeconds, r.systemSeconds);
}

bool Check(const char* what, bool ok) {
  printf("  %-60s %s\n", what, ok ? "ok" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 3;
  int tics = static_cast<int>(EnvLong("LUMREN_BENCH_TICS", 5000));
  long entries = EnvLong("LUMREN_BENCH_INDEX", 1000000);
  const char* tmp = getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumren-import-bench/";

  if (getenv("LUMREN_BENCH_PREPARE")) {  // leave node A for a profiler, and stop
    setenv("LUMREN_BENCH_KEEP", "1", 1);
    Node node(root, tics);
    printf("node ready in %s\n", root.c_str());
    return 0;
  }
  printf("Import of TICs with %zu-byte files, %s, DUPECHECK ON, under %s\n", kFileBytes,
         getenv("LUMREN_BENCH_NO_DOWNLINKS") ? "no downlinks" : "two BinkleyTerm downlinks",
         root.c_str());
  Result a = Measure(root, tics, 0, rounds);
  Show("A: empty index", tics, a);
  Result b = Measure(root, 2 * tics, 0, rounds);
  Show("B: twice the TICs, empty index", 2 * tics, b);
  Result c = Measure(root, tics, entries, rounds);
  Show("C: index of the given size", tics, c);
  printf("  index entries: %ld; B/A %.2f; C/A %.2f; C-A memory %.1f bytes an entry\n", entries,
         b.seconds / a.seconds, c.seconds / a.seconds,
         (c.peakKiB - a.peakKiB) * 1024.0 / static_cast<double>(entries));

  const long nulBytes = 64L << 20;
  Result d = Measure(root, tics, 0, rounds, nulBytes);
  Show("D: index files of NUL bytes", tics, d);
  const double nulMBs = 16.0 * nulBytes / 1e6 / std::max(d.seconds - a.seconds, 1e-3);
  printf("  index without line ends: %ld MiB; read at %.0f MB/s; D-A memory %.1f MiB\n",
         16 * nulBytes >> 20, nulMBs, (d.peakKiB - a.peakKiB) / 1024.0);

  bool ok = true;
  ok &= Check("every run ended with exit code 0",
              a.exitCode == 0 && b.exitCode == 0 && c.exitCode == 0 && d.exitCode == 0);
  ok &= Check("A: at least 5,000 TICs/s", tics / a.seconds >= 5000);
  ok &= Check("B: at most 2.2 times A", b.seconds <= 2.2 * a.seconds);
  ok &= Check("C: at most 1.3 times A", c.seconds <= 1.3 * a.seconds);
  ok &= Check("A: peak memory under 64 MiB", a.peakKiB < 64 * 1024);
  ok &= Check("C: under 100 bytes an index entry more than A",
              (c.peakKiB - a.peakKiB) * 1024.0 < 100.0 * static_cast<double>(entries));
  ok &= Check("D: the index without line ends read at 500 MB/s or more", nulMBs >= 500);
  ok &= Check("D: under 16 MiB more than A", d.peakKiB - a.peakKiB < 16 * 1024);
  return ok ? 0 : 1;
}
