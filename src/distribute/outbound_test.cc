#include "distribute/outbound.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "base/file_ops.h"
#include "config/mailer_setup.h"
#include "distribute/distribution.h"
#include "distribute/flow_file.h"
#include "distribute/pass_through.h"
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
// The directories a run makes in the pass-through tree, in their order:
// named from the test clock's seconds on.
const std::string kId1 = "6b29319b", kId2 = "6b29319c", kId3 = "6b29319d";

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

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
  void Echo() { ASSERT_TRUE(EchoImportedFile(*dist, tic, area, area.directory).ok()); }
  // A PASSTHRU area whose file, as its import placed it, lies in
  // out/lumren-pass/00000001/.
  std::string PassthruFile(const std::string& content) {
    area.passthru = true;
    area.directory = home / "out/lumren-pass/00000001/";
    testing::MakeDirs(area.directory);
    WriteFile(area.directory + tic.File, content);
    return area.directory + tic.File;
  }
  Result<ForwardResult> Forward(const AreaLink& link, Forwarding how = Forwarding::kEcho) {
    std::string path = how == Forwarding::kHatch ? tic.File : area.directory + tic.File;
    return ForwardToLink(*dist, tic, link, area, Outgoing{path, false, how});
  }
  std::string Pending() { return ReadFile(PendingListPath(t->run.config)); }

  TempDir home;
  std::optional<TestRun> t_;
  std::optional<Distribution> dist_;
  TestRun* t = nullptr;
  Distribution* dist = nullptr;
  AreaDef area;
  TicRecord tic;
};

// ---- Netmail -------------------------------------------------------------

// The area's file is copied into the outbound once; each downlink's attach
// (deleted after sending) is a hard link of that copy in a directory of its
// own, and the copy itself goes when every downlink has its link.
TEST_F(OutboundTest, FrontDoorSendsEachDownlinkALinkOfOneOutboundCopy) {
  UseMailer(MailerKind::kFrontDoor);
  area.toLinks = {Link({1, 234, 5, 0}), Link({1, 234, 6, 1}, false)};
  Echo();
  const std::string box5 = home / "out/00ea0005.pas/" + kId2 + "/FOO.ZIP";
  const std::string box6 = home / "out/00ea0006p0001.pas/" + kId3 + "/FOO.ZIP";
  EXPECT_EQ(ReadFile(box5), "data");
  EXPECT_EQ(Inode(box5), Inode(box6));
  EXPECT_EQ(ListDir(home / "out/lumren-pass/copies/"), std::vector<std::string>{});  // it is gone
  ASSERT_EQ(ListDir(home / "mail/"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  std::vector<std::string> tics = Tics(home / "out/");
  ASSERT_EQ(tics.size(), 1u);

  Msg file5 = ReadMsg(home / "mail/2.msg"), tic5 = ReadMsg(home / "mail/3.msg"),
      file6 = ReadMsg(home / "mail/4.msg");
  EXPECT_EQ(file5.subject, box5);
  EXPECT_EQ(file5.to, (FidoAddress{1, 234, 5, 0}));
  EXPECT_EQ(file5.attribute, 0x01B1u);
  EXPECT_EQ(file5.text, kPid + kKfs);
  EXPECT_EQ(tic5.subject, tics[0]);
  EXPECT_EQ(tic5.text, kPid + kKfs);
  EXPECT_EQ(file6.subject, box6);
  EXPECT_EQ(file6.to, (FidoAddress{1, 234, 6, 1}));
  EXPECT_EQ(file6.text, kPid + "\x01TOPT 1\r" + kKfs);
  EXPECT_NE(ReadFile(tics[0]).find("\r\nSize 4\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(tics[0]).find("Pw PW5\r\n"), std::string::npos);
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{" Sent to 1:234/5.0", " Sent to 1:234/6.1 NOTIC"}));
}

TEST_F(OutboundTest, AllNoticAreaAttachesTheFileInItsDirectoryWithoutKillFlag) {
  UseMailer(MailerKind::kDBridge);
  area.allNoTic = true;
  area.toLinks = {Link({1, 234, 5, 0}, false), Link({1, 234, 7, 0}, false, FlowKind::kCrash)};
  Echo();
  EXPECT_EQ(ListDir(home / "out/"), std::vector<std::string>{});
  ASSERT_EQ(ListDir(home / "mail/"), (std::vector<std::string>{"2.msg", "3.msg"}));
  Msg m = ReadMsg(home / "mail/3.msg");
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
    EXPECT_EQ(AttachKludges(mailer, r.to), r.text) << AddressTextFull(r.to);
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
  Msg data = ReadMsg(home / "mail/2.msg"), ticMsg = ReadMsg(home / "mail/3.msg");
  EXPECT_EQ(data.subject, home / "files/FOO.ZIP");
  EXPECT_EQ(data.attribute, 0x0391u);
  EXPECT_EQ(data.text, kPid +
                           "\x01INTL 2:20/30 1:234/5\r\x01"
                           "FMPT 6\r");
  EXPECT_EQ(ticMsg.text, data.text + kKfs);
  EXPECT_NE(ReadFile(ticMsg.subject).find("\r\nFile FOO.ZIP\r\n"), std::string::npos);
}

// A subject holds 71 bytes. A file kept where it lies whose path is longer
// is attached from a copy of the downlink's own; when even the copy's path
// is too long (a long outbound path), the forward is refused, shown and
// kept, and a later run with a shorter outbound sends it.
TEST_F(OutboundTest, AttachPathLongerThanTheSubjectIsShortenedOrKeptButNeverCut) {
  UseMailer(MailerKind::kFrontDoor);
  const std::string deep = home / std::string(60, 'd') + "/";
  testing::MakeDirs(deep);
  WriteFile(deep + "FOO.ZIP", "deep");
  tic.File = deep + "FOO.ZIP";
  tic.SeenBy.clear();
  ASSERT_GT(tic.File.size(), 71u);
  AreaLink five = Link({1, 234, 5, 0}, false);
  area.toLinks = {five};
  Result<ForwardResult> sent = Forward(five, Forwarding::kHatch);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent->outcome, ForwardOutcome::kSent);
  const std::string box = home / "out/00ea0005.pas/" + kId1 + "/FOO.ZIP";
  EXPECT_EQ(ReadMsg(home / "mail/2.msg").subject, box);
  EXPECT_EQ(ReadMsg(home / "mail/2.msg").text, kPid + kKfs);  // the copy goes after sending
  EXPECT_EQ(ReadFile(box), "deep");

  const std::string longOut = home / std::string(50, 'o') + "/";
  testing::MakeDirs(longOut);
  t->run.mailer.outPath = longOut;
  sent = Forward(five, Forwarding::kHatch);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent->outcome, ForwardOutcome::kKept);
  ASSERT_EQ(ListDir(home / "mail/"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(ListDir(longOut + "00ea0005.pas/"), std::vector<std::string>{});  // no copy left
  EXPECT_EQ(Pending(), testing::Crlf("@1:234/5.0 401\n+" + tic.File + "\n"));
  LogForwardResult(t->log, *sent, five);
  EXPECT_EQ(t->NewConsoleText(),
            "ERROR: Unable to attach " + longOut + "00ea0005.pas/" + kId2 +
                "/FOO.ZIP: the path is longer than 71 bytes.\n"
                "ERROR: Not sent to 1:234/5.0 NOTIC (attach path longer than 71 bytes): kept in "
                "LUMREN.PND for the next run.\n");
  EXPECT_EQ(dist->failedForwards, 1);

  NewRun();  // the sysop shortens the outbound path
  UseMailer(MailerKind::kFrontDoor);
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  EXPECT_FALSE(Exists(PendingListPath(t->run.config)));
  ASSERT_EQ(ListDir(home / "mail/"), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_EQ(ReadMsg(home / "mail/3.msg").subject, home / "out/00ea0005.pas/" + kId2 + "/FOO.ZIP");
}

// ---- Who is sent the file --------------------------------------------------

TEST_F(OutboundTest, NoDownlinkInSeenbyOrNamedAsFromOrOriginIsSentTheFile) {
  tic.From = {1, 234, 8, 0};
  tic.Origin = {1, 234, 9, 0};
  area.toLinks = {Link({1, 100, 1, 0}), Link({1, 234, 8, 0}), Link({1, 234, 9, 0})};
  for (MailerKind mailer : {MailerKind::kFrontDoor, MailerKind::kBinkley}) {
    UseMailer(mailer);
    Echo();
  }
  EXPECT_EQ(ListDir(home / "mail/"), std::vector<std::string>{});
  EXPECT_EQ(ListDir(home / "out/"), std::vector<std::string>{});  // no outbound copy either
  const std::vector<std::string> once = {
      " Duplicate node 1:100/1.0", " Not sent back to 1:234/8.0: the TIC's From or Origin address",
      " Not sent back to 1:234/9.0: the TIC's From or Origin address"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Outcomes(), twice);
}

// ---- Flow files ----------------------------------------------------------

// The flow file stays open for the run; once binkd has sent what it named
// and removed it (or put another file in its place) between two forwards,
// the next line goes into the flow file under the name, never the old one.
TEST_F(OutboundTest, AFlowFileBinkdRemovedOrReplacedGetsTheNextLineAnew) {
  UseMailer(MailerKind::kBinkley);
  area.toLinks = {Link({1, 234, 5, 0}, false)};
  const std::string flow = home / "out/00EA0005.FLO";
  Echo();
  ASSERT_EQ(ReadFile(flow), testing::Crlf(home / "files/FOO.ZIP\n"));
  ASSERT_EQ(unlink(flow.c_str()), 0);  // sent and removed
  Echo();
  EXPECT_EQ(ReadFile(flow), testing::Crlf(home / "files/FOO.ZIP\n"));
  WriteFile(home / "out/new.flo", "");
  ASSERT_EQ(rename((home / "out/new.flo").c_str(), flow.c_str()), 0);  // rewritten
  Echo();
  EXPECT_EQ(ReadFile(flow), testing::Crlf(home / "files/FOO.ZIP\n"));
}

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
  EXPECT_NE(ReadFile(tics[1]).find("\r\nSize 3\r\n"), std::string::npos);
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

// A flow file that cannot be opened (a directory in its place, or a
// symbolic link, which is never written through) fails the forward: it is
// kept, with its TIC, for the next run, and its busy flag goes.
TEST_F(OutboundTest, FlowFileThatCannotBeOpenedKeepsTheForward) {
  UseMailer(MailerKind::kBinkley);
  testing::MakeDirs(home / "out/00EA0005.FLO");
  WriteFile(home / "elsewhere", "theirs\r\n");
  ASSERT_EQ(symlink((home / "elsewhere").c_str(), (home / "out/00EA0006.FLO").c_str()), 0);
  area.toLinks = {Link({1, 234, 5, 0}), Link({1, 234, 6, 0})};
  Echo();
  std::vector<std::string> tics = Tics(home / "out/");
  ASSERT_EQ(tics.size(), 2u);
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_FALSE(Exists(home / "out/00ea0006.bsy"));
  EXPECT_EQ(ReadFile(home / "elsewhere"), "theirs\r\n");
  const std::string data = home / "files/FOO.ZIP";
  EXPECT_EQ(Pending(),
            testing::Crlf("=" + home / "out/00EA0005.FLO\n+" + data + "\n+^" + tics[0] +
                          "\n=" + home / "out/00EA0006.FLO\n+" + data + "\n+^" + tics[1] + "\n"));
  const std::string kept = "; kept in LUMREN.PND for the next run";
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                            "ERROR: Unable to open flow file " + home / "out/00EA0005.FLO.",
                            " Error File Access Denied sending to 1:234/5.0" + kept,
                            "ERROR: Unable to open flow file " + home / "out/00EA0006.FLO.",
                            " Error File Access Denied sending to 1:234/6.0" + kept}));
  EXPECT_EQ(dist->failedForwards, 2);
}

TEST_F(OutboundTest, ZoneOrPointDirectoryThatCannotBeMadeKeepsTheForward) {
  UseMailer(MailerKind::kBinkley);
  WriteFile(home / "out.002", "a file in the way");
  WriteFile(home / "out/00ea0005.pnt", "a file in the way");
  area.toLinks = {Link({2, 20, 30, 0}, false), Link({1, 234, 5, 7}, false)};
  Echo();
  const std::string kept = "; kept in LUMREN.PND for the next run";
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{
                "ERROR: Error in multiple zone routine.",
                "ERROR: Unable to create busy flag " + home / "out.002/0014001e.bsy.",
                " Error Path Not Found sending to 2:20/30.0 NOTIC" + kept,
                "ERROR: Error in multiple zone routine for points.",
                "ERROR: Unable to create busy flag " + home / "out/00ea0005.pnt/00000007.bsy.",
                " Error Path Not Found sending to 1:234/5.7 NOTIC" + kept}));
  EXPECT_TRUE(Tics(home / "out/").empty());

  // Once the files are out of the way, the next run sends both.
  RemoveTree(home / "out.002");
  RemoveTree(home / "out/00ea0005.pnt");
  NewRun();
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  EXPECT_EQ(ReadFile(home / "out.002/0014001E.FLO"), home / "files/FOO.ZIP\r\n");
  EXPECT_EQ(ReadFile(home / "out/00ea0005.pnt/00000007.FLO"), home / "files/FOO.ZIP\r\n");
  EXPECT_FALSE(Exists(PendingListPath(t->run.config)));
}

// ---- Pass-through files ------------------------------------------------------

// Each downlink gets a hard link of the file in a directory of its own (no
// data copied, and the name it receives is the file's own); the file as
// imported goes once every downlink has its link.
TEST_F(OutboundTest, PassthruDownlinksGetHardLinksOfOneFileInDirectoriesOfTheirOwn) {
  UseMailer(MailerKind::kBinkley);
  const std::string passed = PassthruFile("passed");
  area.toLinks = {Link({1, 234, 5, 0}, false), Link({1, 234, 6, 0}),
                  Link({1, 100, 1, 0}, false)};  // the last one is in Seenby
  const ino_t inode = Inode(passed);
  Echo();
  const std::string box5 = home / "out/00ea0005.pas/" + kId1 + "/FOO.ZIP";
  const std::string box6 = home / "out/00ea0006.pas/" + kId2 + "/FOO.ZIP";
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"), "^" + box5 + "\r\n");
  std::vector<std::string> tics = Tics(home / "out/");
  ASSERT_EQ(tics.size(), 1u);
  EXPECT_EQ(ReadFile(home / "out/00EA0006.FLO"),
            testing::Crlf("^" + box6 + "\n^" + tics[0] + "\n"));
  EXPECT_EQ(Inode(box5), inode);
  EXPECT_EQ(Inode(box6), inode);
  EXPECT_EQ(ReadFile(box6), "passed");
  EXPECT_FALSE(Exists(passed));
  EXPECT_EQ(ListDir(home / "out/lumren-pass/"), std::vector<std::string>{});
  EXPECT_EQ(ListDir(home / "out/"),
            (std::vector<std::string>{"00EA0005.FLO", "00EA0006.FLO", "00ea0005.pas",
                                      "00ea0006.pas", PathName(tics[0]), "lumren-pass"}));
}

// A second version of a file arriving before a downlink polled gets
// directories of its own: the first version, still named in the flow file,
// is never replaced.
TEST_F(OutboundTest, SecondVersionOfAPassthruFileNeverReplacesTheFirst) {
  UseMailer(MailerKind::kBinkley);
  area.toLinks = {Link({1, 234, 5, 0}, false)};
  PassthruFile("first");
  Echo();
  PassthruFile("second");
  Echo();
  const std::string box = home / "out/00ea0005.pas/";
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"),
            testing::Crlf("^" + box + kId1 + "/FOO.ZIP\n^" + box + kId2 + "/FOO.ZIP\n"));
  EXPECT_EQ(ReadFile(box + kId1 + "/FOO.ZIP"), "first");
  EXPECT_EQ(ReadFile(box + kId2 + "/FOO.ZIP"), "second");
}

// Where a downlink's directory lies on another file system, its copy is a
// real one; the others stay links.
TEST_F(OutboundTest, PassthruCopyGoesAcrossFileSystemsWhereNoLinkCanBeMade) {
  if (!testing::CanMount()) GTEST_SKIP() << testing::MountSkipReason();
  UseMailer(MailerKind::kBinkley);
  testing::MakeDirs(home / "out/00ea0006.pas");
  testing::TmpfsMount other(home / "out/00ea0006.pas", "1m");
  ASSERT_TRUE(other.ok());
  const std::string passed = PassthruFile(std::string(100000, 0x37));
  const ino_t inode = Inode(passed);
  area.toLinks = {Link({1, 234, 5, 0}, false), Link({1, 234, 6, 0}, false)};
  Echo();
  const std::string box5 = home / "out/00ea0005.pas/" + kId1 + "/FOO.ZIP";
  const std::string box6 = home / "out/00ea0006.pas/" + kId2 + "/FOO.ZIP";
  EXPECT_EQ(Inode(box5), inode);
  EXPECT_NE(Inode(box6), inode);
  EXPECT_EQ(ReadFile(box6), std::string(100000, 0x37));
  EXPECT_EQ(ListDir(home / "out/00ea0006.pas/" + kId2), std::vector<std::string>{"FOO.ZIP"});
  EXPECT_EQ(ReadFile(home / "out/00EA0006.FLO"), "^" + box6 + "\r\n");
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{" Sent to 1:234/5.0 NOTIC", " Sent to 1:234/6.0 NOTIC"}));
  RemoveTree(home / "out/00ea0006.pas/" + kId2);  // before the unmount
}

TEST_F(OutboundTest, PassthruFileThatNobodyIsSentLeavesNothingBehind) {
  UseMailer(MailerKind::kBinkley);
  PassthruFile("passed");
  area.toLinks = {Link({1, 100, 1, 0})};  // in Seenby
  Echo();
  EXPECT_EQ(ListDir(home / "out/"), std::vector<std::string>{"lumren-pass"});
  EXPECT_EQ(ListDir(home / "out/lumren-pass/"), std::vector<std::string>{});
}

// A downlink whose copy cannot be made keeps the file named in the pending
// list, and the file stays until that forward is done.
TEST_F(OutboundTest, PassthruFileStaysForAKeptForwardAndGoesWhenItIsDone) {
  UseMailer(MailerKind::kBinkley);
  const std::string passed = PassthruFile("passed");
  area.toLinks = {Link({1, 234, 5, 0}, false), Link({1, 234, 6, 0}, false)};
  t->fs.FailCall(FaultyFileSystem::Op::kMakeDirectory, "00ea0005.pas",
                 platform::kDosWriteProtected);
  Echo();
  EXPECT_EQ(ReadFile(passed), "passed");
  EXPECT_EQ(Pending(), testing::Crlf("=" + home / "out/00EA0005.FLO\nL" + passed + "\n"));
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                            "ERROR: Unable to create directory " +
                                home / "out/00ea0005.pas.  Disk is Write-Protected",
                            " Error Disk is Write-Protected sending to 1:234/5.0 NOTIC; kept in "
                            "LUMREN.PND for the next run",
                            " Sent to 1:234/6.0 NOTIC"}));

  NewRun();
  UseMailer(MailerKind::kBinkley);
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  const std::string box5 = home / "out/00ea0005.pas/" + kId1 + "/FOO.ZIP";
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"), "^" + box5 + "\r\n");
  EXPECT_EQ(ReadFile(box5), "passed");
  EXPECT_FALSE(Exists(passed));
  EXPECT_FALSE(Exists(PendingListPath(t->run.config)));
}

// Empty directories of sent copies go at the start of a run, and so do
// copies that a killed run left half made; a copy still waiting stays.
TEST_F(OutboundTest, TidyingRemovesWhatWasSentAndWhatKilledRunsLeft) {
  for (const char* dir :
       {"out/lumren-pass/00000001", "out/lumren-pass/00000002", "out/00ea0005.pas/00000003",
        "out/00ea0006.pas/00000004", "out/00ea0005.pnt/00000007.pas/00000005",
        "out.002/00140001.pas/00000006"})
    testing::MakeDirs(home / dir);
  WriteFile(home / "out/lumren-pass/00000002/WAITING.ZIP", "w");
  WriteFile(home / "out/00ea0006.pas/00000004/.lumren-999999999-1.tmp", "half");
  WriteFile(home / "out/00ea0006.pas/OLDSTYLE.ZIP", "an older run's copy");
  TidyPassThroughTree(t->run);
  EXPECT_EQ(ListDir(home / "out/lumren-pass/"), std::vector<std::string>{"00000002"});
  EXPECT_EQ(ListDir(home / "out/"),
            (std::vector<std::string>{"00ea0005.pnt", "00ea0006.pas", "lumren-pass"}));
  EXPECT_EQ(ListDir(home / "out/00ea0006.pas/"), std::vector<std::string>{"OLDSTYLE.ZIP"});
  EXPECT_EQ(ListDir(home / "out/00ea0005.pnt/"), std::vector<std::string>{});
  EXPECT_EQ(ListDir(home / "out.002/"), std::vector<std::string>{});
}

// A netmail echo's outbound copy that a killed run left (its echo is done
// again from the import journal, from a new copy) goes before the next
// run sends anything; one that a kept forward still needs stays.
TEST_F(OutboundTest, OutboundCopyOfAKilledRunGoesUnlessAKeptForwardNamesIt) {
  UseMailer(MailerKind::kFrontDoor);
  const std::string copies = home / "out/lumren-pass/copies/";
  testing::MakeDirs(copies + "00000001");
  testing::MakeDirs(copies + "00000002");
  WriteFile(copies + "00000001/FOO.ZIP", "left by a kill");
  WriteFile(copies + "00000002/BAR.ZIP", "still needed");
  WriteFile(PendingListPath(t->run.config),
            "@1:234/5.0 433\r\nL" + copies + "00000002/BAR.ZIP\r\n");
  t->fs.FailCall(FaultyFileSystem::Op::kMakeDirectory, "00ea0005.pas",
                 platform::kDosWriteProtected);
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  EXPECT_EQ(ListDir(copies), std::vector<std::string>{"00000002"});
  EXPECT_EQ(ReadFile(copies + "00000002/BAR.ZIP"), "still needed");
  EXPECT_EQ(dist->failedForwards, 1);
}

// ---- Forwards that fail ------------------------------------------------------

// A TIC that cannot be created fails its downlink's forward: no flow line
// or attach names it, the busy flag is left alone, and the forward is kept
// with the TIC's text; the next run writes it. (A directory that takes
// appends but no new files; the tests run with privileges that no
// permission bit stops.)
TEST_F(OutboundTest, TicThatCannotBeCreatedKeepsTheForwardForTheNextRun) {
  t->fs.FailCall(FaultyFileSystem::Op::kOpen, home / "out/PT", platform::kDosAccessDenied);
  struct Row {
    MailerKind mailer;
    FidoAddress to;
  } rows[] = {{MailerKind::kBinkley, {1, 234, 5, 0}}, {MailerKind::kFrontDoor, {1, 234, 7, 0}}};
  std::vector<std::string> want;
  for (const Row& r : rows) {
    UseMailer(r.mailer);
    Result<ForwardResult> sent = Forward(Link(r.to));
    ASSERT_TRUE(sent.ok()) << r.to.node;
    EXPECT_EQ(sent->outcome, ForwardOutcome::kKept) << r.to.node;
    EXPECT_EQ(sent->why, "File Access Denied") << r.to.node;
    LogForwardResult(t->log, *sent, Link(r.to));
    want.push_back("ERROR: Unable to create " + home / "out/" + kFirstTic + ".");
    want.push_back(" Error File Access Denied sending to 1:234/" + std::to_string(r.to.node) +
                   ".0; kept in LUMREN.PND for the next run");
  }
  EXPECT_FALSE(Exists(home / "out/00EA0005.FLO"));
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_TRUE(Tics(home / "out/").empty());
  // FrontDoor: the file's attach is written before the TIC, and stays.
  ASSERT_EQ(ListDir(home / "mail/"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(ReadMsg(home / "mail/2.msg").subject, home / "files/FOO.ZIP");
  std::vector<std::string> pending = testing::Lines(Pending());
  // Each entry: its head, what is left to send (FrontDoor: the TIC alone),
  // and the TIC's 12 lines.
  ASSERT_EQ(pending.size(), 2u + 12u + 1u + 12u);
  EXPECT_EQ(pending[0], "=" + home / "out/00EA0005.FLO");
  EXPECT_EQ(pending[1], "+" + home / "files/FOO.ZIP");
  EXPECT_EQ(pending[2], "TArea UTILS");
  EXPECT_EQ(pending[5], "TTo 1:234/5");
  EXPECT_EQ(pending[13], "TPw PW5");
  EXPECT_EQ(pending[14], "@1:234/7.0 433");
  EXPECT_EQ(pending[15], "TArea UTILS");
  EXPECT_EQ(Outcomes(), want);
  EXPECT_EQ(dist->failedForwards, 2);
  EXPECT_EQ(KeptForwardsStatus(*dist).code(), 41);
  EXPECT_EQ(KeptForwardsStatus(*dist).message(),
            "2 forwards failed in this run; the next run tries again.");

  NewRun();
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  std::vector<std::string> tics = Tics(home / "out/");
  ASSERT_EQ(tics.size(), 2u);
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"),
            testing::Crlf(home / "files/FOO.ZIP\n^" + tics[0] + "\n"));
  ASSERT_EQ(ListDir(home / "mail/"), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_EQ(ReadMsg(home / "mail/3.msg").subject, tics[1]);
  EXPECT_EQ(ReadMsg(home / "mail/3.msg").text, kPid + kKfs);
  EXPECT_NE(ReadFile(tics[1]).find("\r\nPw PW7\r\n"), std::string::npos);
  EXPECT_FALSE(Exists(PendingListPath(t->run.config)));
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                            "Pending flow lines for " + home / "out/00EA0005.FLO written.",
                            "Pending attaches for 1:234/7.0 written."}));
  EXPECT_TRUE(KeptForwardsStatus(*dist).ok());
}

// The pending list keeps a TIC's lines whole, also one longer than the
// 255 bytes of a line the text reader takes.
TEST_F(OutboundTest, KeptTicKeepsItsLongLinesWhole) {
  UseMailer(MailerKind::kBinkley);
  tic.Desc = std::string(300, 'd');
  t->fs.FailCall(FaultyFileSystem::Op::kOpen, home / "out/PT", platform::kDosAccessDenied);
  ASSERT_TRUE(Forward(Link({1, 234, 5, 0})).ok());
  NewRun();
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  std::vector<std::string> tics = Tics(home / "out/");
  ASSERT_EQ(tics.size(), 1u);
  EXPECT_NE(ReadFile(tics[0]).find("\r\nDesc " + tic.Desc + "\r\n"), std::string::npos);
}

// A full disk under the flow file or the TIC fails the forward, which is
// kept; only a write error of the pending list, where nothing can be kept,
// ends the run. No busy flag of ours or "Sent" line is left behind.
TEST_F(OutboundTest, WriteErrorKeepsTheForwardUnlessThePendingListCannotBeWritten) {
  WriteFile(home / "out/00ea0007.bsy", "4242\n");  // 1:234/7 stays busy
  struct Row {
    MailerKind mailer;
    int16_t node;
    std::string fault;  // the file the write error hits
    int level;          // 0: the forward is kept
  } rows[] = {
      {MailerKind::kBinkley, 5, "out/00EA0005.FLO", 0},
      {MailerKind::kBinkley, 6, "out/PT", 0},
      {MailerKind::kFrontDoor, 8, "out/PT", 0},
      {MailerKind::kBinkley, 7, "LUMREN.PND", platform::kDosWriteError},
  };
  for (const Row& r : rows) {
    UseMailer(r.mailer);
    t->fs.InjectIoFault(FaultyFileSystem::Io::kWrite, r.fault, 0, platform::kDosWriteError);
    area.toLinks = {Link({1, 234, r.node, 0})};
    Status echoed = EchoImportedFile(*dist, tic, area, area.directory);
    EXPECT_EQ(echoed.code(), r.level) << r.fault;
    if (r.level != 0) {
      EXPECT_EQ(echoed.message(), "Unable to write " + home / "LUMREN.PND.  Disk Write Error.");
    }
  }
  EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"), "");  // its lines were taken back
  EXPECT_FALSE(Exists(home / "out/00ea0005.bsy"));
  EXPECT_FALSE(Exists(home / "out/00ea0006.bsy"));
  EXPECT_EQ(ReadFile(home / "out/00ea0007.bsy"), "4242\n");
  EXPECT_EQ(dist->failedForwards, 3);
  std::vector<std::string> log = Outcomes();
  for (const std::string& line : log) EXPECT_EQ(line.find("Sent to"), std::string::npos) << line;
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) {
                            return l.ends_with("; kept in LUMREN.PND for the next run");
                          }),
            3);
}

// Where the pending list cannot be opened either, the forward is lost: the
// error says so, the line never says "Sent", and the run's level tells it.
TEST_F(OutboundTest, ForwardThatCannotEvenBeKeptIsShownAsLost) {
  UseMailer(MailerKind::kBinkley);
  testing::MakeDirs(home / "out/00EA0005.FLO");  // a directory in its place
  t->fs.FailCall(FaultyFileSystem::Op::kOpen, "LUMREN.PND", platform::kDosWriteProtected);
  area.toLinks = {Link({1, 234, 5, 0}, false)};
  Echo();
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                            "ERROR: Unable to open flow file " + home / "out/00EA0005.FLO.",
                            "ERROR: Unable to keep the pending flow lines for " +
                                home / "out/00EA0005.FLO in " + home / "LUMREN.PND.",
                            " Error File Access Denied sending to 1:234/5.0 NOTIC"}));
  EXPECT_EQ(KeptForwardsStatus(*dist).code(), 41);
  EXPECT_EQ(KeptForwardsStatus(*dist).message(),
            "1 forward failed in this run; 1 could not be kept in LUMREN.PND.");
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
  EXPECT_EQ(dist->failedForwards, 0);  // a busy node is no failure

  // The next run: still busy; and the run after it: free.
  const std::string flow = point + "00000007.FLO";
  NewRun();
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  EXPECT_TRUE(Exists(pending));
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                            "Node busy: pending flow lines for " + flow + " kept in LUMREN.PND.",
                            "Node busy: pending flow lines for " + flow + " kept in LUMREN.PND."}));
  RemoveTree(point + "00000007.bsy");
  NewRun();
  ASSERT_TRUE(WritePendingFlowLines(*dist).ok());
  EXPECT_FALSE(Exists(pending));
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{"Pending flow lines for " + flow + " written.",
                                                  "Pending flow lines for " + flow + " written."}));
  EXPECT_EQ(ReadFile(point + "00000007.FLO"),
            testing::Crlf(home / "files/FOO.ZIP\n^" + tics[0] + "\n" + home / "files/BAR.ZIP\n^" +
                          tics[1] + "\n"));
  EXPECT_FALSE(Exists(point + "00000007.bsy"));
}

// On a terminal the wait for a busy node shows the node and the seconds
// left, counted down in place and rubbed out when the wait ends.
TEST_F(OutboundTest, WaitForABusyNodeIsShownOnATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(setenv("TERM", "xterm", 1), 0);
  unsetenv("NO_COLOR");
  std::string shown;
  std::thread reader([&] { shown = testing::ReadAllFromPty(master); });
  {
    platform::Console terminal(slave);
    ASSERT_TRUE(terminal.IsTerminal());
    Log log(t->clock, terminal);
    Files files(t->fs, t->clock, log);
    RunContext run(t->fs, t->clock, terminal, log, files);
    run.mailer = t->run.mailer;
    run.config = t->run.config;
    Distribution d(run);
    d.busy.set_wait_ms(1200);
    WriteFile(home / "out/00ea0005.bsy", "4242\n");
    FlowTarget target = FlowTargetOfPath(home / "out/00EA0005.FLO");
    target.who = "1:234/5.0";
    Result<BusyResult> taken = d.busy.Take(target);
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(taken->state, BusyState::kHeld);
    terminal.Flush();
  }
  close(slave);
  reader.join();
  EXPECT_NE(shown.find(" waiting for busy 1:234/5.0:   2 s"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  1 s"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\x1b[K"), std::string::npos) << shown;  // rubbed out at the end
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
// The note names each flag once, before the flag is first made, however
// often it is taken again.
TEST_F(OutboundTest, BusyNoteNamesEachFlagTakenAndGoesAtTheRunsEnd) {
  testing::MakeDirs(home / "out/00ea0005.pnt");
  const std::string note = home / "LUMREN.BSY";
  std::string noted;
  for (const std::string& flow : {home / "out/00ea0005.pnt/00000007.FLO", home / "out/00EA0005.FLO",
                                  home / "out/00EA0005.FLO"}) {
    FlowTarget target = FlowTargetOfPath(flow);
    Result<BusyResult> taken = dist->busy.Take(target);
    ASSERT_TRUE(taken.ok());
    ASSERT_EQ(taken->state, BusyState::kTaken);
    if (noted.find(target.BusyPath()) == std::string::npos) noted += target.BusyPath() + "\r\n";
    EXPECT_EQ(ReadFile(note), noted);
    dist->busy.Release(target);
    EXPECT_FALSE(Exists(target.BusyPath()));
  }
  dist->busy.Close();
  EXPECT_FALSE(Exists(note));
}

// A killed run's note: every flag it names that holds a dead PID (or
// nothing) goes; binkd's flag, of a live process, stays.
TEST_F(OutboundTest, FlagsOfAKilledRunGoAndOthersStay) {
  testing::MakeDirs(home / "out");
  const std::string dead = home / "out/00ea0005.bsy", empty = home / "out/00ea0006.bsy",
                    live = home / "out/00ea0007.bsy";
  WriteFile(dead, "999999999\n");
  WriteFile(empty, "");
  WriteFile(live, std::to_string(getpid()) + "\n");
  WriteFile(home / "LUMREN.BSY", dead + "\r\n" + empty + "\r\n" + live + "\r\n");
  NewRun();
  dist->busy.RemoveFlagOfKilledRun();
  EXPECT_FALSE(Exists(dead));
  EXPECT_FALSE(Exists(empty));
  EXPECT_TRUE(Exists(live));
  EXPECT_FALSE(Exists(home / "LUMREN.BSY"));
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
      {{ForwardOutcome::kSent, ""}, true, " Sent to 1:234/5.0"},
      {{ForwardOutcome::kSent, ""}, false, " Sent to 1:234/5.0 NOTIC"},
      {{ForwardOutcome::kInSeenBy, ""}, true, " Duplicate node 1:234/5.0"},
      {{ForwardOutcome::kSender, ""},
       true,
       " Not sent back to 1:234/5.0: the TIC's From or Origin address"},
      {{ForwardOutcome::kPending, ""},
       true,
       " Pending for 1:234/5.0: node busy, lines kept in LUMREN.PND"},
      {{ForwardOutcome::kKept, "Path Not Found"},
       false,
       " Error Path Not Found sending to 1:234/5.0 NOTIC; kept in LUMREN.PND for the next run"},
      {{ForwardOutcome::kFailed, "Disk Write Error"},
       true,
       " Error Disk Write Error sending to 1:234/5.0"}};
  for (const Row& r : rows) LogForwardResult(t->log, r.result, Link({1, 234, 5, 0}, r.sendTic));
  std::vector<std::string> want;
  for (const Row& r : rows) want.push_back(r.line);
  EXPECT_EQ(Outcomes(), want);
  EXPECT_EQ(t->ConsoleText(),
            "ERROR: Not sent to 1:234/5.0 NOTIC (Path Not Found): kept in LUMREN.PND for the "
            "next run.\n"
            "ERROR: Not sent to 1:234/5.0 (Disk Write Error).\n");
}

}  // namespace
}  // namespace lumren
