// FrontDoor and D'Bridge netmail read on Linux: Debian's crashmail (a
// *.msg tosser that looks for lower-case names and takes 1.msg as its
// high-water mark) scans the messages a run wrote, as they are named, and
// exports every one, its attached file routed to the downlink. Skipped when
// crashmail is not installed (apt-get install crashmail).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/test_node.h"

namespace lumren::testing {
namespace {

std::string StripSlash(const std::string& dir) { return dir.substr(0, dir.size() - 1); }

// crashmail's settings for the node: its netmail area is the node's
// netmail directory, its outbound a BinkleyTerm outbound of its own.
std::string CrashmailPrefs(const TestNode& node, const std::string& dir) {
  return "SYSOP \"Sysop\"\nLOGFILE \"" + dir + "crashmail.log\"\nLOGLEVEL 6\nDUPEFILE \"" + dir +
         "dupes\" 200\nDEFAULTZONE 1\nINBOUND \"" + dir + "in\"\nOUTBOUND \"" + dir +
         "out\"\nTEMPDIR \"" + dir + "tmp\"\nCREATEPKTDIR \"" + dir + "tmp\"\nPACKETDIR \"" + dir +
         "pkt\"\nAKA 1:2/1\nDOMAIN \"FidoNet\"\nNODE 1:2/5 \"\" \"\"\nNODE 2:3/4 \"\" \"\"\n"
         "ROUTE \"1:2/5\" \"1:2/5\" 1:2/1\nROUTE \"2:3/4\" \"2:3/4\" 1:2/1\n"
         "NETMAIL \"NETMAIL\" 1:2/1 MSG \"" +
         StripSlash(node.mail) + "\"\nAREA \"BAD\" 1:2/1 MSG \"" + dir + "bad\"\n";
}

TEST(DistributeCrashmail, CrashmailExportsEveryMessageAsItIsNamed) {
  if (!HaveProgram("crashmail"))
    GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail)";
  TestNode node;
  node.FrontDoor(1, 2, 1, 0);
  node.Config(node.Area("UTILS", "TO 1:2/5 PW5\nTO 2:3/4 PW7 CRASH\n"));
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", kPayload);
  ASSERT_EQ(node.Run().exit_code, 0) << node.result.output;
  const std::vector<std::string> messages = ListDir(node.mail);
  ASSERT_EQ(messages, (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));

  // Every subject names a file that exists, whole (never cut).
  std::set<std::string> attached;
  for (const std::string& name : messages) {
    std::string subject = ReadFile(node.mail + name).substr(72, 72).c_str();
    EXPECT_TRUE(Exists(subject)) << name << " attaches " << subject;
    attached.insert(subject.substr(subject.rfind('/') + 1));
  }
  EXPECT_EQ(attached,
            (std::set<std::string>{"FOO.ZIP", TestNode::kFirstTic, TestNode::kSecondTic}));

  const std::string dir = node.Root() + "crashmail/";
  for (const char* sub : {"in", "out", "tmp", "pkt", "bad"}) MakeDirs(dir + sub);
  WriteFile(dir + "crashmail.prefs", CrashmailPrefs(node, dir));
  RunResult scan = RunCommand({"crashmail", "SETTINGS", dir + "crashmail.prefs", "SCAN"});
  ASSERT_EQ(scan.exit_code, 0) << scan.output;
  for (int n = 2; n <= 5; ++n)
    EXPECT_NE(scan.output.find("Exporting message #" + std::to_string(n) + " "), std::string::npos)
        << scan.output;
  EXPECT_NE(scan.output.find("4 messages exported"), std::string::npos) << scan.output;
  for (const char* fault : {"Can't open file", "message lost"})
    EXPECT_EQ(scan.output.find(fault), std::string::npos) << scan.output;

  // crashmail routed each attached file to its downlink's flow file.
  std::string flows;
  for (const std::string& sub : {std::string("out/"), std::string("out.002/")})
    for (const std::string& name : ListDir(dir + sub))
      if (name.size() > 4 && name.compare(name.size() - 2, 2, "lo") == 0)
        flows += ReadFile(dir + sub + name);
  for (const std::string& file : attached)
    EXPECT_NE(flows.find(file), std::string::npos) << file << " in " << flows;
}

}  // namespace
}  // namespace lumren::testing
