// The set-up check: the TIME directive on fixed dates, the weekday rules,
// and the area check against real directories.
#include "config/setup_check.h"

#include <gtest/gtest.h>

#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "platform/clock.h"
#include "run/messages.h"
#include "run/run_config.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::ConsoleCapture;
using testing::TempDir;

void SetToday(int year, int month, int day) {
  platform::ClockReading reading;
  reading.year = year;
  reading.month = month;
  reading.day = day;
  reading.hour = 12;
  platform::SetClockForTest(reading);
}

class TimeDirectiveTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetClockForTest(std::nullopt); }
};

struct TimeCase {
  const char* directive;
  int month, day;  // in 2026
  bool ok;
  double offset;
};

// 2026: 5 April and 25 October are the first and last Sundays of their
// months; October has four Sundays (4, 11, 18, 25).
TEST_F(TimeDirectiveTest, TimeDirectiveOnFixedDates) {
  const char* us = "5,4,1 SUN APR-5 SUN OCT";
  const std::vector<TimeCase> cases = {
      {"GMT", 7, 1, true, 0},
      {"UTC", 7, 1, true, 0},
      {"gmt", 7, 1, false, 0},
      {"", 7, 1, false, 0},
      {us, 7, 1, true, 4},
      {us, 12, 1, true, 5},
      {us, 4, 4, true, 5},
      {us, 4, 5, true, 4},
      {us, 10, 24, true, 4},
      {us, 10, 25, true, 5},
      {"5,4,15 APR-15 OCT", 4, 14, true, 5},
      {"5,4,15 APR-15 OCT", 4, 15, true, 4},
      {"5,4,15 APR-15 OCT", 10, 15, true, 5},
      {" 5 , 4 , 0 sun apr - 5 sun oct", 4, 5, true, 4},
      {"5,4,1SUNAPR-5SUNOCT", 4, 5, true, 4},
      {"0,-1,5 SUN MAR-5 SUN OCT", 3, 29, true, -1},
      {"0,-1,5 SUN MAR-5 SUN OCT", 3, 28, true, 0},
      {"-3.5,-2.5,1 SUN APR-5 SUN OCT", 7, 1, true, -2.5},
      {"x,4,1 SUN APR-5 SUN OCT", 12, 1, true, 0},
      {"nan,inf,1 SUN APR-5 SUN OCT", 7, 1, true, 0},
      {"5,4,1 SUN OCT-1 SUN APR", 12, 1, true, 5},
      {"5,4,6 SUN APR-5 SUN OCT", 7, 1, false, 0},
      {"5,4,first SUN APR-5 SUN OCT", 7, 1, false, 0},
      {"5,4,APR 15-OCT 15", 7, 1, false, 0},
      {"5,4,1 SUN APRIL-5 SUN OCTOBER", 7, 1, true, 4},
      {"5,4,1 SUN XYZ-5 SUN OCT", 7, 1, false, 0},
      {"5,4,1 SUN APR-bogus", 3, 1, true, 5},  // the end is judged only once the start is reached
      {"5,4,1 SUN APR-bogus", 7, 1, false, 0},
      {"5,4", 7, 1, false, 0},
      {"5,4,1 SUN APR", 7, 1, false, 0},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(std::string(c.directive) + " on 2026-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    SetToday(2026, c.month, c.day);
    double offset = 99;
    EXPECT_EQ(EvaluateTimeDirective(c.directive, &offset), c.ok);
    if (c.ok) {
      EXPECT_EQ(offset, c.offset);
    }
  }
}

TEST_F(TimeDirectiveTest, NthWeekdayDay) {
  struct Row {
    int year;
    const char* dayPart;
    int month;
    int day;
  };
  const std::vector<Row> rows = {
      {2026, "1 SUN", 4, 5},   {2026, "0 sun", 4, 5},  {2026, "2 MON", 2, 9},
      {2026, "5 SUN", 10, 25}, {2026, "5 SAT", 1, 31}, {2026, "3 THU", 1, 15},
      {2024, "5 THU", 2, 29},  {2023, "5 WED", 2, 22}, {2026, "6 SUN", 4, 0},
      {2026, "SUN", 4, 0},     {2026, "X SUN", 4, 0},  {2026, "1", 4, 0},
      {2026, "1 FOO", 4, 0},   {2026, "1 SUN", 13, 0},
  };
  for (const Row& r : rows) {
    SetToday(r.year, 6, 1);
    EXPECT_EQ(NthWeekdayDay(r.dayPart, r.month), r.day)
        << r.year << " " << r.dayPart << " " << r.month;
  }
}

TEST_F(TimeDirectiveTest, DateRuleReachedAndFailed) {
  SetToday(2026, 4, 15);
  bool failed = true;
  EXPECT_TRUE(DateRuleReached("15 apr", failed));
  EXPECT_FALSE(failed);
  EXPECT_FALSE(DateRuleReached("16 APR", failed));
  EXPECT_TRUE(DateRuleReached("31 MAR", failed));
  // The month is the first name in calendar order, wherever it stands.
  EXPECT_FALSE(DateRuleReached("15 DEC JAN", failed));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(DateRuleReached("APR 15", failed));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(DateRuleReached("15", failed));
  EXPECT_TRUE(failed);
}

class SetupCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetGlobals(home_.path(), true, 0);
    gRun.timeSpec = "GMT";
    gRun.diskReserve = 1024;
  }
  void TearDown() override { testing::TakeLog(home_.path()); }

  AreaDef& AddArea(const std::string& name, const std::string& dirList,
                   const std::string& directory) {
    AreaDef area;
    area.name = name;
    area.dirListPath = dirList;
    area.directory = directory;
    gAreaList.push_back(area);
    return gAreaList.back();
  }

  std::vector<std::string> Check(CheckMode mode) {
    ConsoleCapture capture;
    CheckSetup(mode);
    return testing::Lines(capture.Text());
  }

  TempDir home_;
};

TEST_F(SetupCheckTest, AreasAgainstTheDisk) {
  std::string h = home_.path();
  testing::MakeDirs(h + "Ready");
  testing::WriteFile(h + "Ready.dir", "");
  testing::WriteFile(h + "AFile", "");
  testing::MakeDirs(h + "ListDir");
  gRun.diskReserve = 0;
  AddArea("READY", h + "Ready.dir", h + "Ready/");
  AddArea("NEW", h + "New.dir", h + "Files/New/");
  testing::MakeDirs(h + "Files");
  AddArea("NOPARENT", h + "x.dir", h + "no/such/");
  AddArea("FILE", h + "Ready.dir", h + "AFile/");
  AddArea("LIST", h + "ListDir", h + "Ready/");
  AddArea("EMPTY", "PASSTHRU", "PASSTHRU");
  AreaDef& pass = AddArea("PASS", "PASSTHRU", "PASSTHRU");
  pass.toLinks.push_back(AreaLink{});
  std::vector<std::string> expected = {
      "WARNING: LIMIT not set in CFG file.  Setting 16384 byte default.",
      "WARNING: Area: NEW.  Unable to find directory `" + h + "Files/New/'",
      "         Directory created.",
      "WARNING: Area NEW.  Unable to find DIRFL " + h + "New.dir.",
      "         It will be created if necessary.",
      "WARNING: Area: NOPARENT.  Unable to find directory `" + h + "no/such/'",
      "ERROR: Unable to create directory `" + h + "no/such/'.  Area ignored.",
      "ERROR: Area FILE.  " + h + "AFile/ is not a directory.",
      "       Area ignored.",
      "ERROR: Area LIST.  " + h + "ListDir is not a filename.",
      "       Area ignored.",
      "WARNING: Area EMPTY is a PASSTHRU with no TO nodes.",
      "         Incoming files will be deleted.",
  };
  EXPECT_EQ(Check(CheckMode::kRun), expected);
  EXPECT_EQ(gRun.diskReserve, 16384);
  std::vector<bool> ready;
  for (const AreaDef& area : gAreaList) ready.push_back(area.dirReady);
  EXPECT_EQ(ready, (std::vector<bool>{true, true, false, false, false, false, false}));
  EXPECT_EQ(testing::ListDir(h + "Files"), std::vector<std::string>{"New"});
  EXPECT_FALSE(testing::Exists(h + "New.dir"));  // the DIR list writer makes it
}

TEST_F(SetupCheckTest, CheckOnlyMakesNoDirectory) {
  std::string h = home_.path();
  testing::MakeDirs(h + "ListDir");
  AddArea("NEW", h + "ListDir", h + "New/");
  std::vector<std::string> expected = {
      "WARNING: Area: NEW.  Unable to find directory `" + h + "New/'",
      "         It will be created by the next run.",
      "ERROR: Area NEW.  " + h + "ListDir is not a filename.",
      "       Area ignored.",
  };
  EXPECT_EQ(Check(CheckMode::kCheckOnly), expected);
  EXPECT_FALSE(testing::Exists(h + "New"));
  EXPECT_FALSE(gAreaList[0].dirReady);
}

TEST_F(SetupCheckTest, SettingsDumpAtDebugLevel3) {
  gRun.debugLevel = 3;
  gMailer.mailer = "BINKLEY";
  gMailer.setupPath = "Mailer/";
  gMailer.address = FidoAddress{2, 250, 10, 0};
  gMailer.inPath = {"In/", "Secure/"};
  gMailer.outPath = "Out/";
  gMailer.mailerLog = "Mailer/B.LOG";
  gRun.timeSpec = "0,-1,5 SUN MAR-5 SUN OCT";
  SetToday(2026, 7, 1);
  Check(CheckMode::kRun);
  platform::SetClockForTest(std::nullopt);
  EXPECT_EQ(gRun.utcOffset, -1);
  std::vector<std::string> log = testing::LogTexts(testing::TakeLog(home_.path()));
  std::vector<std::string> expected = {
      "DEBUG: Mailer: BINKLEY", "DEBUG: setupPath: Mailer/",
      "DEBUG: MSGpath: ",       "DEBUG: Address in Mailer: 2:250/10.0",
      "DEBUG: inPath: In/",     "DEBUG: inPath: Secure/",
      "DEBUG: outPath: Out/",   "DEBUG: mailer's log: Mailer/B.LOG",
  };
  ASSERT_GE(log.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 1 + expected.size()), expected);
}

TEST_F(SetupCheckTest, MissingTimeEndsTheRunWithLevel32) {
  gRun.timeSpec.clear();
  EXPECT_EXIT(CheckSetup(), ::testing::ExitedWithCode(32), "");
  std::vector<std::string> log = testing::LogTexts(testing::ReadFile(home_.path() + "LUMREN.LOG"));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "ERROR: Error in TIME directive.");
}

}  // namespace
}  // namespace lumren
