#include "distribute/outbound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/file_ops.h"
#include "config/mailer_setup.h"
#include "distribute/distribution.h"
#include "distribute/flow_file.h"
#include "distribute/pending_flow.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::FaultyFileSystem;
using testing::ListDir;
using testing::ReadFile;
using testing::RemoveTree;
using testing::TempDir;
using testing::TestRun;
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

AreaLink Link(FidoAddress a, bool sendTic = true, FlowKind flow = FlowKind::kNormal) {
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
// The first TIC name of the test clock's reading (DefaultTestTime).
const std::string kFirstTic = "PT17608C.TIC";

class OutboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewRun();
    for (const char* d : {"out", "mail", "files"}) testing::MakeDirs(home / d);
    area.name = "UTILS";
    area.directory = home / "files/";
    area.allNoTic = false;
    WriteFile(home / "files/FOO.ZIP", "data");
    tic.Area = "UTILS";
    tic.File = "FOO.ZIP";
    tic.Crc = "1234ABCD";
    tic.SeenBy = {{1, 100, 1, 0}};
  }
  // A fresh run on the same home directory, with the same mailer kind.
  void NewRun() {
    MailerKind kind = t_ ? t_->run.mailer.mailer : MailerKind::kNone;
    dist_.reset();
    t_.reset();
    t_.emplace(home.path());
    dist_.emplace(t_->run);
    t = &*t_;
    dist = &*dist_;
    dist->busy.set_wait_ms(300);
    MailerSetup& mailer = t->run.mailer;
    mailer.mailer = kind;
    mailer.address = {1, 234, 1, 0};
    mailer.outPath = home / "out/";
    mailer.MSGpath = home / "mail/";
  }
  void UseMailer(MailerKind kind) { t->run.mailer.mailer = kind; }
  // The outcome lines (no debug lines) of the run's log.
  std::vector<std::string> Outcomes() { return testing::LastRunOutcomes(t->TakeLog()); }
  std::vector<std::string> Tics(const std::string& dir) {
    std::vector<std::string> tics;
    for (const std::string& n : ListDir(dir))
      if (n.size() == 12 && n.rfind("PT", 0) == 0) tics.push_back(dir + n);
    return tics;
  }
  void Echo() { ASSERT_TRUE(EchoImportedFile(*dist, tic, area).ok()); }
  Result<ForwardResult> Forward(const AreaLink& link, Forwarding how = Forwarding::kEcho) {
    return ForwardToLink(*dist, tic, link, area, how);
  }

  TempDir home;
  std::optional<TestRun> t_;
  std::optional<Distribution> dist_;
  TestRun* t = nullptr;
  Distribution* dist = nullptr;
  AreaDef area;
  TicRecord tic;
};

// ---- Netmail -------------------------------------------------------------

TEST_F(OutboundTest, FrontDoorSendsCopyAndTicToOneDownlinkAndTheCopyToANoticPoint) {
  UseMailer(MailerKind::kFrontDoor);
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
  UseMailer(MailerKind::kDBridge);
  area.allNoTic = true;
  area.toLinks = {Link({1, 234, 5, 0}, false), Link({1, 234, 7, 0}, false, FlowKind::kCrash)};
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
    MailerSetup mailer;
    mailer.address = r.own;
    EXPECT_EQ(AttachKludges(mailer, Link(r.to)), r.text) << AddressTextFull(r.to);
  }
}

TEST_F(OutboundTest, AttributeWordFollowsFlowAndWhetherHatched) {
  struct Row {
    FlowKind flow;
    Forwarding how;
    uint16_t word;
  } rows[] = {{FlowKind::kNormal, Forwarding::kEcho, 0x01B1},
              {FlowKind::kCrash, Forwarding::kEcho, 0x01B3},
              {FlowKind::kHold, Forwarding::kEcho, 0x03B1},
              {FlowKind::kNormal, Forwarding::kHatch, 0x0191},
              {FlowKind::kHold, Forwarding::kHatch, 0x0391},
              {FlowKind::kCrash, Forwarding::kHatch, 0x0193}};
  for (const Row& r : rows)
    EXPECT_EQ(AttachAttribute(Link({1, 2, 3, 0}, true, r.flow), r.how), r.word)
        << static_cast<int>(r.flow) << " " << static_cast<int>(r.how);
}

TEST_F(OutboundTest, HatchedFileIsAttachedWhereItLiesAndTheTicNamesItsName) {
  UseMailer(MailerKind::kFrontDoor);
  t->run.mailer.address = {1, 234, 5, 6};
  area.toLinks = {Link({2, 20, 30, 0}, true, FlowKind::kHold)};
  tic.File = home / "files/FOO.ZIP";
  tic.SeenBy.clear();
  Result<ForwardResult> sent = Forward(area.toLinks[0], Forwarding::kHatch);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent->outcome, ForwardOutcome::kSent);
  Msg data = ReadMsg(home / "mail/1.MSG"), ticMsg = ReadMsg(home / "mail/2.MSG");
  EXPECT_EQ(data.subject, home / "files/FOO.ZIP");
  EXPECT_EQ(data.attribute, 0x0391u);
  EXPECT_EQ(data.text, kPid +
                           "\x01INTL 2:20/30 1:234/5\r\x01"
                           "FMPT 6\r");
  EXPECT_EQ(ticMsg.text, data.text + kKfs);
  EXPECT_NE(ReadFile(ticMsg.subject).find("\r\nFile FOO.ZIP\r\n"), std::string::npos);
}

TEST_F(OutboundTest, DownlinkInSeenbyGetsNothing) {
  for (MailerKind mailer : {MailerKind::kFrontDoor, MailerKind::kBinkley}) {
    UseMailer(mailer);
    area.toLinks = {Link({1, 100, 1, 0})};
    Echo();
  }
  EXPECT_TRUE(ListDir(home / "mail/").empty());
  EXPECT_EQ(ListDir(home / "out/"), std::vector<std::string>{"FOO.ZIP"});  // FrontDoor's copy
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{" Duplicate node 1:100/1.0", " Duplicate node 1:100/1.0"}));
}

TEST_F(OutboundTest, FailedOutboundCopyStopsTheEcho) {
  UseMailer(MailerKind::kFrontDoor);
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
  UseMailer(MailerKind::kBinkley);
  area.toLinks = {Link({1, 234, 5, 0}, true, FlowKind::kHold)};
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
  UseMailer(MailerKind::kBinkley);
  struct Row {
    FidoAddress to;
    FlowKind flow;
    const char* flow_file;
  } rows[] = {{{1, 234, 5, 0}, FlowKind::kNormal, "out/00EA0005.FLO"},
              {{1, 234, 5, 0}, FlowKind::kCrash, "out/00EA0005.CLO"},
              {{2, 20, 30, 0}, FlowKind::kHold, "out.002/0014001E.HLO"},
              {{1, 234, 5, 7}, FlowKind::kNormal, "out/00ea0005.pnt/00000007.FLO"},
              {{42, 20, 30, 1}, FlowKind::kCrash, "out.02a/0014001e.pnt/00000001.CLO"}};
  for (const Row& r : rows) {
    AreaLink link = Link(r.to, true, r.flow);
    Result<ForwardResult> sent = Forward(link);
    ASSERT_TRUE(sent.ok()) << r.flow_file;
    ASSERT_EQ(sent->outcome, ForwardOutcome::kSent) << r.flow_file;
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
  UseMailer(MailerKind::kBinkley);
  WriteFile(home / "out/00ea0005.flo", "/old/line\r\n");
  area.toLinks = {Link({1, 234, 5, 0}, false)};
  Echo();
  EXPECT_EQ(ListDir(home / "out/"), std::vector<std::string>{"00ea0005.flo"});
  EXPECT_EQ(ReadFile(home / "out/00ea0005.flo"), "/old/line\r\n" + home / "files/FOO.ZIP" + "\r\n");
  EXPECT_EQ(Outcomes(), std::vector<std::string>{" Sent to 1:234/5.0 NOTIC"});
}

TEST_F(OutboundTest, FlowFileThatCannotBeOpenedLeavesNothingBehind) {
  UseMailer(MailerKind::kBinkley);
  testing::MakeDirs(home / "out/00EA0005.FLO");  // a directory in its place
  area.toLinks = {Link({1, 234, 5, 0})};
  Echo();
  EXPECT_TRUE(Tics(home / "out/").empty());
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_EQ(Outcomes(), std::vector<std::string>{" Error File Access Denied sending to 1:234/5.0"});
}

TEST_F(OutboundTest, ZoneOrPointDirectoryThatCannotBeMadeIsReported) {
  UseMailer(MailerKind::kBinkley);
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
  UseMailer(MailerKind::kBinkley);
  area.passthru = true;
  area.directory.clear();
  WriteFile(home / "out/FOO.ZIP", "passed");
  area.toLinks = {Link({1, 234, 5, 0}, false), Link({1, 234, 6, 0}, false),
                  Link({1, 100, 1, 0}, false)};  // the last one is in Seenby
  Echo();
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"), "^" + home / "out/00ea0005.pas/FOO.ZIP\r\n");
  EXPECT_EQ(ReadFile(home / "out/00ea0005.pas/FOO.ZIP"), "passed");
  EXPECT_EQ(ReadFile(home / "out/00EA0006.FLO"), "^" + home / "out/FOO.ZIP\r\n");
  EXPECT_FALSE(Exists(home / "out/00ea0006.pas"));
}

// A TIC that cannot be created fails that downlink alone: no flow line and
// no attach names it, the busy flag is released and nothing waits in the
// pending list. (A directory that takes appends but no new files; the
// tests run with privileges that no permission bit stops.)
TEST_F(OutboundTest, TicThatCannotBeCreatedFailsOnlyItsDownlinkAndIsNamedNowhere) {
  t->fs.FailCall(FaultyFileSystem::Op::kOpen, home / "out/PT", platform::kDosAccessDenied);
  WriteFile(home / "out/00ea0006.bsy", "4242\n");  // binkd is in a session with 1:234/6
  struct Row {
    MailerKind mailer;
    FidoAddress to;
  } rows[] = {{MailerKind::kBinkley, {1, 234, 5, 0}},
              {MailerKind::kBinkley, {1, 234, 6, 0}},
              {MailerKind::kFrontDoor, {1, 234, 7, 0}}};
  std::vector<std::string> want;
  for (const Row& r : rows) {
    UseMailer(r.mailer);
    Result<ForwardResult> sent = Forward(Link(r.to));
    ASSERT_TRUE(sent.ok()) << r.to.node;
    EXPECT_EQ(sent->outcome, ForwardOutcome::kFailed) << r.to.node;
    EXPECT_EQ(sent->code, platform::kDosAccessDenied) << r.to.node;
    LogForwardResult(t->log, *sent, Link(r.to));
    want.push_back("ERROR: Unable to create " + home / "out/" + kFirstTic + ".");
    want.push_back(" Error File Access Denied sending to 1:234/" + std::to_string(r.to.node) +
                   ".0");
  }
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"), "");
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_FALSE(Exists(home / "out/00EA0006.FLO"));
  EXPECT_EQ(ReadFile(home / "out/00ea0006.bsy"), "4242\n");
  EXPECT_FALSE(Exists(PendingListPath(t->run.config)));
  // FrontDoor: the file's attach is written before the TIC, and stays.
  ASSERT_EQ(ListDir(home / "mail/"), std::vector<std::string>{"1.MSG"});
  EXPECT_EQ(ReadMsg(home / "mail/1.MSG").subject, home / "out/FOO.ZIP");
  EXPECT_TRUE(Tics(home / "out/").empty());
  EXPECT_EQ(Outcomes(), want);
}

// A write error of a flow file, a TIC or the pending list ends the run with
// the writer's failure; no busy flag of ours or "Sent" line is left behind.
TEST_F(OutboundTest, WriteErrorOfAFlowFileATicOrThePendingListEndsTheRun) {
  WriteFile(home / "out/00ea0007.bsy", "4242\n");  // 1:234/7 stays busy
  struct Row {
    MailerKind mailer;
    int16_t node;
    std::string fault;   // the file the write error hits
    std::string failed;  // the start of its name in the message
  } rows[] = {
      {MailerKind::kBinkley, 5, "out/00EA0005.FLO", home / "out/00EA0005.FLO."},
      {MailerKind::kBinkley, 6, "out/PT", home / "out/PT"},
      {MailerKind::kBinkley, 7, "LUMREN.PND", home / "LUMREN.PND."},
      {MailerKind::kFrontDoor, 8, "out/PT", home / "out/PT"},
  };
  for (const Row& r : rows) {
    UseMailer(r.mailer);
    t->fs.InjectIoFault(FaultyFileSystem::Io::kWrite, r.fault, 0, platform::kDosWriteError);
    area.toLinks = {Link({1, 234, r.node, 0})};
    Status echoed = EchoImportedFile(*dist, tic, area);
    EXPECT_EQ(echoed.code(), platform::kDosWriteError) << r.fault;
    EXPECT_EQ(echoed.message().rfind("Unable to write " + r.failed, 0), 0u) << echoed.message();
    EXPECT_TRUE(echoed.message().ends_with(".  Disk Write Error.")) << echoed.message();
  }
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_FALSE(Exists(home / "out/00ea0006.bsy"));
  EXPECT_EQ(ReadFile(home / "out/00ea0007.bsy"), "4242\n");
  EXPECT_EQ(Outcomes(), std::vector<std::string>{});
}

// ---- Busy flags and the pending list -------------------------------------

TEST_F(OutboundTest, BusyFlagReleasedDuringTheWaitLetsTheLinesIn) {
  UseMailer(MailerKind::kBinkley);
  dist->busy.set_wait_ms(5000);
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
  EXPECT_FALSE(Exists(PendingListPath(t->run.config)));
}

TEST_F(OutboundTest, LinesForANodeThatStaysBusyWaitInThePendingListForTheNextRun) {
  UseMailer(MailerKind::kBinkley);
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
  const std::string pending = PendingListPath(t->run.config);
  EXPECT_FALSE(Exists(point + "00000007.FLO"));
  EXPECT_EQ(ReadFile(home / "out/00ea0005.pnt/00000007.bsy"), "4242\n");  // not touched
  std::vector<std::string> tics = Tics(point);
  ASSERT_EQ(tics.size(), 2u);
  EXPECT_EQ(ReadFile(pending),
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
  NewRun();
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  EXPECT_TRUE(Exists(pending));
  EXPECT_EQ(Outcomes(), std::vector<std::string>{"Node busy: pending flow lines for " + flow +
                                                 " kept in LUMREN.PND."});
  RemoveTree(point + "00000007.bsy");
  NewRun();
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  EXPECT_FALSE(Exists(pending));
  EXPECT_EQ(Outcomes(), std::vector<std::string>{"Pending flow lines written to " + flow + "."});
  EXPECT_EQ(ReadFile(point + "00000007.FLO"),
            testing::Crlf(home / "files/FOO.ZIP\n^" + tics[0] + "\n" + home / "files/BAR.ZIP\n^" +
                          tics[1] + "\n"));
  EXPECT_FALSE(Exists(point + "00000007.bsy"));
}

TEST_F(OutboundTest, RunThatEndsWhileHoldingABusyFlagRemovesIt) {
  FlowTarget target = FlowTargetOfPath(home / "out/00EA0005.FLO");
  EXPECT_EQ(target.busyName, "00ea0005.bsy");
  {
    Distribution ending(t->run);
    Result<BusyResult> taken = ending.busy.Take(target);
    ASSERT_TRUE(taken.ok());
    ASSERT_EQ(taken->state, BusyState::kTaken);
    EXPECT_EQ(ReadFile(target.BusyPath()), std::to_string(getpid()) + "\n");
  }
  EXPECT_FALSE(Exists(target.BusyPath()));
  EXPECT_FALSE(Exists(home / "LUMREN.BSY"));
}

// The note names the flag held, a shorter name leaves no tail of a longer
// one, a released flag leaves it empty, and the run's end removes it.
TEST_F(OutboundTest, BusyNoteNamesTheFlagHeldAndGoesAtTheRunsEnd) {
  testing::MakeDirs(home / "out/00ea0005.pnt");
  const std::string note = home / "LUMREN.BSY";
  for (const std::string& flow :
       {home / "out/00ea0005.pnt/00000007.FLO", home / "out/00EA0005.FLO"}) {
    FlowTarget target = FlowTargetOfPath(flow);
    Result<BusyResult> taken = dist->busy.Take(target);
    ASSERT_TRUE(taken.ok());
    ASSERT_EQ(taken->state, BusyState::kTaken);
    EXPECT_EQ(ReadFile(note), target.BusyPath() + "\r\n");
    dist->busy.Release(target);
    EXPECT_FALSE(Exists(target.BusyPath()));
    EXPECT_EQ(ReadFile(note), "");
  }
  dist->busy.Close();
  EXPECT_FALSE(Exists(note));
}

// A run that never made a flag leaves the note of another run alone when it
// ends (one that finds the run lock held, for instance).
TEST_F(OutboundTest, RunThatMadeNoFlagLeavesTheNoteAlone) {
  WriteFile(home / "LUMREN.BSY", home / "out/00ea0005.bsy\r\n");
  NewRun();
  EXPECT_EQ(ReadFile(home / "LUMREN.BSY"), home / "out/00ea0005.bsy\r\n");
}

TEST_F(OutboundTest, PerDownlinkLogLines) {
  struct Row {
    ForwardResult result;
    bool sendTic;
    const char* line;
  } rows[] = {
      {{ForwardOutcome::kSent}, true, " Sent to 1:234/5.0"},
      {{ForwardOutcome::kSent}, false, " Sent to 1:234/5.0 NOTIC"},
      {{ForwardOutcome::kInSeenBy}, true, " Duplicate node 1:234/5.0"},
      {{ForwardOutcome::kFailed, 3}, false, " Error Path Not Found sending to 1:234/5.0 NOTIC"},
      {{ForwardOutcome::kPending},
       true,
       " Pending for 1:234/5.0: node busy, lines kept in LUMREN.PND"}};
  for (const Row& r : rows) LogForwardResult(t->log, r.result, Link({1, 234, 5, 0}, r.sendTic));
  std::vector<std::string> want;
  for (const Row& r : rows) want.push_back(r.line);
  EXPECT_EQ(Outcomes(), want);
}

}  // namespace
}  // namespace lumren
