/*
 * Exercises the netmail attach writer against real temporary directories and checks file names,
 * exact bytes, log text and error codes. The fixture keeps one numbering object for a whole test,
 * so a name from Next and a later Write share what the first directory search found. Tests that
 * need a fresh search of the same kind a new run makes assign a new MsgNumbering. Files planted
 * before or after that first search stand for other programs' messages, and the order of those
 * steps decides the expected number.
 */
#include "distribute/netmail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/clock.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::TestRun;
using testing::WriteFile;

// Weekdays count with 1 as Monday, 2 as Tuesday and 6 as Saturday. The caller must pass the one
// that fits the date, as nothing here derives it.
platform::ClockReading At(int year, int month, int day, int hour, int minute, int weekday) {
  platform::ClockReading r;
  r.year = year, r.month = month, r.day = day, r.hour = hour, r.minute = minute;
  r.second = 42, r.weekday = weekday;
  return r;
}

// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count. "LUMREN 0.991" at width 36 gets 24 zero bytes.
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
  // Built from home.path(), so home must stay declared above it. Messages go to the separate mail
  // directory, whose listing then holds nothing of the run's own files.
  TestRun t{home.path()};
  MsgNumbering numbering;
  TempDir mail;
};

TEST_F(NetmailTest, HeaderIsWrittenFieldByFieldLittleEndian) {
  const std::string kludges = "\x01PID: LUMREN 0.991\r\x01INTL 2:20/300 1:234/5\r\x01TOPT 4\r";
  Result<std::string> written =
      Write(mail / "2.msg", Message("/var/spool/out/FOO.ZIP", {2, 20, 300, 4}, 0x01B3, kludges));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, mail / "2.msg");
  // The length 26 is needed because the literal starts with a zero byte, where the one-argument
  // constructor would stop. Each pair is low byte first: 2C 01 is node 300, EA 00 is net 234.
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
  // The text fields take 36 + 36 + 72 + 20 = 164 bytes; the 26 of numbers bring the header to 190,
  // where the kludges start.
  std::string expected = Zeroed("LUMREN 0.991", 36) + Zeroed("SysOp", 36) +
                         Zeroed("/var/spool/out/FOO.ZIP", 72) + Zeroed("Tue 15 Jun 93 14:05", 20) +
                         numbers + kludges;
  std::string got = ReadFile(mail / "2.msg");
  EXPECT_EQ(got.size(), 190 + kludges.size());
  EXPECT_EQ(got, expected);
}

// A cut path would name a file that does not exist: a subject of 71 bytes
// is the longest written (with its zero), a longer one writes nothing.
TEST_F(NetmailTest, SubjectLongerThanItsFieldIsRefusedNeverCut) {
  // 1 + 70 = 71 bytes, so one zero fills the 72-byte field; the file is 190 + 4 bytes of "TEXT" =
  // 194.
  std::string fits = "/" + std::string(70, 'a');
  ASSERT_TRUE(Write(mail / "2.msg", Message(fits, {1, 234, 6, 0}, 0x0191, "TEXT")).ok());
  std::string got = ReadFile(mail / "2.msg");
  EXPECT_EQ(got.substr(72, 72), fits + '\0');
  EXPECT_EQ(got.size(), 194u);
  Result<std::string> refused =
      Write(mail / "3.msg", Message(fits + "b", {1, 234, 6, 0}, 0x0191, "TEXT"));
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(testing::ListDir(mail.path()), std::vector<std::string>{"2.msg"});
}

// Linux readers look for lower-case *.msg and never export message 1, their
// high-water mark; another program's upper-case names still count.
TEST_F(NetmailTest, NamesAreLowerCaseFromTwoOnAndFollowTheHighestNumber) {
  EXPECT_EQ(Next(mail.path()), mail / "2.msg");
  ASSERT_EQ(Write(mail / "2.msg"), 0);
  EXPECT_EQ(Next(mail.path()), mail / "3.msg");

  TempDir other;
  for (const char* name : {"3.MSG", "0017.MSG", "NOTE.MSG", "99.TXT"}) WriteFile(other / name, "");
  // 0017.MSG counts as 17 despite its zeros and upper case, while NOTE.MSG and 99.TXT count for
  // nothing, so 18 follows.
  EXPECT_EQ(Next(other.path()), other / "18.msg");
  numbering = MsgNumbering{};
  TempDir withOne;
  WriteFile(withOne / "1.msg", "high-water mark");
  EXPECT_EQ(Next(withOne.path()), withOne / "2.msg");
}

// The hidden file a message is written in is created anew: a symbolic link
// of that name (another user's) is removed, never written through.
TEST_F(NetmailTest, HiddenFileIsNeverWrittenThroughALink) {
  WriteFile(home / "target", "kept");
  // Must match the writer's own temporary name, process id included; otherwise the link is never
  // met and the test proves nothing.
  const std::string temp = mail / (".lumren-" + std::to_string(getpid()) + "-msg.tmp");
  ASSERT_EQ(symlink((home / "target").c_str(), temp.c_str()), 0);
  ASSERT_EQ(Write(mail / "2.msg"), 0);
  EXPECT_EQ(ReadFile(home / "target"), "kept");
  EXPECT_EQ(testing::ListDir(mail.path()), std::vector<std::string>{"2.msg"});
}

TEST_F(NetmailTest, DirectoryThatCannotBeSearchedGivesNoName) {
  EXPECT_EQ(Next(mail / "missing/"), "");
  EXPECT_NE(Write(""), 0);
  std::string log = t.TakeLog();
  EXPECT_NE(log.find("DEBUG: Error looking for high MSG number"), std::string::npos);
}

TEST_F(NetmailTest, MessageOfAnotherProgramIsNeverReplaced) {
  // This search sees an empty directory, so the two files written next are unknown to the
  // numbering. The write collides on 2, searches again, finds 3.MSG and settles on 4.
  ASSERT_EQ(Next(mail.path()), mail / "2.msg");
  // Made by another program after the search, in either letter case.
  WriteFile(mail / "2.msg", "theirs");
  WriteFile(mail / "3.MSG", "theirs too");
  std::string written;
  ASSERT_EQ(Write(mail / "2.msg", &written), 0);
  EXPECT_EQ(written, mail / "4.msg");
  EXPECT_EQ(ReadFile(mail / "2.msg"), "theirs");
  EXPECT_EQ(ReadFile(mail / "3.MSG"), "theirs too");
  EXPECT_EQ(Next(mail.path()), mail / "5.msg");
}

TEST_F(NetmailTest, ManyMessagesSearchTheDirectoryOnce) {
  ASSERT_EQ(Write(Next(mail.path())), 0);
  // A file that appears later is not seen without a collision; numbering
  // goes on from what this run wrote.
  WriteFile(mail / "40.msg", "");
  for (int i = 3; i <= 6; ++i) {
    std::string name = Next(mail.path());
    EXPECT_EQ(name, mail / (std::to_string(i) + ".msg"));
    ASSERT_EQ(Write(name), 0);
  }
}

TEST_F(NetmailTest, NumbersStayWithinSixteenBitsAndWrapToTwo) {
  WriteFile(mail / "65535.MSG", "");
  WriteFile(mail / "1.MSG", "");
  EXPECT_EQ(Next(mail.path()), mail / "2.msg");

  TempDir big;
  WriteFile(big / "70000.msg", "");
  WriteFile(big / "3.msg", "");
  numbering = MsgNumbering{};  // a new run
  std::string first = Next(big.path());
  // The 2 shows that 70000 is not simply skipped: numbering from 3 would give 4. After 2 is
  // written, 3 is in use, so 4 comes next.
  EXPECT_EQ(first, big / "2.msg");
  ASSERT_EQ(Write(first), 0);
  EXPECT_EQ(Next(big.path()), big / "4.msg");
}

TEST_F(NetmailTest, FailedCreationIsReportedToTheCaller) {
  WriteFile(mail / "plain", "");
  // A regular file stands where the path needs a directory, so creation fails whatever the user's
  // permissions.
  EXPECT_EQ(Write(mail / "plain/2.msg"), 3);  // "Path Not Found"
  EXPECT_EQ(testing::ListDir(mail.path()), std::vector<std::string>{"plain"});
}

// The day and the two-digit year have no padding, so 2005 becomes "5", but a one-digit hour is
// filled with a space: 9:07 follows two spaces.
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
