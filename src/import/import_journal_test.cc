#include "import/import_journal.h"

#include <gtest/gtest.h>

#include "base/file_ops.h"
#include "config/mailer_setup.h"
#include "run/run_config.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kTic = "Area UTILS\r\nFile FOO.ZIP\r\nCrc 1234ABCD\r\n";

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetGlobals(home.path());
    for (const char* d : {"in", "files", "out"}) testing::MakeDirs(home / d);
    gMailer.outPath = home / "out/";
    area.name = "UTILS";
    area.directory = home / "files/";
    area.dirListPath = home / "DIR1";
    WriteFile(area.dirListPath, "");
    gAreaList = {area};
    tic.Area = "UTILS";
    tic.File = "FOO.ZIP";
    tic.Crc = "1234ABCD";
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", "data");
  }
  void TearDown() override { testing::TakeLog(home.path()); }
  ImportIntent Intent() const {
    return {inbound, ticName, tic, area, area.directory, DateTimeRec{2026, 12, 21, 14, 3, 7}, true};
  }
  // The record of the Moving step, as the journal holds it.
  std::string MovingRecord() {
    EXPECT_TRUE(JournalMoving(Intent()));
    std::string record = ReadFile(JournalPath());
    JournalDone();
    CloseJournal();
    return record;
  }
  TempDir home;
  std::string inbound = home / "in/";
  std::string ticName = "T1.TIC";
  AreaDef area;
  TicRecord tic;
};

// Replacing, then the shorter Moving record over it, then done, then the
// run's end.
TEST_F(JournalTest, RecordIsRewrittenInPlaceEmptiedWhenDoneAndRemovedAtTheRunsEnd) {
  gRun.replaceFiles = true;
  WriteFile(home / "files/FOO.ZIP", "old");
  ASSERT_TRUE(JournalReplacing(Intent()));
  std::string replacing = ReadFile(JournalPath());
  EXPECT_NE(replacing.find("\r\nOld " + home / "files/FOO.ZIP\r\n"), std::string::npos);
  testing::RemoveTree(home / "files/FOO.ZIP");

  ASSERT_TRUE(JournalMoving(Intent()));
  std::string moving = ReadFile(JournalPath());
  EXPECT_LT(moving.size(), replacing.size());
  EXPECT_EQ(moving.rfind("LUMREN journal 1\r\nPhase Moving\r\nDir " + inbound + "\r\n", 0), 0u);
  EXPECT_EQ(moving.find("\r\nOld "), std::string::npos);
  EXPECT_EQ(moving.substr(moving.size() - kTic.size() - 16),
            "Text " + std::to_string(kTic.size()) + "\r\n" + kTic + "\r\nEnd\r\n");

  JournalDone();
  EXPECT_TRUE(Exists(JournalPath()));
  EXPECT_EQ(ReadFile(JournalPath()), "");
  CloseJournal();
  EXPECT_FALSE(Exists(JournalPath()));
}

// What the next run takes for a record: only one whole up to its End line.
TEST_F(JournalTest, RecoveryTakesAWholeRecordAndIgnoresWhatFollowsItsEnd) {
  const std::string record = MovingRecord();
  struct Row {
    std::string journal;
    int finished;
  } rows[] = {
      {"", 0},                                                     // emptied: no record
      {record.substr(0, record.size() - 5), 0},                    // cut before its End line
      {record + "Old /x/FOO.ZIP\r\nText 3\r\nabc\r\nEnd\r\n", 1},  // a longer record's tail
      {record, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.journal.size());
    WriteFile(home / "in/T1.TIC", kTic);
    testing::RemoveTree(home / "files/FOO.ZIP");
    WriteFile(home / "files/FOO.ZIP", "data");  // the move was done
    WriteFile(JournalPath(), r.journal);
    testing::ConsoleCapture quiet;
    EXPECT_EQ(FinishInterruptedImport(), r.finished);
    EXPECT_FALSE(Exists(JournalPath()));
    EXPECT_EQ(Exists(home / "in/T1.TIC"), r.finished == 0);
  }
}

}  // namespace
}  // namespace lumren
