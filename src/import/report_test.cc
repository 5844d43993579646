#include "import/report.h"

#include <gtest/gtest.h>

#include "config/mailer_setup.h"
#include "platform/clock.h"
#include "run/run_config.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Lines;
using testing::LogTexts;
using testing::ReadFile;
using testing::TempDir;

class Report : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetGlobals(home_.path(), true, 0); }
  void TearDown() override { platform::SetClockForTest(std::nullopt); }
  AreaDef& AddArea(const std::string& name) {
    AreaDef area;
    area.name = name;
    gAreaList.push_back(area);
    return gAreaList.back();
  }
  std::string Summary() {
    testing::ConsoleCapture capture;
    ImportSummary();
    return capture.Text();
  }
  TempDir home_;
};

TEST_F(Report, HeadingBlocksAndEnd) {
  platform::ClockReading at;
  at.year = 2005, at.month = 1, at.day = 5, at.hour = 9, at.minute = 7, at.weekday = 3;
  platform::SetClockForTest(at);
  gRun.reportOpen = OpenReport();
  ASSERT_TRUE(gRun.reportOpen);
  AreaDef area;
  area.name = "UTILS";
  TicRecord tic;
  tic.File = "FOO.ZIP";
  ReportFileEntry(area, tic, 1234, {"one", "two", "three", "four", "five"});
  tic.File = "A_TWENTY_TWO_CHARS.ZI";  // 21 characters: one blank to column 29
  ReportFileEntry(area, tic, 12345678, {"only"});
  ReportFileEntry(area, tic, 0, {});
  CloseReport();
  EXPECT_FALSE(gRun.reportOpen);
  std::vector<std::string> want = {
      "Files processed by LUMREN 0.991 on Wed 5 Jan 05 at 09:07.",
      "",
      "File: FOO.ZIP               one",
      "Size:    1234               two",
      "Area: UTILS                 three",
      "                            four",
      "                            five",
      "",
      "File: A_TWENTY_TWO_CHARS.ZI only",
      "Size: 12345678",
      "Area: UTILS",
      "",
      "File: A_TWENTY_TWO_CHARS.ZI",
      "Size:       0",
      "Area: UTILS",
      "",
      "End of report.",
  };
  EXPECT_EQ(Lines(ReadFile(home_ / "LUMREN.RPT")), want);
}

TEST_F(Report, AnEntryWithoutAnOpenReportIsAProgrammingError) {
  ReportFileEntry(AreaDef{}, TicRecord{}, 0, {});
  std::vector<std::string> log = LogTexts(testing::TakeLog(home_.path()));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "WARNING: Programming error.  Illegal attempt to write to report file.");
  EXPECT_EQ(log[2], "         Please advise author.");
}

TEST_F(Report, SummaryTableColumnsAndTotals) {
  AreaDef& utils = AddArea("UTILS");
  utils.goodFiles = 2, utils.goodBytes = 58023, utils.badFiles = 1, utils.badBytes = 1000;
  AddArea("QUIET");  // no files: no row
  AreaDef& wide = AddArea("TWENTY_CHARACTERS_AR");
  wide.dupeFiles = 1, wide.dupeBytes = 3000000000;  // 64-bit: the column widens
  gUndefinedArea.badFiles = 1, gUndefinedArea.badBytes = 7;
  std::string blank20(20, ' ');
  std::string want =
      "\n"
      "Import Report\n" +
      blank20 + "      Good          " + "      Bad      " + "        Duplicate   \n" +
      "Area Name           Files     Bytes     Files     Bytes     Files     Bytes     \n"
      "\n"
      "UTILS                   2     58023         1      1000         0         0\n"
      "TWENTY_CHARACTERS_AR     0         0         0         0         13000000000\n"
      "* undefined *           0         0         1         7         0         0\n" +
      blank20 + "----- ---------     ----- ---------     ----- ---------     \n" +
      "Total                   2     58023         2      1007         13000000000\n";
  EXPECT_EQ(Summary(), want);
  std::vector<std::string> log = LogTexts(testing::TakeLog(home_.path()));
  EXPECT_EQ(log[1], "2 files added.");
  EXPECT_FALSE(testing::Exists(home_ / "FDRESCAN.NOW"));  // not FrontDoor
}

TEST_F(Report, NoRowsSaysNoFilesImported) {
  AddArea("UTILS");
  gMailer.mailer = kMailerFrontDoor;
  gMailer.setupPath = home_.path();
  EXPECT_EQ(Summary(), "\nImport Report\nNo files imported.\n");
  EXPECT_EQ(LogTexts(testing::TakeLog(home_.path()))[1], "0 files added.");
  EXPECT_FALSE(testing::Exists(home_ / "FDRESCAN.NOW"));
}

TEST_F(Report, FrontDoorIsAskedToRescanWhenTheTableHasRows) {
  AddArea("UTILS").badFiles = 1;
  gMailer.mailer = kMailerFrontDoor;
  gMailer.setupPath = home_.path();
  Summary();
  EXPECT_TRUE(testing::Exists(home_ / "FDRESCAN.NOW"));
  EXPECT_EQ(ReadFile(home_ / "FDRESCAN.NOW"), "");
}

}  // namespace
}  // namespace lumren
