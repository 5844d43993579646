// A hub: many downlinks, on the build directory's file system.
//
// A. PASSTHRU: one TIC with a large file (100 MB in full, 5 MB by
//    default) into a PASSTHRU area with 100 and with 500 BinkleyTerm
//    downlinks that take TICs, taking turns. Shows the time of each and the
//    disk the outbound uses (st_blocks of each file, a file with several
//    hard links counted once) against what it must hold: the file once,
//    plus the TICs and flow files (their blocks).
//    Targets: outbound at most 1.1 times that; time for 500 downlinks at
//    most 5.5 times that for 100 (linear, with 10% to spare).
//    Before the 500-downlink run the benchmark checks that what the
//    100-downlink run used, scaled to 500, fits in half the free space, and
//    skips it with a message otherwise (one copy a downlink of a 100 MB
//    file is 50 GB).
// B. Hub import: 1,000 TICs with 4 KiB payloads into an area with 100
//    downlinks, the program and the bare loop taking turns
//    (loops/bare_loop.cc: per TIC the file work of an import, and per
//    downlink only what a forward needs, a TIC written and a busy flag
//    around one flow-file append). Shows TICs and forwards a second and
//    the system calls per downlink per TIC (strace -c -f, the difference
//    between the same batch with 100 downlinks and with none, so that the
//    import's own calls drop out).
//    Target: the import at least 0.8 of the loop's rate (median of pairs).
//
// Settings: LUMREN_BENCH_HUB_MB (5; scripts/bench.sh makes it 100 with
// LUMREN_BENCH_FULL=1), LUMREN_BENCH_HUB_ROUNDS (2),
// LUMREN_BENCH_HUB_TICS (1000), LUMREN_BENCH_HUB_DOWNLINKS (100),
// LUMREN_BENCH_HUB_PAIRS (3), LUMREN_BENCH_HUB_STRACE_TICS (50).
// Exit code 1 when a target is missed or a run failed.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "support/batch.h"
#include "support/bench_util.h"
#include "support/child.h"
#include "support/node.h"
#include "support/report.h"

namespace lumren::bench {
namespace {

// ---- A. PASSTHRU ----------------------------------------------------------

struct DiskUse {
  uint64_t used = 0;      // blocks of the outbound, each file once
  uint64_t needed = 0;    // the file once, plus the blocks of the rest
  uint64_t apparent = 0;  // the file's size plus the TICs' sizes
};

uint64_t Blocks(const struct stat& st) { return static_cast<uint64_t>(st.st_blocks) * 512; }

// Every file of the outbound tree; one named `payload` (the passed file or
// a downlink's copy of it) counts once in `needed`.
DiskUse MeasureOutbound(const std::string& out, const std::string& payload) {
  DiskUse use;
  std::set<std::pair<dev_t, ino_t>> seen;
  bool payloadCounted = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
    struct stat st = {};
    if (!entry.is_regular_file() || lstat(entry.path().c_str(), &st) != 0) continue;
    if (seen.insert({st.st_dev, st.st_ino}).second) use.used += Blocks(st);
    bool isPayload = entry.path().filename() == payload;
    if (isPayload && !payloadCounted) {
      use.needed += Blocks(st);
      use.apparent += static_cast<uint64_t>(st.st_size);
      payloadCounted = true;
    } else if (!isPayload) {
      use.needed += Blocks(st);
      if (entry.path().extension() == ".TIC") use.apparent += static_cast<uint64_t>(st.st_size);
    }
  }
  return use;
}

std::string PayloadName(const BenchNode& node) {
  for (const std::string& name : ListFiles(node.layout().Batch()))
    if (name.find(".TIC") == std::string::npos) return name;
  Die("the batch has no payload");
}

struct PassthruCase {
  int downlinks = 0;
  Series seconds;
  DiskUse use;
  std::string broken, skipped;
};

bool PassthruRound(BenchNode& node, PassthruCase& c) {
  node.Reset();
  ChildRun run = node.Import();
  std::string unfinished = node.Unfinished(run, 1);
  if (!unfinished.empty()) {
    c.broken = std::to_string(c.downlinks) + " downlinks: " + unfinished;
    return false;
  }
  c.seconds.Add(run.seconds);
  c.use = MeasureOutbound(node.layout().Out(), PayloadName(node));
  EmptyDir(node.layout().Out());  // gives the disk back at once
  return true;
}

// What the larger run may need, judged by what the smaller one used.
bool Fits(const PassthruCase& small, int downlinks, const std::string& root, std::string* why) {
  double perLink = static_cast<double>(small.use.used) / small.downlinks;
  double need = perLink * downlinks * 1.2;
  double room = static_cast<double>(FreeBytes(root)) / 2;
  if (need <= room) return true;
  *why = "would use about " + Fixed(need / 1e9, 1) + " GB (" + Fixed(room / 1e9, 1) +
         " GB is half the free space): set LUMREN_BENCH_HUB_MB lower";
  return false;
}

std::pair<PassthruCase, PassthruCase> MeasurePassthru(const std::string& root, uint64_t bytes,
                                                      int rounds) {
  PassthruCase few, many;
  few.downlinks = 100;
  many.downlinks = 500;
  BenchNode small(root + "pass100/", NodeOptions{few.downlinks, true, true});
  BenchNode large(root + "pass500/", NodeOptions{many.downlinks, true, true});
  MakeLargePayload(small.layout().Batch(), bytes, 9);
  LinkFiles(small.layout().Batch(), large.layout().Batch());
  printf("  PASSTHRU ");
  for (int i = 0; i < rounds; ++i) {
    if (!PassthruRound(small, few)) break;
    if (!many.skipped.empty() || !Fits(few, many.downlinks, root, &many.skipped)) continue;
    if (!PassthruRound(large, many)) break;
    printf(".");
    fflush(stdout);
  }
  printf("\n");
  return {few, many};
}

void PrintPassthru(const PassthruCase& few, const PassthruCase& many, uint64_t bytes) {
  Table table({"downlinks", "seconds (median)", "ms a downlink", "outbound used",
               "file + TICs + flow files", "used/needed"});
  for (const PassthruCase* c : {&few, &many}) {
    if (c->seconds.empty()) continue;
    table.Add({std::to_string(c->downlinks), Fixed(c->seconds.Median(), 3),
               Fixed(c->seconds.Median() * 1000 / c->downlinks, 2),
               Fixed(c->use.used / 1e6, 1) + " MB", Fixed(c->use.needed / 1e6, 1) + " MB",
               Fixed(static_cast<double>(c->use.used) / c->use.needed, 2)});
  }
  table.Print("A. PASSTHRU: one " + Fixed(bytes / 1e6, 1) + " MB file to every downlink (" +
              std::to_string(few.seconds.size()) + " rounds)");
  if (!many.seconds.empty())
    printf("  file size + TICs (apparent sizes, 500 downlinks): %.1f MB\n",
           many.use.apparent / 1e6);
}

void JudgePassthru(const PassthruCase& few, const PassthruCase& many, Targets& targets) {
  const char* diskTarget = "PASSTHRU, 500 downlinks: outbound <= 1.1 times file + TICs";
  const char* timeTarget = "PASSTHRU: time(500) <= 5.5 times time(100) (linear)";
  if (!few.broken.empty() || !many.broken.empty()) {
    targets.Broken("PASSTHRU runs", few.broken + many.broken);
    return;
  }
  if (!many.skipped.empty() || many.seconds.empty()) {
    targets.Skip(diskTarget, many.skipped);
    targets.Skip(timeTarget, many.skipped);
    return;
  }
  double ratio = static_cast<double>(many.use.used) / many.use.needed;
  targets.Check(diskTarget,
                Fixed(ratio, 2) + " (" + Fixed(many.use.used / 1e6, 1) + " MB of " +
                    Fixed(many.use.needed / 1e6, 1) + " MB)",
                ratio <= 1.1);
  double growth = many.seconds.Median() / few.seconds.Median();
  targets.Check(timeTarget, Fixed(growth, 2), growth <= 5.5);
}

// ---- B. Hub import --------------------------------------------------------

struct HubPairs {
  Series loopRate, importRate, ratio;
  std::string broken;
};

bool HubDone(const BenchNode& node, const ChildRun& run, long tics, const char* who,
             HubPairs& pairs) {
  std::string unfinished = node.Unfinished(run, tics);
  if (unfinished.empty()) return true;
  pairs.broken = std::string(who) + ": " + unfinished;
  return false;
}

HubPairs MeasureHub(BenchNode& node, long tics, int count) {
  HubPairs pairs;
  printf("  hub import ");
  for (int i = 0; i < count; ++i) {
    node.Reset();
    ChildRun loop = node.Loop();
    if (!HubDone(node, loop, tics, "bare loop", pairs)) break;
    node.Reset();
    ChildRun import = node.Import();
    if (!HubDone(node, import, tics, "import", pairs)) break;
    pairs.loopRate.Add(tics / loop.seconds);
    pairs.importRate.Add(tics / import.seconds);
    pairs.ratio.Add(loop.seconds / import.seconds);
    printf(".");
    fflush(stdout);
  }
  printf("\n");
  return pairs;
}

struct HubCalls {
  SyscallTable loop, import, loopAlone, importAlone;  // with the downlinks, and without
  long tics = 0;
  int downlinks = 0;
};

HubCalls CountHubCalls(const std::string& root, long tics, int downlinks) {
  HubCalls calls{{}, {}, {}, {}, tics, downlinks};
  for (int links : {downlinks, 0}) {
    BenchNode node(root + "calls/", NodeOptions{links});
    node.UseBatch(CachedPlainBatch(tics));
    node.Reset();
    (links ? calls.loop : calls.loopAlone) = CountSyscalls(node.LoopCommand(), node.layout().root);
    node.Reset();
    (links ? calls.import : calls.importAlone) =
        CountSyscalls(node.ImportCommand(), node.layout().Home());
  }
  return calls;
}

double PerForward(const SyscallTable& with, const SyscallTable& without, const HubCalls& c) {
  return (with.calls - without.calls) / static_cast<double>(c.tics * c.downlinks);
}

void PrintHub(const HubPairs& pairs, const HubCalls* calls, long tics, int downlinks) {
  Table table({"program", "TIC/s", "forwards/s", "calls a downlink a TIC", "calls a TIC"});
  auto row = [&](const char* who, const Series& rate, const SyscallTable* with,
                 const SyscallTable* without) {
    std::string perLink = "-", perTic = "-";
    if (with != nullptr && with->ok && without->ok) {
      perLink = Fixed(PerForward(*with, *without, *calls), 2);
      perTic = Fixed(with->calls / static_cast<double>(calls->tics), 1);
    }
    table.Add(
        {who, Thousands(rate.Median()), Thousands(rate.Median() * downlinks), perLink, perTic});
  };
  row("bare loop", pairs.loopRate, calls ? &calls->loop : nullptr,
      calls ? &calls->loopAlone : nullptr);
  row("import", pairs.importRate, calls ? &calls->import : nullptr,
      calls ? &calls->importAlone : nullptr);
  table.Print("B. Hub import: " + Thousands(tics) + " TICs, " + std::to_string(downlinks) +
              " downlinks (" + std::to_string(pairs.ratio.size()) + " pairs; import/loop min " +
              Fixed(pairs.ratio.Min(), 2) + ", median " + Fixed(pairs.ratio.Median(), 2) +
              ", max " + Fixed(pairs.ratio.Max(), 2) + ")");
  if (calls != nullptr && calls->import.ok) {
    printf("  import, per TIC with %d downlinks: %s\n", downlinks,
           Breakdown(calls->import, static_cast<double>(calls->tics), 8).c_str());
    printf("  (system calls: strace -c -f over %s TICs, with %d downlinks minus with none)\n",
           Thousands(calls->tics).c_str(), downlinks);
  }
}

void JudgeHub(const HubPairs& pairs, Targets& targets) {
  const char* what = "hub import >= 0.80 of the bare loop's rate";
  if (!pairs.broken.empty() || pairs.ratio.empty()) {
    targets.Broken(what, pairs.broken);
    return;
  }
  targets.Check(what,
                Fixed(pairs.ratio.Median(), 2) + " (min " + Fixed(pairs.ratio.Min(), 2) + ", max " +
                    Fixed(pairs.ratio.Max(), 2) + ")",
                pairs.ratio.Median() >= 0.8);
}

}  // namespace
}  // namespace lumren::bench

int main() {
  using namespace lumren::bench;
  uint64_t bytes = static_cast<uint64_t>(EnvLong("LUMREN_BENCH_HUB_MB", 5)) * 1000 * 1000;
  int rounds = static_cast<int>(EnvLong("LUMREN_BENCH_HUB_ROUNDS", 2));
  long tics = EnvLong("LUMREN_BENCH_HUB_TICS", 1000);
  int downlinks = static_cast<int>(EnvLong("LUMREN_BENCH_HUB_DOWNLINKS", 100));
  int pairs = static_cast<int>(EnvLong("LUMREN_BENCH_HUB_PAIRS", 3));
  long straceTics = EnvLong("LUMREN_BENCH_HUB_STRACE_TICS", 50);
  std::string root = DiskRoot("hub");
  printf("Hub benchmarks in %s (%s)\n", root.c_str(), FileSystemName(root).c_str());

  Targets targets;
  auto [few, many] = MeasurePassthru(root, bytes, rounds);
  PrintPassthru(few, many, bytes);
  JudgePassthru(few, many, targets);

  BenchNode node(root + "import/", NodeOptions{downlinks});
  node.UseBatch(CachedPlainBatch(tics));
  HubPairs hub = MeasureHub(node, tics, pairs);
  HubCalls calls;
  bool traced = HaveProgram("strace");
  if (traced) calls = CountHubCalls(root, straceTics, downlinks);
  if (!hub.ratio.empty()) PrintHub(hub, traced ? &calls : nullptr, tics, downlinks);
  if (!traced) printf("  strace is not installed: no system calls counted\n");
  JudgeHub(hub, targets);
  targets.Print("Targets (issue 16)");
  return targets.AllMet() ? 0 : 1;
}
