// Archives, the payloads real nodes get: a batch of 1,000 TICs whose
// payloads are ZIP archives (made by zip) holding a FILE_ID.DIZ, into one
// area with two BinkleyTerm downlinks (DUPECHECK ON), on the build
// directory's file system and on /dev/shm. Three take turns on the same
// batch, round after round:
//   the unzip loop (loops/unzip_loop.cc): only unzip with the program's
//     arguments, run on each archive one after another;
//   the import by the program;
//   htick, the peer, with unzip configured the same way (skipped with a
//     message when it cannot run). htick names its TICs at most 36 a
//     second and at its exit sleeps until the clock has passed the names
//     it used; it is timed to its log's "End" line and stopped there.
// Every run is checked: all TICs done, and every archive's description
// found (in the DIR list, in htick's files.bbs).
//
// Targets: the import at least 0.8 of the unzip loop's rate and at least
// twice htick's rate (medians of the rounds).
//
// Also shows the system calls per archive of the loop and the import
// (strace -c -f over a batch of 200 of their own).
//
// Settings: LUMREN_BENCH_ARCHIVES (1000), LUMREN_BENCH_PAIRS (5 rounds),
// LUMREN_BENCH_ARCHIVE_STRACE (200), LUMREN_BENCH_HTICK (htick's path). Exit code 1 when a target
// is missed or a run failed.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/batch.h"
#include "support/bench_util.h"
#include "support/child.h"
#include "support/htick_node.h"
#include "support/node.h"
#include "support/report.h"

namespace lumren::bench {
namespace {

constexpr int kDownlinks = 2;
constexpr const char* kDescription = "Benchmark archive ";  // each FILE_ID.DIZ's first line

struct Rounds {
  Series loopRate, importRate, htickRate, vsLoop, vsHtick, importCpu, htickCpu;
  std::string broken;
};

// How often `text` is in the file; 0 when there is no such file.
long Occurrences(const std::string& path, const std::string& text) {
  if (access(path.c_str(), F_OK) != 0) return 0;
  std::string content = ReadFile(path);
  long count = 0;
  for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1))
    ++count;
  return count;
}

// Whether the run did its work; names what it left undone in `rounds`.
bool Check(const std::string& unfinished, long descriptions, long tics, const char* who,
           Rounds& rounds) {
  if (unfinished.empty() && descriptions == tics) return true;
  rounds.broken = std::string(who) + ": " +
                  (unfinished.empty() ? std::to_string(descriptions) + " of " +
                                            std::to_string(tics) + " descriptions found"
                                      : unfinished);
  return false;
}

struct Nodes {
  BenchNode& node;
  HtickNode* htick;  // null when htick cannot run
  std::string work;  // the unzip loop's work directory
};

bool OneRound(Nodes& n, long tics, Rounds& rounds) {
  const Layout& l = n.node.layout();
  n.node.Reset();
  EmptyDir(n.work);
  ChildRun loop = RunMeasured({BuildDir() + "unzip_loop", l.In(), n.work}, l.root);
  if (!Check(loop.exitCode == 0 ? "" : "unzip failed", tics, tics, "unzip loop", rounds))
    return false;
  n.node.Reset();
  ChildRun import = n.node.Import();
  if (!Check(n.node.Unfinished(import, tics), Occurrences(l.DirList(), kDescription), tics,
             "import", rounds))
    return false;
  rounds.loopRate.Add(tics / loop.seconds);
  rounds.importRate.Add(tics / import.seconds);
  rounds.vsLoop.Add(loop.seconds / import.seconds);
  rounds.importCpu.Add(import.user + import.system);
  if (n.htick == nullptr) return true;
  n.htick->Reset(n.node.batch());
  ChildRun toss = n.htick->Toss();
  std::string bbs = l.root + "htick/files/bench/files.bbs";
  if (!Check(n.htick->Unfinished(toss, tics), Occurrences(bbs, kDescription), tics, "htick",
             rounds))
    return false;
  rounds.htickRate.Add(tics / toss.seconds);
  rounds.vsHtick.Add(toss.seconds / import.seconds);
  rounds.htickCpu.Add(toss.user + toss.system);
  return true;
}

struct Case {
  std::string fs;
  Rounds rounds;
};

// The batch: cached on the build directory's file system, else made in
// the node's own batch directory.
bool UseZipBatch(BenchNode& node, bool cached, long tics) {
  if (!cached) return MakeZipBatch(node.layout().Batch(), static_cast<int>(tics), 3);
  std::string dir = CachedZipBatch(tics);
  node.UseBatch(dir);
  return !dir.empty();
}

Case MeasureOn(const std::string& root, bool cached, long tics, int count,
               const std::string& htickProgram) {
  BenchNode node(root, NodeOptions{kDownlinks});
  std::string work = root + "work/";
  MakeDirs(work);
  Case c{FileSystemName(root), {}};
  printf("  %s ", c.fs.c_str());
  if (!UseZipBatch(node, cached, tics)) {
    c.rounds.broken = "zip could not make the archives";
    return c;
  }
  std::unique_ptr<HtickNode> htick;
  if (!htickProgram.empty())
    htick = std::make_unique<HtickNode>(root + "htick/", htickProgram, kDownlinks);
  Nodes nodes{node, htick.get(), work};
  for (int i = 0; i < count && OneRound(nodes, tics, c.rounds); ++i) {
    printf(".");
    fflush(stdout);
  }
  printf("\n");
  return c;
}

std::string Median(const Series& s, bool rate) {
  if (s.empty()) return "-";
  return rate ? Thousands(s.Median()) : Fixed(s.Median(), 2);
}

void Print(const std::vector<Case>& cases, long tics) {
  Table table({"file system", "unzip loop/s", "import/s", "htick/s", "import/loop", "import/htick",
               "import CPU s", "htick CPU s"});
  for (const Case& c : cases) {
    const Rounds& r = c.rounds;
    table.Add({c.fs, Median(r.loopRate, true), Median(r.importRate, true),
               Median(r.htickRate, true), Median(r.vsLoop, false), Median(r.vsHtick, false),
               Median(r.importCpu, false), Median(r.htickCpu, false)});
  }
  table.Print(Thousands(tics) + " ZIP payloads with FILE_ID.DIZ (TICs a second; medians of " +
              std::to_string(cases.empty() ? 0 : cases[0].rounds.vsLoop.size()) + " rounds)");
  printf(
      "  htick is timed to its log's \"End\" line and stopped there: it then only sleeps\n"
      "  until the clock passes the TIC names it used (36 a second), which for 1,000 TICs\n"
      "  to two downlinks is about a minute. CPU seconds include the unpackers.\n");
}

// The system calls of the unzip loop and of the import on a batch of their
// own (the unpackers' calls included: strace -f), per archive.
void PrintCalls(const std::string& root, long tics) {
  BenchNode node(root, NodeOptions{kDownlinks});
  std::string batch = CachedZipBatch(tics), work = root + "work/";
  if (batch.empty()) return;
  node.UseBatch(batch);
  MakeDirs(work);
  node.Reset();
  SyscallTable loop =
      CountSyscalls({BuildDir() + "unzip_loop", node.layout().In(), work}, node.layout().root);
  node.Reset();
  SyscallTable import = CountSyscalls(node.ImportCommand(), node.layout().Home());
  Table table({"program", "calls/archive", "most frequent, per archive"}, "lrl");
  double n = static_cast<double>(tics);
  for (const auto& [who, t] : {std::pair{"unzip loop", &loop}, std::pair{"import", &import}})
    table.Add({who, t->ok ? Fixed(t->calls / n, 1) : "-", Breakdown(*t, n, 10)});
  table.Print("System calls (strace -c -f over " + Thousands(tics) +
              " archives, the unpackers' own included)");
}

void Judge(const std::vector<Case>& cases, bool haveHtick, Targets& targets) {
  for (const Case& c : cases) {
    const Rounds& r = c.rounds;
    std::string loopTarget = c.fs + ": import >= 0.80 of the unzip loop's rate";
    std::string htickTarget = c.fs + ": import >= 2.00 times htick's rate";
    if (!r.broken.empty() || r.vsLoop.empty()) {
      targets.Broken(c.fs + ": the archive batch", r.broken);
      continue;
    }
    targets.Check(loopTarget,
                  Fixed(r.vsLoop.Median(), 2) + " (min " + Fixed(r.vsLoop.Min(), 2) + ", max " +
                      Fixed(r.vsLoop.Max(), 2) + ")",
                  r.vsLoop.Median() >= 0.8);
    if (!haveHtick) {
      targets.Skip(htickTarget, "htick not found (LUMREN_BENCH_HTICK names it)");
      continue;
    }
    targets.Check(htickTarget,
                  Fixed(r.vsHtick.Median(), 2) + " (min " + Fixed(r.vsHtick.Min(), 2) + ", max " +
                      Fixed(r.vsHtick.Max(), 2) + ")",
                  r.vsHtick.Median() >= 2.0);
  }
}

}  // namespace
}  // namespace lumren::bench

int main() {
  using namespace lumren::bench;
  long tics = EnvLong("LUMREN_BENCH_ARCHIVES", 1000);
  int count = static_cast<int>(EnvLong("LUMREN_BENCH_PAIRS", 5));
  Targets targets;
  if (!HaveProgram("zip") || !HaveProgram("unzip")) {
    targets.Skip("the archive batch", "zip and unzip are needed (apt-get install zip unzip)");
    targets.Print("Targets (issue 15)");
    return 0;
  }
  std::string htick = HtickProgram();
  printf("Archive batch: %s ZIP payloads, %d downlinks, DUPECHECK ON; htick: %s\n",
         Thousands(tics).c_str(), kDownlinks, htick.empty() ? "not found" : htick.c_str());
  std::vector<Case> cases = {MeasureOn(DiskRoot("archive"), true, tics, count, htick),
                             MeasureOn(ShmRoot("archive"), false, tics, count, htick)};
  Print(cases, tics);
  if (HaveProgram("strace"))
    PrintCalls(DiskRoot("archive-calls"), EnvLong("LUMREN_BENCH_ARCHIVE_STRACE", 200));
  Judge(cases, !htick.empty(), targets);
  targets.Print("Targets (issue 15)");
  return targets.AllMet() ? 0 : 1;
}
