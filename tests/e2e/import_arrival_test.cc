// How TICs and their files arrive from real peers, run by the real program:
// a TIC before its file, the renamed copies binkd makes of a second file of
// one name, a payload under its long name, long passwords and area tags,
// a sender left out of Seenby, and an inbound read when descriptors run out.
#include <gtest/gtest.h>

#include <algorithm>

#include "import_node.h"

namespace lumren::testing {
namespace {

const std::string kUtils = "  Area UTILS from 1:2/3.";
constexpr int kLevelTicNotRead = 12;  // a TIC left for the next run: it could not be read

// A run on the machine's clock moved by `offset` ("+8d"): a TIC's age counts
// from its arrival, which the system stamps with the real time.
RunResult RunAt(TestNode& node, const std::string& offset) {
  RunOptions options;
  options.cwd = node.home;
  options.env = node.options().env;
  return RunCommand({"faketime", "-f", offset, node.Program()}, options);
}

TestNode RealClockNode(const std::string& globals = "") {
  TestNode node({.clock = RunClock::kReal, .env = {"TZ=UTC", "NO_FAKE_STAT=1"}});
  node.Binkley("1:2/1", "PROTINBOUND " + node.in2 + "\n");
  WriteImportConfig(node, {globals});
  return node;
}

bool Has(const RunResult& run, const std::string& line) {
  return ("\n" + run.output).find("\n" + line + "\n") != std::string::npos;
}

// A TIC whose file has not come is left as it is and says that it waits;
// its file arriving later is imported; one that waited TICWAIT days is
// refused.
TEST(ImportArrival, ATicBeforeItsFileWaitsThenIsImportedOrRefusedAfterItsTime) {
  TestNode node = RealClockNode("TICWAIT 7\n");
  node.AddTic(node.in, "A0000001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kPayloadCrc));
  node.AddTic(node.in, "A0000002.TIC", TestNode::Tic("UTILS", "LATE.ZIP", kPayloadCrc));
  RunResult first = node.Run();
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_TRUE(
      Has(first, "A0000001.TIC (FOO.ZIP)         Waits for its file (day 1 of 7)." + kUtils))
      << first.output;
  EXPECT_TRUE(
      Has(first, "A0000002.TIC (LATE.ZIP)        Waits for its file (day 1 of 7)." + kUtils))
      << first.output;
  EXPECT_TRUE(node.LogHas("A0000001.TIC (FOO.ZIP) : Waits for its file (day 1 of 7)." + kUtils))
      << node.Log();
  EXPECT_EQ(first.output.find("No TIC files found."), std::string::npos);
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"A0000001.TIC", "A0000002.TIC"}));

  node.AddFile(node.in, "FOO.ZIP");
  RunResult second = RunAt(node, "+3d");
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_TRUE(node.LogHas("FOO.ZIP added to UTILS.")) << node.Log();
  EXPECT_TRUE(
      Has(second, "A0000002.TIC (LATE.ZIP)        Waits for its file (day 4 of 7)." + kUtils))
      << second.output;

  RunResult last = RunAt(node, "+8d");
  EXPECT_EQ(last.exit_code, 0) << last.output;
  EXPECT_TRUE(node.LogHas(node.in +
                          "bad/A0000002.BAD (LATE.ZIP) : Attached file not found in 7 "
                          "days." +
                          kUtils))
      << node.Log();
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{"bad"});
  EXPECT_EQ(ReadFile(node.files + "FOO.ZIP"), kPayload);
}

// binkd keeps a second file of a name that is already in the inbound as
// NAME.1 (or, with rename-style extension, NAME.ZI0): each TIC finds its
// own version by its CRC (and Size), in whichever order the TICs come.
TEST(ImportArrival, EachTicFindsItsVersionAmongBinkdsRenamedCopies) {
  struct Row {
    const char* style;
    std::vector<std::string> names;  // as binkd stored the versions, in order of arrival
  } rows[] = {{"postfix", {"Foo.zip", "Foo.zip.1", "Foo.zip.2"}},
              {"extension", {"Foo.zip", "Foo.zi0", "Foo.zi1"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.style);
    TestNode node = ImportNode({"REPLACE ON\n"});
    // The TICs in name order come last version first, so every TIC meets
    // another version under its name.
    const char* tics[] = {"C0000001.TIC", "B0000001.TIC", "A0000001.TIC"};
    for (size_t i = 0; i < 3; ++i) {
      std::string data = "version " + std::to_string(i + 1) + "\n";
      node.AddFile(node.in, r.names[i], data);
      node.AddTic(node.in, tics[i],
                  TestNode::Tic("UTILS", "FOO.ZIP", CrcText(data),
                                "Size " + std::to_string(data.size()) + "\n"));
    }
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> log = node.Outcomes();
    EXPECT_EQ(std::count(log.begin(), log.end(), "FOO.ZIP added to UTILS."), 3) << node.Log();
    EXPECT_EQ(ReadFile(node.files + "FOO.ZIP"), "version 1\n");  // the last TIC in name order
    EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
  }
}

// A payload sent under its long name is found; the file goes in under the
// TIC's File, an 8.3 name, while a name that is not 8.3 is kept as sent.
TEST(ImportArrival, APayloadUnderItsLongNameAndLongNamesKeptAsSent) {
  TestNode node = ImportNode();
  node.AddFile(node.in, "Backup-Tool_2.0.tar.gz", "long\n");
  node.AddTic(
      node.in, "A0000001.TIC",
      TestNode::Tic("UTILS", "BACKUP20.TGZ", CrcText("long\n"), "Lfile Backup-Tool_2.0.tar.gz\n"));
  node.Announce("A0000002.TIC", "UTILS", "Long_Mixed-Case.Name.tar.gz", "mixed\n");
  node.Announce("A0000003.TIC", "UTILS", "short.zip", "short\n");
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(node.files + "BACKUP20.TGZ"), "long\n");
  EXPECT_EQ(ReadFile(node.files + "Long_Mixed-Case.Name.tar.gz"), "mixed\n");
  EXPECT_EQ(ReadFile(node.files + "SHORT.ZIP"), "short\n");
  EXPECT_TRUE(node.LogHas("Long_Mixed-Case.Name.tar.gz added to UTILS.")) << node.Log();
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
}

// A TIC from a sender that left itself out of Seenby goes to every other
// downlink and never back to the sender or the origin, which the
// downlinks' TICs list as having the file. Passwords and area tags are
// whole, matched in any case, and go out as configured.
TEST(ImportArrival, NoEchoToTheSenderAndLongPasswordsAndTags) {
  TestNode node;
  node.Binkley("1:2/1");
  const std::string area = "LINUX-UTILITIES-AND-TOOLS-FOR-ALL";
  node.Config("AREA " + area + "\n" + node.files + "DIR1\n" + node.files +
              "utils/\nFROM 1:2/3 Uplink-Pass12\nTO 1:2/3 Uplink-Pass12\n"
              "TO 1:2/7 Origin-Pw\nTO 1:2/4 DownLink-Pw-Of-20\n");
  node.AddFile(node.in, "FOO.ZIP");
  node.AddTic(node.in, "A0000001.TIC",
              Crlf("Area linux-utilities-and-tools-for-all\nOrigin 1:2/7\nFrom 1:2/3\n"
                   "File FOO.ZIP\nDesc Backup tool; restores DIR lists too\nCrc " +
                   std::string(kPayloadCrc) + "\nPw UPLINK-PASS12\n"));
  RunResult run = node.Run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(node.LogHas("FOO.ZIP added to " + area + ".")) << node.Log();
  EXPECT_TRUE(node.LogHas(" Sent to 1:2/4.0")) << node.Log();
  EXPECT_FALSE(Exists(node.out + "00020003.FLO"));
  EXPECT_FALSE(Exists(node.out + "00020007.FLO"));
  std::string flow = ReadFile(node.out + "00020004.FLO");
  std::string tic = flow.substr(flow.find('^') + 1);
  tic = ReadFile(tic.substr(0, tic.find('\r')));
  for (const char* line : {"Seenby 1:2/3", "Seenby 1:2/7", "Pw DownLink-Pw-Of-20"})
    EXPECT_NE(tic.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << tic;
  EXPECT_NE(ReadFile(node.files + "DIR1").find("Backup tool; restores DIR lists too"),
            std::string::npos)
      << ReadFile(node.files + "DIR1");
}

// With few file descriptors an inbound with TICs is never taken for an
// empty one, and a TIC that cannot be opened is a failure: at every limit
// each TIC is imported or left, and a run that left one ends with a
// non-zero level, never with "No TIC files found.".
TEST(ImportArrival, RunningOutOfDescriptorsIsAFailureNeverAnEmptyInbound) {
  bool leftForTheNextRun = false;  // some limit let the run start and left a TIC
  for (int limit = 5; limit <= 24; ++limit) {
    SCOPED_TRACE(limit);
    TestNode node = ImportNode();
    for (const char* n : {"1", "2", "3"})
      node.Announce(std::string("A000000") + n + ".TIC", "UTILS", std::string("FOO") + n + ".ZIP",
                    kPayload);
    std::vector<std::string> words = {
        "sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$@\"", "sh"};
    for (const std::string& w : node.Command({})) words.push_back(w);
    RunOptions options;
    options.cwd = node.home;
    options.env = node.options().env;
    RunResult run = RunCommand(words, options);
    EXPECT_EQ(run.output.find("No TIC files found."), std::string::npos) << run.output;
    for (const char* n : {"1", "2", "3"}) {
      bool imported = Exists(node.files + "FOO" + n + ".ZIP");
      bool left = Exists(node.in + "A000000" + n + ".TIC");
      EXPECT_TRUE(imported != left) << n << "\n" << run.output;
      // A TIC left because the journal could not be written is a warning
      // that says so (a read-only home waits the same way, with level 0).
      if (left &&
          run.output.find("Unable to write " + node.home + "LUMREN.JNL") == std::string::npos) {
        EXPECT_NE(run.exit_code, 0) << run.output;
      }
      leftForTheNextRun |= left && run.exit_code == kLevelTicNotRead;
    }
  }
  EXPECT_TRUE(leftForTheNextRun);
}

}  // namespace
}  // namespace lumren::testing
