/*
 * Checks the code that keeps an area's DIR list, a text file of column-aligned entries, one for
 * each file. Apart from the wrapping test, the tests lay out a list in a temporary directory, make
 * one or more calls on it and compare the list's bytes, the returned lines or status, and the log.
 * WrapDescription cuts a description to width, WriteDirEntry and AppendDirEntry append the entry,
 * EntryDescription reads it back, and RemoveOldFile and RemoveDirEntries take entries out. The
 * calls share the fixture's area and run, so paths and injected faults have to be set before the
 * call they are meant for.
 */
#include "import/dir_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "import/report.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Crlf;
using testing::FaultyFileSystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Lines = std::vector<std::string>;

// The twenty words make 20 * 4 + 19 = 99 characters. Nine of them take 9 * 4 + 8 = 44 columns and
// a tenth would need 49, so the first line ends at the blank at offset 44, the next starts at 45,
// and the last two words are left from offset 90.
TEST(WrapDescription, JoinsShortLinesAndCutsAtBlanksWithin45Columns) {
  std::string twenty;
  for (int i = 0; i < 20; ++i)
    twenty += (i ? " " : "") + std::string(4, static_cast<char>('a' + i));
  std::string word60(60, 'w');
  // In the row with a join past 45, forty letters, a blank and nine characters make 50. The cut
  // falls at the blank after 45 characters, and `cccc` is not joined with `dd`, though both would
  // fit on one line. ReflowDescription differs here: there the rest of a cut flows on into the
  // next line.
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
  for (const Row& r : rows) EXPECT_EQ(WrapDescription(r.in), r.out) << r.label;
}

class DirList : public ::testing::Test {
 protected:
  static testing::TestRunOptions Level1() {
    testing::TestRunOptions options;
    options.debugLevel = 1;
    return options;
  }
  void SetUp() override {
    area_.name = "UTILS";
    area_.directory = home_.path();
    area_.dirListPath = home_ / "DIR5";
  }
  // Appends the entry of a file of `size` bytes; the lines as written.
  DescLines Write(const std::string& file, int64_t size, const DateTimeRec& date,
                  const std::string& desc, DescLines archive = {}) {
    TicRecord tic;
    tic.File = file;
    tic.Desc = desc;
    platform::DirEntry entry;
    entry.size = size;
    Result<DescLines> written = WriteDirEntry(t.run, std::move(archive), tic, entry, date, area_);
    EXPECT_TRUE(written.ok()) << file << ": " << written.status().message();
    return written.ok() ? *written : DescLines{"not written"};
  }
  void RemoveOld(const std::string& path) {
    Status s = RemoveOldFile(t.run, path, area_);
    EXPECT_TRUE(s.ok()) << s.message();
  }
  bool Logged(const std::string& line) {
    Lines log = t.TakeLogLines();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  TempDir home_;
  // Declared after `home_` because its initialiser reads `home_.path()`; members are built in
  // declaration order and destroyed in reverse, so the directory also outlives the run.
  testing::TestRun t{home_.path(), Level1()};
  AreaDef area_;
};

// A name of up to 12 characters shares the line with its size and date; at 13 it gets a line of
// its own. In TWO.ZIP's entry the size ends in column 21, the date fills 24 to 31 and the text
// starts in 34. A continuation line is 31 blanks and `| `, which puts its text in column 34 as
// well. Control bytes turn into blanks, an archive's description wins over the TIC's, and an empty
// one is replaced by a fixed text.
TEST_F(DirList, WritesTheEntryColumnsAndContinuationLines) {
  WriteFile(area_.dirListPath, Crlf("EXISTING.ZIP      1  01-01-90  Old\n"));
  struct Row {
    std::string file;
    int64_t size;
    DateTimeRec date;
    std::string desc;
    DescLines archive;  // the archive's own description
    std::string want;
    DescLines lines;  // as returned for the report
  } rows[] = {
      {"FOO.ZIP",
       1234,
       {1994, 6, 15},
       "A tool",
       {},
       "FOO.ZIP          1234  06-15-94  A tool\n",
       {"A tool"}},
      {"TWELVECHAR.Z",
       5,
       {2005, 1, 5},
       "",
       {},
       "TWELVECHAR.Z        5  01-05-05  ** Description not available **\n",
       {"** Description not available **"}},
      {"THIRTEEN.ZIPX",
       123456789,
       {2026, 12, 21},
       "x",
       {},
       "THIRTEEN.ZIPX\n             123456789  12-21-26  x\n",
       {"x"}},
      {"Long_Mixed-Case.Name.tar.gz",
       1234,
       {1994, 6, 15},
       std::string(50, 'd'),
       {},
       "Long_Mixed-Case.Name.tar.gz\n                 1234  06-15-94  " + std::string(45, 'd') +
           "\n" + std::string(31, ' ') + "| ddddd\n",
       {std::string(45, 'd'), "ddddd"}},
      {"TWO.ZIP",
       7,
       {2000, 2, 29},
       std::string(50, 'd'),
       {},
       "TWO.ZIP             7  02-29-00  " + std::string(45, 'd') + "\n" + std::string(31, ' ') +
           "| ddddd\n",
       {std::string(45, 'd'), "ddddd"}},
      {"CTRL.ZIP",
       3,
       {2001, 3, 4},
       "A\x1b[2J\rtool\x07",
       {},
       "CTRL.ZIP            3  03-04-01  A [2J tool\n",
       {"A [2J tool"}},
      {"ARC.ZIP",
       9,
       {2001, 3, 4},
       "The TIC's",
       {"From the", "archive"},
       "ARC.ZIP             9  03-04-01  From the archive\n",
       {"From the archive"}},
  };
  std::string want = "EXISTING.ZIP      1  01-01-90  Old\n";
  // Each row appends to the same list and `want` grows with it, so the whole-file comparison also
  // shows that the entries before it, the existing one included, keep their bytes.
  for (const Row& r : rows) {
    EXPECT_EQ(Write(r.file, r.size, r.date, r.desc, r.archive), r.lines) << r.file;
    want += r.want;
    EXPECT_EQ(ReadFile(area_.dirListPath), Crlf(want)) << r.file;
  }
}

// A list that cannot be opened ends the run; the caller still writes the
// report block, without a description.
TEST_F(DirList, AListThatCannotBeOpenedIsAFailureAndTheReportGetsItsBlock) {
  area_.dirListPath = home_ / "NO/SUCH/DIR5";
  Report report;
  ASSERT_TRUE(report.Open(t.run));
  TicRecord tic;
  tic.File = "FOO.ZIP";
  tic.Desc = "A tool";
  platform::DirEntry entry;
  entry.size = 12;
  DirEntryWritten written = AppendDirEntry(t.run, {}, tic, entry, DateTimeRec{}, area_);
  EXPECT_EQ(written.status.code(), platform::kDosPathNotFound);
  EXPECT_EQ(written.status.message(),
            "Unable to open DIRFL " + area_.dirListPath + ".  Path Not Found.");
  // Nothing was appended, so there are no description lines either; after a failed write (below)
  // the lines do come back. The report block leaves the description out when it is given none.
  EXPECT_TRUE(written.lines.empty());
  ASSERT_TRUE(report.AddEntry(t.log, area_, tic, entry.size, written.lines).ok());
  ASSERT_TRUE(report.Close().ok());
  Lines rpt = testing::Lines(ReadFile(home_ / "LUMREN.RPT"));
  ASSERT_EQ(rpt.size(), 7u);
  EXPECT_EQ(Lines(rpt.begin() + 2, rpt.end()),
            (Lines{"File: FOO.ZIP", "Size:      12", "Area: UTILS", "", "End of report."}));
}

// Before a placement: a missing directory of the list is made (one level,
// as an area's own), the list too; where neither can be, the TIC waits.
TEST_F(DirList, PrepareDirListMakesTheListsDirectoryOrSaysWhyNot) {
  // The second list lacks one directory level, which is made; the third lacks two, so the answer
  // is false and the log names both the reason and the TIC that waits.
  struct Row {
    std::string list;
    bool ready;
    Lines log;
  } rows[] = {
      {home_ / "DIR5", true, {}},
      {home_ / "lists/DIR5",
       true,
       {"Created directory " + home_ / "lists for the DIR list of area UTILS."}},
      {home_ / "no/such/DIR5",
       false,
       {"ERROR: Unable to open DIRFL " + home_ / "no/such/DIR5.  Path Not Found.",
        "       T1.TIC is left for the next run."}},
  };
  for (const Row& r : rows) {
    testing::TestRun run(home_.path(), Level1());
    area_.dirListPath = r.list;
    area_.dirListReady = false;  // a new run's area
    EXPECT_EQ(PrepareDirList(run.run, area_, "T1.TIC"), r.ready) << r.list;
    EXPECT_EQ(testing::Exists(r.list), r.ready) << r.list;
    if (r.ready) {
      EXPECT_EQ(ReadFile(r.list), "") << r.list;
    }
    EXPECT_EQ(testing::LastRunOutcomes(run.TakeLog()), r.log) << r.list;
  }
}

// The run ends with the failure, and the report still gets the file's block
// from the lines.
TEST_F(DirList, AWriteErrorOfTheListIsReturnedWithTheLinesAndLeavesNoHalfEntry) {
  const std::string list = Crlf("EXISTING.ZIP      1  01-01-90  Old\n");
  WriteFile(area_.dirListPath, list);
  TicRecord tic;
  tic.File = "FOO.ZIP";
  tic.Desc = "A tool";
  const std::string message = "Unable to write " + area_.dirListPath + ".  Disk Write Error.";
  t.fs.InjectIoFault(FaultyFileSystem::Io::kWrite, "DIR5", 20, 101);
  // 101, the code given with the fault, comes back as the status code and is worded as `Disk Write
  // Error` in the message. The lines are returned along with it, which a Result, as WriteDirEntry
  // returns below, cannot do.
  DirEntryWritten written = AppendDirEntry(t.run, {}, tic, platform::DirEntry{}, {}, area_);
  EXPECT_EQ(written.status.code(), 101);
  EXPECT_EQ(written.status.message(), message);
  EXPECT_EQ(written.lines, DescLines{"A tool"});
  EXPECT_EQ(ReadFile(area_.dirListPath), list);
  t.fs.InjectIoFault(FaultyFileSystem::Io::kWrite, "DIR5", 20, 101);
  Result<DescLines> lines = WriteDirEntry(t.run, {}, tic, platform::DirEntry{}, {}, area_);
  EXPECT_EQ(lines.code(), 101);
  EXPECT_EQ(lines.status().message(), message);
  EXPECT_EQ(ReadFile(area_.dirListPath), list);
}

// The journal recognises an entry another run appended from the lines
// WriteDirEntry wrote, and the description the report block needs.
TEST_F(DirList, EntryDescriptionReadsBackWhatWriteDirEntryWrote) {
  struct Row {
    std::string file;
    int64_t size;
    std::string desc;
  } rows[] = {
      {"FOO.ZIP", 1234, "A tool"},
      {"THIRTEEN.ZIPX", 123456789, "Thirteen characters and a size of nine digits"},
      {"TWO.ZIP", 7, std::string(50, 'd') + " and more words after the cut"},
      {"FOO.ZIPX", 0, ""},
      {"Long_Mixed-Case.Name.tar.gz", 99, std::string(50, 'l') + " two lines"},
  };
  std::vector<DescLines> written;
  for (const Row& r : rows) written.push_back(Write(r.file, r.size, {2026, 12, 21}, r.desc));
  Lines lines = testing::Lines(ReadFile(area_.dirListPath));
  size_t first = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::optional<DescLines> desc = EntryDescription(lines, first, rows[i].file, rows[i].size);
    ASSERT_TRUE(desc.has_value()) << rows[i].file;
    EXPECT_EQ(*desc, written[i]) << rows[i].file;
    // `first` runs through 0, 1, 3, 5 and 6 and ends at 9. THIRTEEN.ZIPX, for example, takes two
    // lines: its name and, as its text is exactly 45 characters, one line of columns. TWO.ZIP
    // takes two because its text is cut.
    first += written[i].size() + (rows[i].file.size() > 12 ? 1 : 0);  // a long name's own line
  }
  EXPECT_EQ(first, lines.size());
  // Not the first line of that file's entry.
  EXPECT_FALSE(EntryDescription(lines, 2, "THIRTEEN.ZIPX", 123456789).has_value());  // columns
  EXPECT_FALSE(EntryDescription(lines, 1, "THIRTEEN.ZIPX", 12345).has_value());      // another size
  EXPECT_FALSE(EntryDescription(lines, 4, "TWO.ZIP", 7).has_value());  // its continuation
  // FOO.ZIP is the start of FOO.ZIPX and the size 0 is right, so only a comparison of the whole
  // name tells them apart.
  EXPECT_FALSE(EntryDescription(lines, 5, "FOO.ZIP", 0).has_value());  // a longer name
  EXPECT_FALSE(EntryDescription(lines, 0, "TWO.ZIP", 7).has_value());  // another file
  EXPECT_FALSE(EntryDescription(lines, lines.size(), "FOO.ZIP", 1).has_value());
}

// An entry goes together with the continuation lines directly under it and ends at the first line
// that is not one: in the last row the empty line stays, and so does the `|` line after it. The
// name has to match whole and in the same letter case, so removing FOO leaves FOOBAR.ZIP and
// `foo`.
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
  const std::string longName = "Long_Mixed-Case.Name.tar.gz";
  const std::string longEntry = longName + "\n                    3  01-01-90  Old\n" + cont;
  for (const Row& r : rows) {
    // Written anew for each row: the call before deleted it, and without a file the list would not
    // be touched.
    WriteFile(area_.directory + "FOO", "old");
    WriteFile(area_.dirListPath, Crlf(r.list));
    RemoveOld(area_.directory + "FOO");
    EXPECT_EQ(ReadFile(area_.dirListPath), Crlf(r.want)) << r.label;
    EXPECT_FALSE(testing::Exists(area_.directory + "FOO")) << r.label;
    EXPECT_FALSE(testing::Exists(home_ / "DIR5.!@#")) << r.label;
  }
  // A long name's entry, its own line and the columns under it, goes whole.
  WriteFile(area_.directory + longName, "old");
  WriteFile(area_.dirListPath, Crlf(other + longEntry + entry));
  RemoveOld(area_.directory + longName);
  EXPECT_EQ(ReadFile(area_.dirListPath), Crlf(other + entry));
  Lines log = t.TakeLogLines();
  EXPECT_EQ(std::count(log.begin(), log.end(), "DEBUG: Old file (FOO) was deleted."), 5);
  // Counted by entry, not by call: the row with two entries gives two lines, the other four one
  // each, so 4 + 2 = 6.
  EXPECT_EQ(std::count(log.begin(), log.end(), "DEBUG: Old description of FOO deleted."), 6);
}

TEST_F(DirList, RemoveOldFileLeavesTheListAloneWhenNoFileIsThere) {
  const std::string list = Crlf("FOO          1  01-01-90  Old one\n");
  WriteFile(area_.dirListPath, list);
  RemoveOld(area_.directory + "FOO");
  EXPECT_EQ(ReadFile(area_.dirListPath), list);
  // The file is found in another letter case, and deleted.
  WriteFile(area_.directory + "foo", "old");
  RemoveOld(area_.directory + "FOO");
  // Only the file is looked up without regard to case. The entry removed is that of the name
  // passed in, FOO, not of the file found, foo.
  EXPECT_EQ(ReadFile(area_.dirListPath), "");
  EXPECT_FALSE(testing::Exists(area_.directory + "foo"));
}

// A list kept in the area directory, named by a TIC's Replaces (in upper
// case), however LUMREN.CFG reaches it.
TEST_F(DirList, RemoveOldFileNeverDeletesTheAreasOwnDirList) {
  const std::string list = Crlf("FOO          1  01-01-90  Old one\n");
  const std::string real = home_ / "lists/DIR5";
  struct Row {
    const char* label;
    std::function<void()> lay;  // makes real, and what the area reaches it by
    std::string dirListPath, areaDir;
  } rows[] = {
      {"another letter case",
       [&] { EXPECT_EQ(rename(real.c_str(), (home_ / "lists/dir5").c_str()), 0); },
       home_ / "lists/dir5", home_ / "lists/"},
      {"a symbolic link to the list",
       [&] { EXPECT_EQ(symlink(real.c_str(), (home_ / "DIR5").c_str()), 0); }, home_ / "DIR5",
       home_ / "lists/"},
      {"a linked area directory",
       [&] { EXPECT_EQ(symlink((home_ / "lists").c_str(), (home_ / "area").c_str()), 0); }, real,
       home_ / "area/"},
      {"a hard link",
       [&] {
         testing::MakeDirs(home_ / "area");
         // Two equal names of one file: neither is a link that could be followed to the other, so
         // comparing resolved paths would not show that they are the same.
         EXPECT_EQ(link(real.c_str(), (home_ / "area/DIR5").c_str()), 0);
       },
       real, home_ / "area/"},
  };
  Lines warnings;
  for (const Row& r : rows) {
    // Rows reuse these names, and symlink() and link() fail when the new name exists, so what the
    // row before laid out goes first.
    for (const char* made : {"lists", "area", "DIR5"}) testing::RemoveTree(home_ / made);
    testing::MakeDirs(home_ / "lists");
    WriteFile(real, list);
    r.lay();
    area_.dirListPath = r.dirListPath;
    area_.directory = r.areaDir;
    RemoveOld(area_.directory + "DIR5");
    EXPECT_EQ(ReadFile(area_.dirListPath), list) << r.label;
    warnings.push_back("WARNING: " + area_.directory +
                       "DIR5 is the DIR list of area UTILS.  Not deleted.");
  }
  Lines log = t.TakeLogLines();
  EXPECT_EQ(Lines(log.begin(), std::remove_if(log.begin(), log.end(),
                                              [](const std::string& l) {
                                                return l.rfind("WARNING: ", 0) != 0;
                                              })),
            warnings);
}

// A missing list does not fail the removal: the status is ok, the file is deleted and a warning is
// logged. Appending to a list that cannot be opened is an error, as tested above.
TEST_F(DirList, RemoveOldFileWithoutAListWarns) {
  WriteFile(area_.directory + "FOO", "old");
  area_.dirListPath = home_ / "MISSING";
  RemoveOld(area_.directory + "FOO");
  EXPECT_FALSE(testing::Exists(area_.directory + "FOO"));
  EXPECT_TRUE(Logged("WARNING: Unable to open DIRFL " + area_.dirListPath +
                     " to delete description for " + area_.directory + "FOO"));
}

// A failed read of the list or a failed write of its copy ends the run, and
// the list keeps every entry: it is replaced only by a whole copy.
TEST_F(DirList, AFailedListRewriteIsReturnedAndLeavesTheList) {
  const std::string list = Crlf("FOO          1  01-01-90  Old one\nBAR 2\n");
  struct Row {
    const char* label;
    std::function<void(FaultyFileSystem&)> fault;
    int code;
    std::string message;
  } rows[] = {
      {"read error of the list",
       [](FaultyFileSystem& fs) { fs.InjectIoFault(FaultyFileSystem::Io::kRead, "DIR5", 5, 100); },
       100, "Unable to read " + area_.dirListPath + ".  Disk Read Error."},
      {"write error of the copy",
       [](FaultyFileSystem& fs) {
         fs.InjectIoFault(FaultyFileSystem::Io::kWrite, "DIR5.!@#", 0, 101);
       },
       101, "Unable to write " + home_.path() + "DIR5.!@#.  Disk Write Error."},
      {"sync of the copy",
       [](FaultyFileSystem& fs) { fs.FailCall(FaultyFileSystem::Op::kSync, "DIR5.!@#", 101); }, 101,
       "Unable to write " + home_.path() + "DIR5.!@#.  Disk Write Error."},
  };
  for (const Row& r : rows) {
    WriteFile(area_.dirListPath, list);
    r.fault(t.fs);
    // Called directly, without RemoveOldFile, so no file FOO is needed. A failed sync of the copy
    // counts as a failed write: same code, same message.
    Status s = RemoveDirEntries(t.run, area_.directory + "FOO", area_);
    t.fs.ClearFaults();
    EXPECT_EQ(s.code(), r.code) << r.label;
    EXPECT_EQ(s.message(), r.message) << r.label;
    EXPECT_EQ(ReadFile(area_.dirListPath), list) << r.label;
  }
}

}  // namespace
}  // namespace lumren
