// LUMREN between two nodes that run the real htick, over binkd on loopback:
//
//   htick 1:2/2 (uplink) --- LUMREN 1:2/1 --- htick 1:2/3 (downlink)
//
// The area TESTFILE is shared by all three; at LUMREN 1:2/2 is its FROM
// link and both htick nodes are TO links. A file htick 1:2/2 hatches goes to
// LUMREN, which imports it and forwards it to 1:2/3 (not back to 1:2/2,
// which is in its Seenby); a file LUMREN hatches goes to both. Each case is
// checked where the file ends: in htick's area directory and files.bbs, and
// in its log and its inbound (".sec" after "Wrong Password", ".bad"), or in
// LUMREN's area and DIR list, not only in the sender's log.
//
// Sessions are driven by the receiving side: `binkd -p -P <sender>` calls
// once, takes what the sender holds for it and exits, so the files are in
// the receiver's inbound when the call returns, without waiting for timers.
//
// Cases that fail on main until a branch in work is merged skip with
// "needs <branch>: <what>"; LUMREN_INTEROP_ALL=1 runs them all.
// LUMREN_INTEROP_KEEP=<dir> keeps each case's nodes for a look afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "binkd_node.h"
#include "htick_node.h"

namespace lumren::testing {
namespace {

bool RunAll() {
  const char* all = getenv("LUMREN_INTEROP_ALL");
  return all && std::string(all) == "1";
}

// Skips the case unless LUMREN_INTEROP_ALL=1; `why` names the branch and
// the fix the case waits for.
#define NEEDS(why) \
  if (!RunAll()) GTEST_SKIP() << "needs " << why << " (LUMREN_INTEROP_ALL=1 runs it)"

constexpr const char* kArea = "TESTFILE";

std::vector<std::string> LinesWith(const std::string& text, const std::string& keyword) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(text))
    if (line.rfind(keyword, 0) == 0) found.push_back(line.substr(keyword.size()));
  return found;
}

// The values of a TIC's lines of `keyword`, matched in any case.
std::vector<std::string> TicValues(const std::string& tic, const std::string& keyword) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(tic)) {
    size_t blank = line.find(' ');
    std::string word = line.substr(0, blank);
    if (word.size() == keyword.size() &&
        std::equal(word.begin(), word.end(), keyword.begin(), [](char a, char b) {
          return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
        }))
      found.push_back(blank == std::string::npos ? "" : line.substr(blank + 1));
  }
  return found;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The TIC passwords of the two pairs (binkd's session passwords are fixed).
struct Passwords {
  std::string up = "TICUP";      // htick 1:2/2 and LUMREN
  std::string down = "TICDOWN";  // LUMREN and htick 1:2/3
};

class HtickInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = HtickSkipReason();
    if (!why.empty()) GTEST_SKIP() << "the real htick cannot run: " << why;
  }

  // Writes every node's set-up for `areas` and starts the three binkd
  // servers. `lumren_links` replaces LUMREN's FROM and TO lines.
  void Connect(const Passwords& pw = {}, const std::vector<std::string>& areas = {kArea},
               const std::string& lumren_links = "") {
    std::string links = lumren_links.empty() ? "FROM 1:2/2 " + pw.up + "\nTO 1:2/2 " + pw.up +
                                                   "\nTO 1:2/3 " + pw.down + "\n"
                                             : lumren_links;
    std::string cfg = "DUPECHECK ON\n";
    for (const std::string& area : areas) {
      MakeDirs(LumrenArea(area));
      cfg +=
          "AREA " + area + "\n" + lumren.files + area + ".DIR\n" + LumrenArea(area) + "\n" + links;
    }
    lumren.Config(cfg);
    lumren.BinkdConfig({up.Peer("SESSUP"), down.Peer("SESSDOWN")});
    up.Configure({{lumren.address(), lumren.port, "SESSUP", pw.up}}, areas);
    down.Configure({{lumren.address(), lumren.port, "SESSDOWN", pw.down}}, areas);
    servers.push_back(lumren.StartServer());
    servers.push_back(up.StartServer());
    servers.push_back(down.StartServer());
  }

  std::string LumrenArea(const std::string& area) const { return lumren.files + area + "/"; }
  std::string DirList(const std::string& area) const {
    return ReadFile(lumren.files + area + ".DIR");
  }

  // htick 1:2/2 hatches hatch/<name> with `bytes`; LUMREN fetches it and
  // runs.
  void HatchAtUplink(const std::string& name, const std::string& bytes,
                     const std::vector<std::string>& more, const std::string& area = kArea) {
    WriteFile(up.hatch + name, bytes);
    RunResult hatched = up.Hatch(name, area, more);
    ASSERT_EQ(hatched.exit_code, 0) << hatched.output << up.Log();
  }
  void LumrenFetchesAndRuns() {
    ASSERT_TRUE(lumren.PollAddresses({up.address()})) << ReadFile(lumren.Root() + "binkd.log");
    ASSERT_EQ(lumren.Run().exit_code, 0) << lumren.result.output;
  }
  // htick 1:2/3 fetches what LUMREN holds for it and tosses.
  void DownlinkFetchesAndTosses() {
    ASSERT_TRUE(down.Poll({lumren.address()})) << ReadFile(down.Root() + "binkd.log");
    tics_at_downlink = down.InboundTics();
    RunResult tossed = down.Toss();
    ASSERT_EQ(tossed.exit_code, 0) << tossed.output;
  }
  // LUMREN hatches files/<area>/<name> with `bytes`.
  void HatchAtLumren(const std::string& name, const std::string& bytes, const std::string& desc,
                     const std::string& replaces = "") {
    WriteFile(LumrenArea(kArea) + name, bytes);
    WriteFile(lumren.Root() + "hatch.txt", std::string(kArea) + "\nfiles/" + kArea + "/" + name +
                                               "\n" + desc + "\n" + replaces + "\n");
    ASSERT_EQ(lumren.Run({"/HATCH=hatch.txt"}).exit_code, 0) << lumren.result.output;
  }

  // htick 1:2/3 accepted whatever it got: no refused TIC in its inbound,
  // none waiting, no password refused.
  void ExpectDownlinkRefusedNothing() {
    EXPECT_TRUE(down.InboundWithSuffix(".bad").empty()) << down.Log();
    EXPECT_TRUE(down.InboundWithSuffix(".sec").empty()) << down.Log();
    EXPECT_TRUE(down.InboundTics().empty()) << down.Log();
    EXPECT_FALSE(down.LogHas("Wrong Password")) << down.Log();
  }

  // LUMREN_INTEROP_KEEP=<dir> keeps a copy of each case's three nodes
  // there, for a look at what every program wrote.
  void TearDown() override {
    const char* keep = getenv("LUMREN_INTEROP_KEEP");
    if (keep && *keep)
      RunCommand({"cp", "-a", root.path(),
                  std::string(keep) + "/" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()});
  }
  TempDir root;
  BinkdNode lumren{root.path(), "1:2/1"};
  HtickNode up{root.path(), "1:2/2"};
  HtickNode down{root.path(), "1:2/3"};
  std::vector<std::unique_ptr<Binkd>> servers;
  std::vector<std::string> tics_at_downlink;  // as htick 1:2/3 received them
};

// Works on main: short passwords, one Desc line, an 8.3 name.
TEST_F(HtickInterop, PlainFileTravelsFromHtickThroughLumrenToHtick) {
  Connect();
  const std::string payload = "A plain file from the uplink.\n";
  HatchAtUplink("PLAIN.ZIP", payload, {"desc", "A plain file"});
  LumrenFetchesAndRuns();
  EXPECT_TRUE(lumren.LogHas("PLAIN.ZIP added to TESTFILE.")) << lumren.Log();
  EXPECT_EQ(ReadFile(LumrenArea(kArea) + "PLAIN.ZIP"), payload);
  EXPECT_TRUE(Has(DirList(kArea), "A plain file")) << DirList(kArea);

  DownlinkFetchesAndTosses();
  ASSERT_EQ(tics_at_downlink.size(), 1u);
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "PLAIN.ZIP"), payload) << down.Log();
  EXPECT_TRUE(Has(down.FilesBbs(kArea), "A plain file")) << down.FilesBbs(kArea);
  ExpectDownlinkRefusedNothing();

  // Not back to the uplink, which is in the Seenby.
  ASSERT_TRUE(up.Poll({lumren.address()}));
  EXPECT_TRUE(up.InboundTics().empty());
}

// Works on main: LUMREN's hatch, with a Replaces line, reaches both htick
// nodes; the replaced file is gone there.
TEST_F(HtickInterop, LumrenHatchReachesHtickAndReplacesTheOldVersion) {
  Connect();
  WriteFile(down.AreaDir(kArea) + "TOOL-1.ZIP", "the old version\n");
  HatchAtLumren("TOOL-2.ZIP", "the new version\n", "A tool; new version", "TOOL-1.ZIP");
  EXPECT_TRUE(lumren.LogHas(" Sent to 1:2/2.0")) << lumren.Log();
  EXPECT_TRUE(lumren.LogHas(" Sent to 1:2/3.0")) << lumren.Log();

  DownlinkFetchesAndTosses();
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "TOOL-2.ZIP"), "the new version\n") << down.Log();
  EXPECT_FALSE(Exists(down.AreaDir(kArea) + "TOOL-1.ZIP")) << down.Log();
  EXPECT_TRUE(Has(down.FilesBbs(kArea), "A tool; new version"));
  ExpectDownlinkRefusedNothing();

  ASSERT_TRUE(up.Poll({lumren.address()}));
  ASSERT_EQ(up.Toss().exit_code, 0);
  EXPECT_EQ(ReadFile(up.AreaDir(kArea) + "TOOL-2.ZIP"), "the new version\n") << up.Log();
  EXPECT_TRUE(up.InboundWithSuffix(".bad").empty() && up.InboundWithSuffix(".sec").empty())
      << up.Log();
}

// Passwords of 12 characters both ways, in mixed case as a sysop writes
// them: htick compares them whole, ignoring case.
TEST_F(HtickInterop, TwelveCharacterPasswordsWorkBothWays) {
  NEEDS("ticin: TIC passwords kept whole");
  Connect({.up = "UpLinkTic12x", .down = "DownLink12ch"});
  HatchAtUplink("LONGPW.ZIP", "from the uplink\n", {"desc", "Long password"});
  LumrenFetchesAndRuns();
  EXPECT_EQ(ReadFile(LumrenArea(kArea) + "LONGPW.ZIP"), "from the uplink\n") << lumren.Log();
  EXPECT_TRUE(lumren.InboundWithSuffix(".BAD").empty()) << lumren.Log();

  HatchAtLumren("HATCHED.ZIP", "from LUMREN\n", "Hatched with a long password");
  DownlinkFetchesAndTosses();
  for (const std::string& tic : tics_at_downlink)
    EXPECT_EQ(LinesWith(tic, "Pw "), std::vector<std::string>{"DownLink12ch"}) << tic;
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "LONGPW.ZIP"), "from the uplink\n") << down.Log();
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "HATCHED.ZIP"), "from LUMREN\n") << down.Log();
  ExpectDownlinkRefusedNothing();
}

// In a TIC ";" is text: the description reaches the DIR list and the next
// htick node whole.
TEST_F(HtickInterop, DescriptionWithSemicolonArrivesWhole) {
  NEEDS("ticin: \";\" read as text in a TIC");
  Connect();
  const std::string desc = "Backup tool; restores DIR lists too";
  HatchAtUplink("BACKUP.ZIP", "backup\n", {"desc", desc});
  LumrenFetchesAndRuns();
  EXPECT_TRUE(Has(DirList(kArea), desc)) << DirList(kArea);
  DownlinkFetchesAndTosses();
  ASSERT_EQ(tics_at_downlink.size(), 1u);
  EXPECT_EQ(LinesWith(tics_at_downlink[0], "Desc "), std::vector<std::string>{desc});
  EXPECT_TRUE(Has(down.FilesBbs(kArea), "BACKUP.ZIP   " + desc)) << down.FilesBbs(kArea);
  ExpectDownlinkRefusedNothing();
}

// htick writes several Desc lines and LDesc lines; all of them reach the
// DIR list (LDesc as the entry's continuation lines) and the next node, in
// their order.
TEST_F(HtickInterop, ThreeDescAndTwoLdescLinesAreKeptInOrder) {
  NEEDS("ticin: every Desc and LDesc line kept; outbound: LDesc passed on");
  Connect();
  const std::vector<std::string> desc = {"Disk toolkit 4.2", "for DOS and Linux", "freeware"};
  const std::vector<std::string> ldesc = {"The toolkit checks and repairs disks,",
                                          "and restores lost clusters."};
  WriteFile(up.Root() + "desc.txt", desc[0] + "\n" + desc[1] + "\n" + desc[2] + "\n");
  WriteFile(up.Root() + "ldesc.txt", ldesc[0] + "\n" + ldesc[1] + "\n");
  HatchAtUplink("DISKKIT.ZIP", "disk kit\n",
                {"desc", "@" + up.Root() + "desc.txt", "@" + up.Root() + "ldesc.txt"});
  // What htick sent, so that the case tests what it claims.
  std::vector<std::string> sent = ListDir(up.Root() + "ticout/");
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(LinesWith(ReadFile(up.Root() + "ticout/" + sent[0]), "Desc "), desc);
  ASSERT_EQ(LinesWith(ReadFile(up.Root() + "ticout/" + sent[0]), "LDesc "), ldesc);

  LumrenFetchesAndRuns();
  std::string list = DirList(kArea);
  size_t at = 0;
  for (const std::vector<std::string>* texts : {&desc, &ldesc})
    for (const std::string& text : *texts) {
      size_t found = list.find(text, at);
      EXPECT_NE(found, std::string::npos) << "\"" << text << "\" in order in\n" << list;
      if (found != std::string::npos) at = found + text.size();
    }

  DownlinkFetchesAndTosses();
  ASSERT_EQ(tics_at_downlink.size(), 1u);
  EXPECT_EQ(LinesWith(tics_at_downlink[0], "Desc "), desc) << tics_at_downlink[0];
  EXPECT_EQ(LinesWith(tics_at_downlink[0], "LDesc "), ldesc) << tics_at_downlink[0];
  // htick describes the file by its LDesc lines when there are any.
  std::string bbs = down.FilesBbs(kArea);
  EXPECT_TRUE(Has(bbs, ldesc[0]) && Has(bbs, ldesc[1]) && bbs.find(ldesc[0]) < bbs.find(ldesc[1]))
      << bbs;
  ExpectDownlinkRefusedNothing();
}

// A new version from the uplink replaces the old one at the downlink.
TEST_F(HtickInterop, ReplacesReachesTheSecondHtickNode) {
  NEEDS("outbound: Replaces passed on in forwarded TICs");
  Connect();
  HatchAtUplink("UTIL-1.ZIP", "version 1\n", {"desc", "Utility, version 1"});
  LumrenFetchesAndRuns();
  DownlinkFetchesAndTosses();
  ASSERT_EQ(ReadFile(down.AreaDir(kArea) + "UTIL-1.ZIP"), "version 1\n") << down.Log();

  HatchAtUplink("UTIL-2.ZIP", "version 2\n",
                {"replace", "UTIL-1.ZIP", "desc", "Utility, version 2"});
  LumrenFetchesAndRuns();
  EXPECT_TRUE(lumren.LogHas("UTIL-2.ZIP added to TESTFILE.")) << lumren.Log();
  DownlinkFetchesAndTosses();
  ASSERT_EQ(tics_at_downlink.size(), 1u);
  EXPECT_EQ(LinesWith(tics_at_downlink[0], "Replaces "), std::vector<std::string>{"UTIL-1.ZIP"})
      << tics_at_downlink[0];
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "UTIL-2.ZIP"), "version 2\n") << down.Log();
  EXPECT_FALSE(Exists(down.AreaDir(kArea) + "UTIL-1.ZIP")) << down.Log();
  ExpectDownlinkRefusedNothing();
}

// An empty file hatched by LUMREN: its CRC is 00000000 in 8 digits. htick
// refuses every TIC with "Size 0" as bad (its reader takes the value 0 for
// a wrong one), so the TIC of an empty file carries no Size line.
TEST_F(HtickInterop, EmptyFileHatchedByLumrenArrivesAtHtick) {
  NEEDS("outbound: CRC in 8 digits, and no \"Size 0\" (htick refuses it)");
  Connect();
  HatchAtLumren("EMPTY.ZIP", "", "An empty file");
  DownlinkFetchesAndTosses();
  ASSERT_EQ(tics_at_downlink.size(), 1u);
  EXPECT_EQ(TicValues(tics_at_downlink[0], "Crc"), std::vector<std::string>{"00000000"})
      << tics_at_downlink[0];
  EXPECT_TRUE(Exists(down.AreaDir(kArea) + "EMPTY.ZIP")) << down.Log();
  EXPECT_TRUE(Has(down.FilesBbs(kArea), "EMPTY.ZIP    An empty file")) << down.FilesBbs(kArea);
  ExpectDownlinkRefusedNothing();
}

// htick announces an empty file by "Size 0" and no Crc line at all; the
// file is imported and forwarded all the same.
TEST_F(HtickInterop, EmptyFileFromHtickIsImportedAndForwarded) {
  NEEDS("ticin: an empty file announced by Size 0 without Crc; outbound: no \"Size 0\"");
  Connect();
  HatchAtUplink("NOTHING.ZIP", "", {"desc", "Nothing inside"});
  std::vector<std::string> sent = ListDir(up.Root() + "ticout/");
  ASSERT_EQ(sent.size(), 1u);
  std::string tic = ReadFile(up.Root() + "ticout/" + sent[0]);
  ASSERT_EQ(TicValues(tic, "Size"), std::vector<std::string>{"0"}) << tic;
  ASSERT_TRUE(TicValues(tic, "Crc").empty()) << tic;

  LumrenFetchesAndRuns();
  EXPECT_TRUE(lumren.LogHas("NOTHING.ZIP added to TESTFILE.")) << lumren.Log();
  EXPECT_TRUE(Exists(LumrenArea(kArea) + "NOTHING.ZIP"));
  EXPECT_TRUE(Has(DirList(kArea), "Nothing inside")) << DirList(kArea);
  DownlinkFetchesAndTosses();
  EXPECT_TRUE(Exists(down.AreaDir(kArea) + "NOTHING.ZIP")) << down.Log();
  ExpectDownlinkRefusedNothing();
}

}  // namespace
}  // namespace lumren::testing
