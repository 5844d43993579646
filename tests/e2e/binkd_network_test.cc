// The BinkleyTerm outbound proven against the real mailer: four nodes on
// loopback, each a home directory with its own LUMREN and binkd set-up.
//
//   A 1:2/1 (hub) --- B 1:2/2 --- D 1:2/4
//         |
//         +-------- C 1:2/3
// At A the area's downlinks are B and C; at B its uplink is A and its
// downlinks are A, C and D. A hatches a file; binkd carries it with its
// TIC to B and C, both import it; B forwards it to D only. binkd servers
// listen on 127.0.0.1 at ports found free at run time; every binkd process
// is started and stopped by the test itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "binkd_node.h"

namespace lumren::testing {
namespace {

std::vector<std::string> LinesWith(const std::string& text, const std::string& keyword) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(text))
    if (line.rfind(keyword, 0) == 0) found.push_back(line.substr(keyword.size()));
  return found;
}

std::string Word(const std::string& text) { return text.substr(0, text.find(' ')); }

TEST(BinkdNetwork, HatchTravelsFromTheHubToEveryNodeOnceAndComesBackAsDuplicate) {
  if (BinkdProgram().empty())
    GTEST_SKIP() << "binkd is not installed (apt-get install binkd): the flow files are not "
                    "tested against the real mailer";
  TempDir root;
  BinkdNode a(root.path(), "1:2/1"), b(root.path(), "1:2/2"), c(root.path(), "1:2/3"),
      d(root.path(), "1:2/4");
  a.Configure("FROM 1:2/9 NONE\nTO 1:2/2 TICAB\nTO 1:2/3 TICAC\n");
  b.Configure("FROM 1:2/1 TICAB\nTO 1:2/1 TICAB\nTO 1:2/3 TICBC\nTO 1:2/4 TICBD\n");
  c.Configure("FROM 1:2/1 TICAC\n");
  d.Configure("FROM 1:2/2 TICBD\n");
  a.BinkdConfig({{&b, "SESSAB"}, {&c, "SESSAC"}});
  b.BinkdConfig({{&a, "SESSAB"}, {&c, "SESSBC"}, {&d, "SESSBD"}});
  c.BinkdConfig({{&a, "SESSAC"}, {&b, "SESSBC"}});
  d.BinkdConfig({{&b, "SESSBD"}});
  auto server_b = b.StartServer(), server_c = c.StartServer(), server_d = d.StartServer();

  // A hatches a file from its area directory.
  const std::string payload = "A file that travels through the network.\n";
  WriteFile(a.area + "TESTFILE.ZIP", payload);
  WriteFile(a.Root() + "hatch.txt", "TESTFILE\nfiles/area/TESTFILE.ZIP\nA travelling file\n");
  ASSERT_EQ(a.Run({"/HATCH=hatch.txt"}).exit_code, 0);
  ASSERT_TRUE(a.LogHas(" Sent to 1:2/2.0") && a.LogHas(" Sent to 1:2/3.0"));
  ASSERT_TRUE(a.Poll({&b, &c})) << ReadFile(a.Root() + "binkd.log");
  ASSERT_TRUE(b.Received("TESTFILE.ZIP")) << ReadFile(b.Root() + "binkd.log");
  ASSERT_TRUE(c.Received("TESTFILE.ZIP")) << ReadFile(c.Root() + "binkd.log");

  // "^" lines: A's TICs and flow files are gone; the hatched file stays.
  EXPECT_TRUE(ListDir(a.out).empty()) << ListDir(a.out).front();
  EXPECT_EQ(ReadFile(a.area + "TESTFILE.ZIP"), payload);

  // B and C import it; B forwards it to D only.
  for (BinkdNode* n : {&b, &c}) {
    ASSERT_EQ(n->Run({}).exit_code, 0);
    EXPECT_TRUE(n->LogHas("TESTFILE.ZIP added to TESTFILE.")) << n->Root();
    EXPECT_EQ(ReadFile(n->area + "TESTFILE.ZIP"), payload);
    EXPECT_NE(ReadFile(n->Root() + "files/DIRLIST").find("TESTFILE.ZIP"), std::string::npos);
    EXPECT_TRUE(n->InboundWithSuffix(".TIC").empty());
  }
  std::vector<std::string> log_b = b.Outcomes();
  auto added = std::find(log_b.begin(), log_b.end(), "TESTFILE.ZIP added to TESTFILE.");
  ASSERT_GE(log_b.end() - added, 4);
  EXPECT_EQ(std::vector<std::string>(added + 1, added + 4),
            (std::vector<std::string>{" Duplicate node 1:2/1.0", " Duplicate node 1:2/3.0",
                                      " Sent to 1:2/4.0"}));
  ASSERT_TRUE(b.Poll({&d})) << ReadFile(b.Root() + "binkd.log");
  ASSERT_TRUE(d.Received("TESTFILE.ZIP")) << ReadFile(d.Root() + "binkd.log");
  EXPECT_TRUE(ListDir(b.out).empty());
  EXPECT_EQ(ReadFile(b.area + "TESTFILE.ZIP"), payload);

  // D's TIC: the path A, then B; seen by A, B, C and D.
  std::vector<std::string> tics = d.InboundWithSuffix(".TIC");
  ASSERT_EQ(tics.size(), 1u);
  std::string tic = ReadFile(d.in + tics[0]);
  std::vector<std::string> path = LinesWith(tic, "Path ");
  ASSERT_EQ(path.size(), 2u) << tic;
  EXPECT_EQ(Word(path[0]), "1:2/1");
  EXPECT_EQ(Word(path[1]), "1:2/2");
  std::vector<std::string> seen = LinesWith(tic, "Seenby ");
  for (const char* node : {"1:2/1", "1:2/2", "1:2/3", "1:2/4"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), node), seen.end()) << node << "\n" << tic;
  EXPECT_EQ(LinesWith(tic, "Pw "), std::vector<std::string>{"TICBD"});
  ASSERT_EQ(d.Run({}).exit_code, 0);
  EXPECT_TRUE(d.LogHas("TESTFILE.ZIP added to TESTFILE."));

  // The same file hatched again is a duplicate at B and C.
  ASSERT_EQ(a.Run({"/HATCH=hatch.txt"}).exit_code, 0);
  ASSERT_TRUE(a.Poll({&b, &c})) << ReadFile(a.Root() + "binkd.log");
  for (BinkdNode* n : {&b, &c}) {
    ASSERT_TRUE(n->Received("TESTFILE.ZIP")) << n->Root();
    ASSERT_EQ(n->Run({}).exit_code, 0);
    std::vector<std::string> dups = n->InboundWithSuffix(".DUP", "bad/");
    ASSERT_EQ(dups.size(), 1u) << n->Root();
    EXPECT_TRUE(
        n->LogHas(n->in + "bad/" + dups[0] +
                  " (TESTFILE.ZIP) : CRC is already registered.  Area TESTFILE from 1:2/1."))
        << n->Root();
  }
  EXPECT_TRUE(ListDir(b.out).empty());  // a duplicate is not forwarded
}

TEST(BinkdNetwork, PointAndOtherZoneOutboundsAreTheOnesBinkdReads) {
  if (BinkdProgram().empty())
    GTEST_SKIP() << "binkd is not installed (apt-get install binkd): the flow files are not "
                    "tested against the real mailer";
  TempDir root;
  BinkdNode a(root.path(), "1:2/1"), point(root.path(), "1:2/2.1"), far(root.path(), "3:4/5");
  a.Configure("FROM 1:2/9 NONE\nTO 1:2/2.1 TICP CRASH\nTO 3:4/5 TICZ\n");
  point.Configure("FROM 1:2/1 TICP\n");
  far.Configure("FROM 1:2/1 TICZ\n");
  a.BinkdConfig({{&point, "SESSP"}, {&far, "SESSZ"}});
  point.BinkdConfig({{&a, "SESSP"}});
  far.BinkdConfig({{&a, "SESSZ"}});
  auto server_point = point.StartServer(), server_far = far.StartServer();

  WriteFile(a.area + "TESTFILE.ZIP", "far and near\n");
  WriteFile(a.Root() + "hatch.txt", "TESTFILE\nfiles/area/TESTFILE.ZIP\nFar and near\n");
  ASSERT_EQ(a.Run({"/HATCH=hatch.txt"}).exit_code, 0);
  EXPECT_TRUE(testing::Exists(a.out + "00020002.pnt/00000001.CLO"));
  EXPECT_TRUE(testing::Exists(a.Root() + "out.003/00040005.FLO"));
  ASSERT_TRUE(a.Poll({&point, &far})) << ReadFile(a.Root() + "binkd.log");
  for (BinkdNode* n : {&point, &far}) {
    ASSERT_TRUE(n->Received("TESTFILE.ZIP")) << ReadFile(n->Root() + "binkd.log");
    ASSERT_EQ(n->Run({}).exit_code, 0);
    EXPECT_TRUE(n->LogHas("TESTFILE.ZIP added to TESTFILE.")) << n->Root();
  }
  EXPECT_TRUE(ListDir(a.out + "00020002.pnt").empty());
  EXPECT_TRUE(ListDir(a.Root() + "out.003").empty());
}

}  // namespace
}  // namespace lumren::testing
