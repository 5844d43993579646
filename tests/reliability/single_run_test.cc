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

std::string Busy(const TestNode& node, int pid) {
  return "ERROR: Another LUMREN run (process " + std::to_string(pid) + ") is active in " +
         node.home + ".  Run not started.";
}

TEST(SingleRun, AHeldLockEndsTheRunAtOnceAndTouchesNothing) {
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config(node.Area("UTILS"));
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", "hello world\n");
  int fd = open((node.home + "LUMREN.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  std::string pid = std::to_string(getpid());
  ASSERT_EQ(write(fd, (pid + "\n").data(), pid.size() + 1), static_cast<ssize_t>(pid.size() + 1));

  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 35) << run.output;
  EXPECT_NE(run.output.find(Busy(node, getpid()) + "\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Program Halted.  ErrorLevel: 35\n"), std::string::npos);
  EXPECT_EQ(ListDir(node.home),
            (std::vector<std::string>{"FIXFILE.BAT", "LUMREN.CFG", "LUMREN.LCK", "lumren"}));
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.TIC", "FOO.ZIP"}));
  close(fd);  // the holder is gone: the next run goes ahead

  run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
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

// A run waiting in the hatch dialogue holds the lock; a second run is turned
// away naming it; a stop signal ends the dialogue with level 36.
TEST(SingleRun, ASecondRunIsTurnedAwayWhileTheFirstWaitsInTheDialogue) {
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config(node.Area("UTILS", "TO 1:2/4 PASS4\n"));
  std::unique_ptr<Background> first = Start(node, {"/HATCH"}, /*keep_stdin_open=*/true);
  const std::string lock = node.home + "LUMREN.LCK";
  const std::string pid = std::to_string(first->pid()) + "\n";
  for (int i = 0; i < 2000 && ReadFile(lock) != pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ReadFile(lock), pid);

  RunResult second = node.Run();
  EXPECT_EQ(second.exit_code, 35) << second.output;
  EXPECT_NE(second.output.find(Busy(node, first->pid())), std::string::npos) << second.output;

  first->Signal(SIGTERM);
  ASSERT_EQ(first->Wait(20), 36) << first->Console();
  std::vector<std::string> tail = Tail(node.LastBlock(), 3);
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "WARNING: Stopped by SIGTERM.  The next run goes on from here.", kStopEnd[0],
                      kStopEnd[1]}))
      << node.Log();
  EXPECT_EQ(ListDir(node.out), std::vector<std::string>{});  // nothing was hatched
}

// An unpacking program that tells the test it runs, then waits for "go".
std::string SlowUnpacker(const TestNode& node) {
  std::string path = node.Root() + "slowunzip";
  WriteFile(path, "#!/bin/sh\n: > " + node.Root() + "started\nwhile [ ! -e " + node.Root() +
                      "go ]; do sleep 0.01; done\n");
  chmod(path.c_str(), 0755);
  return path;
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
