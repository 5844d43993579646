// Import speed beside the bare loop (loops/bare_loop.cc): the same
// generated batch (4 KiB payloads that match no archive signature, one
// area, two BinkleyTerm downlinks that take TICs, DUPECHECK ON) imported
// by the program and by the loop, interleaved (loop, import, loop,
// import, ...), on the build directory's file system and on /dev/shm, for
// a batch and a batch twice its size.
//
// Prints, per file system and batch: the rates, the ratio import/loop
// (min, median, max over the pairs), the program's CPU seconds and its
// own peak memory; the growth from one batch to the double one; the system
// calls per TIC of both (strace -c -f over a batch of its own).
// Targets: the import at least 0.8 of the loop's rate (median of the
// pairs) everywhere; fewer than 40 system calls a TIC; peak memory under
// 64 MiB for the larger batch.
//
// Settings: LUMREN_BENCH_TICS (5000; the second batch is twice it),
// LUMREN_BENCH_PAIRS (5), LUMREN_BENCH_STRACE_TICS (1000),
// LUMREN_BENCH_KEEP=1 keeps the nodes, LUMREN_BENCH_SHOW=1 shows the runs'
// output. Exit code 1 when a target is missed or a run failed.
#include <cstdio>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "support/batch.h"
#include "support/bench_util.h"
#include "support/child.h"
#include "support/node.h"
#include "support/report.h"

namespace lumren::bench {
namespace {

constexpr int kDownlinks = 2;

struct Pairs {
  Series loopRate, importRate, ratio, importSeconds, loopSeconds, user, system;
  long peakKiB = 0;
  std::string broken;  // what went wrong; the figures then mean nothing
};

bool Done(const BenchNode& node, const ChildRun& run, long tics, const char* who, Pairs& pairs) {
  std::string unfinished = node.Unfinished(run, tics);
  if (unfinished.empty()) return true;
  pairs.broken = std::string(who) + ": " + unfinished;
  return false;
}

// Loop and import take turns on the same batch, each on a fresh node.
Pairs RunPairs(BenchNode& node, long tics, int count) {
  Pairs pairs;
  for (int i = 0; i < count; ++i) {
    node.Reset();
    ChildRun loop = node.Loop();
    if (!Done(node, loop, tics, "bare loop", pairs)) break;
    node.Reset();
    ChildRun import = node.Import();
    if (!Done(node, import, tics, "import", pairs)) break;
    pairs.loopRate.Add(tics / loop.seconds);
    pairs.importRate.Add(tics / import.seconds);
    pairs.ratio.Add(loop.seconds / import.seconds);
    pairs.loopSeconds.Add(loop.seconds);
    pairs.importSeconds.Add(import.seconds);
    pairs.user.Add(import.user);
    pairs.system.Add(import.system);
    pairs.peakKiB = std::max(pairs.peakKiB, import.peakKiB);
    printf(".");
    fflush(stdout);
  }
  return pairs;
}

struct Case {
  std::string fs;
  long tics = 0;
  Pairs pairs;
};

// The batch of `tics` TICs for a node under `root`: the cached one on the
// build directory's file system, else one made beside the node.
std::string PlainBatch(const std::string& root, bool cached, long tics) {
  if (cached) return CachedPlainBatch(tics);
  std::string dir = root + "batch-" + std::to_string(tics) + "/";
  MakeDirs(dir);
  MakePlainBatch(dir, static_cast<int>(tics), kPlainBytes, static_cast<uint32_t>(tics));
  return dir;
}

std::vector<Case> MeasureOn(const std::string& root, bool cached, const std::vector<long>& sizes,
                            int pairs) {
  std::vector<Case> cases;
  BenchNode node(root, NodeOptions{kDownlinks});
  std::string fs = FileSystemName(root);
  for (long tics : sizes) {
    printf("  %s, %s TICs ", fs.c_str(), Thousands(tics).c_str());
    node.UseBatch(PlainBatch(root, cached, tics));
    cases.push_back({fs, tics, RunPairs(node, tics, pairs)});
    printf("\n");
  }
  return cases;
}

void PrintCases(const std::vector<Case>& cases) {
  Table table({"file system", "TICs", "loop TIC/s", "import TIC/s", "ratio min", "median", "max",
               "import user s", "system s", "peak"});
  for (const Case& c : cases) {
    const Pairs& p = c.pairs;
    if (p.ratio.empty()) {
      table.Add({c.fs, Thousands(c.tics), "-", "-", "-", "-", "-", "-", "-", "-"});
      continue;
    }
    table.Add({c.fs, Thousands(c.tics), Thousands(p.loopRate.Median()),
               Thousands(p.importRate.Median()), Fixed(p.ratio.Min(), 2),
               Fixed(p.ratio.Median(), 2), Fixed(p.ratio.Max(), 2), Fixed(p.user.Median(), 2),
               Fixed(p.system.Median(), 2), MiB(p.peakKiB)});
  }
  table.Print("Import beside the bare loop (rates: medians of " +
              std::to_string(cases.empty() ? 0 : cases[0].pairs.ratio.size()) + " pairs)");
}

// Time for the double batch over time for the batch, per file system.
void PrintGrowth(const std::vector<Case>& cases) {
  Table table({"file system", "batches", "loop growth", "import growth"});
  for (size_t i = 0; i + 1 < cases.size(); i += 2) {
    const Pairs &a = cases[i].pairs, &b = cases[i + 1].pairs;
    if (a.ratio.empty() || b.ratio.empty()) continue;
    table.Add({cases[i].fs, Thousands(cases[i].tics) + " -> " + Thousands(cases[i + 1].tics),
               Fixed(b.loopSeconds.Median() / a.loopSeconds.Median(), 2),
               Fixed(b.importSeconds.Median() / a.importSeconds.Median(), 2)});
  }
  table.Print(
      "Growth with the batch (time of the double batch / time of the batch; 2.00 is linear)");
}

struct Calls {
  SyscallTable loop, import;
  long tics = 0;
};

// Both counted on the same batch of their own, on the build directory's
// file system.
Calls CountCalls(const std::string& root, long tics) {
  BenchNode node(root, NodeOptions{kDownlinks});
  node.UseBatch(CachedPlainBatch(tics));
  Calls calls;
  calls.tics = tics;
  node.Reset();
  calls.loop = CountSyscalls(node.LoopCommand(), node.layout().root);
  node.Reset();
  calls.import = CountSyscalls(node.ImportCommand(), node.layout().Home());
  return calls;
}

void PrintCalls(const Calls& calls) {
  Table table({"program", "calls/TIC", "failing/TIC", "most frequent, per TIC"}, "lrrl");
  auto row = [&](const char* who, const SyscallTable& t) {
    if (!t.ok) {
      table.Add({who, "-", "-", "strace gave no summary"});
      return;
    }
    double n = static_cast<double>(calls.tics);
    table.Add({who, Fixed(t.calls / n, 1), Fixed(t.errors / n, 1), Breakdown(t, n, 8)});
  };
  row("bare loop", calls.loop);
  row("import", calls.import);
  table.Print("System calls (strace -c -f over " + Thousands(calls.tics) +
              " TICs, start-up included)");
}

void JudgeCases(const std::vector<Case>& cases, Targets& targets) {
  for (const Case& c : cases) {
    std::string what = c.fs + ", " + Thousands(c.tics) + " TICs: import >= 0.80 of the loop's rate";
    if (!c.pairs.broken.empty()) {
      targets.Broken(what, c.pairs.broken);
      continue;
    }
    const Series& r = c.pairs.ratio;
    targets.Check(
        what,
        Fixed(r.Median(), 2) + " (min " + Fixed(r.Min(), 2) + ", max " + Fixed(r.Max(), 2) + ")",
        r.Median() >= 0.8);
  }
  long peak = 0, largest = 0;
  for (const Case& c : cases) {
    if (c.tics > largest) largest = c.tics, peak = 0;
    if (c.tics == largest) peak = std::max(peak, c.pairs.peakKiB);
  }
  targets.Check("peak memory of the import of " + Thousands(largest) + " TICs < 64 MiB", MiB(peak),
                peak > 0 && peak < 64 * 1024);
}

void JudgeCalls(const Calls* calls, Targets& targets) {
  const char* what = "system calls of the import < 40 a TIC";
  if (calls == nullptr) {
    targets.Skip(what, "strace is not installed (apt-get install strace)");
  } else if (!calls->import.ok || calls->import.exitCode != 0) {
    targets.Broken(what, "the traced import failed");
  } else {
    double perTic = calls->import.calls / static_cast<double>(calls->tics);
    targets.Check(what,
                  Fixed(perTic, 1) + " (the loop: " +
                      Fixed(calls->loop.calls / static_cast<double>(calls->tics), 1) + ")",
                  perTic < 40);
  }
}

}  // namespace
}  // namespace lumren::bench

int main() {
  using namespace lumren::bench;
  long tics = EnvLong("LUMREN_BENCH_TICS", 5000);
  int pairs = static_cast<int>(EnvLong("LUMREN_BENCH_PAIRS", 5));
  long straceTics = EnvLong("LUMREN_BENCH_STRACE_TICS", 1000);
  std::string disk = DiskRoot("import"), shm = ShmRoot("import");
  printf(
      "Import of %zu-byte files, one area, %d BinkleyTerm downlinks, DUPECHECK ON; CRC path %s\n",
      kPlainBytes, kDownlinks, lumren::Crc32PathName());
  printf("  nodes in %s (%s) and %s (%s); loop and import take turns, %d pairs\n", disk.c_str(),
         FileSystemName(disk).c_str(), shm.c_str(), FileSystemName(shm).c_str(), pairs);

  std::vector<Case> cases = MeasureOn(disk, true, {tics, 2 * tics}, pairs);
  std::vector<Case> onShm = MeasureOn(shm, false, {tics, 2 * tics}, pairs);
  cases.insert(cases.end(), onShm.begin(), onShm.end());
  PrintCases(cases);
  PrintGrowth(cases);

  Calls calls;
  bool traced = HaveProgram("strace");
  if (traced) {
    calls = CountCalls(disk, straceTics);
    PrintCalls(calls);
  }

  Targets targets;
  JudgeCases(cases, targets);
  JudgeCalls(traced ? &calls : nullptr, targets);
  targets.Print("Targets (issue 15)");
  return targets.AllMet() ? 0 : 1;
}
