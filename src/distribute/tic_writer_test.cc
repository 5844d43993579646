#include "distribute/tic_writer.h"

#include <gtest/gtest.h>

#include "base/file_ops.h"
#include "distribute/distribution.h"
#include "import/tic_reader.h"
#include "platform/clock.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Crlf;
using testing::ReadFile;
using testing::TempDir;
using testing::TestRun;

// Tuesday, 15 June 1993, 12:00:00.37 on the local clock, which runs on UTC.
platform::ClockReading June15() {
  platform::ClockReading r;
  r.year = 1993, r.month = 6, r.day = 15, r.hour = 12, r.minute = 0, r.second = 0;
  r.hundredths = 37, r.weekday = 2;
  r.epoch = 740145600;
  return r;
}

AreaLink Link(int16_t zone, int16_t net, int16_t node, int16_t point, const char* pw) {
  AreaLink l;
  l.address = {zone, net, node, point};
  l.password = pw;
  return l;
}

class TicWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.clock.Set(June15());
    t.run.mailer.address = {1, 234, 5, 0};
    area.name = "UTILS";
    area.toLinks = {Link(1, 234, 6, 0, "SECRET"), Link(2, 20, 30, 4, "")};
  }
  TicRecord Imported() {
    TicRecord tic;
    tic.Area = "UTILS";
    tic.Origin = {1, 100, 1, 0};
    tic.File = "FOO.ZIP";
    tic.Desc = "Great tool";
    tic.Crc = "0012ABCD";
    tic.Created = "Created by someone else";
    tic.Replaces = "OLD.ZIP";
    tic.Path = {"1:100/1 740000000 Sun Jun 13 07:46:40 1993 UTC", "1:100/2 740100000"};
    tic.SeenBy = {{1, 100, 1, 0}, {1, 100, 2, 0}, {1, 100, 3, 9}};
    tic.Pw = "OTHER";
    return tic;
  }
  // An imported file's TIC for the first downlink, in `dir`; its path.
  std::string Write(Distribution& d, const std::string& dir) {
    Result<std::string> path =
        WriteTic(d, Imported(), dir, area.toLinks[0], area, Forwarding::kEcho);
    EXPECT_TRUE(path.ok()) << path.code();
    return path.ok() ? *path : std::string();
  }
  std::string Write(const std::string& dir) { return Write(dist, dir); }

  TempDir home;
  TestRun t{home.path()};
  Distribution dist{t.run};
  AreaDef area;
};

TEST_F(TicWriterTest, WritesEveryLineInOrderForAnImportedFile) {
  std::string path = Write(home.path());
  EXPECT_EQ(path, home / "PT9C8F25.TIC");
  EXPECT_EQ(ReadFile(path),
            Crlf("Area UTILS\n"
                 "Origin 1:100/1\n"
                 "From 1:234/5\n"
                 "To 1:234/6\n"
                 "File FOO.ZIP\n"
                 "Replaces OLD.ZIP\n"
                 "Desc Great tool\n"
                 "CRC 0012ABCD\n"
                 "Created by LUMREN 0.991 FidoNet TIC processor for PCBoard file areas\n"
                 "Path 1:100/1 740000000 Sun Jun 13 07:46:40 1993 UTC\n"
                 "Path 1:100/2 740100000\n"
                 "Path 1:234/5 740145600 Tue Jun 15 12:00:00 1993 UTC\n"
                 "Seenby 1:100/1\n"
                 "Seenby 1:100/2\n"
                 "Seenby 1:100/3.9\n"
                 "Seenby 1:234/5\n"
                 "Seenby 1:234/6\n"
                 "Seenby 2:20/30.4\n"
                 "Pw SECRET\n"));
}

// What a peer sent is passed on as it came, each line where htick (which
// refuses a keyword it does not know after From) takes it; an address is
// listed once in Seenby, and no control byte of a peer's text starts a line
// of its own.
TEST_F(TicWriterTest, PassesOnEveryLineReceivedInAnOrderPeersAccept) {
  TicRecord tic = Imported();
  tic.Lfile = "Great_Tool-1.2.tar.gz";
  tic.Desc = "Backup tool; restores DIR lists too";
  tic.DescMore = {"second line", "third\rPw STOLEN\x1b[2J line"};
  tic.LDesc = {"Long text one", "Long text two"};
  tic.Magic = "GREAT";
  tic.Size = "4096";
  tic.Date = "739000000";
  tic.Crc = "0000ABCD";
  tic.SeenBy = {{1, 100, 1, 0}, {1, 234, 5, 0}, {1, 234, 6, 0}, {1, 100, 1, 0}};
  EXPECT_EQ(TicText(tic, area.toLinks[0], area, t.run.mailer.address, June15()),
            Crlf("Area UTILS\n"
                 "Origin 1:100/1\n"
                 "Lfile Great_Tool-1.2.tar.gz\n"
                 "From 1:234/5\n"
                 "To 1:234/6\n"
                 "File FOO.ZIP\n"
                 "Replaces OLD.ZIP\n"
                 "Desc Backup tool; restores DIR lists too\n"
                 "Desc second line\n"
                 "Desc thirdPw STOLEN[2J line\n"
                 "LDesc Long text one\n"
                 "LDesc Long text two\n"
                 "Magic GREAT\n"
                 "Size 4096\n"
                 "Date 739000000\n"
                 "CRC 0000ABCD\n"
                 "Created by LUMREN 0.991 FidoNet TIC processor for PCBoard file areas\n"
                 "Path 1:100/1 740000000 Sun Jun 13 07:46:40 1993 UTC\n"
                 "Path 1:100/2 740100000\n"
                 "Path 1:234/5 740145600 Tue Jun 15 12:00:00 1993 UTC\n"
                 "Seenby 1:100/1\n"
                 "Seenby 1:234/5\n"
                 "Seenby 1:234/6\n"
                 "Seenby 2:20/30.4\n"
                 "Pw SECRET\n"));
}

// The TICs of one file differ only in To, Pw and the Path stamp, which
// follows the clock's second from one downlink to the next; what is built
// once for the first is the same for each.
TEST_F(TicWriterTest, TicsOfOneFileDifferOnlyInToPwAndTheSecondOfTheStamp) {
  TicRecord tic = Imported();
  tic.Lfile = "Great_Tool-1.2.tar.gz";
  tic.DescMore = {"second line"};
  tic.LDesc = {"Long text"};
  tic.Size = "100";
  DownlinkTics tics(tic, area, t.run.mailer.address, "4096");
  platform::ClockReading later = June15();
  later.second = 1;
  later.epoch += 1;
  const std::vector<std::pair<const AreaLink*, platform::ClockReading>> asked = {
      {&area.toLinks[0], June15()},
      {&area.toLinks[1], June15()},
      {&area.toLinks[0], later},
      {&area.toLinks[1], June15()}};
  for (const auto& [link, at] : asked) {
    TicRecord sent = tic;
    sent.Size = "4096";
    EXPECT_EQ(tics.For(*link, at), TicText(sent, *link, area, t.run.mailer.address, at))
        << AddressTextShort(link->address) << " at " << at.epoch;
  }
  std::string second = tics.For(area.toLinks[1], later);
  EXPECT_NE(second.find("\r\nTo 2:20/30.4\r\n"), std::string::npos);
  EXPECT_NE(second.find("\r\nSize 4096\r\n"), std::string::npos);
  EXPECT_NE(second.find("\r\nPath 1:234/5 740145601 Tue Jun 15 12:00:01 1993 UTC\r\n"),
            std::string::npos);
  EXPECT_EQ(second.substr(second.size() - 5), "Pw \r\n");
}

// A value loses each control byte (below 32 but tab, and 127) wherever it
// stands, also past the first 8 bytes; a long Seenby list (past the few
// looked up one by one) still lists each address once, in its order.
TEST_F(TicWriterTest, ControlBytesGoAndLongSeenbyListsKeepEachAddressOnce) {
  for (size_t at = 0; at < 19; ++at) {
    for (char c : {'\x01', '\x1f', '\x7f', '\r', '\t'}) {
      TicRecord tic = Imported();
      tic.Desc = std::string(19, 'a');
      tic.Desc[at] = c;
      const std::string kept = c == '\t' ? tic.Desc : std::string(18, 'a');
      const std::string text = TicText(tic, area.toLinks[0], area, t.run.mailer.address, June15());
      EXPECT_NE(text.find("\r\nDesc " + kept + "\r\n"), std::string::npos)
          << "byte " << static_cast<int>(c) << " at " << at;
    }
  }
  TicRecord tic = Imported();
  tic.SeenBy.clear();
  std::string expected;
  for (int16_t i = 1; i <= 40; ++i) {
    tic.SeenBy.push_back({1, 100, i, 0});
    tic.SeenBy.push_back({1, 100, static_cast<int16_t>(41 - i), 0});
    if (i <= 20) expected += "Seenby 1:100/" + std::to_string(i) + "\r\n";
    if (i <= 20) expected += "Seenby 1:100/" + std::to_string(41 - i) + "\r\n";
  }
  expected += "Seenby 1:234/5\r\nSeenby 1:234/6\r\nSeenby 2:20/30.4\r\nPw SECRET\r\n";
  const std::string text = TicText(tic, area.toLinks[0], area, t.run.mailer.address, June15());
  EXPECT_EQ(text.substr(text.find("Seenby")), expected);
}

// Room kept from one file to the next (as a run keeps it) gives each file
// the TIC it would get on its own: nothing of the one before stays, and the
// kept Path stamp follows the second and the own address.
TEST_F(TicWriterTest, RoomKeptFromFileToFileGivesEachItsOwnTic) {
  TicRecord full = Imported();
  full.Lfile = "Great_Tool-1.2.tar.gz";
  full.DescMore = {"second line"};
  full.LDesc = {"Long text"};
  full.Magic = "GREAT";
  full.Date = "739000000";
  for (int16_t i = 1; i <= 40; ++i) full.SeenBy.push_back({3, 3, i, 0});
  TicRecord bare;
  bare.Area = "UTILS";
  bare.File = "BAR.ZIP";
  bare.Crc = "1";
  platform::ClockReading later = June15();
  later.second = 1;
  later.epoch += 1;
  const FidoAddress other{1, 234, 7, 0};
  struct Row {
    const TicRecord* tic;
    const FidoAddress* own;
    platform::ClockReading at;
  };
  const std::vector<Row> rows = {{&full, &t.run.mailer.address, June15()},
                                 {&bare, &t.run.mailer.address, June15()},
                                 {&full, &other, June15()},
                                 {&bare, &t.run.mailer.address, later},
                                 {&full, &t.run.mailer.address, later}};
  TicRoom room;
  std::string text = "what the room held before";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    DownlinkTics tics(*r.tic, area, *r.own, r.tic->Size, room);
    for (const AreaLink& link : area.toLinks) {
      tics.For(link, r.at, &text);
      EXPECT_EQ(text, TicText(*r.tic, link, area, *r.own, r.at)) << "row " << i;
    }
  }
}

TEST_F(TicWriterTest, HatchedFileNamesOnlyTheFileAndAnnouncesWhatItReplaces) {
  t.run.mailer.address = {1, 234, 5, 6};
  TicRecord tic;
  tic.Area = "UTILS";
  tic.Origin = t.run.mailer.address;
  tic.File = "/home/sysop/New Files/foo.zip";
  tic.Desc = "Fresh";
  tic.Crc = "00000000";  // an empty file: no Size line, which htick would refuse
  tic.Replaces = "foo-1.zip";
  tic.Size = "0";
  tic.Date = "739000000";
  Result<std::string> path =
      WriteTic(dist, tic, home.path(), area.toLinks[1], area, Forwarding::kHatch);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(ReadFile(*path),
            Crlf("Area UTILS\n"
                 "Origin 1:234/5.6\n"
                 "From 1:234/5.6\n"
                 "To 2:20/30.4\n"
                 "File foo.zip\n"
                 "Replaces foo-1.zip\n"
                 "Desc Fresh\n"
                 "Date 739000000\n"
                 "CRC 00000000\n"
                 "Created by LUMREN 0.991 FidoNet TIC processor for PCBoard file areas\n"
                 "Path 1:234/5.6 740145600 Tue Jun 15 12:00:00 1993 UTC\n"
                 "Seenby 1:234/5.6\n"
                 "Seenby 1:234/6\n"
                 "Seenby 2:20/30.4\n"
                 "Pw \n"));
}

// The Path stamp is the true time in UTC, in seconds and in text, whatever
// the local clock reads: here Berlin in winter, an hour ahead.
TEST_F(TicWriterTest, PathStampIsUtcWhereverTheLocalClockIs) {
  platform::ClockReading berlin = June15();
  berlin.hour = 13;
  berlin.epoch = 740145600;  // 12:00 UTC
  auto stamp = [&](const platform::ClockReading& at) {
    std::string text = TicText(Imported(), area.toLinks[0], area, t.run.mailer.address, at);
    size_t own = text.find("Path 1:234/5 ");
    return own == std::string::npos ? text : text.substr(own, text.find('\r', own) - own);
  };
  EXPECT_EQ(stamp(berlin), "Path 1:234/5 740145600 Tue Jun 15 12:00:00 1993 UTC");
  platform::ClockReading newYear = June15();
  newYear.epoch = 1798761599;  // Thu 31 Dec 2026 23:59:59 UTC, 2027 in Berlin
  EXPECT_EQ(stamp(newYear), "Path 1:234/5 1798761599 Thu Dec 31 23:59:59 2026 UTC");
}

TEST_F(TicWriterTest, NameComesFromTheClockCorrectedByTheZoneOffset) {
  struct Row {
    double offset;
    const char* name;
  } rows[] = {{0, "PT9C8F25.TIC"}, {5, "PTB80665.TIC"}, {-3.5, "PT895545.TIC"}};
  for (const Row& r : rows) {
    Distribution fresh(t.run);  // a run of its own: no name used yet
    t.run.config.utcOffset = r.offset;
    TempDir out;
    EXPECT_EQ(Write(fresh, out.path()), out / r.name) << r.offset;
  }
}

// The seconds of one reading are kept for the next TIC: a later second or
// day of the clock is counted again.
TEST_F(TicWriterTest, NameFollowsTheClockFromOneSecondOrDayToTheNext) {
  platform::ClockReading second = June15();
  second.second = 1;
  second.epoch += 1;
  platform::ClockReading day = second;
  day.day = 16, day.second = 0, day.weekday = 3;
  day.epoch = June15().epoch + 86400;
  struct Row {
    platform::ClockReading at;
    const char* name;
  } rows[] = {{June15(), "PT9C8F25.TIC"}, {second, "PT9C8F89.TIC"}, {day, "PT206525.TIC"}};
  for (const Row& r : rows) {
    t.clock.Set(r.at);
    EXPECT_EQ(PathName(Write(home.path())), r.name) << r.at.epoch;
  }
}

TEST_F(TicWriterTest, OffsetBeyondThirtyTwoBitsStillGivesAName) {
  for (double offset : {1e300, -1e300}) {
    Distribution fresh(t.run);
    t.run.config.utcOffset = offset;
    TempDir out;
    std::string name = PathName(Write(fresh, out.path()));
    EXPECT_EQ(name.size(), 12u) << offset;
    EXPECT_EQ(name.substr(0, 2), "PT") << offset;
    EXPECT_TRUE(testing::Exists(out / name)) << offset;
  }
}

TEST_F(TicWriterTest, TicsOfOneClockTickGetConsecutiveNamesAndReplaceNothing) {
  testing::WriteFile(home / "PT9C8F26.TIC", "another program's TIC");
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(PathName(Write(home.path())));
  EXPECT_EQ(names, (std::vector<std::string>{"PT9C8F25.TIC", "PT9C8F27.TIC", "PT9C8F28.TIC"}));
  EXPECT_EQ(ReadFile(home / "PT9C8F26.TIC"), "another program's TIC");
}

TEST_F(TicWriterTest, TenThousandTicsInOneTickCostOneCreationEach) {
  TempDir out;
  t.log.set_debug_level(2);  // every failed creation leaves a trace line
  for (int i = 0; i < 10000; ++i) Write(out.path());
  EXPECT_EQ(testing::ListDir(out.path()).size(), 10000u);
  std::string log = t.TakeLog();
  EXPECT_EQ(log.find("Can't Open"), std::string::npos);
  EXPECT_TRUE(testing::Exists(out / "PT9CB634.TIC"));  // 0x9C8F25 + 9999
}

// The TIC's path is returned only when the whole file exists: a caller
// never names a TIC that is not there, and a full disk leaves no half TIC.
TEST_F(TicWriterTest, TicThatCannotBeWrittenWholeIsReportedAndLeavesNothing) {
  std::string dir = home / "missing/";
  Result<std::string> path =
      WriteTic(dist, Imported(), dir, area.toLinks[0], area, Forwarding::kEcho);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.code(), platform::kDosFileNotFound);  // no such directory
  EXPECT_EQ(path.status().message(), "");              // shown already; the run goes on
  EXPECT_EQ(t.NewConsoleText(), "ERROR: Unable to create " + dir + "PT9C8F25.TIC.\n");

  t.fs.InjectIoFault(testing::FaultyFileSystem::Io::kWrite, "PT9C8F25.TIC", 10,
                     platform::kDosWriteError);
  path = WriteTic(dist, Imported(), home.path(), area.toLinks[0], area, Forwarding::kEcho);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.code(), platform::kDosWriteError);
  EXPECT_EQ(path.status().message(), "");
  EXPECT_EQ(t.NewConsoleText(),
            "ERROR: Unable to write " + home / "PT9C8F25.TIC.  Disk Write Error.\n");
  EXPECT_FALSE(testing::Exists(home / "PT9C8F25.TIC"));
  std::vector<std::string> log = testing::LastRunOutcomes(t.TakeLog());
  EXPECT_EQ(log, (std::vector<std::string>{
                     "ERROR: Unable to create " + dir + "PT9C8F25.TIC.",
                     "ERROR: Unable to write " + home / "PT9C8F25.TIC.  Disk Write Error."}));
}

TEST_F(TicWriterTest, WrittenTicReadsBackIntoTheSameFields) {
  TicRecord sent = Imported();
  Result<TextReader> file = t.files.OpenTextRead(Write(home.path()));
  ASSERT_TRUE(file.ok());
  TicRecord got;
  ReadTicLines(*file, got, &t.log);
  EXPECT_TRUE(file->status().ok());
  EXPECT_EQ(got.Area, sent.Area);
  EXPECT_EQ(got.Origin, sent.Origin);
  EXPECT_EQ(got.From, t.run.mailer.address);
  EXPECT_EQ(got.File, sent.File);
  EXPECT_EQ(got.Desc, sent.Desc);
  EXPECT_EQ(got.Crc, "0012ABCD");
  EXPECT_EQ(got.Pw, "SECRET");
  ASSERT_EQ(got.Path.size(), 3u);
  EXPECT_EQ(got.Path[2], "1:234/5 740145600 Tue Jun 15 12:00:00 1993 UTC");
  SeenByList seen = sent.SeenBy;
  seen.push_back(t.run.mailer.address);
  for (const AreaLink& l : area.toLinks) seen.push_back(l.address);
  EXPECT_EQ(got.SeenBy, seen);
}

}  // namespace
}  // namespace lumren
