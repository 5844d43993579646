#include "distribute/netmail.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::TestRun;
using testing::WriteFile;

platform::ClockReading At(int year, int month, int day, int hour, int minute, int weekday) {
  platform::ClockReading r;
  r.year = year, r.month = month, r.day = day, r.hour = hour, r.minute = minute;
  r.second = 42, r.weekday = weekday;
  return r;
}

std::string Zeroed(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), '\0');
}

const FidoAddress kOwn = {1, 234, 5, 0};

class NetmailTest : public ::testing::Test {
 protected:
  AttachMessage Message(const std::string& attachPath, const FidoAddress& to, uint16_t attribute,
                        const std::string& kludges) {
    return {attachPath, kOwn, to, attribute, kludges, At(1993, 6, 15, 14, 5, 2)};
  }
  Result<std::string> Write(const std::string& name, const AttachMessage& message) {
    return WriteAttachMsg(t.files, numbering, name, message);
  }
  // A plain attach under `name`: 0, or the DOS code.
  int Write(const std::string& name, std::string* written = nullptr) {
    Result<std::string> r = Write(name, Message("/out/FOO.ZIP", {1, 234, 6, 0}, 0x0191, ""));
    if (r.ok() && written) *written = *r;
    return r.ok() ? 0 : r.code();
  }
  std::string Next(const std::string& dir) { return NextMsgName(t.files, numbering, dir); }

  TempDir home;
  TestRun t{home.path()};
  MsgNumbering numbering;
  TempDir mail;
};

TEST_F(NetmailTest, HeaderIsWrittenFieldByFieldLittleEndian) {
  const std::string kludges = "\x01PID: LUMREN 0.991\r\x01INTL 2:20/300 1:234/5\r\x01TOPT 4\r";
  Result<std::string> written =
      Write(mail / "1.MSG", Message("/var/spool/out/FOO.ZIP", {2, 20, 300, 4}, 0x01B3, kludges));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, mail / "1.MSG");
  const std::string numbers(
      "\x00\x00"
      "\x2C\x01"
      "\x05\x00"
      "\x01\x00"
      "\xEA\x00"
      "\x14\x00"
      "\x02\x00"
      "\x01\x00"
      "\x04\x00"
      "\x00\x00"
      "\x00\x00"
      "\xB3\x01"
      "\x00\x00",
      26);
  std::string expected = Zeroed("LUMREN 0.991", 36) + Zeroed("SysOp", 36) +
                         Zeroed("/var/spool/out/FOO.ZIP", 72) + Zeroed("Tue 15 Jun 93 14:05", 20) +
                         numbers + kludges;
  std::string got = ReadFile(mail / "1.MSG");
  EXPECT_EQ(got.size(), 190 + kludges.size());
  EXPECT_EQ(got, expected);
}

TEST_F(NetmailTest, LongSubjectIsCutToItsFieldWithoutZeroByte) {
  std::string path = "/" + std::string(79, 'a');
  ASSERT_TRUE(Write(mail / "1.MSG", Message(path, {1, 234, 6, 0}, 0x0191, "TEXT")).ok());
  std::string got = ReadFile(mail / "1.MSG");
  EXPECT_EQ(got.substr(72, 72), path.substr(0, 72));
  EXPECT_EQ(got.substr(144, 19), "Tue 15 Jun 93 14:05");
  EXPECT_EQ(got.size(), 194u);
}

TEST_F(NetmailTest, NumbersFollowTheHighestNumericName) {
  EXPECT_EQ(Next(mail.path()), mail / "1.MSG");
  ASSERT_EQ(Write(mail / "1.MSG"), 0);
  EXPECT_EQ(Next(mail.path()), mail / "2.MSG");

  TempDir other;
  for (const char* name : {"3.MSG", "0017.msg", "NOTE.MSG", "99.TXT"}) WriteFile(other / name, "");
  EXPECT_EQ(Next(other.path()), other / "18.MSG");
}

TEST_F(NetmailTest, DirectoryThatCannotBeSearchedGivesNoName) {
  EXPECT_EQ(Next(mail / "missing/"), "");
  EXPECT_NE(Write(""), 0);
  std::string log = t.TakeLog();
  EXPECT_NE(log.find("DEBUG: Error looking for high MSG number"), std::string::npos);
}

TEST_F(NetmailTest, MessageOfAnotherProgramIsNeverReplaced) {
  ASSERT_EQ(Next(mail.path()), mail / "1.MSG");
  // Made by another program after the search.
  WriteFile(mail / "1.MSG", "theirs");
  WriteFile(mail / "2.MSG", "theirs too");
  std::string written;
  ASSERT_EQ(Write(mail / "1.MSG", &written), 0);
  EXPECT_EQ(written, mail / "3.MSG");
  EXPECT_EQ(ReadFile(mail / "1.MSG"), "theirs");
  EXPECT_EQ(ReadFile(mail / "2.MSG"), "theirs too");
  EXPECT_EQ(Next(mail.path()), mail / "4.MSG");
}

TEST_F(NetmailTest, ManyMessagesSearchTheDirectoryOnce) {
  ASSERT_EQ(Write(Next(mail.path())), 0);
  // A file that appears later is not seen without a collision; numbering
  // goes on from what this run wrote.
  WriteFile(mail / "40.MSG", "");
  for (int i = 2; i <= 5; ++i) {
    std::string name = Next(mail.path());
    EXPECT_EQ(name, mail / (std::to_string(i) + ".MSG"));
    ASSERT_EQ(Write(name), 0);
  }
}

TEST_F(NetmailTest, NumbersStayWithinSixteenBits) {
  WriteFile(mail / "65535.MSG", "");
  WriteFile(mail / "1.MSG", "");
  EXPECT_EQ(Next(mail.path()), mail / "2.MSG");

  TempDir big;
  WriteFile(big / "70000.MSG", "");
  WriteFile(big / "3.MSG", "");
  numbering = MsgNumbering{};  // a new run
  std::string first = Next(big.path());
  EXPECT_EQ(first, big / "1.MSG");
  ASSERT_EQ(Write(first), 0);
  EXPECT_EQ(Next(big.path()), big / "2.MSG");
  ASSERT_EQ(Write(big / "2.MSG"), 0);
  EXPECT_EQ(Next(big.path()), big / "4.MSG");
}

TEST_F(NetmailTest, FailedCreationIsReportedToTheCaller) {
  WriteFile(mail / "plain", "");
  EXPECT_EQ(Write(mail / "plain/1.MSG"), 3);  // "Path Not Found"
  EXPECT_EQ(testing::ListDir(mail.path()), std::vector<std::string>{"plain"});
}

TEST(MsgDateText, WritesDayHourAndYearWithoutPadding) {
  struct Row {
    platform::ClockReading at;
    const char* text;
  } rows[] = {{At(1993, 6, 15, 14, 5, 2), "Tue 15 Jun 93 14:05"},
              {At(1993, 1, 5, 9, 7, 2), "Tue 5 Jan 93  9:07"},
              {At(2005, 12, 31, 0, 0, 6), "Sat 31 Dec 5  0:00"},
              {At(2026, 12, 21, 23, 59, 1), "Mon 21 Dec 26 23:59"}};
  for (const Row& r : rows) EXPECT_EQ(MsgDateText(r.at), r.text) << r.text;
}

}  // namespace
}  // namespace lumren
