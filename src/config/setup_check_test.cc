// The set-up check: the TIME directive on fixed dates, the weekday rules,
// and the area check against real directories.
#include "config/setup_check.h"

#include <gtest/gtest.h>

#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "platform/clock.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::TempDir;
using testing::TestRun;
using testing::TestRunOptions;

// Noon is only a filler, as the TIME rules compare year, month and day and never look at the hour.
platform::ClockReading Day(int year, int month, int day) {
  platform::ClockReading reading;
  reading.year = year;
  reading.month = month;
  reading.day = day;
  reading.hour = 12;
  return reading;
}

struct TimeCase {
  const char* directive;
  int month, day;  // in 2026
  bool ok;
  double offset;
};

// 2026: 5 April and 25 October are the first and last Sundays of their
// months; October has four Sundays (4, 11, 18, 25).
TEST(TimeDirective, OnFixedDates) {
  // Standard 5 and summer 4, with the change days on 5 April and 25 October 2026. The start day
  // already counts as summer and the end day no longer does, so the cases take the day before and
  // the day itself.
  const char* us = "5,4,1 SUN APR-5 SUN OCT";
  // Hours that are not plain decimal numbers count as 0, so "x", "nan" and "inf" succeed, while a
  // day that cannot be read fails. The dash is sought only after the second comma, which keeps the
  // minus signs of -3.5 and -2.5 from splitting the directive. With October to April, both days
  // are reached on 1 December and the standard hours apply.
  const std::vector<TimeCase> cases = {
      {"GMT", 7, 1, true, 0},
      {"UTC", 7, 1, true, 0},
      {"gmt", 7, 1, true, 0},
      {"Utc", 7, 1, true, 0},
      {"UTC+1", 7, 1, false, 0},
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
    // No case expects 99, so a success that did not set the offset would be noticed.
    double offset = 99;
    EXPECT_EQ(EvaluateTimeDirective(c.directive, Day(2026, c.month, c.day), &offset), c.ok);
    if (c.ok) {
      EXPECT_EQ(offset, c.offset);
    }
  }
}

// 1 April 2026 is a Wednesday, weekday 3, so its first Sunday is 7 - 3 + 0 + 1 = 5. Further weeks
// are added only while they fit the month: the fifth Thursday of February 2024 is the 29th, but in
// February 2023 the Wednesdays stop at the 22nd. 0 stands for a rule that cannot be read,
// including a count above 5 or a month 13.
TEST(TimeDirective, NthWeekdayDay) {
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
    EXPECT_EQ(NthWeekdayDay(r.dayPart, r.month, r.year), r.day)
        << r.year << " " << r.dayPart << " " << r.month;
  }
}

// A rule's own day counts as reached, and an earlier month is reached whatever its day, as with 31
// MAR. In "15 DEC JAN" the month found is JAN, which leaves "15 DEC" as the day, neither a number
// nor a weekday rule.
TEST(TimeDirective, DateRuleReachedAndFailed) {
  const platform::ClockReading today = Day(2026, 4, 15);
  EXPECT_EQ(EvaluateDateRule("15 apr", today), DateRuleState::kReached);
  EXPECT_EQ(EvaluateDateRule("16 APR", today), DateRuleState::kBefore);
  EXPECT_EQ(EvaluateDateRule("31 MAR", today), DateRuleState::kReached);
  EXPECT_EQ(EvaluateDateRule("1 SUN APR", today), DateRuleState::kReached);  // the 5th
  EXPECT_EQ(EvaluateDateRule("3 SUN APR", today), DateRuleState::kBefore);   // the 19th
  // The month is the first name in calendar order, wherever it stands.
  EXPECT_EQ(EvaluateDateRule("15 DEC JAN", today), DateRuleState::kInvalid);
  EXPECT_EQ(EvaluateDateRule("APR 15", today), DateRuleState::kInvalid);
  EXPECT_EQ(EvaluateDateRule("15", today), DateRuleState::kInvalid);
}

class SetupCheckTest : public ::testing::Test {
 protected:
  // A valid TIME and a reserve other than 0 keep the check from failing or warning about LIMIT, so
  // the console shows only what a test sets up.
  SetupCheckTest() {
    run_.config.timeSpec = "GMT";
    run_.config.diskReserve = 1024;
  }

  // The reference points into the vector and may dangle once another area is added, so use it
  // before the next call.
  AreaDef& AddArea(const std::string& name, const std::string& dirList,
                   const std::string& directory) {
    AreaDef area;
    area.name = name;
    area.dirListPath = dirList;
    area.directory = directory;
    run_.areas.push_back(area);
    return run_.areas.back();
  }
  // Empty paths do no harm here, because the check of a passthru area returns before it looks at
  // the directory or the DIR list.
  AreaDef& AddPassthru(const std::string& name) {
    AreaDef& area = AddArea(name, "", "");
    area.passthru = true;
    return area;
  }

  // The console lines of the check, which must succeed.
  std::vector<std::string> Check(CheckMode mode) {
    Status s = CheckSetup(run_, mode);
    EXPECT_TRUE(s.ok()) << s.code() << " " << s.message();
    return testing::Lines(t_.ConsoleText());
  }

  TempDir home_;
  TestRun t_{home_.path(), testing::NoDebug()};
  RunContext& run_ = t_.run;
};

TEST_F(SetupCheckTest, AreasAgainstTheDisk) {
  std::string h = home_.path();
  testing::MakeDirs(h + "Ready");
  testing::WriteFile(h + "Ready.dir", "");
  testing::WriteFile(h + "AFile", "");
  testing::MakeDirs(h + "ListDir");
  // Replaces the fixture's 1024 to bring out the LIMIT warning and its default of 16384.
  run_.config.diskReserve = 0;
  AddArea("READY", h + "Ready.dir", h + "Ready/");
  AddArea("NEW", h + "New.dir", h + "Files/New/");
  // Gives Files/New/ an existing parent. MakeDir makes the last level only, so NOPARENT, whose
  // parent "no" is missing, cannot be created and is ignored.
  testing::MakeDirs(h + "Files");
  AddArea("NOPARENT", h + "x.dir", h + "no/such/");
  AddArea("FILE", h + "Ready.dir", h + "AFile/");
  // The directory itself is good and marks the area ready; the DIR list, being a directory, then
  // takes the mark away again.
  AddArea("LIST", h + "ListDir", h + "Ready/");
  AddPassthru("EMPTY");
  AreaDef& pass = AddPassthru("PASS");
  // One link is enough to silence the passthru warning, which is why PASS has no line in the
  // expected output.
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
  EXPECT_EQ(run_.config.diskReserve, 16384);
  std::vector<bool> ready;
  for (const AreaDef& area : run_.areas) ready.push_back(area.dirReady);
  // In the order the areas were added, only READY and NEW can take files. The two passthru areas
  // stay false, since their check never sets the mark.
  EXPECT_EQ(ready, (std::vector<bool>{true, true, false, false, false, false, false}));
  EXPECT_EQ(testing::ListDir(h + "Files"), std::vector<std::string>{"New"});
  EXPECT_FALSE(testing::Exists(h + "New.dir"));  // the DIR list writer makes it
}

// The missing directory does not end the check of the area: its DIR list is still examined, so a
// single --check shows both problems. The area is not marked ready, as nothing was made.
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
  EXPECT_FALSE(run_.areas[0].dirReady);
}

TEST_F(SetupCheckTest, SettingsDumpAtDebugLevel3) {
  t_.log.set_debug_level(3);
  MailerSetup& mailer = run_.mailer;
  mailer.mailer = MailerKind::kBinkley;
  mailer.setupPath = "Mailer/";
  mailer.address = FidoAddress{2, 250, 10, 0};
  mailer.inPath = {"In/", "Secure/"};
  mailer.outPath = "Out/";
  mailer.mailerLog = "Mailer/B.LOG";
  run_.config.timeSpec = "0,-1,5 SUN MAR-5 SUN OCT";
  t_.clock.Set(Day(2026, 7, 1));
  Check(CheckMode::kRun);
  // 1 July lies between 29 March and 25 October, so the summer value -1 applies; on 1 December the
  // end day is reached and the standard 0 returns.
  EXPECT_EQ(run_.config.utcOffset, -1);
  t_.clock.Set(Day(2026, 12, 1));  // the run's clock decides, not the system's
  Check(CheckMode::kRun);
  EXPECT_EQ(run_.config.utcOffset, 0);
  std::vector<std::string> log = testing::LogTexts(t_.TakeLog());
  std::vector<std::string> expected = {
      "DEBUG: Mailer: BINKLEY", "DEBUG: setupPath: Mailer/",
      "DEBUG: MSGpath: ",       "DEBUG: Address in Mailer: 2:250/10.0",
      "DEBUG: inPath: In/",     "DEBUG: inPath: Secure/",
      "DEBUG: outPath: Out/",   "DEBUG: mailer's log: Mailer/B.LOG",
  };
  // The comparison below passes over the first log text and then takes as many as expected, so a
  // shorter log must stop the test here before the iterators run past its end. Only the dump of
  // the first check is compared.
  ASSERT_GE(log.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 1 + expected.size()), expected);
}

// The failure carries the level and the message, which says where the
// directive stands (or that there is none) and what it may be; the run's
// top level shows them.
TEST_F(SetupCheckTest, AMissingOrBadTimeFailsWithLevel32NamingTheLine) {
  const std::string forms =
      "\nTIME takes GMT, UTC, or std,dst,start-end (hours added to the local time to reach UTC; "
      "for example 0,-1,5 SUN MAR-5 SUN OCT).";
  // The line number chooses the wording: 0 means there is no TIME line at all, any other number is
  // quoted together with the directive. "5,4" fails for want of a second comma.
  struct Row {
    std::string directive;
    uint16_t line;
    std::string where;
  } rows[] = {
      {"", 0, "No TIME line in " + home_.path() + "LUMREN.CFG."},
      {"5,4", 3, "Line 3 of " + home_.path() + "LUMREN.CFG: TIME 5,4"},
  };
  for (const Row& r : rows) {
    run_.config.timeSpec = r.directive;
    run_.config.timeSpecLine = r.line;
    Status s = CheckSetup(run_, CheckMode::kRun);
    EXPECT_EQ(s.code(), 32) << r.directive;
    EXPECT_EQ(s.message(), "Error in TIME directive.\n" + r.where + forms);
  }
  // With no areas and a reserve already set, nothing else could have written to the console, so
  // the failure travels in the status alone.
  EXPECT_EQ(t_.ConsoleText(), "");
}

}  // namespace
}  // namespace lumren
