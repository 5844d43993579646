// The duplicate index's cost: the same batch of 1,000 TICs (the workload
// of import_bench: 4 KiB payloads, two downlinks, DUPECHECK ON) imported
// with an empty index and with a 1,000,000-entry one (none of its CRCs in
// the batch), taking turns, on the build directory's file system.
//
// Targets: the large index at most 1.1 times the time of the empty one
// (median of the pairs), and under 16 bytes of the program's peak memory
// an entry ((peak with the index - peak without) / entries).
//
// Settings: LUMREN_BENCH_INDEX_TICS (1000), LUMREN_BENCH_INDEX (1000000
// entries), LUMREN_BENCH_PAIRS (5). Exit code 1 when a target is missed or
// a run failed.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/batch.h"
#include "support/bench_util.h"
#include "support/node.h"
#include "support/report.h"

namespace lumren::bench {
namespace {

// `entries` index lines in the 16 files LUMREN-0.CRC ... LUMREN-F.CRC of
// `dir`, in the program's format ("NAME CRC AREA HEXTIME"), none of them
// with a CRC of `avoid`.
void MakeIndex(const std::string& dir, long entries, const CrcSet& avoid) {
  const char* digits = "0123456789ABCDEF";
  std::vector<std::string> text(16);
  std::mt19937 rng(7);
  for (long n = 0; n < entries;) {
    char crc[16];
    snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(rng()));
    if (avoid.count(crc)) continue;
    std::string& file = text[static_cast<size_t>(std::string(digits).find(crc[0]))];
    file += "OLD" + std::to_string(n) + ".ZIP " + crc + " OLDAREA 6B29319B\r\n";
    ++n;
  }
  for (int i = 0; i < 16; ++i)
    WriteFile(dir + "LUMREN-" + digits[i] + ".CRC", text[static_cast<size_t>(i)]);
}

struct Runs {
  Series emptySeconds, fullSeconds, ratio;
  long emptyPeakKiB = 0, fullPeakKiB = 0;
  std::string broken;
};

bool Done(const BenchNode& node, const ChildRun& run, long tics, const char* who, Runs& runs) {
  std::string unfinished = node.Unfinished(run, tics);
  if (unfinished.empty()) return true;
  runs.broken = std::string(who) + ": " + unfinished;
  return false;
}

Runs TakeTurns(BenchNode& node, const std::string& indexDir, long tics, int pairs) {
  Runs runs;
  for (int i = 0; i < pairs; ++i) {
    node.Reset();
    ChildRun empty = node.Import();
    if (!Done(node, empty, tics, "empty index", runs)) break;
    node.Reset(indexDir);
    ChildRun full = node.Import();
    if (!Done(node, full, tics, "large index", runs)) break;
    runs.emptySeconds.Add(empty.seconds);
    runs.fullSeconds.Add(full.seconds);
    runs.ratio.Add(full.seconds / empty.seconds);
    runs.emptyPeakKiB = std::max(runs.emptyPeakKiB, empty.peakKiB);
    runs.fullPeakKiB = std::max(runs.fullPeakKiB, full.peakKiB);
    printf(".");
    fflush(stdout);
  }
  printf("\n");
  return runs;
}

double BytesPerEntry(const Runs& runs, long entries) {
  return (runs.fullPeakKiB - runs.emptyPeakKiB) * 1024.0 / static_cast<double>(entries);
}

void Print(const Runs& runs, long tics, long entries) {
  Table table({"index", "TICs", "seconds (median)", "TIC/s", "peak"});
  table.Add({"empty", Thousands(tics), Fixed(runs.emptySeconds.Median(), 3),
             Thousands(tics / runs.emptySeconds.Median()), MiB(runs.emptyPeakKiB)});
  table.Add({Thousands(entries) + " entries", Thousands(tics), Fixed(runs.fullSeconds.Median(), 3),
             Thousands(tics / runs.fullSeconds.Median()), MiB(runs.fullPeakKiB)});
  table.Print("Duplicate index (" + std::to_string(runs.ratio.size()) +
              " pairs; time ratio large/empty min " + Fixed(runs.ratio.Min(), 2) + ", median " +
              Fixed(runs.ratio.Median(), 2) + ", max " + Fixed(runs.ratio.Max(), 2) + ")");
}

}  // namespace
}  // namespace lumren::bench

int main() {
  using namespace lumren::bench;
  long tics = EnvLong("LUMREN_BENCH_INDEX_TICS", 1000);
  long entries = EnvLong("LUMREN_BENCH_INDEX", 1000000);
  int pairs = static_cast<int>(EnvLong("LUMREN_BENCH_PAIRS", 5));
  std::string root = DiskRoot("index");
  BenchNode node(root, NodeOptions{});
  printf("Duplicate index: %s TICs with an empty index and with %s entries, in %s (%s)\n",
         Thousands(tics).c_str(), Thousands(entries).c_str(), root.c_str(),
         FileSystemName(root).c_str());
  node.UseBatch(CachedPlainBatch(tics));
  CrcSet crcs = ReadBatchCrcs(node.batch());
  std::string indexDir = root + "index/";
  MakeDirs(indexDir);
  MakeIndex(indexDir, entries, crcs);
  Runs runs = TakeTurns(node, indexDir, tics, pairs);

  Targets targets;
  if (!runs.broken.empty() || runs.ratio.empty()) {
    targets.Broken("imports with and without the index", runs.broken);
  } else {
    Print(runs, tics, entries);
    const Series& r = runs.ratio;
    targets.Check(
        Thousands(entries) + "-entry index: <= 1.10 times the empty one's time",
        Fixed(r.Median(), 2) + " (min " + Fixed(r.Min(), 2) + ", max " + Fixed(r.Max(), 2) + ")",
        r.Median() <= 1.1);
    double perEntry = BytesPerEntry(runs, entries);
    targets.Check("memory < 16 bytes an index entry", Fixed(perEntry, 1) + " bytes", perEntry < 16);
  }
  targets.Print("Targets (issue 15)");
  return targets.AllMet() ? 0 : 1;
}
