// CRC-32 inside a real import: one TIC whose payload is a 1 GiB file held
// in the page cache (on the build directory's file system), imported by
// the program, against `cat FILE` (to /dev/null) of the same file, taking
// turns (cat, import, cat, import, ...). The import's time includes its
// start and end; nothing but the CRC reads the payload.
//
// Targets: the import at most 1.15 times cat's time (median of the pairs),
// and no pair above 1.3. zlib's crc32() over the same file (read in the
// program's block size) is shown beside them, as a reference only.
//
// Settings: LUMREN_BENCH_CRC_MIB (1024) for a quick run,
// LUMREN_BENCH_PAIRS (5). Exit code 1 when a target is missed or a run
// failed.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/crc32.h"
#include "support/batch.h"
#include "support/bench_util.h"
#include "support/child.h"
#include "support/node.h"
#include "support/report.h"

namespace lumren::bench {
namespace {

struct Pairs {
  Series cat, import, ratio;
  std::string broken;
};

std::string PayloadPath(const BenchNode& node) {
  std::vector<std::string> names = ListFiles(node.layout().Batch());
  for (const std::string& name : names)
    if (name.find(".TIC") == std::string::npos) return node.layout().Batch() + name;
  Die("the batch has no payload");
}

Pairs TakeTurns(BenchNode& node, const std::string& payload, int count) {
  Pairs pairs;
  for (int i = 0; i < count; ++i) {
    node.Reset();
    ChildRun cat = RunMeasured({"cat", payload}, node.layout().root);
    ChildRun import = node.Import();
    if (cat.exitCode != 0) pairs.broken = "cat ended with " + std::to_string(cat.exitCode);
    std::string unfinished = node.Unfinished(import, 1);
    if (!unfinished.empty()) pairs.broken = "import: " + unfinished;
    if (!pairs.broken.empty()) break;
    pairs.cat.Add(cat.seconds);
    pairs.import.Add(import.seconds);
    pairs.ratio.Add(import.seconds / cat.seconds);
    printf(".");
    fflush(stdout);
  }
  printf("\n");
  return pairs;
}

// zlib over the file, read in the blocks the program reads.
double ZlibSeconds(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  int fd = open(path.c_str(), O_RDONLY);
  static unsigned char buf[kCrcReadBlock];
  uLong crc = crc32(0, nullptr, 0);
  for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;)
    crc = crc32(crc, buf, static_cast<uInt>(got));
  close(fd);
  if (crc == 0x12345678) printf(" ");  // keeps the loop from being dropped
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Print(const Pairs& pairs, double gb, double zlib) {
  Table table({"reader", "seconds (median)", "GB/s", "times cat"});
  double cat = pairs.cat.Median(), import = pairs.import.Median();
  table.Add({"cat FILE >/dev/null", Fixed(cat, 3), Fixed(gb / cat, 2), "1.00"});
  table.Add({"import (CRC-32, " + std::string(Crc32PathName()) + ")", Fixed(import, 3),
             Fixed(gb / import, 2), Fixed(pairs.ratio.Median(), 2)});
  table.Add({"zlib crc32() in-process (reference)", Fixed(zlib, 3), Fixed(gb / zlib, 2),
             Fixed(zlib / cat, 2)});
  table.Print("CRC-32 of a " + Fixed(gb, 2) + " GB cached payload (" +
              std::to_string(pairs.ratio.size()) + " pairs; import/cat min " +
              Fixed(pairs.ratio.Min(), 2) + ", median " + Fixed(pairs.ratio.Median(), 2) +
              ", max " + Fixed(pairs.ratio.Max(), 2) + ")");
}

}  // namespace
}  // namespace lumren::bench

int main() {
  using namespace lumren::bench;
  uint64_t mib = static_cast<uint64_t>(EnvLong("LUMREN_BENCH_CRC_MIB", 1024));
  int count = static_cast<int>(EnvLong("LUMREN_BENCH_PAIRS", 5));
  std::string root = DiskRoot("crc");
  BenchNode node(root, NodeOptions{0, false, false});
  printf("CRC-32 inside an import of a %llu MiB payload, in %s (%s)\n",
         static_cast<unsigned long long>(mib), root.c_str(), FileSystemName(root).c_str());
  MakeLargePayload(node.layout().Batch(), mib << 20, 5);
  std::string payload = PayloadPath(node);
  RunQuietly({"cat", payload});  // into the page cache
  Pairs pairs = TakeTurns(node, payload, count);

  Targets targets;
  if (!pairs.broken.empty() || pairs.ratio.empty()) {
    targets.Broken("the imports of the payload", pairs.broken);
  } else {
    Print(pairs, static_cast<double>(mib << 20) / 1e9, ZlibSeconds(payload));
    targets.Check("import <= 1.15 times cat (median of the pairs)", Fixed(pairs.ratio.Median(), 2),
                  pairs.ratio.Median() <= 1.15);
    targets.Check("no pair above 1.3 times cat", "max " + Fixed(pairs.ratio.Max(), 2),
                  pairs.ratio.Max() <= 1.3);
  }
  targets.Print("Targets (issue 15)");
  return targets.AllMet() ? 0 : 1;
}
