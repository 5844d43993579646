#include "distribute/outbound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/file_ops.h"
#include "config/mailer_setup.h"
#include "distribute/flow_file.h"
#include "distribute/netmail.h"
#include "distribute/pending_flow.h"
#include "distribute/tic_writer.h"
#include "platform/clock.h"
#include "run/messages.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::ListDir;
using testing::ReadFile;
using testing::RemoveTree;
using testing::TempDir;
using testing::WriteFile;

struct Msg {
  std::string subject;
  FidoAddress to;
  unsigned attribute = 0;
  std::string text;
};

unsigned U16At(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

Msg ReadMsg(const std::string& path) {
  std::string b = ReadFile(path);
  Msg m;
  if (b.size() < 190) return m;
  m.subject = b.substr(72, 72).c_str();
  m.to = {static_cast<int16_t>(U16At(b, 176)), static_cast<int16_t>(U16At(b, 174)),
          static_cast<int16_t>(U16At(b, 166)), static_cast<int16_t>(U16At(b, 180))};
  m.attribute = U16At(b, 186);
  m.text = b.substr(190);
  return m;
}

AreaLink Link(FidoAddress a, bool sendTic = true, uint8_t flow = kFlowNormal) {
  AreaLink l;
  l.address = a;
  l.password = "PW" + std::to_string(a.node);
  l.sendTic = sendTic;
  l.flow = flow;
  return l;
}

const std::string kPid = "\x01PID: LUMREN 0.991\r";
const std::string kKfs =
    "\x01"
    "FLAGS KFS\r";

class OutboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetGlobals(home.path());
    ResetTicNaming();
    ResetMsgNumbering();
    ResetBusyMemory();
    SetBusyWaitForTest(300);
    for (const char* d : {"out", "mail", "files"}) testing::MakeDirs(home / d);
    gMailer.address = {1, 234, 1, 0};
    gMailer.outPath = home / "out/";
    gMailer.MSGpath = home / "mail/";
    area.name = "UTILS";
    area.directory = home / "files/";
    area.allNoTic = false;
    WriteFile(home / "files/FOO.ZIP", "data");
    tic.Area = "UTILS";
    tic.File = "FOO.ZIP";
    tic.Crc = "1234ABCD";
    tic.SeenBy = {{1, 100, 1, 0}};
  }
  void TearDown() override {
    testing::TakeLog(home.path());
    SetBusyWaitForTest(30000);
  }
  // The outcome lines (no debug lines) of the last run's log block.
  std::vector<std::string> Outcomes() {
    return testing::LastRunOutcomes(testing::TakeLog(home.path()));
  }
  std::vector<std::string> Tics(const std::string& dir) {
    std::vector<std::string> tics;
    for (const std::string& n : ListDir(dir))
      if (n.size() == 12 && n.rfind("PT", 0) == 0) tics.push_back(dir + n);
    return tics;
  }
  void Echo() {
    testing::ConsoleCapture quiet;
    EchoImportedFile(tic, area);
  }
  TempDir home;
  AreaDef area;
  TicRecord tic;
};

// ---- Netmail -------------------------------------------------------------

TEST_F(OutboundTest, FrontDoorSendsCopyAndTicToOneDownlinkAndTheCopyToANoticPoint) {
  gMailer.mailer = kMailerFrontDoor;
  area.toLinks = {Link({1, 234, 5, 0}), Link({1, 234, 6, 1}, false)};
  Echo();
  EXPECT_EQ(ReadFile(home / "out/FOO.ZIP"), "data");
  // Each downlink's attach is deleted after sending: all but the last get
  // a copy of their own, so the first send cannot take the file from the other.
  EXPECT_EQ(ReadFile(home / "out/00ea0005.pas/FOO.ZIP"), "data");
  ASSERT_EQ(ListDir(home / "mail/"), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
  std::vector<std::string> tics = Tics(home / "out/");
  ASSERT_EQ(tics.size(), 1u);

  Msg file5 = ReadMsg(home / "mail/1.MSG"), tic5 = ReadMsg(home / "mail/2.MSG"),
      file6 = ReadMsg(home / "mail/3.MSG");
  EXPECT_EQ(file5.subject, home / "out/00ea0005.pas/FOO.ZIP");
  EXPECT_EQ(file5.to, (FidoAddress{1, 234, 5, 0}));
  EXPECT_EQ(file5.attribute, 0x01B1u);
  EXPECT_EQ(file5.text, kPid + kKfs);
  EXPECT_EQ(tic5.subject, tics[0]);
  EXPECT_EQ(tic5.text, kPid + kKfs);
  EXPECT_EQ(file6.subject, home / "out/FOO.ZIP");
  EXPECT_EQ(file6.to, (FidoAddress{1, 234, 6, 1}));
  EXPECT_EQ(file6.text, kPid + "\x01TOPT 1\r" + kKfs);
  EXPECT_NE(ReadFile(tics[0]).find("Pw PW5\r\n"), std::string::npos);
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{" Sent to 1:234/5.0", " Sent to 1:234/6.1 NOTIC"}));
}

TEST_F(OutboundTest, AllNoticAreaAttachesTheFileInItsDirectoryWithoutKillFlag) {
  gMailer.mailer = kMailerDBridge;
  area.allNoTic = true;
  area.toLinks = {Link({1, 234, 5, 0}, false), Link({1, 234, 7, 0}, false, kFlowCrash)};
  Echo();
  EXPECT_FALSE(Exists(home / "out/FOO.ZIP"));
  ASSERT_EQ(ListDir(home / "mail/"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
  Msg m = ReadMsg(home / "mail/2.MSG");
  EXPECT_EQ(m.subject, home / "files/FOO.ZIP");
  EXPECT_EQ(m.attribute, 0x01B3u);
  EXPECT_EQ(m.text, kPid);
}

TEST_F(OutboundTest, KludgesNameOtherZoneAndPoints) {
  struct Row {
    FidoAddress own, to;
    std::string text;
  } rows[] = {{{1, 234, 5, 0}, {2, 20, 300, 0}, kPid + "\x01INTL 2:20/300 1:234/5\r"},
              {{1, 234, 5, 6},
               {1, 234, 7, 0},
               kPid + "\x01"
                      "FMPT 6\r"},
              {{1, 234, 5, 6},
               {2, 20, 30, 4},
               kPid + "\x01INTL 2:20/30 1:234/5\r\x01"
                      "FMPT 6\r\x01TOPT 4\r"},
              {{1, 234, 5, 0}, {1, 234, 5, 0}, kPid}};
  for (const Row& r : rows) {
    gMailer.address = r.own;
    EXPECT_EQ(AttachKludges(Link(r.to)), r.text) << AddressTextFull(r.to);
  }
}

TEST_F(OutboundTest, AttributeWordFollowsFlowAndWhetherHatched) {
  struct Row {
    uint8_t flow;
    Forwarding how;
    uint16_t word;
  } rows[] = {{kFlowNormal, Forwarding::kEcho, 0x01B1}, {kFlowCrash, Forwarding::kEcho, 0x01B3},
              {kFlowHold, Forwarding::kEcho, 0x03B1},   {kFlowNormal, Forwarding::kHatch, 0x0191},
              {kFlowHold, Forwarding::kHatch, 0x0391},  {kFlowCrash, Forwarding::kHatch, 0x0193}};
  for (const Row& r : rows)
    EXPECT_EQ(AttachAttribute(Link({1, 2, 3, 0}, true, r.flow), r.how), r.word) << int(r.flow);
}

TEST_F(OutboundTest, HatchedFileIsAttachedWhereItLiesAndTheTicNamesItsName) {
  gMailer.mailer = kMailerFrontDoor;
  gMailer.address = {1, 234, 5, 6};
  area.toLinks = {Link({2, 20, 30, 0}, true, kFlowHold)};
  tic.File = home / "files/FOO.ZIP";
  tic.SeenBy.clear();
  EXPECT_EQ(ForwardToLink(tic, area.toLinks[0], area, Forwarding::kHatch), kForwardSent);
  Msg data = ReadMsg(home / "mail/1.MSG"), sent = ReadMsg(home / "mail/2.MSG");
  EXPECT_EQ(data.subject, home / "files/FOO.ZIP");
  EXPECT_EQ(data.attribute, 0x0391u);
  EXPECT_EQ(data.text, kPid +
                           "\x01INTL 2:20/30 1:234/5\r\x01"
                           "FMPT 6\r");
  EXPECT_EQ(sent.text, data.text + kKfs);
  EXPECT_NE(ReadFile(sent.subject).find("\r\nFile FOO.ZIP\r\n"), std::string::npos);
}

TEST_F(OutboundTest, DownlinkInSeenbyGetsNothing) {
  for (const char* mailer : {kMailerFrontDoor, kMailerBinkley}) {
    gMailer.mailer = mailer;
    area.toLinks = {Link({1, 100, 1, 0})};
    Echo();
  }
  EXPECT_TRUE(ListDir(home / "mail/").empty());
  EXPECT_EQ(ListDir(home / "out/"), std::vector<std::string>{"FOO.ZIP"});  // FrontDoor's copy
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{" Duplicate node 1:100/1.0", " Duplicate node 1:100/1.0"}));
}

TEST_F(OutboundTest, FailedOutboundCopyStopsTheEcho) {
  gMailer.mailer = kMailerFrontDoor;
  area.toLinks = {Link({1, 234, 5, 0})};
  tic.File = "GONE.ZIP";
  Echo();
  EXPECT_TRUE(ListDir(home / "mail/").empty());
  std::vector<std::string> log = Outcomes();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "ERROR: Unable to create outbound file " + home.path() + "out/GONE.ZIP");
}

// ---- Flow files ----------------------------------------------------------

TEST_F(OutboundTest, FlowLinesAreAppendedToTheNodesFlowFile) {
  gMailer.mailer = kMailerBinkley;
  area.toLinks = {Link({1, 234, 5, 0}, true, kFlowHold)};
  Echo();
  WriteFile(home / "files/BAR.ZIP", "bar");
  tic.File = "BAR.ZIP";
  Echo();
  std::vector<std::string> tics = Tics(home / "out/");
  ASSERT_EQ(tics.size(), 2u);
  EXPECT_EQ(ReadFile(home / "out/00EA0005.HLO"),
            testing::Crlf(home / "files/FOO.ZIP\n^" + tics[0] + "\n" + home / "files/BAR.ZIP\n^" +
                          tics[1] + "\n"));
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{" Sent to 1:234/5.0", " Sent to 1:234/5.0"}));
}

TEST_F(OutboundTest, FlowFileLiesInZoneAndPointDirectoriesByFlavour) {
  gMailer.mailer = kMailerBinkley;
  struct Row {
    FidoAddress to;
    uint8_t flow;
    const char* flow_file;
  } rows[] = {{{1, 234, 5, 0}, kFlowNormal, "out/00EA0005.FLO"},
              {{1, 234, 5, 0}, kFlowCrash, "out/00EA0005.CLO"},
              {{2, 20, 30, 0}, kFlowHold, "out.002/0014001E.HLO"},
              {{1, 234, 5, 7}, kFlowNormal, "out/00ea0005.pnt/00000007.FLO"},
              {{42, 20, 30, 1}, kFlowCrash, "out.02a/0014001e.pnt/00000001.CLO"}};
  for (const Row& r : rows) {
    AreaLink link = Link(r.to, true, r.flow);
    ASSERT_EQ(ForwardToLink(tic, link, area, Forwarding::kEcho), kForwardSent) << r.flow_file;
    std::string flow = home / r.flow_file;
    std::vector<std::string> lines = testing::Lines(ReadFile(flow));
    ASSERT_EQ(lines.size(), 2u) << r.flow_file;
    EXPECT_EQ(lines[0], home / "files/FOO.ZIP");
    EXPECT_EQ(lines[1].substr(0, PathDir(flow).size() + 3), "^" + PathDir(flow) + "PT");
    EXPECT_TRUE(Exists(lines[1].substr(1)));
    testing::RemoveTree(flow);
  }
}

TEST_F(OutboundTest, ExistingFlowFileInAnotherCaseIsAppendedTo) {
  gMailer.mailer = kMailerBinkley;
  WriteFile(home / "out/00ea0005.flo", "/old/line\r\n");
  area.toLinks = {Link({1, 234, 5, 0}, false)};
  Echo();
  EXPECT_EQ(ListDir(home / "out/"), std::vector<std::string>{"00ea0005.flo"});
  EXPECT_EQ(ReadFile(home / "out/00ea0005.flo"), "/old/line\r\n" + home / "files/FOO.ZIP" + "\r\n");
  EXPECT_EQ(Outcomes(), std::vector<std::string>{" Sent to 1:234/5.0 NOTIC"});
}

TEST_F(OutboundTest, FlowFileThatCannotBeOpenedLeavesNothingBehind) {
  gMailer.mailer = kMailerBinkley;
  testing::MakeDirs(home / "out/00EA0005.FLO");  // a directory in its place
  area.toLinks = {Link({1, 234, 5, 0})};
  Echo();
  EXPECT_TRUE(Tics(home / "out/").empty());
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_EQ(Outcomes(), std::vector<std::string>{" Error File Access Denied sending to 1:234/5.0"});
}

TEST_F(OutboundTest, ZoneOrPointDirectoryThatCannotBeMadeIsReported) {
  gMailer.mailer = kMailerBinkley;
  WriteFile(home / "out.002", "a file in the way");
  WriteFile(home / "out/00ea0005.pnt", "a file in the way");
  area.toLinks = {Link({2, 20, 30, 0}), Link({1, 234, 5, 7})};
  Echo();
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{"ERROR: Error in multiple zone routine.",
                                      " Error Path Not Found sending to 2:20/30.0",
                                      "ERROR: Error in multiple zone routine for points.",
                                      " Error Path Not Found sending to 1:234/5.7"}));
  EXPECT_TRUE(Tics(home / "out/").empty());
}

TEST_F(OutboundTest, PassthruFileGoesToTheLastDownlinkAndCopiesToTheOthers) {
  gMailer.mailer = kMailerBinkley;
  area.directory = area.dirListPath = "PASSTHRU";
  WriteFile(home / "out/FOO.ZIP", "passed");
  area.toLinks = {Link({1, 234, 5, 0}, false), Link({1, 234, 6, 0}, false),
                  Link({1, 100, 1, 0}, false)};  // the last one is in Seenby
  Echo();
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"), "^" + home / "out/00ea0005.pas/FOO.ZIP\r\n");
  EXPECT_EQ(ReadFile(home / "out/00ea0005.pas/FOO.ZIP"), "passed");
  EXPECT_EQ(ReadFile(home / "out/00EA0006.FLO"), "^" + home / "out/FOO.ZIP\r\n");
  EXPECT_FALSE(Exists(home / "out/00ea0006.pas"));
}

// ---- Busy flags and the pending list -------------------------------------

TEST_F(OutboundTest, BusyFlagReleasedDuringTheWaitLetsTheLinesIn) {
  gMailer.mailer = kMailerBinkley;
  SetBusyWaitForTest(5000);
  WriteFile(home / "out/00ea0005.bsy", "4242\n");
  std::thread binkd([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RemoveTree(home / "out/00ea0005.bsy");
  });
  area.toLinks = {Link({1, 234, 5, 0}, false)};
  Echo();
  binkd.join();
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"), home / "files/FOO.ZIP" + "\r\n");
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_FALSE(Exists(PendingListPath()));
}

TEST_F(OutboundTest, LinesForANodeThatStaysBusyWaitInThePendingListForTheNextRun) {
  gMailer.mailer = kMailerBinkley;
  testing::MakeDirs(home / "out/00ea0005.pnt");
  WriteFile(home / "out/00ea0005.pnt/00000007.bsy", "4242\n");
  area.toLinks = {Link({1, 234, 5, 7}), Link({1, 234, 6, 0}, false)};
  Echo();
  tic.File = "BAR.ZIP";
  WriteFile(home / "files/BAR.ZIP", "bar");
  auto start = std::chrono::steady_clock::now();
  Echo();  // the node is known busy now: no second wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

  const std::string point = home / "out/00ea0005.pnt/";
  EXPECT_FALSE(Exists(point + "00000007.FLO"));
  EXPECT_EQ(ReadFile(home / "out/00ea0005.pnt/00000007.bsy"), "4242\n");  // not touched
  std::vector<std::string> tics = Tics(point);
  ASSERT_EQ(tics.size(), 2u);
  EXPECT_EQ(ReadFile(PendingListPath()),
            testing::Crlf("=" + point + "00000007.FLO\n+" + home / "files/FOO.ZIP\n+^" + tics[0] +
                          "\n=" + point + "00000007.FLO\n+" + home / "files/BAR.ZIP\n+^" + tics[1] +
                          "\n"));
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{" Pending for 1:234/5.7: node busy, lines kept in LUMREN.PND",
                                      " Sent to 1:234/6.0 NOTIC",
                                      " Pending for 1:234/5.7: node busy, lines kept in LUMREN.PND",
                                      " Sent to 1:234/6.0 NOTIC"}));

  // The next run: still busy; and the run after it: free.
  const std::string flow = point + "00000007.FLO";
  testing::ResetGlobals(home.path());
  ResetBusyMemory();
  WritePendingFlowLines();
  EXPECT_TRUE(Exists(PendingListPath()));
  EXPECT_EQ(Outcomes(), std::vector<std::string>{"Node busy: pending flow lines for " + flow +
                                                 " kept in LUMREN.PND."});
  RemoveTree(point + "00000007.bsy");
  testing::ResetGlobals(home.path());
  ResetBusyMemory();
  WritePendingFlowLines();
  EXPECT_FALSE(Exists(PendingListPath()));
  EXPECT_EQ(Outcomes(), std::vector<std::string>{"Pending flow lines written to " + flow + "."});
  EXPECT_EQ(ReadFile(point + "00000007.FLO"),
            testing::Crlf(home / "files/FOO.ZIP\n^" + tics[0] + "\n" + home / "files/BAR.ZIP\n^" +
                          tics[1] + "\n"));
  EXPECT_FALSE(Exists(point + "00000007.bsy"));
}

TEST_F(OutboundTest, RunThatHaltsWhileHoldingABusyFlagRemovesIt) {
  FlowTarget target = FlowTargetOfPath(home / "out/00EA0005.FLO");
  EXPECT_EXIT(
      {
        int code = 0;
        if (TakeBusyFlag(target, &code) == BusyResult::kTaken) HaltWithLevel(101);
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_FALSE(Exists(target.BusyPath()));
  EXPECT_FALSE(Exists(home / "LUMREN.BSY"));
  EXPECT_EQ(target.busyName, "00ea0005.bsy");
}

// The note names the flag held, a shorter name leaves no tail of a longer
// one, a released flag leaves it empty, and the run's end removes it.
TEST_F(OutboundTest, BusyNoteNamesTheFlagHeldAndGoesAtTheRunsEnd) {
  testing::MakeDirs(home / "out/00ea0005.pnt");
  const std::string note = home / "LUMREN.BSY";
  for (const std::string& flow :
       {home / "out/00ea0005.pnt/00000007.FLO", home / "out/00EA0005.FLO"}) {
    FlowTarget target = FlowTargetOfPath(flow);
    int code = 0;
    ASSERT_EQ(TakeBusyFlag(target, &code), BusyResult::kTaken);
    EXPECT_EQ(ReadFile(note), target.BusyPath() + "\r\n");
    ReleaseBusyFlag(target);
    EXPECT_FALSE(Exists(target.BusyPath()));
    EXPECT_EQ(ReadFile(note), "");
  }
  CloseBusyFlagNote();
  EXPECT_FALSE(Exists(note));
}

TEST_F(OutboundTest, PerDownlinkLogLines) {
  struct Row {
    int result;
    bool sendTic;
    const char* line;
  } rows[] = {
      {0, true, " Sent to 1:234/5.0"},
      {0, false, " Sent to 1:234/5.0 NOTIC"},
      {1, true, " Duplicate node 1:234/5.0"},
      {3, false, " Error Path Not Found sending to 1:234/5.0 NOTIC"},
      {kForwardPending, true, " Pending for 1:234/5.0: node busy, lines kept in LUMREN.PND"}};
  for (const Row& r : rows) LogForwardResult(r.result, Link({1, 234, 5, 0}, r.sendTic));
  std::vector<std::string> want;
  for (const Row& r : rows) want.push_back(r.line);
  EXPECT_EQ(Outcomes(), want);
}

}  // namespace
}  // namespace lumren
