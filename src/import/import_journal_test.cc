#include "import/import_journal.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "distribute/distribution.h"
#include "import/dir_list.h"
#include "import/dupe_index.h"
#include "import/import_run.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::Lines;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kTic = "Area UTILS\r\nFile FOO.ZIP\r\nCrc 1234ABCD\r\n";

class JournalTest : public ::testing::Test {
 protected:
  static testing::TestRunOptions Quiet() {
    testing::TestRunOptions options;
    options.debugLevel = 0;
    return options;
  }
  void SetUp() override {
    for (const char* d : {"in", "files", "out"}) testing::MakeDirs(home / d);
    t.run.mailer.outPath = home / "out/";
    area.name = "UTILS";
    area.directory = home / "files/";
    area.dirListPath = home / "DIR1";
    WriteFile(area.dirListPath, "");
    t.run.areas = {area};
    tic.Area = "UTILS";
    tic.File = "FOO.ZIP";
    tic.Crc = "1234ABCD";
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", "data");
  }
  ImportIntent Intent() {
    return {inbound, ticName, tic,   area, area.directory, DateTimeRec{2026, 12, 21, 14, 3, 7},
            true,    false,   source};
  }
  std::string Path() const { return JournalPath(t.run.config); }
  // The record of the Moving step, as the journal holds it.
  std::string MovingRecord() {
    ImportJournal journal;
    EXPECT_TRUE(journal.RecordMoving(t.run, Intent()));
    std::string record = ReadFile(Path());
    journal.Done();
    journal.Close();
    return record;
  }

  TempDir home;
  testing::TestRun t{home.path(), Quiet()};
  std::string inbound = home / "in/";
  std::string ticName = "T1.TIC";
  std::string source = "FOO.ZIP";  // the payload's name in the inbound
  AreaDef area;
  TicRecord tic;
};

// Replacing, then the shorter Moving record over it, then done, then the
// run's end.
TEST_F(JournalTest, RecordIsRewrittenInPlaceEmptiedWhenDoneAndRemovedAtTheRunsEnd) {
  t.run.config.replaceFiles = true;
  WriteFile(home / "files/FOO.ZIP", "old");
  ImportJournal journal;
  ASSERT_TRUE(journal.RecordReplacing(t.run, Intent()));
  std::string replacing = ReadFile(Path());
  EXPECT_NE(replacing.find("\r\nOld " + home / "files/FOO.ZIP\r\n"), std::string::npos);
  testing::RemoveTree(home / "files/FOO.ZIP");

  ASSERT_TRUE(journal.RecordMoving(t.run, Intent()));
  std::string moving = ReadFile(Path());
  EXPECT_LT(moving.size(), replacing.size());
  EXPECT_EQ(moving.rfind("LUMREN journal 1\r\nPhase Moving\r\nDir " + inbound + "\r\n", 0), 0u);
  EXPECT_EQ(moving.find("\r\nOld "), std::string::npos);
  EXPECT_EQ(moving.substr(moving.size() - kTic.size() - 16),
            "Text " + std::to_string(kTic.size()) + "\r\n" + kTic + "\r\nEnd\r\n");

  journal.Done();
  EXPECT_TRUE(Exists(Path()));
  EXPECT_EQ(ReadFile(Path()), "");
  journal.Close();
  EXPECT_FALSE(Exists(Path()));
}

// A run that ends in the middle of an import leaves its record for the
// next run; one that ends between imports leaves no journal.
TEST_F(JournalTest, AJournalThatGoesKeepsOnlyARecordInFlight) {
  {
    ImportJournal journal;
    ASSERT_TRUE(journal.RecordMoving(t.run, Intent()));
  }
  EXPECT_EQ(ReadFile(Path()).rfind("LUMREN journal 1\r\nPhase Moving\r\n", 0), 0u);
  {
    ImportJournal journal;
    ASSERT_TRUE(journal.RecordMoving(t.run, Intent()));
    journal.Done();
  }
  EXPECT_FALSE(Exists(Path()));
}

// What the next run takes for a record: only one whole up to its End line.
TEST_F(JournalTest, RecoveryTakesAWholeRecordAndIgnoresWhatFollowsItsEnd) {
  const std::string record = MovingRecord();
  struct Row {
    std::string journal;
    bool finished;
  } rows[] = {
      {"", false},                                                    // emptied: no record
      {record.substr(0, record.size() - 5), false},                   // cut before its End line
      {record + "Old /x/FOO.ZIP\r\nText 3\r\nabc\r\nEnd\r\n", true},  // a longer record's tail
      {record, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.journal.size());
    WriteFile(home / "in/T1.TIC", kTic);
    testing::RemoveTree(home / "files/FOO.ZIP");
    WriteFile(home / "files/FOO.ZIP", "data");  // the move was done
    WriteFile(Path(), r.journal);
    Distribution dist(t.run);
    ImportRun im(t.run, dist);
    Result<bool> finished = FinishInterruptedImport(im);
    ASSERT_TRUE(finished.ok()) << finished.status().message();
    EXPECT_EQ(*finished, r.finished);
    EXPECT_FALSE(Exists(Path()));
    EXPECT_EQ(Exists(home / "in/T1.TIC"), !r.finished);
  }
}

// A payload found under a mailer's renamed copy (FOO.ZIP.1, beside another
// TIC's FOO.ZIP) and killed after its move: the next run finishes the
// import and leaves the other file alone, though it has the same size.
TEST_F(JournalTest, RecoveryOfARenamedCopyLeavesTheFileOfTheSameName) {
  source = "FOO.ZIP.1";
  WriteFile(home / "in/FOO.ZIP", "atad");  // another TIC's payload
  WriteFile(home / "in/FOO.ZIP.1", "data");
  {
    testing::TestRun killed(home.path(), Quiet());
    killed.run.areas = {area};
    ImportJournal journal;
    ASSERT_TRUE(journal.RecordMoving(killed.run, Intent()));
    EXPECT_NE(ReadFile(Path()).find("\r\nFile FOO.ZIP\r\nSource FOO.ZIP.1\r\n"), std::string::npos);
    ASSERT_EQ(rename((home / "in/FOO.ZIP.1").c_str(), (home / "files/FOO.ZIP").c_str()), 0);
  }
  testing::TestRun next(home.path(), Quiet());
  next.run.areas = {area};
  next.run.mailer.outPath = home / "out/";
  Distribution dist(next.run);
  ImportRun im(next.run, dist);
  Result<bool> finished = FinishInterruptedImport(im);
  ASSERT_TRUE(finished.ok()) << finished.status().message();
  EXPECT_TRUE(*finished);
  EXPECT_EQ(ReadFile(home / "in/FOO.ZIP"), "atad");
  EXPECT_EQ(ReadFile(home / "files/FOO.ZIP"), "data");
  EXPECT_FALSE(Exists(home / "in/T1.TIC"));
}

// A run killed after the move, at any later step: the next run goes the
// rest of the way once. What the killed run wrote (the index line, the DIR
// list entry) is not written again, and the report block takes the
// entry's description; a list left with half a line is cut back first. A
// TIC that is not the recorded one (a new one of that name) stays.
TEST_F(JournalTest, RecoveryFinishesOnceWhatTheKilledRunLeft) {
  enum class List { kNothing, kEntry, kHalfLine };
  struct Row {
    const char* label;
    bool indexLine;
    List list;
    bool newTic;
    const char* description;  // in the report block
  } rows[] = {
      {"killed right after the move", false, List::kNothing, false,
       "** Description not available **"},
      {"killed after the index line", true, List::kNothing, false,
       "** Description not available **"},
      {"killed after the DIR list entry", true, List::kEntry, false, "From the archive"},
      {"killed in the middle of the entry", true, List::kHalfLine, false,
       "** Description not available **"},
      {"a new TIC of that name came since", true, List::kEntry, true, "From the archive"},
  };
  const std::string index = IndexFilePath(home.path(), tic.Crc);
  const std::string newTic = kTic + "Desc another one\r\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    WriteFile(index, "");
    WriteFile(area.dirListPath, "");
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", "data");
    WriteFile(home / "FIXFILE.BAT", "");
    {
      testing::TestRun killed(home.path(), Quiet());
      killed.run.areas = {area};
      ImportJournal journal;
      ASSERT_TRUE(journal.RecordMoving(killed.run, Intent()));
      ASSERT_EQ(rename((home / "in/FOO.ZIP").c_str(), (home / "files/FOO.ZIP").c_str()), 0);
      platform::DirEntry placed;
      ASSERT_EQ(killed.fs.StatEntry(home / "files/FOO.ZIP", &placed), 0);
      if (r.indexLine) {
        ASSERT_TRUE(DupeIndex().Add(killed.run, "FOO.ZIP", "UTILS", tic.Crc).ok());
      }
      if (r.list == List::kEntry) {
        Result<DescLines> written =
            WriteDirEntry(killed.run, {"From the archive"}, tic, placed, Intent().listDate, area);
        ASSERT_TRUE(written.ok());
      }
      if (r.list == List::kHalfLine) WriteFile(area.dirListPath, "FOO.ZIP     ");
      if (r.newTic) WriteFile(home / "in/T1.TIC", newTic);
    }  // the record stays

    testing::TestRun next(home.path(), Quiet());
    next.run.areas = {area};
    next.run.mailer.outPath = home / "out/";
    Distribution dist(next.run);
    ImportRun im(next.run, dist);
    ASSERT_TRUE(im.report.Open(next.run));
    im.afterBat.Prepare(next.run);
    Result<bool> finished = FinishInterruptedImport(im);
    ASSERT_TRUE(finished.ok()) << finished.status().message();
    EXPECT_TRUE(*finished);
    ASSERT_TRUE(im.report.Close().ok());
    ASSERT_TRUE(im.afterBat.Close().ok());

    std::vector<std::string> indexLines = Lines(ReadFile(index));
    ASSERT_EQ(indexLines.size(), 1u);
    EXPECT_EQ(indexLines[0].rfind("FOO.ZIP 1234ABCD UTILS ", 0), 0u);
    EXPECT_EQ(
        Lines(ReadFile(area.dirListPath)),
        std::vector<std::string>{"FOO.ZIP             4  12-21-26  " + std::string(r.description)});
    EXPECT_NE(ReadFile(home / "LUMREN.RPT")
                  .find("File: FOO.ZIP               " + std::string(r.description) + "\r\n"),
              std::string::npos)
        << ReadFile(home / "LUMREN.RPT");
    EXPECT_EQ(ReadFile(home / "AFTER.BAT"),
              "call " + home / "FIXFILE " + home / "files/FOO.ZIP\r\n");
    EXPECT_EQ(Exists(home / "in/T1.TIC"), r.newTic);
    if (r.newTic) {
      EXPECT_EQ(ReadFile(home / "in/T1.TIC"), newTic);
    }
    EXPECT_FALSE(Exists(Path()));
    EXPECT_EQ(testing::LastRunOutcomes(next.TakeLog()),
              (std::vector<std::string>{"Finishing the import of T1.TIC (FOO.ZIP), which an "
                                        "earlier run left unfinished.",
                                        "FOO.ZIP added to UTILS."}));
    testing::RemoveTree(home / "files/FOO.ZIP");
  }
}

}  // namespace
}  // namespace lumren
