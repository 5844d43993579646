/*
 * Checks the two outputs of an import run: the report file, built block by block through a Report,
 * and the summary table on the console with its log line. The tests share one fixture, whose
 * TestRun supplies the run context, a settable clock, a log and a file system that can be made to
 * fail, all rooted in a temporary home. The layouts are compared whole, so one blank too many in a
 * column fails a test.
 */
#include "import/report.h"

#include <gtest/gtest.h>

#include "config/mailer_setup.h"
#include "platform/clock.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::FaultyFileSystem;
using testing::ReadFile;
using testing::TempDir;
using Lines = std::vector<std::string>;

class ReportTest : public ::testing::Test {
 protected:
  // The areas are never more than a few: a reference stays valid.
  void SetUp() override { t.run.areas.reserve(8); }
  // The reference points into run.areas: growth past the 8 reserved places would leave earlier
  // ones dangling.
  AreaDef& AddArea(const std::string& name) {
    AreaDef area;
    area.name = name;
    t.run.areas.push_back(area);
    return t.run.areas.back();
  }
  std::string Summary() {
    ImportSummary(t.run);
    return t.ConsoleText();
  }
  void Entry(Report& report, const AreaDef& area, const std::string& file, int64_t size,
             const DescLines& lines) {
    TicRecord tic;
    tic.File = file;
    Status s = report.AddEntry(t.log, area, tic, size, lines);
    EXPECT_TRUE(s.ok()) << file << ": " << s.message();
  }

  // Declared before t, whose initializer reads its path; members are built in this order and
  // destroyed in reverse, so the directory outlives the run.
  TempDir home_;
  testing::TestRun t{home_.path(), testing::NoDebug()};
};

TEST_F(ReportTest, HeadingBlocksAndEnd) {
  platform::ClockReading at;
  // Single digits show the padding: hour 9 and minute 7 print as 09:07, but day 5 gets no zero.
  // The year 2005 shortens to 05 and weekday 3 prints as Wed.
  at.year = 2005, at.month = 1, at.day = 5, at.hour = 9, at.minute = 7, at.weekday = 3;
  t.clock.Set(at);
  Report report;
  ASSERT_TRUE(report.Open(t.run));
  EXPECT_TRUE(report.is_open());
  AreaDef area;
  area.name = "UTILS";
  // The first three lines stand beside File, Size and Area; the fourth and fifth get lines of
  // their own, indented to the same column.
  Entry(report, area, "FOO.ZIP", 1234, {"one", "two", "three", "four", "five"});
  // 21 characters: one blank to column 29
  // A size wider than its 7 columns pushes its description line on.
  Entry(report, area, "A_TWENTY_TWO_CHARS.ZI", 12345678, {"only", "second"});
  Entry(report, area, "A_TWENTY_TWO_CHARS.ZI", 0, {});
  ASSERT_TRUE(report.Close().ok());
  EXPECT_FALSE(report.is_open());
  Lines want = {
      "Files processed by LUMREN 0.991 on Wed 5 Jan 05 at 09:07.",
      "",
      "File: FOO.ZIP               one",
      "Size:    1234               two",
      "Area: UTILS                 three",
      "                            four",
      "                            five",
      "",
      "File: A_TWENTY_TWO_CHARS.ZI only",
      "Size: 12345678               second",
      "Area: UTILS",
      "",
      "File: A_TWENTY_TWO_CHARS.ZI",
      "Size:       0",
      "Area: UTILS",
      "",
      "End of report.",
  };
  EXPECT_EQ(testing::Lines(ReadFile(home_ / "LUMREN.RPT")), want);
}

// A run that ends early keeps every whole block, without "End of report.".
TEST_F(ReportTest, AReportNotClosedEndsAfterItsLastBlock) {
  {
    // The inner scope destroys the report without Close before the file is read; its block must
    // then already stand under the final name LUMREN.RPT.
    Report report;
    ASSERT_TRUE(report.Open(t.run));
    AreaDef area;
    area.name = "UTILS";
    Entry(report, area, "FOO.ZIP", 1, {"one"});
  }
  EXPECT_EQ(testing::Lines(ReadFile(home_ / "LUMREN.RPT")),
            (Lines{"Files processed by LUMREN 0.991 on Mon 21 Dec 26 at 14:03.", "",
                   "File: FOO.ZIP               one", "Size:       1", "Area: UTILS", ""}));
}

TEST_F(ReportTest, AReportThatCannotBeCreatedIsNotOpen) {
  t.run.config.homeDir = home_ / "NO/SUCH/";
  Report report;
  EXPECT_FALSE(report.Open(t.run));
  EXPECT_FALSE(report.is_open());
  EXPECT_TRUE(report.Close().ok());
}

TEST_F(ReportTest, AnEntryWithoutAnOpenReportIsAProgrammingError) {
  Report report;
  EXPECT_TRUE(report.AddEntry(t.log, AreaDef{}, TicRecord{}, 0, {}).ok());
  Lines log = t.TakeLogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "WARNING: Programming error.  Illegal attempt to write to report file.");
  EXPECT_EQ(log[1], "         Please advise author.");
}

// Each block is on the disk when AddEntry returns: a failed write is
// returned there, not at the end of the run.
TEST_F(ReportTest, AFailedWriteOfABlockIsReturned) {
  // Blocks go to LUMREN.RP$ while the report is being written. The fault is set before Open, which
  // still succeeds, so error 101 first shows in AddEntry.
  t.fs.InjectIoFault(FaultyFileSystem::Io::kWrite, "LUMREN.RP$", 0, 101);
  Report report;
  ASSERT_TRUE(report.Open(t.run));
  AreaDef area;
  area.name = "UTILS";
  TicRecord tic;
  tic.File = "FOO.ZIP";
  Status s = report.AddEntry(t.log, area, tic, 1, {"one"});
  EXPECT_EQ(s.code(), 101);
  EXPECT_EQ(s.message(), "Unable to write " + home_.path() + "LUMREN.RP$.  Disk Write Error.");
}

TEST_F(ReportTest, SummaryTableColumnsAndTotals) {
  AreaDef& utils = AddArea("UTILS");
  utils.goodFiles = 2, utils.goodBytes = 58023, utils.badFiles = 1, utils.badBytes = 1000;
  AddArea("QUIET");  // no files: no row
  AreaDef& wide = AddArea("TWENTY_CHARACTERS_AR");
  // Ten digits fill the bytes column, so the count 1 and 3000000000 stand together as 13000000000.
  wide.dupeFiles = 1, wide.dupeBytes = 3000000000;  // 64-bit: the column widens
  t.run.undefinedArea.badFiles = 1, t.run.undefinedArea.badBytes = 7;
  std::string blank20(20, ' ');
  // The undefined area gets a row and joins the totals: bad files 1 + 1 = 2, bad bytes 1000 + 7 =
  // 1007.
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
  // The log counts good files alone; bad and duplicate ones are left out.
  EXPECT_EQ(t.TakeLogLines(), Lines{"2 files added."});
  EXPECT_FALSE(testing::Exists(home_ / "FDRESCAN.NOW"));  // not FrontDoor
}

TEST_F(ReportTest, NoRowsSaysNoFilesImported) {
  AddArea("UTILS");
  // FrontDoor is set here so that the missing FDRESCAN.NOW is due to the empty table, not to the
  // mailer.
  t.run.mailer.mailer = MailerKind::kFrontDoor;
  t.run.mailer.setupPath = home_.path();
  EXPECT_EQ(Summary(), "\nImport Report\nNo files imported.\n");
  EXPECT_EQ(t.TakeLogLines(), Lines{"0 files added."});
  EXPECT_FALSE(testing::Exists(home_ / "FDRESCAN.NOW"));
}

TEST_F(ReportTest, FrontDoorIsAskedToRescanWhenTheTableHasRows) {
  // One bad file is enough for a row, and so for the rescan, though no file was added.
  AddArea("UTILS").badFiles = 1;
  t.run.mailer.mailer = MailerKind::kFrontDoor;
  t.run.mailer.setupPath = home_.path();
  Summary();
  EXPECT_TRUE(testing::Exists(home_ / "FDRESCAN.NOW"));
  EXPECT_EQ(ReadFile(home_ / "FDRESCAN.NOW"), "");
}

}  // namespace
}  // namespace lumren
