// LUMREN between two nodes that run the real htick, over binkd on loopback:
//
//   htick 1:2/2 (uplink) --- LUMREN 1:2/1 --- htick 1:2/3 (downlink)
//
// The area TESTFILE is shared by all three; at LUMREN 1:2/2 is its FROM
// link and both htick nodes are TO links. A file htick 1:2/2 hatches goes
// to LUMREN, which imports it and forwards it to 1:2/3 (not back to 1:2/2,
// which is in its Seenby); a file LUMREN hatches goes to both. Both htick
// nodes read LUMREN's TICs strictly (FileFixFSC87Subset off): a keyword
// htick does not know after From makes the TIC bad, so every case also
// proves the order of LUMREN's lines.
//
// Each case is checked where the file ends: in htick's area directory and
// files.bbs, its log and its inbound (".sec" after "Wrong Password",
// ".bad"), or in LUMREN's area and DIR list; not only in the sender's log.
//
// Sessions are driven by the receiving side: `binkd -p -P <sender>` calls
// once, takes what the sender holds for it and exits, so the files are in
// the receiver's inbound when the call returns, without waiting for timers.
//
// LUMREN_INTEROP_KEEP=<dir> keeps each case's nodes for a look afterwards.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "binkd_node.h"
#include "htick_node.h"

namespace lumren::testing {
namespace {

constexpr const char* kArea = "TESTFILE";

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

// A TIC from 1:2/2 to LUMREN as a sender that writes its own TICs sends
// it: `head` (File, Area, Desc, ...), From, To, Origin `origin`, the Size
// and Crc of `bytes`, then `tail` (Path and Seenby lines) and the Pw.
std::string OwnTic(const std::string& head, const std::string& origin, const std::string& bytes,
                   const std::string& tail) {
  return head + "From 1:2/2\nTo 1:2/1\nOrigin " + origin + "\nSize " +
         std::to_string(bytes.size()) + "\nCrc " + CrcText(bytes) + "\n" + tail + "Pw ticup\n";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The TIC passwords of the two pairs, in mixed case: htick and LUMREN
// compare them ignoring case. binkd's session passwords are fixed.
struct Passwords {
  std::string up = "TicUp";      // htick 1:2/2 and LUMREN
  std::string down = "TicDown";  // LUMREN and htick 1:2/3
};

class HtickInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = HtickSkipReason();
    if (!why.empty()) GTEST_SKIP() << "the real htick cannot run: " << why;
  }

  // Writes every node's set-up for `areas` (at LUMREN each with its DIR
  // list files/<area>.DIR and directory files/<area>/) and starts the three
  // binkd servers.
  void Connect(const Passwords& pw = {}, const std::vector<std::string>& areas = {kArea}) {
    std::string links =
        "FROM 1:2/2 " + pw.up + "\nTO 1:2/2 " + pw.up + "\nTO 1:2/3 " + pw.down + "\n";
    std::string cfg = "DUPECHECK ON\n";
    for (const std::string& area : areas) {
      MakeDirs(LumrenArea(area));
      cfg +=
          "AREA " + area + "\n" + lumren.files + area + ".DIR\n" + LumrenArea(area) + "\n" + links;
    }
    lumren.Config(cfg);
    lumren.BinkdConfig({up.Peer("SESSUP"), down.Peer("SESSDOWN")});
    up.Configure({{lumren.address(), lumren.port, "SESSUP", pw.up, true}}, areas);
    down.Configure({{lumren.address(), lumren.port, "SESSDOWN", pw.down, true}}, areas);
    servers.push_back(lumren.StartServer());
    servers.push_back(up.StartServer());
    servers.push_back(down.StartServer());
  }

  std::string LumrenArea(const std::string& area) const { return lumren.files + area + "/"; }
  // The area's DIR list as one line: a continuation line joins the line
  // above by a blank (its "|" column dropped), so that a description the
  // list wrapped reads as it was written.
  std::string DirList(const std::string& area) const {
    std::string joined;
    for (const std::string& line : Lines(ReadFile(lumren.files + area + ".DIR"))) {
      size_t bar = line.find("| ");
      bool continued = !line.empty() && line[0] == ' ' && bar != std::string::npos &&
                       line.find_first_not_of(' ') == bar;
      joined += (joined.empty() ? "" : " ") + (continued ? line.substr(bar + 2) : line);
    }
    return joined;
  }

  // htick 1:2/2 hatches hatch/<name> with `bytes` into `area`; `more` are
  // the words after the area (replace, desc).
  void HatchAtUplink(const std::string& name, const std::string& bytes,
                     const std::vector<std::string>& more, const std::string& area = kArea) {
    WriteFile(up.hatch + name, bytes);
    RunResult hatched = up.Hatch(name, area, more);
    ASSERT_EQ(hatched.exit_code, 0) << hatched.output << up.Log();
  }
  // A TIC (CR LF line ends) and its payload that htick 1:2/2's binkd sends
  // to LUMREN, as from a sender that writes TICs of its own: the payload
  // goes as `sent_as`, the TIC as <name>.tic, both deleted once sent.
  void QueueAtUplink(const std::string& sent_as, const std::string& bytes, const std::string& tic,
                     const std::string& tic_name) {
    MakeDirs(up.hatch + "queued/");
    WriteFile(up.hatch + "queued/" + sent_as, bytes);
    WriteFile(up.hatch + "queued/" + tic_name, Crlf(tic));
    std::string flo = up.outbound + "00020001.flo";
    WriteFile(flo, ReadFile(flo) + "^" + up.hatch + "queued/" + sent_as + "\n^" + up.hatch +
                       "queued/" + tic_name + "\n");
  }
  // LUMREN fetches what htick 1:2/2 holds for it and runs.
  void LumrenFetchesAndRuns(const std::vector<std::string>& env = {}) {
    ASSERT_TRUE(lumren.PollAddresses({up.address()})) << ReadFile(lumren.Root() + "binkd.log");
    ASSERT_EQ(lumren.Run({}, env).exit_code, 0) << lumren.result.output;
  }
  // htick 1:2/3 fetches what LUMREN holds for it and tosses.
  void DownlinkFetchesAndTosses() {
    ASSERT_TRUE(down.Poll({lumren.address()})) << ReadFile(down.Root() + "binkd.log");
    tics_at_downlink = down.InboundTics();
    RunResult tossed = down.Toss();
    ASSERT_EQ(tossed.exit_code, 0) << tossed.output;
  }
  // LUMREN hatches files/TESTFILE/<name> with `bytes`.
  void HatchAtLumren(const std::string& name, const std::string& bytes, const std::string& desc,
                     const std::string& replaces = "", const std::vector<std::string>& env = {}) {
    WriteFile(LumrenArea(kArea) + name, bytes);
    WriteFile(lumren.Root() + "hatch.txt", std::string(kArea) + "\nfiles/" + kArea + "/" + name +
                                               "\n" + desc + "\n" + replaces + "\n");
    ASSERT_EQ(lumren.Run({"/HATCH=hatch.txt"}, env).exit_code, 0) << lumren.result.output;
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
  Connect({.up = "UpLinkTic12x", .down = "DownLink12ch"});
  HatchAtUplink("LONGPW.ZIP", "from the uplink\n", {"desc", "Long password"});
  LumrenFetchesAndRuns();
  EXPECT_EQ(ReadFile(LumrenArea(kArea) + "LONGPW.ZIP"), "from the uplink\n") << lumren.Log();
  EXPECT_TRUE(lumren.InboundWithSuffix(".BAD").empty() &&
              lumren.InboundWithSuffix(".BAD", "bad/").empty())
      << lumren.Log();

  HatchAtLumren("HATCHED.ZIP", "from LUMREN\n", "Hatched with a long password");
  DownlinkFetchesAndTosses();
  for (const std::string& tic : tics_at_downlink)
    EXPECT_EQ(TicValues(tic, "Pw"), std::vector<std::string>{"DownLink12ch"}) << tic;
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "LONGPW.ZIP"), "from the uplink\n") << down.Log();
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "HATCHED.ZIP"), "from LUMREN\n") << down.Log();
  ExpectDownlinkRefusedNothing();

  ASSERT_TRUE(up.Poll({lumren.address()}));
  for (const std::string& tic : up.InboundTics())
    EXPECT_EQ(TicValues(tic, "Pw"), std::vector<std::string>{"UpLinkTic12x"}) << tic;
  ASSERT_EQ(up.Toss().exit_code, 0);
  EXPECT_EQ(ReadFile(up.AreaDir(kArea) + "HATCHED.ZIP"), "from LUMREN\n") << up.Log();
  EXPECT_TRUE(up.InboundWithSuffix(".sec").empty()) << up.Log();
}

// In a TIC ";" is text: the description reaches the DIR list and the next
// htick node whole.
TEST_F(HtickInterop, DescriptionWithSemicolonArrivesWhole) {
  Connect();
  const std::string desc = "Backup tool; restores DIR lists too";
  HatchAtUplink("BACKUP.ZIP", "backup\n", {"desc", desc});
  LumrenFetchesAndRuns();
  EXPECT_TRUE(Has(DirList(kArea), desc)) << DirList(kArea);
  DownlinkFetchesAndTosses();
  ASSERT_EQ(tics_at_downlink.size(), 1u);
  EXPECT_EQ(TicValues(tics_at_downlink[0], "Desc"), std::vector<std::string>{desc});
  EXPECT_TRUE(Has(down.FilesBbs(kArea), "BACKUP.ZIP   " + desc)) << down.FilesBbs(kArea);
  ExpectDownlinkRefusedNothing();
}

// htick writes several Desc lines and LDesc lines; all of them reach the
// DIR list (LDesc as the entry's continuation lines) and the next node, in
// their order.
TEST_F(HtickInterop, ThreeDescAndTwoLdescLinesAreKeptInOrder) {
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
  ASSERT_EQ(TicValues(ReadFile(up.Root() + "ticout/" + sent[0]), "Desc"), desc);
  ASSERT_EQ(TicValues(ReadFile(up.Root() + "ticout/" + sent[0]), "LDesc"), ldesc);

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
  EXPECT_EQ(TicValues(tics_at_downlink[0], "Desc"), desc) << tics_at_downlink[0];
  EXPECT_EQ(TicValues(tics_at_downlink[0], "LDesc"), ldesc) << tics_at_downlink[0];
  // htick describes the file by its LDesc lines when there are any.
  std::string bbs = down.FilesBbs(kArea);
  EXPECT_TRUE(Has(bbs, ldesc[0]) && Has(bbs, ldesc[1]) && bbs.find(ldesc[0]) < bbs.find(ldesc[1]))
      << bbs;
  ExpectDownlinkRefusedNothing();
}

// A new version from the uplink replaces the old one at the downlink.
TEST_F(HtickInterop, ReplacesReachesTheSecondHtickNode) {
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
  EXPECT_EQ(TicValues(tics_at_downlink[0], "Replaces"), std::vector<std::string>{"UTIL-1.ZIP"})
      << tics_at_downlink[0];
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "UTIL-2.ZIP"), "version 2\n") << down.Log();
  EXPECT_FALSE(Exists(down.AreaDir(kArea) + "UTIL-1.ZIP")) << down.Log();
  ExpectDownlinkRefusedNothing();
}

// An empty file hatched by LUMREN: its CRC is 00000000 in 8 digits. htick
// refuses every TIC with "Size 0" as bad (its reader takes the value 0 for
// a wrong one), so the TIC of an empty file carries no Size line.
TEST_F(HtickInterop, EmptyFileHatchedByLumrenArrivesAtHtick) {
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

// A sender that left itself out of Seenby gets nothing back, and neither
// does the file's origin: LUMREN never forwards to a TIC's From or Origin.
TEST_F(HtickInterop, NothingGoesBackToTheSenderOrTheOrigin) {
  Connect();
  const std::string stamp = "Path 1:2/2 1797861787 Mon Dec 21 14:03:07 2026 UTC\n";
  // From 1:2/2, which left itself out: goes to 1:2/3 only.
  QueueAtUplink("FROMUP.ZIP", "from the uplink\n",
                OwnTic("File FROMUP.ZIP\nArea TESTFILE\nDesc Seen by LUMREN only\n", "1:2/2",
                       "from the uplink\n", stamp + "Seenby 1:2/1\n"),
                "fromup.tic");
  // Origin 1:2/3, passed on by 1:2/2; neither is in Seenby: goes nowhere.
  QueueAtUplink(
      "FROMDOWN.ZIP", "from the downlink\n",
      OwnTic("File FROMDOWN.ZIP\nArea TESTFILE\nDesc Began at the downlink\n", "1:2/3",
             "from the downlink\n",
             "Path 1:2/3 1797861700 Mon Dec 21 14:01:40 2026 UTC\n" + stamp + "Seenby 1:2/1\n"),
      "fromdown.tic");
  LumrenFetchesAndRuns();
  ASSERT_EQ(ReadFile(LumrenArea(kArea) + "FROMUP.ZIP"), "from the uplink\n") << lumren.Log();
  ASSERT_EQ(ReadFile(LumrenArea(kArea) + "FROMDOWN.ZIP"), "from the downlink\n") << lumren.Log();

  ASSERT_TRUE(up.Poll({lumren.address()}));
  EXPECT_TRUE(up.InboundTics().empty()) << lumren.Log();
  EXPECT_FALSE(Exists(up.inbound + "FROMUP.ZIP"));
  EXPECT_FALSE(Exists(up.inbound + "FROMDOWN.ZIP"));

  DownlinkFetchesAndTosses();
  EXPECT_EQ(tics_at_downlink.size(), 1u) << lumren.Log();
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "FROMUP.ZIP"), "from the uplink\n") << down.Log();
  EXPECT_FALSE(Exists(down.AreaDir(kArea) + "FROMDOWN.ZIP")) << down.Log();
  ExpectDownlinkRefusedNothing();
}

// Two files of one name in one session (here hatched into two areas):
// binkd keeps the first and stores the second under a changed name
// (TWIN.ZIP.1); each TIC finds its own payload by the CRC. LUMREN forwards
// both, and htick 1:2/3 gets both in one session too; its toss is not
// checked, because htick itself finds no copy renamed so ("has not been
// received, waiting").
TEST_F(HtickInterop, TwoSameNamedVersionsInOneSessionAreBothImported) {
  Connect({}, {kArea, "OTHER"});
  const std::string first = "first version\n", second = "second version, longer\n";
  HatchAtUplink("TWIN.ZIP", first, {"desc", "First twin"});
  HatchAtUplink("TWIN.ZIP", second, {"desc", "Second twin"}, "OTHER");
  ASSERT_TRUE(lumren.PollAddresses({up.address()}));
  ASSERT_EQ(ListDir(lumren.in).size(), 4u) << "two TICs, TWIN.ZIP and its renamed copy";
  ASSERT_EQ(lumren.Run().exit_code, 0) << lumren.result.output;
  EXPECT_EQ(ReadFile(LumrenArea(kArea) + "TWIN.ZIP"), first) << lumren.Log();
  EXPECT_EQ(ReadFile(LumrenArea("OTHER") + "TWIN.ZIP"), second) << lumren.Log();
  EXPECT_TRUE(Has(DirList(kArea), "First twin")) << DirList(kArea);
  EXPECT_TRUE(Has(DirList("OTHER"), "Second twin")) << DirList("OTHER");
  EXPECT_TRUE(ListDir(lumren.in).empty()) << lumren.Log();

  ASSERT_TRUE(down.Poll({lumren.address()}));
  std::vector<std::string> contents;
  for (const std::string& name : ListDir(down.inbound))
    if (name.rfind("TWIN.ZIP", 0) == 0) contents.push_back(ReadFile(down.inbound + name));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{first, second})) << lumren.Log();
  EXPECT_EQ(down.InboundTics().size(), 2u);
}

// A sender that names the file by 8.3 in File and by its long name in Lfile
// sends the payload under the long name. LUMREN finds it, and the downlink
// gets a TIC whose File line names the file it receives, with the Lfile line
// placed where htick accepts it (an unknown keyword after From is "bad").
TEST_F(HtickInterop, PayloadSentUnderItsLfileNameIsFoundAndForwarded) {
  Connect();
  const std::string payload = "a long-named archive\n";
  const std::string long_name = "Long_Named-Payload.tar.gz";
  QueueAtUplink(
      long_name, payload,
      OwnTic("File LONGNA~1.TGZ\nLfile " + long_name + "\nArea TESTFILE\nDesc A long-named file\n",
             "1:2/2", payload,
             "Path 1:2/2 1797861787 Mon Dec 21 14:03:07 2026 UTC\nSeenby 1:2/1\n"
             "Seenby 1:2/2\n"),
      "longname.tic");
  LumrenFetchesAndRuns();
  std::vector<std::string> placed = ListDir(LumrenArea(kArea));
  ASSERT_EQ(placed.size(), 1u) << lumren.Log();
  EXPECT_EQ(ReadFile(LumrenArea(kArea) + placed[0]), payload);
  EXPECT_TRUE(Has(DirList(kArea), "A long-named file")) << DirList(kArea);

  DownlinkFetchesAndTosses();
  ASSERT_EQ(tics_at_downlink.size(), 1u) << lumren.Log();
  std::vector<std::string> file = TicValues(tics_at_downlink[0], "File");
  ASSERT_EQ(file.size(), 1u) << tics_at_downlink[0];
  EXPECT_EQ(TicValues(tics_at_downlink[0], "Lfile"), std::vector<std::string>{long_name})
      << tics_at_downlink[0];
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + file[0]), payload) << down.Log();
  EXPECT_FALSE(down.LogHas("Unknown Keyword")) << down.Log();
  ExpectDownlinkRefusedNothing();
}

// What htick checks or warns about in each TIC LUMREN writes, forwarded or
// hatched: Size (htick warns "There is no file size" without it), the CRC
// in 8 digits (this one's is 00F958CF), each address once in Seenby, and
// a Path stamp in true UTC on a machine whose local time is not.
TEST_F(HtickInterop, LumrenTicsCarrySizeEightDigitCrcUniqueSeenbyAndUtcStamp) {
  Connect();
  const std::vector<std::string> berlin = {"TZ=Europe/Berlin"};
  HatchAtUplink("ZEROS.ZIP", "payload 7\n", {"desc", "Leading zeros"});
  LumrenFetchesAndRuns(berlin);
  HatchAtLumren("HATCHED.ZIP", "payload 7\n", "Leading zeros, hatched", "", berlin);
  time_t now = time(nullptr);
  DownlinkFetchesAndTosses();
  ASSERT_EQ(tics_at_downlink.size(), 2u) << lumren.Log();
  for (const std::string& tic : tics_at_downlink) {
    EXPECT_EQ(TicValues(tic, "Size"), std::vector<std::string>{"10"}) << tic;
    EXPECT_EQ(TicValues(tic, "Crc"), std::vector<std::string>{"00F958CF"}) << tic;
    std::vector<std::string> seen = TicValues(tic, "Seenby");
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"1:2/1", "1:2/2", "1:2/3"})) << tic;
    // The last Path line is LUMREN's: "1:2/1 <unix> <Www Mmm dd hh:mm:ss yyyy> UTC".
    std::vector<std::string> path = TicValues(tic, "Path");
    ASSERT_FALSE(path.empty()) << tic;
    const std::string& own = path.back();
    ASSERT_EQ(own.rfind("1:2/1 ", 0), 0u) << tic;
    long long stamped = atoll(own.c_str() + 6);
    EXPECT_LE(std::llabs(stamped - static_cast<long long>(now)), 300) << own;
    struct tm text = {};
    const char* rest = strptime(own.c_str() + own.find(' ', 6) + 1, "%a %b %d %H:%M:%S %Y", &text);
    ASSERT_NE(rest, nullptr) << own;
    EXPECT_EQ(std::string(rest).substr(0, 4), " UTC") << own;
    EXPECT_EQ(static_cast<long long>(timegm(&text)), stamped) << own;
  }
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "ZEROS.ZIP"), "payload 7\n") << down.Log();
  EXPECT_EQ(ReadFile(down.AreaDir(kArea) + "HATCHED.ZIP"), "payload 7\n") << down.Log();
  EXPECT_FALSE(down.LogHas("There is no file size")) << down.Log();
  ExpectDownlinkRefusedNothing();
}

}  // namespace
}  // namespace lumren::testing
