// Files imported by the built program go on to the area's downlinks: flow
// files and TICs for BinkleyTerm, netmail attach messages for FrontDoor.
#include <gtest/gtest.h>

#include "support/test_node.h"

namespace lumren::testing {
namespace {

// One link of each kind: held, a point without a TIC, another zone with crash, and last the sender
// 1:2/3 itself. The sender is already in the Seenby lines of the announcement, so it must be
// reported as a duplicate and get nothing.
const std::string kAreaLinks =
    "FROM 1:2/3 SECRET\n"
    "TO 1:2/5 PW5 HOLD\n"
    "TO 1:2/6.1 PW6 NOTIC\n"
    "TO 2:3/4 PW7 CRASH\n"
    "TO 1:2/3 PW3\n";

// Puts the file and its announcement into the inbound. Sender and password match the FROM line of
// kAreaLinks. There is no Size line, so the Size in a forwarded TIC has to come from the run
// itself.
void AddTic(TestNode& node, const std::string& area) {
  WriteFile(node.in + "FOO.ZIP", kPayload);
  WriteFile(node.in + "ABCD0001.TIC",
            Crlf("Area " + area +
                 "\nOrigin 1:2/3\nFrom 1:2/3\nFile FOO.ZIP\nDesc A fine tool\n"
                 "Crc " +
                 std::string(kPayloadCrc) +
                 "\nPath 1:2/3 1797800000 Mon Dec 20 21:06:40 2026 UTC\nSeenby 1:2/3\n"
                 "Pw SECRET\n"));
}

struct Msg {
  std::string subject;
  std::string to;
  unsigned attribute = 0;
  std::string text;
};

// Reads the fields at their fixed places in the 190-byte header of a *.msg file. A shorter file
// gives an empty Msg, so the comparisons fail instead of reading past the end.
Msg ReadMsg(const std::string& path) {
  std::string b = ReadFile(path);
  Msg m;
  if (b.size() < 190) return m;
  // Words have their low byte first: B1 03 gives 0x03B1. The casts to unsigned char keep bytes
  // from 0x80 up from turning negative where char is signed.
  auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at]) |
                                 static_cast<unsigned char>(b[at + 1]) << 8);
  };
  // The field is 72 bytes wide and padded; going through c_str() cuts it at the first zero byte.
  m.subject = b.substr(72, 72).c_str();
  // The address parts are scattered in the header: zone at 176, net at 174, node at 166 and point
  // at 180. The point is written even when it is 0, as in 2:3/4.0.
  m.to = std::to_string(u16(176)) + ":" + std::to_string(u16(174)) + "/" +
         std::to_string(u16(166)) + "." + std::to_string(u16(180));
  m.attribute = u16(186);
  // The text is not cut at a zero byte, so anything after the expected control lines shows up as a
  // difference.
  m.text = b.substr(190);
  return m;
}

TEST(DistributeEcho, BinkleyImportWritesFlowFilesAndTicsForEveryDownlink) {
  TestNode node;
  node.Binkley("1:2/1");
  node.Config("AREA UTILS\n" + node.files + "DIR1\n" + node.files + "utils/\n" + kAreaLinks);
  AddTic(node, "UTILS");
  ASSERT_EQ(node.Run().exit_code, 0) << node.result.output;

  const std::string data = node.files + "utils/FOO.ZIP";
  EXPECT_EQ(ReadFile(data), kPayload);
  // Flow files are named by net and node in hexadecimal, four digits each, and HOLD gives the
  // extension HLO. The mark ^ has the mailer delete a file once sent: the TIC carries it, but the
  // data file does not, as it is the area's own copy.
  EXPECT_EQ(ReadFile(node.out + "00020005.HLO"),
            Crlf(data + "\n^" + node.out + TestNode::kFirstTic + "\n"));
  // A point's flow file lies in the .pnt directory of its node and is named by the point number.
  // NOTIC leaves the data file as its only line.
  EXPECT_EQ(ReadFile(node.out + "00020006.pnt/00000001.FLO"), Crlf(data + "\n"));
  // Zone 2 is not the node's own zone, so its outbound is a sister directory with the zone as a
  // three-digit hexadecimal extension.
  const std::string zone2 = node.Root() + "out.002/";
  EXPECT_EQ(ReadFile(zone2 + "00030004.CLO"),
            Crlf(data + "\n^" + zone2 + TestNode::kSecondTic + "\n"));
  // Origin stays the sender's, while From becomes this node. Seenby gains this node and the
  // downlinks, with 1:2/3 listed once, and Pw is the downlink's password, not the SECRET that came
  // in.
  EXPECT_EQ(ReadFile(node.out + TestNode::kFirstTic),
            Crlf("Area UTILS\n"
                 "Origin 1:2/3\n"
                 "From 1:2/1\n"
                 "To 1:2/5\n"
                 "File FOO.ZIP\n"
                 "Desc A fine tool\n"
                 "Size 12\n"
                 "CRC AF083B2D\n"
                 "Created by LUMREN 0.991 FidoNet TIC processor for PCBoard file areas\n"
                 "Path 1:2/3 1797800000 Mon Dec 20 21:06:40 2026 UTC\n"
                 "Path 1:2/1 " +
                 std::string(TestNode::kStamp) +
                 "\n"
                 "Seenby 1:2/3\n"
                 "Seenby 1:2/1\n"
                 "Seenby 1:2/5\n"
                 "Seenby 1:2/6.1\n"
                 "Seenby 2:3/4\n"
                 "Pw PW5\n"));
  EXPECT_NE(ReadFile(zone2 + TestNode::kSecondTic).find("\r\nPw PW7\r\n"), std::string::npos);
  std::vector<std::string> log = node.Outcomes();
  auto added = std::find(log.begin(), log.end(), "FOO.ZIP added to UTILS.");
  ASSERT_NE(added, log.end());
  // The four entries follow the order of the TO lines, the duplicate last.
  EXPECT_EQ(std::vector<std::string>(added + 1, added + 5),
            (std::vector<std::string>{" Sent to 1:2/5.0", " Sent to 1:2/6.1 NOTIC",
                                      " Sent to 2:3/4.0", " Duplicate node 1:2/3.0"}));
  EXPECT_EQ(node.result.exit_code, 0);
  // A busy flag left behind would keep the mailer from serving that node.
  for (const std::string& dir : {node.out, node.out + "00020006.pnt/", zone2})
    for (const std::string& name : ListDir(dir))
      EXPECT_EQ(name.find(".bsy"), std::string::npos) << dir << name;
}

// The Path stamp is true UTC, in seconds and in text, on a node whose
// clock runs on Berlin time (an hour ahead of UTC in December).
TEST(DistributeEcho, PathStampIsUtcUnderAnotherTimeZone) {
  TestNode node(NodeOptions{.env = {"TZ=Europe/Berlin"}});
  node.Binkley("1:2/1");
  node.Config(node.Area("UTILS", "TO 1:2/5 PW5\n"));
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", kPayload);
  ASSERT_EQ(node.Run().exit_code, 0) << node.result.output;
  std::vector<std::string> lines = Lines(ReadFile(node.out + TestNode::kFirstTic));
  // 1797858187 is 46987 seconds into 21 December 2026 UTC, which is 13:03:07. Berlin's clock would
  // have given 14:03:07.
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Path 1:2/1 1797858187 Mon Dec 21 13:03:07 2026 UTC"),
      lines.end())
      << ReadFile(node.out + TestNode::kFirstTic);
}

TEST(DistributeEcho, FrontDoorImportWritesAttachMessagesAfterTheHighestNumber) {
  TestNode node;
  node.FrontDoor(1, 2, 1, 0);
  // A message that is already there sets where numbering goes on: the first new one must be 8.msg.
  WriteFile(node.mail + "7.msg", "another program's message");
  node.Config("AREA UTILS\n" + node.files + "DIR1\n" + node.files + "utils/\n" + kAreaLinks);
  AddTic(node, "UTILS");
  ASSERT_EQ(node.Run().exit_code, 0) << node.result.output;

  // Each attach is deleted after sending: every downlink gets a link of its
  // own of one outbound copy, which goes once each has its link.
  const std::string box5 = node.out + "00020005.pas/6b29319c/FOO.ZIP",
                    box6 = node.out + "00020006p0001.pas/6b29319d/FOO.ZIP",
                    box7 = node.out + "00030004.pas/6b29319e/FOO.ZIP";
  for (const std::string& box : {box5, box6, box7}) EXPECT_EQ(ReadFile(box), kPayload) << box;
  EXPECT_EQ(ListDir(node.out + "lumren-pass/copies/"), std::vector<std::string>{});
  // The names are in text order, not by number, so 10.msg comes before 7.msg.
  EXPECT_EQ(ListDir(node.mail),
            (std::vector<std::string>{"10.msg", "11.msg", "12.msg", "7.msg", "8.msg", "9.msg"}));
  // The FLAGS literal is split after \x01 because F is a hexadecimal digit: in one piece, \x01F
  // would be read as the single character 0x1F. The P of PID is no such digit and needs no split.
  const std::string pid = "\x01PID: LUMREN 0.991\r", kfs =
                                                         "\x01"
                                                         "FLAGS KFS\r";
  // Destination first, then origin. Only the messages to zone 2 carry this line.
  const std::string intl = "\x01INTL 2:3/4 1:2/1\r";
  struct Row {
    const char* msg;
    std::string subject, to;
    // 0x01B1 is private (0x01), file attached (0x10), in transit (0x20), kill when sent (0x80) and
    // local (0x100). HOLD adds 0x200 to make 0x03B1, and CRASH adds 0x02 to make 0x01B3.
    unsigned attribute;
    std::string text;
  } rows[] = {{"8.msg", box5, "1:2/5.0", 0x03B1, pid + kfs},
              {"9.msg", node.out + TestNode::kFirstTic, "1:2/5.0", 0x03B1, pid + kfs},
              {"10.msg", box6, "1:2/6.1", 0x01B1, pid + "\x01TOPT 1\r" + kfs},
              {"11.msg", box7, "2:3/4.0", 0x01B3, pid + intl + kfs},
              {"12.msg", node.out + TestNode::kSecondTic, "2:3/4.0", 0x01B3, pid + intl + kfs}};
  for (const Row& r : rows) {
    Msg m = ReadMsg(node.mail + r.msg);
    EXPECT_EQ(m.subject, r.subject) << r.msg;
    EXPECT_EQ(m.to, r.to) << r.msg;
    EXPECT_EQ(m.attribute, r.attribute) << r.msg;
    EXPECT_EQ(m.text, r.text) << r.msg;
  }
  EXPECT_EQ(ReadFile(node.mail + "7.msg"), "another program's message");
  EXPECT_TRUE(node.LogHas(" Duplicate node 1:2/3.0"));
}

// The peer's file never lies in the outbound root, where binkd reads flow
// files: it passes through a directory of its own, and each downlink is
// sent a hard link of it in its own.
TEST(DistributeEcho, PassedThroughFileReachesEachDownlinkAsALinkOfItsOwn) {
  TestNode node;
  node.Binkley("1:2/1");
  node.Config("AREA NEWS\nPASSTHRU\nFROM 1:2/3 SECRET\nTO 1:2/5 PW5\nTO 1:2/7 PW7 NOTIC\n");
  AddTic(node, "NEWS");
  ASSERT_EQ(node.Run().exit_code, 0) << node.result.output;

  const std::string box5 = node.out + "00020005.pas/6b29319c/FOO.ZIP",
                    box7 = node.out + "00020007.pas/6b29319d/FOO.ZIP";
  EXPECT_EQ(ReadFile(box5), kPayload);
  EXPECT_EQ(ReadFile(box7), kPayload);
  // Here the data file carries ^ as well: the link was made for this downlink alone, so the mailer
  // may delete it after sending.
  EXPECT_EQ(ReadFile(node.out + "00020005.FLO"),
            Crlf("^" + box5 + "\n^" + node.out + TestNode::kFirstTic + "\n"));
  EXPECT_EQ(ReadFile(node.out + "00020007.FLO"), Crlf("^" + box7 + "\n"));
  EXPECT_EQ(ListDir(node.out + "lumren-pass/"), std::vector<std::string>{});
  // The complete listing shows that FOO.ZIP itself is not in the outbound root. The emptied
  // lumren-pass directory stays.
  EXPECT_EQ(ListDir(node.out),
            (std::vector<std::string>{"00020005.FLO", "00020005.pas", "00020007.FLO",
                                      "00020007.pas", TestNode::kFirstTic, "lumren-pass"}));
  EXPECT_TRUE(node.LogHas("FOO.ZIP passed through NEWS."));
  EXPECT_TRUE(node.LogHas(" Sent to 1:2/7.0 NOTIC"));
}

}  // namespace
}  // namespace lumren::testing
