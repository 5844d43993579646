#include "import/dir_list.h"

#include <gtest/gtest.h>

#include "import/report.h"
#include "run/run_config.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Crlf;
using testing::LogTexts;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

DescLines Wrap(DescLines lines) { return WrapDescription(lines); }

TEST(WrapDescription, JoinsShortLinesAndCutsAtBlanksWithin45Columns) {
  std::string twenty;
  for (int i = 0; i < 20; ++i)
    twenty += (i ? " " : "") + std::string(4, static_cast<char>('a' + i));
  std::string word60(60, 'w');
  struct Row {
    const char* label;
    DescLines in;
    DescLines out;
  } rows[] = {
      {"twenty 4-letter words",
       {twenty},
       {twenty.substr(0, 44), twenty.substr(45, 44), twenty.substr(90)}},
      {"a 60-character word is cut hard", {word60}, {word60.substr(0, 45), word60.substr(45)}},
      {"short lines are joined", {"one", "two", "three"}, {"one two three"}},
      {"a join past 45 is cut, its rest stands alone",
       {std::string(40, 'a'), "bbbb cccc", "dd"},
       {std::string(40, 'a') + " bbbb", "cccc", "dd"}},
      {"exactly 45 characters stay one line", {std::string(45, 'x')}, {std::string(45, 'x')}},
      {"a blank in column 46 cuts after 45",
       {std::string(45, 'x') + " yy"},
       {std::string(45, 'x'), "yy"}},
      {"blanks at the ends are trimmed", {"  padded  "}, {"padded"}},
      {"nothing gives nothing", {}, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(Wrap(r.in), r.out) << r.label;
}

class DirList : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetGlobals(home_.path(), true, 1);
    area_.name = "UTILS";
    area_.directory = home_.path();
    area_.dirListPath = home_ / "DIR5";
  }
  std::vector<std::string> Log() { return LogTexts(testing::TakeLog(home_.path())); }
  TempDir home_;
  AreaDef area_;
};

TEST_F(DirList, WritesTheEntryColumnsAndContinuationLines) {
  WriteFile(area_.dirListPath, Crlf("EXISTING.ZIP      1  01-01-90  Old\n"));
  struct Row {
    std::string file;
    int64_t size;
    DateTimeRec date;
    std::string desc;
    std::string want;
  } rows[] = {
      {"FOO.ZIP", 1234, {1994, 6, 15}, "A tool", "FOO.ZIP          1234  06-15-94  A tool\n"},
      {"TWELVECHAR.Z",
       5,
       {2005, 1, 5},
       "",
       "TWELVECHAR.Z        5  01-05-05  "
       "** Description not available **\n"},
      {"THIRTEEN.ZIPX", 123456789, {2026, 12, 21}, "x", "THIRTEEN.ZIPX 123456789  12-21-26  x\n"},
      {"TWO.ZIP",
       7,
       {2000, 2, 29},
       std::string(50, 'd'),
       "TWO.ZIP             7  02-29-00  " + std::string(45, 'd') + "\n" + std::string(31, ' ') +
           "| ddddd\n"},
  };
  std::string want = "EXISTING.ZIP      1  01-01-90  Old\n";
  for (const Row& r : rows) {
    TicRecord tic;
    tic.File = r.file;
    tic.Desc = r.desc;
    platform::DirEntry entry;
    entry.size = r.size;
    WriteDirEntry(tic, entry, r.date, area_);
    want += r.want;
    EXPECT_EQ(ReadFile(area_.dirListPath), Crlf(want)) << r.file;
  }
}

TEST_F(DirList, AListThatCannotBeOpenedGetsNoEntryButTheReportGetsItsBlock) {
  area_.dirListPath = home_ / "NO/SUCH/DIR5";
  gRun.reportOpen = OpenReport();
  TicRecord tic;
  tic.File = "FOO.ZIP";
  tic.Desc = "A tool";
  platform::DirEntry entry;
  entry.size = 12;
  WriteDirEntry(tic, entry, DateTimeRec{}, area_);
  CloseReport();
  std::vector<std::string> report = testing::Lines(ReadFile(home_ / "LUMREN.RPT"));
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(report.begin() + 2, report.end()),
            (std::vector<std::string>{"File: FOO.ZIP", "Size:      12", "Area: UTILS", "",
                                      "End of report."}));
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "WARNING: Unable to open DIRFL " + area_.dirListPath +
                          ".  Description not written."),
            log.end());
}

TEST_F(DirList, RemoveOldFileDeletesTheFileAndEveryEntryOfItsExactName) {
  const std::string entry = "FOO          1  01-01-90  Old one\n";
  const std::string cont = "                               | more of it\n";
  const std::string other = "FOOBAR.ZIP   2  01-01-90  Keep\n";
  struct Row {
    const char* label;
    std::string list;
    std::string want;
  } rows[] = {
      {"entry before the last line", other + entry + cont + "LAST 1\n", other + "LAST 1\n"},
      {"the only entry", entry + cont, ""},
      {"two entries of the name", entry + other + entry + cont + cont, other},
      {"a longer name and another case stay", other + "foo 1\n" + "FOO\n", other + "foo 1\n"},
      {"an empty line ends the entry", entry + "\n" + cont, "\n" + cont},
  };
  for (const Row& r : rows) {
    WriteFile(area_.directory + "FOO", "old");
    WriteFile(area_.dirListPath, Crlf(r.list));
    RemoveOldFile(area_.directory + "FOO", area_);
    EXPECT_EQ(ReadFile(area_.dirListPath), Crlf(r.want)) << r.label;
    EXPECT_FALSE(testing::Exists(area_.directory + "FOO")) << r.label;
    EXPECT_FALSE(testing::Exists(home_ / "DIR5.!@#")) << r.label;
  }
  std::vector<std::string> log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "DEBUG: Old file (FOO) was deleted."), 5);
  EXPECT_EQ(std::count(log.begin(), log.end(), "DEBUG: Old description of FOO deleted."), 6);
}

TEST_F(DirList, RemoveOldFileLeavesTheListAloneWhenNoFileIsThere) {
  const std::string list = Crlf("FOO          1  01-01-90  Old one\n");
  WriteFile(area_.dirListPath, list);
  RemoveOldFile(area_.directory + "FOO", area_);
  EXPECT_EQ(ReadFile(area_.dirListPath), list);
  // The file is found in another letter case, and deleted.
  WriteFile(area_.directory + "foo", "old");
  RemoveOldFile(area_.directory + "FOO", area_);
  EXPECT_EQ(ReadFile(area_.dirListPath), "");
  EXPECT_FALSE(testing::Exists(area_.directory + "foo"));
}

TEST_F(DirList, RemoveOldFileNeverDeletesTheAreasOwnDirList) {
  // A list kept in the area directory, named by a TIC's Replaces (in upper case).
  area_.dirListPath = area_.directory + "dir5";
  const std::string list = Crlf("FOO          1  01-01-90  Old one\n");
  WriteFile(area_.dirListPath, list);
  RemoveOldFile(area_.directory + "DIR5", area_);
  EXPECT_EQ(ReadFile(area_.dirListPath), list);
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "WARNING: " + area_.directory +
                          "DIR5 is the DIR list of area UTILS.  Not deleted."),
            log.end());
}

TEST_F(DirList, RemoveOldFileWithoutAListWarns) {
  WriteFile(area_.directory + "FOO", "old");
  area_.dirListPath = home_ / "MISSING";
  RemoveOldFile(area_.directory + "FOO", area_);
  EXPECT_FALSE(testing::Exists(area_.directory + "FOO"));
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "WARNING: Unable to open DIRFL " + area_.dirListPath +
                          " to delete description for " + area_.directory + "FOO"),
            log.end());
}

}  // namespace
}  // namespace lumren
