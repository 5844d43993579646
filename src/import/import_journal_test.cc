#include "import/import_journal.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <functional>

#include "distribute/distribution.h"
#include "import/dir_list.h"
#include "import/dupe_index.h"
#include "import/import_run.h"
#include "import/old_versions.h"
#include "platform/file_system.h"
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

std::string Pid() { return std::to_string(platform::ProcessId()); }

void Move(const std::string& from, const std::string& to) {
  ASSERT_EQ(rename(from.c_str(), to.c_str()), 0) << from;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"in", "files", "out"}) testing::MakeDirs(home / d);
    area.name = "UTILS";
    area.directory = home / "files/";
    area.dirListPath = home / "DIR1";
    WriteFile(area.dirListPath, "");
    SetUpRun(t);
    tic.Area = "UTILS";
    tic.File = "FOO.ZIP";
    tic.Crc = "1234ABCD";
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", "data");
  }
  // The node's set-up in a run context: the area, the inbound, the outbound.
  void SetUpRun(testing::TestRun& run) {
    run.run.areas = {area};
    run.run.mailer.inPath = {inbound};
    run.run.mailer.outPath = home / "out/";
  }
  ImportIntent Intent() {
    return {inbound, ticName, tic,   area, area.directory, DateTimeRec{2026, 12, 21, 14, 3, 7},
            true,    false,   source};
  }
  std::string Path() const { return JournalPath(t.run.config); }
  // The record of the Moving step, as the journal holds it.
  std::string MovingRecord() {
    ImportJournal journal;
    EXPECT_TRUE(journal.RecordMoving(t.run, Intent(), {}));
    std::string record = ReadFile(Path());
    journal.Done();
    journal.Close();
    return record;
  }
  // The next run's start: what it finished, its journal closed, and the
  // outcome lines of its log.
  struct Recovery {
    Result<bool> finished;
    std::vector<std::string> log;
  };
  Recovery Recover(const std::function<void(ImportRun&)>& before = {}) {
    testing::TestRun next(home.path(), testing::NoDebug());
    SetUpRun(next);
    Distribution dist(next.run);
    ImportRun im(next.run, dist);
    if (before) before(im);
    Result<bool> finished = FinishInterruptedImport(im);
    im.journal.Close();
    return {finished, testing::LastRunOutcomes(next.TakeLog())};
  }

  TempDir home;
  testing::TestRun t{home.path(), testing::NoDebug()};
  std::string inbound = home / "in/";
  std::string ticName = "T1.TIC";
  std::string source = "FOO.ZIP";  // the payload's name in the inbound
  AreaDef area;
  TicRecord tic;
};

// The whole record as written; each step rewrites it in place (Finishing
// with the sizes of that moment); done, it is empty; the run's end removes
// it. The same when the run found a journal there at its start (a pwrite
// of an open for appending would land at the end).
TEST_F(JournalTest, RecordIsRewrittenInPlaceForEachStepCutWhenDoneAndRemovedAtTheEnd) {
  t.run.config.replaceFiles = true;
  tic.Replaces = "OLD.ZIP";
  for (bool found : {false, true}) {
    SCOPED_TRACE(found ? "a journal at the start" : "none");
    WriteFile(home / "files/FOO.ZIP", "old");
    WriteFile(home / "files/OLD.ZIP", "older");
    WriteFile(area.dirListPath, "");
    if (found) WriteFile(Path(), "LUMREN journal 2\r\nPhase Moving\r\n");  // cut short
    Distribution dist(t.run);
    ImportRun im(t.run, dist);
    ImportJournal& journal = im.journal;
    Result<bool> finished = FinishInterruptedImport(im);
    ASSERT_TRUE(finished.ok() && !*finished);
    const OldVersions olds = FindOldVersions(t.run, Intent());
    EXPECT_EQ(olds.others, std::vector<std::string>{home / "files/OLD.ZIP"});
    EXPECT_EQ(olds.aside, home / ("files/.lumren-" + Pid() + "-1.old"));
    ASSERT_TRUE(journal.RecordMoving(t.run, Intent(), olds));
    const std::string head = "LUMREN journal 2\r\nOwner " + Pid() + "\r\nPhase ";
    const std::string body = "\r\nDir " + inbound + "\r\nTic T1.TIC\r\nArea UTILS\r\nDest " +
                             home / "files/" + "\r\nFile FOO.ZIP\r\nCrc ok\r\n" +
                             "Date 2026 12 21 14 3 7\r\nIndex 0 " + home / "LUMREN-1.CRC" +
                             "\r\nList ";
    const std::string tail = " " + home / "DIR1" + "\r\nOld " + home / "files/OLD.ZIP" +
                             "\r\nAside " + olds.aside + "\r\nText " + std::to_string(kTic.size()) +
                             "\r\n" + kTic + "\r\nEnd\r\n";
    EXPECT_EQ(ReadFile(Path()), head + "Moving" + body + "0" + tail);
    WriteFile(area.dirListPath, "KEEP.ZIP 1\r\n");  // the list as the removal left it
    ASSERT_TRUE(journal.Advance(t.run, ImportPhase::kReplacing));
    EXPECT_EQ(ReadFile(Path()), head + "Replacing" + body + "0" + tail);
    ASSERT_TRUE(journal.Advance(t.run, ImportPhase::kFinishing));
    EXPECT_EQ(ReadFile(Path()), head + "Finishing" + body + "12" + tail);

    journal.Done();
    EXPECT_EQ(ReadFile(Path()), "L");  // cut to its first byte: no record
    journal.Close();
    EXPECT_FALSE(Exists(Path()));
  }
}

// A run that ends in the middle of an import leaves its record for the
// next run; one that ends between imports leaves no journal.
TEST_F(JournalTest, AJournalThatGoesKeepsOnlyARecordInFlight) {
  {
    ImportJournal journal;
    ASSERT_TRUE(journal.RecordMoving(t.run, Intent(), {}));
  }
  EXPECT_EQ(
      ReadFile(Path()).rfind("LUMREN journal 2\r\nOwner " + Pid() + "\r\nPhase Moving\r\n", 0), 0u);
  {
    ImportJournal journal;
    ASSERT_TRUE(journal.RecordMoving(t.run, Intent(), {}));
    journal.Done();
  }
  EXPECT_FALSE(Exists(Path()));
}

// What the next run takes for a record: only one whole up to its End line,
// of this format or of format 1.
TEST_F(JournalTest, RecoveryTakesAWholeRecordAndIgnoresWhatFollowsItsEnd) {
  const std::string record = MovingRecord();
  std::string format1 = record;
  format1.replace(0, format1.find("Phase"), "LUMREN journal 1\r\n");
  struct Row {
    const char* label;
    std::string journal;
    bool finished;
  } rows[] = {
      {"emptied: no record", "", false},
      {"cut before its End line", record.substr(0, record.size() - 5), false},
      {"a longer record's tail", record + "Old /x/FOO.ZIP\r\nText 3\r\nabc\r\nEnd\r\n", true},
      {"whole", record, true},
      {"format 1", format1, true},
      {"format 1 knows no Finishing",
       std::string(format1).replace(format1.find("Moving"), 6, "Finishing"), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    WriteFile(home / "in/T1.TIC", kTic);
    testing::RemoveTree(home / "files/FOO.ZIP");
    WriteFile(home / "files/FOO.ZIP", "data");  // the move was done
    WriteFile(Path(), r.journal);
    Recovery next = Recover();
    ASSERT_TRUE(next.finished.ok()) << next.finished.status().message();
    EXPECT_EQ(*next.finished, r.finished);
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
    testing::TestRun killed(home.path(), testing::NoDebug());
    killed.run.areas = {area};
    ImportJournal journal;
    ASSERT_TRUE(journal.RecordMoving(killed.run, Intent(), {}));
    EXPECT_NE(ReadFile(Path()).find("\r\nFile FOO.ZIP\r\nSource FOO.ZIP.1\r\n"), std::string::npos);
    ASSERT_EQ(rename((home / "in/FOO.ZIP.1").c_str(), (home / "files/FOO.ZIP").c_str()), 0);
  }
  testing::TestRun next(home.path(), testing::NoDebug());
  next.run.areas = {area};
  next.run.mailer.outPath = home / "out/";
  next.run.mailer.inPath = {home / "in/"};
  Distribution dist(next.run);
  ImportRun im(next.run, dist);
  Result<bool> finished = FinishInterruptedImport(im);
  ASSERT_TRUE(finished.ok()) << finished.status().message();
  EXPECT_TRUE(*finished) << next.TakeLog();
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
      testing::TestRun killed(home.path(), testing::NoDebug());
      SetUpRun(killed);
      ImportJournal journal;
      ASSERT_TRUE(journal.RecordMoving(killed.run, Intent(), {}));
      Move(home / "in/FOO.ZIP", home / "files/FOO.ZIP");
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

    Recovery next = Recover([](ImportRun& im) {
      ASSERT_TRUE(im.report.Open(im.run));
      im.afterBat.Prepare(im.run);
    });
    ASSERT_TRUE(next.finished.ok()) << next.finished.status().message();
    EXPECT_TRUE(*next.finished);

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
    EXPECT_EQ(next.log, (std::vector<std::string>{"Finishing the import of T1.TIC (FOO.ZIP), which "
                                                  "an earlier run left unfinished.",
                                                  "FOO.ZIP added to UTILS."}));
    testing::RemoveTree(home / "files/FOO.ZIP");
  }
}

// An import that replaces FOO.ZIP (REPLACE ON) and OLD.ZIP (Replaces),
// killed after each of its steps: until the move is done the area keeps
// both older versions and the next run leaves the TIC to the scan; once it
// is done the next run removes them and lists the new file once. At no
// moment does the area hold neither version.
TEST_F(JournalTest, AnImportThatReplacesIsFinishedFromEveryStepAKillLeaves) {
  t.run.config.replaceFiles = true;
  tic.Replaces = "OLD.ZIP";
  const std::string files = home / "files/";
  const std::string keep = "KEEP.ZIP     1  01-01-90  Keep\r\n";
  const std::string oldList =
      keep + "FOO.ZIP      3  01-01-90  Old\r\nOLD.ZIP      5  01-01-90  Older\r\n";
  const char* const kSteps[] = {"recorded", "put aside", "moved",      "replacing",
                                "removed",  "finishing", "index line", "DIR list entry"};
  for (size_t kill = 1; kill <= std::size(kSteps); ++kill) {
    SCOPED_TRACE(kSteps[kill - 1]);
    for (const std::string& name : testing::ListDir(files)) testing::RemoveTree(files + name);
    WriteFile(files + "FOO.ZIP", "old");
    WriteFile(files + "OLD.ZIP", "older");
    WriteFile(area.dirListPath, oldList);
    WriteFile(IndexFilePath(home.path(), tic.Crc), "");
    WriteFile(home / "in/T1.TIC", kTic + "Replaces OLD.ZIP\r\n");
    WriteFile(home / "in/FOO.ZIP", "data");
    {
      testing::TestRun killed(home.path(), testing::NoDebug());
      SetUpRun(killed);
      killed.run.config.replaceFiles = true;
      ImportJournal journal;
      const OldVersions olds = FindOldVersions(killed.run, Intent());
      const std::function<void()> steps[] = {
          [&] { ASSERT_TRUE(journal.RecordMoving(killed.run, Intent(), olds)); },
          [&] { ASSERT_TRUE(PutAside(killed.run, Intent(), olds)); },
          [&] { Move(home / "in/FOO.ZIP", files + "FOO.ZIP"); },
          [&] { ASSERT_TRUE(journal.Advance(killed.run, ImportPhase::kReplacing)); },
          [&] { ASSERT_TRUE(RemoveOldVersions(killed.run, area, "FOO.ZIP", olds).ok()); },
          [&] { ASSERT_TRUE(journal.Advance(killed.run, ImportPhase::kFinishing)); },
          [&] { ASSERT_TRUE(DupeIndex().Add(killed.run, "FOO.ZIP", "UTILS", tic.Crc).ok()); },
          [&] {
            platform::DirEntry placed;
            ASSERT_EQ(killed.fs.StatEntry(files + "FOO.ZIP", &placed), 0);
            ASSERT_TRUE(WriteDirEntry(killed.run, {}, tic, placed, Intent().listDate, area).ok());
          },
      };
      for (size_t step = 0; step < kill; ++step) steps[step]();
      const bool someVersion = Exists(files + "FOO.ZIP") || Exists(olds.aside);
      EXPECT_TRUE(someVersion);
    }  // killed: the record stays

    Recovery next = Recover();
    ASSERT_TRUE(next.finished.ok()) << next.finished.status().message();
    const bool moved = kill >= 3;
    EXPECT_EQ(*next.finished, moved);
    if (moved) {
      EXPECT_EQ(testing::ListDir(files), std::vector<std::string>{"FOO.ZIP"});
      EXPECT_EQ(ReadFile(files + "FOO.ZIP"), "data");
      EXPECT_EQ(ReadFile(area.dirListPath),
                keep + "FOO.ZIP             4  12-21-26  ** Description not available **\r\n");
      EXPECT_EQ(Lines(ReadFile(IndexFilePath(home.path(), tic.Crc))).size(), 1u);
      EXPECT_FALSE(Exists(home / "in/T1.TIC"));
    } else {  // the scan imports the TIC anew
      EXPECT_EQ(testing::ListDir(files), (std::vector<std::string>{"FOO.ZIP", "OLD.ZIP"}));
      EXPECT_EQ(ReadFile(files + "FOO.ZIP"), "old");
      EXPECT_EQ(ReadFile(area.dirListPath), oldList);
      EXPECT_EQ(testing::ListDir(home / "in"), (std::vector<std::string>{"FOO.ZIP", "T1.TIC"}));
    }
    EXPECT_FALSE(Exists(Path()));
  }
}

// Two runs at once (the run lock was got round): the second finds the
// journal locked by the first and ends at once, its record untouched; once
// the first has gone, whatever became of its PID, the record is finished.
TEST_F(JournalTest, TheRecordOfALiveRunIsNeverFinishedByAnother) {
  std::string record;
  {
    ImportJournal live;
    ASSERT_TRUE(live.RecordMoving(t.run, Intent(), {}));
    Move(home / "in/FOO.ZIP", home / "files/FOO.ZIP");  // the live run goes on
    record = ReadFile(Path());
    Recovery second = Recover();
    ASSERT_FALSE(second.finished.ok());
    EXPECT_EQ(second.finished.code(), kLevelRunActive);
    EXPECT_EQ(second.finished.status().message(), "Another LUMREN run (process " + Pid() +
                                                      ") holds the import journal " + Path() +
                                                      ".  No TIC is imported.");
    EXPECT_EQ(ReadFile(Path()), record);
    EXPECT_TRUE(Exists(home / "in/T1.TIC"));
    EXPECT_EQ(ReadFile(area.dirListPath), "");
  }  // the live run dies with its record in flight
  Recovery next = Recover();
  ASSERT_TRUE(next.finished.ok()) << next.finished.status().message();
  EXPECT_TRUE(*next.finished);
  EXPECT_FALSE(Exists(home / "in/T1.TIC"));
  EXPECT_FALSE(Exists(Path()));
}

// A crafted LUMREN.JNL whose paths lead out of the configured directories:
// each record is reported and dropped, and what it names is not touched (a
// check missing, each would delete, move or truncate the victim).
TEST_F(JournalTest, ARecordThatPointsOutsideIsReportedAndIgnored) {
  const std::string victim = home / "victim/";
  area.dirListPath = home / "files/DIR1";  // a list in the area directory
  const std::string genuine = MovingRecord();
  auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  auto withLine = [&](const std::string& phase, const std::string& line) {
    return replaced(replaced(genuine, "Phase Moving", "Phase " + phase), "\r\nText ",
                    "\r\n" + line + "\r\nText ");
  };
  struct Row {
    const char* label;
    std::string journal;
    std::string stray;  // the path the warning names
    bool placed;        // files/FOO.ZIP is there (the move was done)
  } rows[] = {
      {"an inbound that is not one", replaced(genuine, "Dir " + inbound, "Dir " + victim), victim,
       true},
      {"a destination outside", replaced(genuine, "Dest " + home / "files/", "Dest " + victim),
       victim, false},
      {"a TIC name that climbs", replaced(genuine, "Tic T1.TIC", "Tic ../victim/T1.TIC"),
       inbound + "../victim/T1.TIC", true},
      {"a file name that climbs", replaced(genuine, "File FOO.ZIP", "File ../victim/FOO.ZIP"),
       inbound + "../victim/FOO.ZIP", true},
      {"an index elsewhere", replaced(genuine, home / "LUMREN-1.CRC", victim + "DATA"),
       victim + "DATA", true},
      {"a DIR list elsewhere", replaced(genuine, "0 " + area.dirListPath, "0 " + victim + "DATA"),
       victim + "DATA", true},
      {"an older version elsewhere", withLine("Replacing", "Old " + victim + "DATA"),
       victim + "DATA", true},
      {"the DIR list as an older version", withLine("Replacing", "Old " + home / "files/DIR1"),
       home / "files/DIR1", true},
      {"a file put aside elsewhere", withLine("Moving", "Aside " + victim + ".lumren-1-1.old"),
       victim + ".lumren-1-1.old", false},
      {"no index line (found by the fuzzer)",
       replaced(withLine("Replacing", "Old " + victim + "DATA"),
                "Index 0 " + home / "LUMREN-1.CRC" + "\r\n", ""),
       "an empty path", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    testing::RemoveTree(victim);
    testing::MakeDirs(victim);
    for (const char* name : {"DATA", "FOO.ZIP", ".lumren-1-1.old"})
      WriteFile(victim + name, "data");
    WriteFile(victim + "T1.TIC", kTic);
    WriteFile(area.dirListPath, "precious");
    testing::RemoveTree(home / "files/FOO.ZIP");
    if (r.placed) WriteFile(home / "files/FOO.ZIP", "data");
    WriteFile(home / "in/FOO.ZIP", "data");
    WriteFile(Path(), r.journal);
    Recovery next = Recover();
    ASSERT_TRUE(next.finished.ok()) << next.finished.status().message();
    EXPECT_FALSE(*next.finished);
    EXPECT_EQ(next.log, std::vector<std::string>{"WARNING: " + Path() + " names " + r.stray +
                                                 ", which lies outside the configured "
                                                 "directories.  Its record is ignored."});
    for (const char* name : {"DATA", "FOO.ZIP", ".lumren-1-1.old"})
      EXPECT_EQ(ReadFile(victim + name), "data") << name;
    EXPECT_EQ(ReadFile(victim + "T1.TIC"), kTic);
    EXPECT_EQ(ReadFile(area.dirListPath), "precious");
    EXPECT_EQ(ReadFile(home / "in/FOO.ZIP"), "data");
    EXPECT_EQ(ReadFile(home / "in/T1.TIC"), kTic);
    EXPECT_FALSE(Exists(Path()));
  }
}

}  // namespace
}  // namespace lumren
