#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::FaultyFileSystem;
using testing::ReadFile;
using Lines = std::vector<std::string>;

// A run with LUMREN.LOG open at debug level 0.
class LogTest : public ::testing::Test {
 protected:
  static testing::TestRunOptions NoLog() {
    testing::TestRunOptions options;
    options.openLog = false;
    return options;
  }
  // Opens LUMREN.LOG of the home directory as the run does.
  void OpenLog() {
    Result<TextWriter> file = t.files.OpenTextAppend(home_ / "LUMREN.LOG");
    ASSERT_TRUE(file.ok());
    t.log.Attach(std::move(*file));
  }

  testing::TempDir home_;
  testing::TestRun t{home_.path(), testing::NoDebug()};
};

TEST_F(LogTest, WarningsAndErrorsGoToTheConsoleThenTheLog) {
  t.log.Warning("Low space.");
  t.log.Warning("on /pcb.", MessageLine::kContinued);
  t.log.Error("Bad line.");
  t.log.Error("second line.", MessageLine::kContinued);
  t.log.Line("Imported FOO.ZIP");
  EXPECT_EQ(t.ConsoleText(),
            "WARNING: Low space.\n"
            "         on /pcb.\n"
            "ERROR: Bad line.\n"
            "       second line.\n");
  EXPECT_EQ(t.TakeLogLines(), (Lines{"WARNING: Low space.", "         on /pcb.", "ERROR: Bad line.",
                                     "       second line.", "Imported FOO.ZIP"}));
}

// A failure's message: lines separated by "\n", the first after "ERROR: "
// unless the message begins with "\n", the others under it.
TEST_F(LogTest, ErrorLinesShowEveryLineOfAMessage) {
  struct Row {
    const char* message;
    const char* shown;
  } rows[] = {
      {"Unable to create work directory.", "ERROR: Unable to create work directory.\n"},
      {"Can't find /fd/SETUP.FD\nCheck CONFIG.",
       "ERROR: Can't find /fd/SETUP.FD\n"
       "       Check CONFIG.\n"},
      {"\nline one\nline two",
       "       line one\n"
       "       line two\n"},
      {"", ""},
  };
  for (const Row& r : rows) {
    t.log.ErrorLines(r.message);
    EXPECT_EQ(t.NewConsoleText(), r.shown) << r.message;
  }
  EXPECT_EQ(t.TakeLogLines(),
            (Lines{"ERROR: Unable to create work directory.", "ERROR: Can't find /fd/SETUP.FD",
                   "       Check CONFIG.", "       line one", "       line two"}));
}

TEST_F(LogTest, DebugLinesReachTheLogUpToTheRunsLevel) {
  t.log.set_debug_level(5);
  for (int level = 1; level <= 9; ++level) t.log.Debug("level " + std::to_string(level), level);
  EXPECT_EQ(t.TakeLogLines(), (Lines{"DEBUG: level 1", "DEBUG: level 2", "DEBUG: level 3",
                                     "DEBUG: level 4", "DEBUG: level 5"}));
  testing::TempDir quiet_home;
  testing::TestRun quiet(quiet_home.path(), testing::NoDebug());
  for (int level = 1; level <= 9; ++level) quiet.log.Debug("quiet", level);
  EXPECT_EQ(quiet.TakeLogLines(), Lines{});
  EXPECT_EQ(ReadFile(quiet_home / "LUMREN.LOG").find("quiet"), std::string::npos);
  EXPECT_EQ(quiet.ConsoleText(), "");
}

// Each run appends a block: its start line with the date, its lines with
// the time, and an empty line.
TEST_F(LogTest, LogLinesCarryTheTimeAndTheStartLineTheDate) {
  testing::TempDir home;
  testing::TestRun run(home.path(), NoLog());
  struct Row {
    platform::ClockReading at;
    const char* start;
  } rows[] = {
      {{2026, 12, 21, 14, 3, 7, 0, 1, 0}, "----------  Mon 21 Dec 2026, LUMREN 0.991"},
      {{2009, 1, 5, 0, 0, 9, 0, 1, 0}, "----------  Mon 05 Jan 2009, LUMREN 0.991"},
      {{2005, 7, 2, 23, 59, 59, 0, 6, 0}, "----------  Sat 02 Jul 2005, LUMREN 0.991"},
  };
  std::string expected;
  for (const Row& r : rows) {
    run.clock.Set(r.at);
    Result<TextWriter> file = run.files.OpenTextAppend(home / "LUMREN.LOG");
    ASSERT_TRUE(file.ok());
    run.log.Attach(std::move(*file));
    EXPECT_TRUE(run.log.is_open());
    run.log.Line("text");
    run.log.Close();
    char stamp[16];
    snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", r.at.hour, r.at.minute, r.at.second);
    expected += std::string(r.start) + "\n  " + stamp + "  text\n\n";
  }
  EXPECT_EQ(ReadFile(home / "LUMREN.LOG"), expected);
}

// Held lines reach the file at the next flush (the import writes a TIC's
// lines at once), and all of them when the hold ends.
TEST_F(LogTest, HeldLinesReachTheFileAtTheNextFlush) {
  auto logged = [&] { return ReadFile(home_ / "LUMREN.LOG"); };
  t.log.HoldLines(true);
  t.log.Line("first");
  t.log.Line("second");
  EXPECT_EQ(logged().find("first"), std::string::npos);
  t.log.Flush();
  EXPECT_NE(logged().find("first"), std::string::npos);
  EXPECT_NE(logged().find("second"), std::string::npos);
  t.log.Line("third");
  t.log.HoldLines(false);
  EXPECT_NE(logged().find("third"), std::string::npos);
  t.log.Line("fourth");  // no longer held
  EXPECT_NE(logged().find("fourth"), std::string::npos);
}

TEST_F(LogTest, NothingIsLoggedWhileTheLogIsClosed) {
  t.log.Close();
  t.log.Close();  // a second close does nothing
  EXPECT_FALSE(t.log.is_open());
  t.log.Line("lost");
  t.log.Warning("shown only");
  EXPECT_EQ(t.ConsoleText(), "WARNING: shown only\n");
  std::string log = ReadFile(home_ / "LUMREN.LOG");
  EXPECT_EQ(log.find("lost"), std::string::npos);
  EXPECT_EQ(log.find("shown only"), std::string::npos);
  EXPECT_TRUE(t.log.failure().ok());
}

TEST_F(LogTest, MessagesAreCutAt255Characters) {
  t.log.Error(std::string(300, 'e'));
  t.log.Line(std::string(300, 'l'));
  EXPECT_EQ(t.ConsoleText(), "ERROR: " + std::string(248, 'e') + "\n");
  EXPECT_EQ(t.TakeLogLines(), (Lines{"ERROR: " + std::string(248, 'e'), std::string(255, 'l')}));
}

// A log that cannot be written any more is given up at the first failed
// write, with no half line left, and keeps that failure for the run.
TEST_F(LogTest, TheFirstFailedWriteOfTheLogIsKept) {
  testing::TempDir home;
  testing::TestRun run(home.path(), NoLog());
  run.fs.InjectIoFault(FaultyFileSystem::Io::kWrite, "/LUMREN.LOG", 50, platform::kDosWriteError);
  Result<TextWriter> file = run.files.OpenTextAppend(home / "LUMREN.LOG");
  ASSERT_TRUE(file.ok());
  run.log.Attach(std::move(*file));  // the start line and its end: 41 bytes
  ASSERT_TRUE(run.log.failure().ok());
  run.log.Line("Imported FOO.ZIP");
  EXPECT_EQ(run.log.failure().code(), platform::kDosWriteError);
  EXPECT_EQ(run.log.failure().message(),
            "Unable to write " + (home / "LUMREN.LOG") + ".  Disk Write Error.");
  EXPECT_FALSE(run.log.is_open());
  run.log.Warning("on the console only");
  run.log.Close();
  EXPECT_EQ(run.log.failure().code(), platform::kDosWriteError);
  EXPECT_EQ(ReadFile(home / "LUMREN.LOG"), "----------  Mon 21 Dec 2026, LUMREN 0.991\n");
  EXPECT_EQ(run.ConsoleText(), "WARNING: on the console only\n");
}

}  // namespace
}  // namespace lumren
