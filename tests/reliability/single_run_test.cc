// One run at a time, and the orderly stop on SIGTERM, SIGHUP and SIGINT,
// from the outside: the built program, a real lock held by this test or by
// another run, real signals in the middle of a batch.
#include <sys/file.h>

#include "reliability_node.h"

namespace lumren::testing {
namespace {

const std::vector<std::string> kStopEnd = {"Program Halted.  ErrorLevel: 36", ""};

// The last lines of a log block.
std::vector<std::string> Tail(const std::vector<std::string>& block, size_t n) {
  return std::vector<std::string>(block.end() - static_cast<long>(std::min(n, block.size())),
                                  block.end());
}

// An unpacking program that tells the test it runs, then waits for "go".
std::string SlowUnpacker(const TestNode& node) {
  std::string path = node.Root() + "slowunzip";
  WriteFile(path, "#!/bin/sh\n: > " + node.Root() + "started\nwhile [ ! -e " + node.Root() +
                      "go ]; do sleep 0.01; done\n");
  chmod(path.c_str(), 0755);
  return path;
}

// The blocks of the log, one per run, stamps removed.
std::vector<std::vector<std::string>> Blocks(const TestNode& node) {
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& line : LogTexts(node.Log())) {
    if (line.rfind("----------", 0) == 0 || blocks.empty()) blocks.emplace_back();
    blocks.back().push_back(line);
  }
  return blocks;
}

bool Holds(const std::vector<std::string>& block, const std::string& line) {
  return std::find(block.begin(), block.end(), line) != block.end();
}

std::string Busy(const TestNode& node, int pid, const std::string& more = "Run not started.") {
  return "ERROR: Another LUMREN run (process " + std::to_string(pid) + ") is active in " +
         node.home + ".  " + more;
}

const char* const kScansAgain = "A request to scan the inbounds again is left for it (LUMREN.AGN).";

// The run lock held by this test, as another run would hold it.
class HeldLock {
 public:
  explicit HeldLock(const TestNode& node)
      : fd_(open((node.home + "LUMREN.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    std::string pid = std::to_string(getpid()) + "\n";
    ok_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0 &&
          write(fd_, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool ok() const { return ok_; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool ok_ = false;
};

TestNode UtilsNode() {
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config(node.Area("UTILS", "TO 1:2/4 PASS4 NOTIC\n"));
  return node;
}

// A hatch run and a check find the lock held: each ends with 35 at once
// (the operator is waiting for it) and touches nothing, not even the busy
// flag and its note that the active run holds.
TEST(SingleRun, AHeldLockEndsAHatchOrACheckAtOnceAndTouchesNothing) {
  TestNode node = UtilsNode();
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", "hello world\n");
  WriteFile(node.Root() + "TOOL.ZIP", "a tool\n");
  WriteFile(node.Root() + "h.txt", "UTILS\n" + node.Root() + "TOOL.ZIP\nA tool\n");
  HeldLock lock(node);
  ASSERT_TRUE(lock.ok());
  const std::string flag = node.out + "00020004.bsy", note = node.home + "LUMREN.BSY";
  WriteFile(flag, std::to_string(getpid()) + "\n");
  WriteFile(note, flag + "\r\n");

  for (const std::string& arg : {"/HATCH=" + node.Root() + "h.txt", std::string("--check")}) {
    SCOPED_TRACE(arg);
    RunResult run = node.Run({arg});
    EXPECT_EQ(run.exit_code, 35) << run.output;
    EXPECT_NE(run.output.find(Busy(node, getpid()) + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Program Halted.  ErrorLevel: 35\n"), std::string::npos);
    EXPECT_EQ(ListDir(node.home), (std::vector<std::string>{"FIXFILE.BAT", "LUMREN.BSY",
                                                            "LUMREN.CFG", "LUMREN.LCK", "lumren"}));
    EXPECT_EQ(ReadFile(note), flag + "\r\n");
    EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.TIC", "FOO.ZIP"}));
    EXPECT_EQ(ListDir(node.out), std::vector<std::string>{"00020004.bsy"});
  }
  lock.Release();  // the holder is gone: the next run goes ahead
  RemoveTree(flag);

  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
}

// binkd starts a run for every session, side by side: an import run that
// finds another one active leaves it a request to scan the inbounds again
// (LUMREN.AGN) and waits for the lock; when the active run ends within the
// wait, the waiting one takes the lock and runs itself.
TEST(SingleRun, AnImportRunThatFindsAnotherActiveLeavesARequestAndWaitsForTheLock) {
  TestNode node = UtilsNode();
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", "hello world\n");
  HeldLock lock(node);
  ASSERT_TRUE(lock.ok());
  std::unique_ptr<Background> waiting = Start(node);
  ASSERT_TRUE(WaitForFile(node.home + "LUMREN.AGN", 20)) << waiting->Console();
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.TIC", "FOO.ZIP"}));
  lock.Release();
  ASSERT_EQ(waiting->Wait(20), 0) << waiting->Console();
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
  EXPECT_TRUE(Exists(node.AreaDir("UTILS") + "FOO.ZIP"));
  EXPECT_FALSE(Exists(node.home + "LUMREN.AGN"));  // its own request, taken after its scan
}

// The active run does not end within the wait (here a stop signal cuts the
// wait short; the whole wait is SingleRunStress below): the waiting run
// ends with 35, its request stays, and the next run takes it.
TEST(SingleRun, AnImportRunThatWaitsInVainLeavesItsRequestAndEndsWith35) {
  TestNode node = UtilsNode();
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", "hello world\n");
  HeldLock lock(node);
  ASSERT_TRUE(lock.ok());
  std::unique_ptr<Background> waiting = Start(node);
  ASSERT_TRUE(WaitForFile(node.home + "LUMREN.AGN", 20)) << waiting->Console();
  waiting->Signal(SIGTERM);
  ASSERT_EQ(waiting->Wait(20), 35) << waiting->Console();
  EXPECT_NE(waiting->Console().find(Busy(node, getpid(), kScansAgain) + "\n"), std::string::npos)
      << waiting->Console();
  EXPECT_EQ(ListDir(node.home), (std::vector<std::string>{"FIXFILE.BAT", "LUMREN.AGN", "LUMREN.CFG",
                                                          "LUMREN.LCK", "lumren"}));
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.TIC", "FOO.ZIP"}));
  lock.Release();

  RunResult next = node.Run();
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
  EXPECT_FALSE(Exists(node.home + "LUMREN.AGN"));
}

// The whole wait for a lock that stays held: run with `make stress`
// (LUMREN_STRESS=1).
TEST(SingleRunStress, AnImportRunWaitsForTheLockThenEndsWith35) {
  if (getenv("LUMREN_STRESS") == nullptr) GTEST_SKIP() << "takes 10 seconds; set LUMREN_STRESS=1";
  TestNode node = UtilsNode();
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", "hello world\n");
  HeldLock lock(node);
  ASSERT_TRUE(lock.ok());
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 35) << run.output;
  EXPECT_NE(run.output.find(Busy(node, getpid(), kScansAgain) + "\n"), std::string::npos)
      << run.output;
  EXPECT_TRUE(Exists(node.home + "LUMREN.AGN"));
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.TIC", "FOO.ZIP"}));
}

// A lock file that cannot be opened or locked: two runs side by side would
// import and forward files twice, so the run ends with 38 before it
// touches anything.
TEST(SingleRun, ALockFileThatCannotBeTakenEndsTheRunWith38) {
  struct Row {
    const char* name;
    void (*make)(const std::string& lock, const std::string& root);
  } rows[] = {
      {"a directory", [](const std::string& l, const std::string&) { MakeDirs(l); }},
      {"a symbolic link to a file",
       [](const std::string& l, const std::string& root) {
         WriteFile(root + "elsewhere", "");
         ASSERT_EQ(symlink((root + "elsewhere").c_str(), l.c_str()), 0);
       }},
      {"a dangling symbolic link",
       [](const std::string& l, const std::string& root) {
         ASSERT_EQ(symlink((root + "nothing").c_str(), l.c_str()), 0);
       }},
  };
  for (const Row& r : rows) {
    for (const char* arg : {"", "/HATCH"}) {
      SCOPED_TRACE(std::string(r.name) + " " + arg);
      TestNode node = UtilsNode();
      node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", "hello world\n");
      const std::string lock = node.home + "LUMREN.LCK";
      r.make(lock, node.Root());
      RunResult run = node.Run(*arg ? std::vector<std::string>{arg} : std::vector<std::string>{});
      EXPECT_EQ(run.exit_code, 38) << run.output;
      EXPECT_NE(run.output.find("ERROR: Unable to take the run lock " + lock +
                                " (is it a directory, a symbolic link, or a file another user "
                                "made?).  Run not started.\nProgram Halted.  ErrorLevel: 38\n"),
                std::string::npos)
          << run.output;
      EXPECT_EQ(ListDir(node.home),
                (std::vector<std::string>{"FIXFILE.BAT", "LUMREN.CFG", "LUMREN.LCK", "lumren"}));
      EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.TIC", "FOO.ZIP"}));
      EXPECT_FALSE(Exists(node.Root() + "nothing"));
    }
  }
}

TEST(SingleRun, ALockFileOfADeadProcessNeverBlocks) {
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config(node.Area("UTILS"));
  WriteFile(node.home + "LUMREN.LCK", "999999\n");  // a run killed long ago
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("No TIC files found."), std::string::npos) << run.output;
}

// A run waiting in the hatch dialogue holds the lock; a second hatch run
// is turned away naming it, an import run leaves its request and waits; a
// stop signal ends the dialogue with level 36, and the waiting import run
// goes ahead.
TEST(SingleRun, ASecondRunIsTurnedAwayWhileTheFirstWaitsInTheDialogue) {
  TestNode node = UtilsNode();
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", "hello world\n");
  std::unique_ptr<Background> first = Start(node, {"/HATCH"}, /*keep_stdin_open=*/true);
  const std::string lock = node.home + "LUMREN.LCK";
  const std::string pid = std::to_string(first->pid()) + "\n";
  for (int i = 0; i < 2000 && ReadFile(lock) != pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ReadFile(lock), pid);

  RunResult second = node.Run({"/HATCH"});
  EXPECT_EQ(second.exit_code, 35) << second.output;
  EXPECT_NE(second.output.find(Busy(node, first->pid())), std::string::npos) << second.output;

  std::unique_ptr<Background> import = Start(node);
  ASSERT_TRUE(WaitForFile(node.home + "LUMREN.AGN", 20)) << import->Console();
  first->Signal(SIGTERM);
  ASSERT_EQ(first->Wait(20), 36) << first->Console();
  ASSERT_EQ(import->Wait(20), 0) << import->Console();
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});

  std::vector<std::vector<std::string>> blocks = Blocks(node);
  ASSERT_EQ(blocks.size(), 2u) << node.Log();  // the turned-away runs wrote none
  EXPECT_EQ(Tail(blocks[0], 3), (std::vector<std::string>{
                                    "WARNING: Stopped by SIGTERM.  The next run goes on from here.",
                                    kStopEnd[0], kStopEnd[1]}))
      << node.Log();
  EXPECT_TRUE(Holds(blocks[1], "FOO.ZIP added to UTILS.")) << node.Log();
  EXPECT_EQ(ListDir(node.out), std::vector<std::string>{"00020004.FLO"});  // nothing was hatched
}

// An import run active when another one comes: it takes the request after
// its scan and scans the inbounds once more, so that a TIC that arrived
// in the meantime is imported now, not by some later session. The first
// run is held inside its first TIC (its unpacking program waits), the TIC
// and the request come then.
TEST(SingleRun, AnActiveImportRunScansAgainForARunThatCameMeanwhile) {
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config("UNZIP " + SlowUnpacker(node) + "\n" + node.Area("UTILS"));
  node.Announce("ABCD0001.TIC", "UTILS", "FOO1.ZIP", Bytes(3000, 1, /*zip=*/true));
  std::unique_ptr<Background> active = Start(node);
  ASSERT_TRUE(WaitForFile(node.Root() + "started", 20)) << active->Console();
  node.Announce("ABCD0002.TIC", "UTILS", "FOO2.ZIP", Bytes(3000, 2, /*zip=*/true));
  std::unique_ptr<Background> later = Start(node);
  ASSERT_TRUE(WaitForFile(node.home + "LUMREN.AGN", 20)) << later->Console();
  WriteFile(node.Root() + "go", "");
  ASSERT_EQ(active->Wait(30), 0) << active->Console();
  ASSERT_EQ(later->Wait(30), 0) << later->Console();

  // The active run's block holds both imports; the later run found nothing.
  std::vector<std::vector<std::string>> blocks = Blocks(node);
  ASSERT_EQ(blocks.size(), 2u) << node.Log();
  EXPECT_TRUE(Holds(blocks[0], "FOO1.ZIP added to UTILS.")) << node.Log();
  EXPECT_TRUE(Holds(blocks[0], "FOO2.ZIP added to UTILS.")) << node.Log();
  EXPECT_TRUE(Holds(blocks[1], "No TIC files found.")) << node.Log();
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
  EXPECT_FALSE(Exists(node.home + "LUMREN.AGN"));
}

struct StopCase {
  int sig;
  const char* name;
};

class StopSignalTest : public ::testing::TestWithParam<StopCase> {};

// The signal comes while the first of three TICs is in hand (its archive is
// being unpacked): that TIC is imported and echoed whole, the other two are
// left untouched, the log, the report and AFTER.BAT end whole, and the next
// run imports the rest.
TEST_P(StopSignalTest, FinishesTheTicInHandThenEndsWithLevel36) {
  const StopCase& c = GetParam();
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config("UNZIP " + SlowUnpacker(node) + "\n" + node.Area("UTILS", "TO 1:2/4 PASS4 NOTIC\n"));
  std::vector<std::string> data;
  for (int i = 1; i <= 3; ++i) {
    data.push_back(Bytes(3000, static_cast<uint32_t>(i), /*zip=*/true));
    std::string n = std::to_string(i);
    node.Announce("ABCD000" + n + ".TIC", "UTILS", "FOO" + n + ".ZIP", data.back());
  }
  std::unique_ptr<Background> run = Start(node);
  ASSERT_TRUE(WaitForFile(node.Root() + "started", 20)) << run->Console();
  run->Signal(c.sig);
  WriteFile(node.Root() + "go", "");
  ASSERT_EQ(run->Wait(30), 36) << run->Console();

  std::vector<std::string> block = node.LastBlock();
  EXPECT_EQ(Tail(block, 5),
            (std::vector<std::string>{
                "FOO1.ZIP added to UTILS.", " Sent to 1:2/4.0 NOTIC",
                std::string("WARNING: Stopped by ") + c.name + ".  The next run goes on from here.",
                kStopEnd[0], kStopEnd[1]}))
      << node.Log();
  const std::string utils = node.AreaDir("UTILS");
  EXPECT_EQ(ReadFile(utils + "FOO1.ZIP"), data[0]);
  EXPECT_EQ(ListDir(node.in),
            (std::vector<std::string>{"ABCD0002.TIC", "ABCD0003.TIC", "FOO2.ZIP", "FOO3.ZIP"}));
  EXPECT_EQ(ReadFile(node.home + "AFTER.BAT"),
            "call " + node.home + "FIXFILE " + utils + "FOO1.ZIP\r\n");
  std::string report = ReadFile(node.home + "LUMREN.RPT");
  EXPECT_TRUE(WholeLines(report)) << report;
  EXPECT_NE(report.find("File: FOO1.ZIP"), std::string::npos) << report;
  EXPECT_EQ(report.find("FOO2.ZIP"), std::string::npos) << report;
  std::vector<std::string> flow = Lines(ReadFile(node.out + "00020004.FLO"));
  ASSERT_EQ(flow.size(), 1u);
  EXPECT_EQ(flow[0], utils + "FOO1.ZIP");
  EXPECT_FALSE(Exists(node.out + "00020004.bsy"));

  RunResult next = node.Run();
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(utils + "FOO3.ZIP"), data[2]);
  EXPECT_EQ(Lines(ReadFile(node.out + "00020004.FLO")).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(StopCase{SIGTERM, "SIGTERM"}, StopCase{SIGHUP, "SIGHUP"},
                                           StopCase{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumren::testing

namespace lumren::testing {
namespace {

// A stop while the hatch waits for a busy node: the wait ends at once, that
// node's lines go to the pending list, the other downlink is still served
// (the file in hand is finished), and the run ends with level 36.
TEST(SingleRun, AStopEndsTheWaitForABusyNodeAndTheHatchFinishes) {
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config(node.Area("UTILS", "TO 1:2/4 PASS4 NOTIC\nTO 1:2/5 PASS5 NOTIC\n"));
  const std::string tool = node.Root() + "TOOL.ZIP";
  WriteFile(tool, "a tool\n");
  WriteFile(node.Root() + "h.txt", "UTILS\n" + tool + "\nA tool\n");
  WriteFile(node.out + "00020004.bsy", "4242\n");  // binkd is in a session with 1:2/4
  std::unique_ptr<Background> run = Start(node, {"/HATCH=" + node.Root() + "h.txt", "/DEBUG:2"});
  const std::string waiting = "Busy flag " + node.out + "00020004.bsy is held; waiting.";
  for (int i = 0; i < 2000 && node.Log().find(waiting) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(node.Log().find(waiting), std::string::npos) << node.Log();
  run->Signal(SIGTERM);
  ASSERT_EQ(run->Wait(10), 36) << run->Console();  // not the 30 seconds of the wait

  std::vector<std::string> outcomes;
  for (const std::string& l : node.LastBlock())
    if (l.rfind("DEBUG: ", 0) != 0) outcomes.push_back(l);
  EXPECT_EQ(
      Tail(outcomes, 6),
      (std::vector<std::string>{tool + " hatched into UTILS.",
                                " Pending for 1:2/4.0 NOTIC: node busy, lines kept in LUMREN.PND",
                                " Sent to 1:2/5.0 NOTIC",
                                "WARNING: Stopped by SIGTERM.  The next run goes on from here.",
                                kStopEnd[0], kStopEnd[1]}))
      << node.Log();
  EXPECT_EQ(ReadFile(node.home + "LUMREN.PND"),
            Crlf("=" + node.out + "00020004.FLO\n+" + tool + "\n"));
  EXPECT_EQ(ReadFile(node.out + "00020005.FLO"), Crlf(tool + "\n"));
  EXPECT_EQ(ReadFile(node.out + "00020004.bsy"), "4242\n");  // binkd's flag is left alone
}

}  // namespace
}  // namespace lumren::testing
