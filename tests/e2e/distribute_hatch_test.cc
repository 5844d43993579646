// Hatching with the built program: the parameter file, the dialogue on
// standard input, the error levels, and the flow lines kept for a busy node.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/test_node.h"

namespace lumren::testing {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own node and an
// empty outbound.
class DistributeHatch : public ::testing::Test {
 protected:
  // UTILS has one downlink that gets a TIC and one that does not. QUIET has no TO line and serves
  // the refusal of an area that nobody receives. The file to hatch lies in New/, outside both area
  // directories.
  void SetUp() override {
    node.Binkley("1:2/1");
    node.Config("AREA UTILS\n" + node.files + "DIR1\n" + node.files +
                "utils/\nFROM 1:2/3 SECRET\nTO 1:2/5 PW5\nTO 1:2/6 PW6 NOTIC\n"
                "AREA QUIET\n" +
                node.files + "DIR2\n" + node.files + "quiet/\nFROM 1:2/3 X\n");
    for (const char* dir : {"utils", "quiet"}) MakeDirs(node.files + dir);
    for (const char* list : {"DIR1", "DIR2"}) WriteFile(node.files + list, "");
    MakeDirs(node.Root() + "New");
    WriteFile(node.Root() + "New/Tool.zip", kPayload);
  }
  std::string Tool() const { return node.Root() + "New/Tool.zip"; }
  TestNode node;
};

TEST_F(DistributeHatch, ParameterFileNamesAreTakenRelativeAndKeepTheirCase) {
  // The lines count by position: area, file, description, replaced file; a fifth is ignored. The
  // area is found despite its lower case, the blanks around the description are dropped, and the
  // file's path starts at the directory the program is run from.
  WriteFile(node.Root() + "Hatch.TXT", "utils\nNew/Tool.zip\n  A tool  \nTool-1.zip\nignored\n");
  ASSERT_EQ(node.Run({"/HATCH=Hatch.TXT"}, {.cwd = node.Root()}).exit_code, 0)
      << node.result.output;

  // Tool.zip has no ^ because it is the sysop's original and must outlive the sending; the TIC was
  // made for this downlink and may go.
  EXPECT_EQ(ReadFile(node.out + "00020005.FLO"),
            Crlf(Tool() + "\n^" + node.out + TestNode::kFirstTic + "\n"));
  EXPECT_EQ(ReadFile(node.out + "00020006.FLO"), Crlf(Tool() + "\n"));
  // A hatched file starts here, so Origin and From are both this node, and the Path has a single
  // line.
  EXPECT_EQ(ReadFile(node.out + TestNode::kFirstTic),
            Crlf("Area UTILS\n"
                 "Origin 1:2/1\n"
                 "From 1:2/1\n"
                 "To 1:2/5\n"
                 "File Tool.zip\n"
                 "Replaces Tool-1.zip\n"
                 "Desc A tool\n"
                 "Size 12\n"
                 "Date 1797861787\n"
                 "CRC AF083B2D\n"
                 "Created by LUMREN 0.991 FidoNet TIC processor for PCBoard file areas\n"
                 "Path 1:2/1 " +
                 std::string(TestNode::kStamp) +
                 "\n"
                 "Seenby 1:2/1\n"
                 "Seenby 1:2/5\n"
                 "Seenby 1:2/6\n"
                 "Pw PW5\n"));
  EXPECT_EQ(node.Outcomes(),
            (std::vector<std::string>{Tool() + " hatched into UTILS.", " Sent to 1:2/5.0",
                                      " Sent to 1:2/6.0 NOTIC"}));
  // Hatching sends the file from where it lies: it is neither moved nor copied into the area's
  // directory.
  EXPECT_EQ(ReadFile(Tool()), kPayload);
  EXPECT_FALSE(Exists(node.files + "utils/Tool.zip"));
  EXPECT_NE(node.result.output.find("\nNormal Program Termination.\n"), std::string::npos)
      << node.result.output;
}

// The answers come in the same order as the lines of a parameter file. The empty fourth answer
// means that no file is replaced.
TEST_F(DistributeHatch, DialogueOnStandardInput) {
  ASSERT_EQ(node.Run({"/HATCH"}, {.cwd = node.Root(),
                                  .stdin_text = "Utils\nNew/Tool.zip\nTyped description\n\n"})
                .exit_code,
            0);
  const std::string& out = node.result.output;
  // QUIET is configured but not offered, since it has no TO addresses.
  EXPECT_NE(out.find("Valid Hatching Areas:\n     UTILS\n\nHatch a file in which area? \n"
                     "Enter full path of file to send: \nEnter a description: \n"
                     "Replaces filename [<CR>=none]: \n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(ReadFile(node.out + TestNode::kFirstTic).find("\r\nDesc Typed description\r\n"),
            std::string::npos);
  EXPECT_TRUE(node.LogHas(" Sent to 1:2/6.0 NOTIC"));
}

// A parameter file needs three lines, as the other tests show with files of area, path and
// description; two.txt stops after the path. none.txt is never written, so opening it must fail.
// Both names are given in full in the message although the argument is relative.
TEST_F(DistributeHatch, ParameterFileFaultsEndTheRunWithTheirLevels) {
  WriteFile(node.Root() + "two.txt", "UTILS\nNew/Tool.zip\n");
  struct Row {
    const char* arg;
    int level;
    std::string message;
  } rows[] = {
      {"/HATCH=two.txt", 39, "Not enough data in hatch parameter file " + node.Root() + "two.txt."},
      {"/HATCH=none.txt", 40, "Unable to open hatch parameter file " + node.Root() + "none.txt."}};
  for (const Row& r : rows) {
    EXPECT_EQ(node.Run({r.arg}, {.cwd = node.Root()}).exit_code, r.level);
    EXPECT_NE(node.result.output.find("ERROR: " + r.message + "\nProgram Halted.  ErrorLevel: " +
                                      std::to_string(r.level) + "\n"),
              std::string::npos)
        << node.result.output;
  }
}

// A hatch that sends nothing says why and ends with level 42, so that a
// script that hatches learns of it.
TEST_F(DistributeHatch, RefusalsEndTheRunWithLevel42) {
  // In turn: an empty area line, an unknown area, an area without downlinks, a directory in place
  // of a file, and a file that does not exist. The parameter file itself is complete each time, so
  // the level is 42 and not 39.
  struct Row {
    std::string params, console;
  } rows[] = {{"\nNew/Tool.zip\nd\n", "ERROR: No Hatching Area selected."},
              {"NOPE\nNew/Tool.zip\nd\n", "ERROR: Undefined Hatching Area: NOPE"},
              {"quiet\nNew/Tool.zip\nd\n", "ERROR: Hatching Area QUIET has no TO addresses."},
              {"UTILS\nNew\nd\n", "ERROR: File \"" + node.Root() + "New\" is not a regular file."},
              {"UTILS\nNew/tool.zip.gz\nd\n",
               "ERROR: File \"" + node.Root() + "New/tool.zip.gz\" does not exist."}};
  for (const Row& r : rows) {
    WriteFile(node.Root() + "h.txt", r.params);
    EXPECT_EQ(node.Run({"/HATCH=h.txt"}, {.cwd = node.Root()}).exit_code, 42) << r.params;
    EXPECT_NE(node.result.output.find("\n" + r.console + "\nProgram Halted.  ErrorLevel: 42\n"),
              std::string::npos)
        << node.result.output;
    // The refusal must come before anything is written: neither a TIC nor a flow file may be left
    // for the mailer.
    EXPECT_TRUE(ListDir(node.out).empty()) << r.params;
  }
}

TEST_F(DistributeHatch, LinesKeptForABusyNodeAreWrittenFirstInTheNextRun) {
  const std::string flow = node.out + "00020005.FLO";
  // In LUMREN.PND a line with = names a flow file, and each line with + after it is one line to
  // add there. Only the + is taken off, so the ^ of the kept TIC line reaches the flow file.
  WriteFile(node.home + "LUMREN.PND",
            Crlf("=" + flow + "\n+/srv/files/OLD.ZIP\n+^" + node.out + "PT000001.TIC\n"));
  WriteFile(node.Root() + "h.txt", "UTILS\nNew/Tool.zip\nA tool\n");
  ASSERT_EQ(node.Run({"/HATCH=h.txt"}, {.cwd = node.Root()}).exit_code, 0) << node.result.output;

  // The kept lines come before those of the new hatch, so what waited longest stays first.
  EXPECT_EQ(ReadFile(flow), Crlf("/srv/files/OLD.ZIP\n^" + node.out + "PT000001.TIC\n" + Tool() +
                                 "\n^" + node.out + TestNode::kFirstTic + "\n"));
  // Once its lines are written the file must be gone, or the next run would add them again.
  EXPECT_FALSE(Exists(node.home + "LUMREN.PND"));
  std::vector<std::string> log = node.Outcomes();
  // Stops the test before the two entries are read by index.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "Pending flow lines for " + flow + " written.");
  EXPECT_EQ(log[1], Tool() + " hatched into UTILS.");
}

TEST_F(DistributeHatch, BusyFlagThatBinkdReleasesDuringTheWaitDelaysOnly) {
  WriteFile(node.out + "00020005.bsy", "4242\n");
  // Stands in for the mailer: it lets go of the flag after 1.5 seconds, well within the 30 seconds
  // that a run waits.
  std::thread binkd([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    RemoveTree(node.out + "00020005.bsy");
  });
  WriteFile(node.Root() + "h.txt", "UTILS\nNew/Tool.zip\nA tool\n");
  // No ASSERT may stand between the start of the thread and join(): it would return early and
  // destroy a joinable thread, which ends the whole test program. The exit code is therefore
  // checked after the join.
  node.Run({"/HATCH=h.txt", "/DEBUG:2"}, {.cwd = node.Root()});
  binkd.join();
  EXPECT_EQ(node.result.exit_code, 0);
  EXPECT_EQ(ReadFile(node.out + "00020005.FLO"),
            Crlf(Tool() + "\n^" + node.out + TestNode::kFirstTic + "\n"));
  // The run takes the freed node, writes its lines and leaves no busy flag behind.
  EXPECT_FALSE(Exists(node.out + "00020005.bsy"));
  EXPECT_TRUE(node.LogHas(" Sent to 1:2/5.0"));
  std::string log = ReadFile(node.home + "LUMREN.LOG");
  EXPECT_NE(log.find("DEBUG: Busy flag " + node.out + "00020005.bsy is held; waiting."),
            std::string::npos);
}

// The whole 30-second wait: run with `make stress` (LUMREN_STRESS=1).
TEST_F(DistributeHatch, StressNodeBusyForTheWholeWaitKeepsItsLinesForTheNextRun) {
  if (getenv("LUMREN_STRESS") == nullptr) GTEST_SKIP() << "takes 30 seconds; set LUMREN_STRESS=1";
  WriteFile(node.out + "00020005.bsy", "4242\n");
  WriteFile(node.Root() + "h.txt", "UTILS\nNew/Tool.zip\nA tool\n");
  // A busy node is not a failure: its lines are kept and the run still ends with 0.
  ASSERT_EQ(node.Run({"/HATCH=h.txt"}, {.cwd = node.Root()}).exit_code, 0);
  EXPECT_FALSE(Exists(node.out + "00020005.FLO"));
  EXPECT_TRUE(node.LogHas(" Pending for 1:2/5.0: node busy, lines kept in LUMREN.PND"));
  // One busy node does not hold up the others: 1:2/6 gets its file in the same run.
  EXPECT_TRUE(node.LogHas(" Sent to 1:2/6.0 NOTIC"));
  // The flag belongs to another program, so even after the full wait it must be there with its
  // content unchanged.
  EXPECT_EQ(ReadFile(node.out + "00020005.bsy"), "4242\n");

  RemoveTree(node.out + "00020005.bsy");
  // A plain run without /HATCH also writes the kept lines, and the flow file then looks as if the
  // node had never been busy.
  ASSERT_EQ(node.Run().exit_code, 0);
  EXPECT_EQ(ReadFile(node.out + "00020005.FLO"),
            Crlf(Tool() + "\n^" + node.out + TestNode::kFirstTic + "\n"));
  EXPECT_TRUE(node.LogHas("Pending flow lines for " + node.out + "00020005.FLO written."));
}

}  // namespace
}  // namespace lumren::testing
