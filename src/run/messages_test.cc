/*
 * Checks what the message functions write to the console and to LUMREN.LOG, and how a halt ends
 * the process. Each test gets its own temporary home, and the globals are reset for it because the
 * log and gRun are shared by the whole process. Tests that halt do so in a child process and then
 * read the file the child left.
 */
#include "run/messages.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "run/run_config.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::ConsoleCapture;
using testing::LogTexts;

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetGlobals(home_.path(), true, 0); }
  void TearDown() override {
    // The clock setting outlives a test, so a time fixed by one row must not reach the next test.
    platform::SetClockForTest(std::nullopt);
    testing::TakeLog(home_.path());
  }
  // Entry 0 is the start line; the entries after it come back without their time stamps, so they
  // compare as plain text.
  std::vector<std::string> Log() { return LogTexts(testing::TakeLog(home_.path())); }
  // The log as a death test's child left it (the parent's log stays open).
  std::vector<std::string> ChildLog() { return LogTexts(testing::ReadFile(home_ / "LUMREN.LOG")); }
  testing::TempDir home_;
};

TEST_F(MessagesTest, WarningsAndErrorsGoToTheConsoleThenTheLog) {
  ConsoleCapture capture;
  ShowWarning("Low space.");
  ShowWarning("on /pcb.", true);
  ErrorMessageHandler("Bad line.");
  ErrorMessageHandler("second line.", 1);
  LogLine("Imported FOO.ZIP");
  EXPECT_EQ(capture.Text(),
            "WARNING: Low space.\n"
            "         on /pcb.\n"
            "ERROR: Bad line.\n"
            "       second line.\n");
  std::vector<std::string> log = Log();
  // The start line is skipped because it holds the current date; the empty last entry is the line
  // CloseLog writes.
  EXPECT_EQ(
      std::vector<std::string>(log.begin() + 1, log.end()),
      (std::vector<std::string>{"WARNING: Low space.", "         on /pcb.", "ERROR: Bad line.",
                                "       second line.", "Imported FOO.ZIP", ""}));
}

// DebugLog lets a line through when the run's level is at least the line's: with 5, levels 1 to 5
// pass and 6 to 9 are dropped.
TEST_F(MessagesTest, DebugLinesReachTheLogUpToTheRunsLevel) {
  gRun.debugLevel = 5;
  for (int level = 1; level <= 9; ++level) DebugLog("level " + std::to_string(level), level);
  std::vector<std::string> log = Log();
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
            (std::vector<std::string>{"DEBUG: level 1", "DEBUG: level 2", "DEBUG: level 3",
                                      "DEBUG: level 4", "DEBUG: level 5", ""}));
  testing::ResetGlobals(home_.path(), true, 0);
  for (int level = 1; level <= 9; ++level) DebugLog("quiet", level);
  EXPECT_EQ(Log().back(), "");
  EXPECT_EQ(testing::ReadFile(home_ / "LUMREN.LOG").find("quiet"), std::string::npos);
}

TEST_F(MessagesTest, LogLinesCarryTheTimeAndTheStartLineTheDate) {
  // OpenLog appends, so the old file has to go before the whole content can be compared.
  testing::TakeLog(home_.path());
  testing::RemoveTree(home_ / "LUMREN.LOG");
  // The eighth clock value is the weekday, 1 for Mon and 6 for Sat. Day and year are padded to two
  // digits: day 5 of 2009 gives "05" and "09".
  struct Row {
    platform::ClockReading at;
    const char* start;
  } rows[] = {
      {{2026, 12, 21, 14, 3, 7, 0, 1, 0}, "----------  Mon 21 Dec 26, LUMREN 0.991"},
      {{2009, 1, 5, 0, 0, 9, 0, 1, 0}, "----------  Mon 05 Jan 09, LUMREN 0.991"},
      {{2005, 7, 2, 23, 59, 59, 0, 6, 0}, "----------  Sat 02 Jul 05, LUMREN 0.991"},
  };
  // Grows by one block per row, since each OpenLog adds to the file the row before has closed.
  std::string expected;
  for (const Row& r : rows) {
    platform::SetClockForTest(r.at);
    OpenLog();
    LogLine("text");
    CloseLog();
    char stamp[16];
    snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", r.at.hour, r.at.minute, r.at.second);
    expected += std::string(r.start) + "\r\n  " + stamp + "  text\r\n\r\n";
  }
  EXPECT_EQ(testing::ReadFile(home_ / "LUMREN.LOG"), expected);
}

// LogLine returns at once when logOpen is false, while ShowWarning still reaches the console.
TEST_F(MessagesTest, NothingIsLoggedWhileTheLogIsClosed) {
  CloseLog();
  CloseLog();  // a second close does nothing
  LogLine("lost");
  ShowWarning("shown only");
  EXPECT_EQ(testing::ReadFile(home_ / "LUMREN.LOG").find("lost"), std::string::npos);
}

TEST_F(MessagesTest, ALogThatCannotBeOpenedIsReportedOnce) {
  testing::TakeLog(home_.path());
  testing::RemoveTree(home_ / "LUMREN.LOG");
  testing::MakeDirs(home_ / "LUMREN.LOG");  // a directory of that name
  ConsoleCapture capture;
  OpenLog();
  EXPECT_FALSE(gRun.logOpen);
  // The failed open has cleared logOpen, so this line is dropped without a second error on the
  // console.
  LogLine("nowhere");
  EXPECT_EQ(capture.Text(), "ERROR: UNABLE to OPEN LOG FILE.  NO LOGGING WILL TAKE PLACE.\n");
}

TEST_F(MessagesTest, MessagesAreCutAt255Characters) {
  ConsoleCapture capture;
  ErrorMessageHandler(std::string(300, 'e'));
  // The cut counts the prefix: 7 characters of "ERROR: " and 248 of the text make 255.
  EXPECT_EQ(capture.Text(), "ERROR: " + std::string(248, 'e') + "\n");
  // The time stamp is put before the line after the cut, so the log keeps the same 255 characters.
  EXPECT_EQ(Log().at(1), "ERROR: " + std::string(248, 'e'));
}

TEST_F(MessagesTest, HaltWritesItsLineClosesTheLogAndExits) {
  EXPECT_EXIT(
      {
        ErrorMessageHandler("Unable to create work directory.");
        HaltWithLevel(31);
      },
      ::testing::ExitedWithCode(31), "");
  std::vector<std::string> log = ChildLog();
  // Start line, error, halt line and the empty line of CloseLog; the size is asserted first
  // because the checks below index into the list.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "ERROR: Unable to create work directory.");
  EXPECT_EQ(log[2], "Program Halted.  ErrorLevel: 31");
  EXPECT_EQ(log[3], "");
}

// The handler reports the bad flag through itself with 0, then halts with 2, so the caller's own
// text is never written.
TEST_F(MessagesTest, AFlagOutOfBoundsEndsTheRunWithLevelTwo) {
  EXPECT_EXIT(ErrorMessageHandler("never shown", 2), ::testing::ExitedWithCode(2), "");
  std::vector<std::string> log = ChildLog();
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
            (std::vector<std::string>{"ERROR: Error message handler variable is out of bounds.",
                                      "Program Halted.  ErrorLevel: 2", ""}));
}

TEST(DosErrorText, GivesTheTableTextOrTheUndeterminedNumber) {
  // Numbers in the gaps of the table, such as 19 and -1, give the fallback text with the number,
  // sign included.
  struct Row {
    int number;
    const char* text;
  } rows[] = {
      {0, "No Error"},
      {2, "File Not Found"},
      {3, "Path Not Found"},
      {4, "Too Many Open FIles"},
      {5, "File Access Denied"},
      {17, "Cannot Rename Across Drives"},
      {18, "No More Files"},
      {19, "Undetermined Error #19"},
      {100, "Disk Read Error"},
      {101, "Disk Write Error"},
      {106, "Invalid Numeric format"},
      {150, "Disk is Write-Protected"},
      {155, "Bad Drive request Structure Length"},
      {162, "Hardware Failure"},
      {203, "Heap Overflow"},
      {-1, "Undetermined Error #-1"},
  };
  for (const Row& r : rows) EXPECT_EQ(DosErrorText(r.number), r.text) << r.number;
}

}  // namespace
}  // namespace lumren
