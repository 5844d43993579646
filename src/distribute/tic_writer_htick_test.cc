// The TICs this program writes, tossed by the real htick (the TIC
// processor most Linux nodes run) on a strict link: one that refuses a TIC
// with a keyword it does not know after From. Skipped with the reason when
// htick cannot run here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "distribute/distribution.h"
#include "distribute/tic_writer.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFile;

// $LUMREN_HTICK, else the peer copy in shared/peers/htick beside the
// project or beside the worktree's parent; "" when none runs.
std::string HtickProgram() {
  const char* set = getenv("LUMREN_HTICK");
  if (set && *set) return access(set, X_OK) == 0 ? set : "";
  for (const char* up : {"/../shared/peers/htick/htick", "/../../shared/peers/htick/htick"}) {
    std::string path = std::string(LUMREN_SOURCE_DIR) + up;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// An htick node 2:250/1 whose one link, 2:250/10 (this program), is strict
// (FileFixFSC87Subset off) and has the TIC password TICPW.
class HtickToss : public ::testing::Test {
 protected:
  void SetUp() override {
    htick = HtickProgram();
    if (htick.empty() || RunCommand({htick, "-v"}).output.find("htick") == std::string::npos)
      GTEST_SKIP() << "htick does not run here (shared/peers/htick/htick beside the project, or "
                      "set LUMREN_HTICK to its path)";
    const std::string d = node.path();
    for (const char* sub : {"inbound-ns", "inbound", "local", "outbound", "tmp", "log", "pass",
                            "files/testarea", "ticout", "busy"})
      testing::MakeDirs(d + sub);
    WriteFile(d + "htick.cfg",
              "Sysop Sysop\nAddress 2:250/1\nInbound " + d + "inbound-ns/\nProtInbound " + d +
                  "inbound/\nLocalInbound " + d + "local/\nOutbound " + d +
                  "outbound/\nTempInbound " + d + "tmp/\nLogFileDir " + d +
                  "log/\nLogLevels 1-9A-Za-z\n"
                  "PassFileAreaDir " +
                  d + "pass/\nFileAreaBaseDir " + d + "files/\nTicOutbound " + d +
                  "ticout/\nBusyFileDir " + d + "busy/\nNetmailArea NetMail " + d +
                  "netmail -b Msg\nBadArea BadMail " + d + "bad -b Msg\nDupeArea Dupes " + d +
                  "dupe -b Msg\n\nLink L\nAka 2:250/10\nOurAka 2:250/1\n"
                  "Password SESSION\nTicPwd TICPW\nFileFixFSC87Subset off\n\n"
                  "FileArea TESTAREA " +
                  d + "files/testarea -a 2:250/1 2:250/10\n");
    t.run.mailer.address = {2, 250, 10, 0};
    downlink.address = {2, 250, 1, 0};
    downlink.password = "TICPW";
    area.name = "TESTAREA";
    area.toLinks = {downlink};
  }
  // A TIC of ours for `tic` and its payload in htick's inbound, then a toss.
  void Toss(const TicRecord& tic, const std::string& payload) {
    WriteFile(node / "inbound/" + tic.File, payload);
    Result<std::string> path =
        WriteTic(dist, tic, node / "inbound/", downlink, area, Forwarding::kEcho);
    ASSERT_TRUE(path.ok());
    testing::RunResult run = RunCommand({htick, "-c", node / "htick.cfg", "toss"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
  }
  std::string Log() { return ReadFile(node / "log/htick.log"); }

  std::string htick;
  TempDir node, home;
  testing::TestRun t{home.path()};
  Distribution dist{t.run};
  AreaLink downlink;
  AreaDef area;
};

// Every line this program passes on: Lfile before From (htick knows it
// under no name), several Desc and LDesc lines, Magic, Replaces, Size,
// Date, the CRC in 8 digits, To, Path and Seenby.
TEST_F(HtickToss, TakesATicWithEveryLinePassedOn) {
  TicRecord tic;
  tic.Area = "TESTAREA";
  tic.Origin = {2, 250, 20, 0};
  tic.File = "FOO.ZIP";
  tic.Lfile = "Foo_Tool-1.2.zip";
  tic.Desc = "Backup tool; restores DIR lists too";
  tic.DescMore = {"second line", "third line"};
  tic.LDesc = {"long one", "long two"};
  tic.Magic = "FOO";
  tic.Replaces = "OLD.ZIP";
  tic.Size = "12";
  tic.Date = "1797800000";
  tic.Crc = "AF083B2D";
  tic.Path = {"2:250/20 1797800000 Sun Dec 20 20:53:20 2026 UTC"};
  tic.SeenBy = {{2, 250, 20, 0}};
  WriteFile(node / "files/testarea/OLD.ZIP", "old version");
  Toss(tic, "hello world\n");
  EXPECT_EQ(ListDir(node / "inbound/"), std::vector<std::string>{});  // no .bad, .sec
  EXPECT_EQ(ReadFile(node / "files/testarea/FOO.ZIP"), "hello world\n");
  EXPECT_FALSE(testing::Exists(node / "files/testarea/OLD.ZIP"));  // Replaces took it
  const std::string log = Log();
  for (const char* refusal : {"Unknown Keyword", "Wrong Password", "Wrong TIC", "no file size",
                              "'To' address is missing"})
    EXPECT_EQ(log.find(refusal), std::string::npos) << refusal << "\n" << log;
  // htick lists a file by its LDesc lines when it has them.
  std::string list = ReadFile(node / "files/testarea/files.bbs");
  EXPECT_NE(list.find("FOO.ZIP      long one"), std::string::npos) << list;
  EXPECT_NE(list.find("long two"), std::string::npos) << list;
}

// An empty file: CRC 00000000 and no Size line (htick refuses "Size 0").
TEST_F(HtickToss, TakesTheTicOfAnEmptyFile) {
  TicRecord tic;
  tic.Area = "TESTAREA";
  tic.Origin = {2, 250, 20, 0};
  tic.File = "EMPTY.TXT";
  tic.Size = "0";
  tic.Crc = "00000000";
  tic.SeenBy = {{2, 250, 20, 0}};
  Toss(tic, "");
  EXPECT_EQ(ListDir(node / "inbound/"), std::vector<std::string>{}) << Log();
  EXPECT_TRUE(testing::Exists(node / "files/testarea/EMPTY.TXT"));
}

// The check above is worth something: the same strict link refuses a TIC
// whose Lfile comes after From.
TEST_F(HtickToss, StrictLinkRefusesAnUnknownKeywordAfterFrom) {
  WriteFile(node / "inbound/FOO.ZIP", "hello world\n");
  WriteFile(node / "inbound/PT000001.TIC",
            testing::Crlf("Area TESTAREA\nOrigin 2:250/10\nFrom 2:250/10\nLfile Foo_Tool.zip\n"
                          "File FOO.ZIP\nCRC AF083B2D\nPw TICPW\n"));
  ASSERT_EQ(RunCommand({htick, "-c", node / "htick.cfg", "toss"}).exit_code, 0);
  EXPECT_EQ(ListDir(node / "inbound/"), (std::vector<std::string>{"FOO.ZIP", "PT000001.bad"}));
  EXPECT_NE(Log().find("Unknown Keyword LFILE in Tic File"), std::string::npos) << Log();
}

}  // namespace
}  // namespace lumren
