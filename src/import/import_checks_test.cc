#include "import/import_checks.h"

#include <gtest/gtest.h>

#include "distribute/distribution.h"
#include "import/import_journal.h"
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

const std::string kData = "123456789";  // CRC-32 CBF43926

class ImportTicTest : public ::testing::Test {
 protected:
  static testing::TestRunOptions Quiet() {
    testing::TestRunOptions options;
    options.debugLevel = 0;
    return options;
  }
  void SetUp() override {
    for (const char* d : {"in", "files", "out"}) testing::MakeDirs(home / d);
    WriteFile(home / "DIR1", "");
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", kData);
    tic.Area = "UTILS";
    tic.File = "FOO.ZIP";
    tic.Crc = "CBF43926";
    tic.From = ParseAddress("1:2/3").address;
    tic.Pw = "SECRET";
  }
  // A run context of the node: one area, UTILS, that takes files from 1:2/3.
  void SetUpRun(testing::TestRun& t) {
    AreaDef area;
    area.name = "UTILS";
    area.directory = home / "files/";
    area.dirListPath = home / "DIR1";
    AreaLink uplink;
    uplink.address = tic.From;
    uplink.password = "SECRET";
    area.fromLinks = {uplink};
    t.run.areas = {area};
    t.run.mailer.outPath = home / "out/";
    t.run.mailer.inPath = {home / "in/"};
  }

  const std::string kTic =
      "Area UTILS\r\nFile FOO.ZIP\r\nCrc CBF43926\r\nFrom 1:2/3\r\nPw SECRET\r\n";
  TempDir home;
  TicRecord tic;
};

TEST_F(ImportTicTest, TicCrcMatchesComparesTheStoredText) {
  testing::TestRun t(home.path(), Quiet());
  struct Row {
    const char* crc;
    bool match;
  } rows[] = {{"CBF43926", true}, {"cbf43926", false}, {"0CBF43926", false}, {"", false}};
  for (const Row& r : rows) {
    tic.Crc = r.crc;
    EXPECT_EQ(TicCrcMatches(t.run, home / "in/", tic), r.match) << r.crc;
  }
  tic.File = "NONE.ZIP";
  tic.Crc = "unreadable";
  EXPECT_FALSE(TicCrcMatches(t.run, home / "in/", tic));
}

// A write that fails once the file is in its area ends the run with the
// writer's message; the journal keeps the record, and the next run writes
// what is missing, once.
TEST_F(ImportTicTest, AWriteFailureAfterThePlacementIsFinishedByTheNextRun) {
  struct Row {
    std::string failing;  // the file whose write fails
    bool ticLeft;         // the TIC is still in the inbound after the failure
  } rows[] = {{"LUMREN-C.CRC", true}, {"DIR1", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.failing);
    WriteFile(home / "DIR1", "");
    WriteFile(home / "LUMREN-C.CRC", "");
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", kData);
    testing::RemoveTree(home / "files/FOO.ZIP");
    {
      testing::TestRun t(home.path(), Quiet());
      SetUpRun(t);
      Distribution dist(t.run);
      ImportRun im(t.run, dist);
      t.fs.InjectIoFault(testing::FaultyFileSystem::Io::kWrite, r.failing, 0,
                         platform::kDosWriteError);
      Status s = ImportTic(im, home / "in/", "T1.TIC", tic);
      EXPECT_EQ(s.code(), platform::kDosWriteError);
      EXPECT_EQ(s.message(), "Unable to write " + home / r.failing + ".  Disk Write Error.");
    }
    EXPECT_EQ(ReadFile(home / "files/FOO.ZIP"), kData);
    EXPECT_EQ(ReadFile(home / r.failing), "");
    EXPECT_EQ(Exists(home / "in/T1.TIC"), r.ticLeft);
    testing::TestRun t(home.path(), Quiet());
    EXPECT_TRUE(Exists(JournalPath(t.run.config)));

    SetUpRun(t);
    Distribution dist(t.run);
    ImportRun im(t.run, dist);
    Result<bool> finished = FinishInterruptedImport(im);
    ASSERT_TRUE(finished.ok()) << finished.status().message();
    EXPECT_TRUE(*finished) << t.TakeLog();
    EXPECT_EQ(Lines(ReadFile(home / "LUMREN-C.CRC")).size(), 1u);
    EXPECT_EQ(Lines(ReadFile(home / "DIR1")).size(), 1u);
    EXPECT_FALSE(Exists(home / "in/T1.TIC"));
    EXPECT_EQ(ReadFile(JournalPath(t.run.config)), "");  // open for the run, no record
    im.journal.Close();
    EXPECT_FALSE(Exists(JournalPath(t.run.config)));
  }
}

// A move that fails (here the rename out of the inbound) leaves every
// older version where it was, with its DIR list entry: the file of the
// incoming name that was put aside for the move has its name back.
TEST_F(ImportTicTest, AMoveThatFailsLeavesTheOlderVersionsInPlace) {
  struct Row {
    const char* label;
    bool replaceOn;
    const char* replaces;
    std::string old;  // the older version in the area
  } rows[] = {
      {"Replaces of another name", false, "OLD.ZIP", "OLD.ZIP"},
      {"REPLACE ON", true, "", "FOO.ZIP"},
      {"Replaces of its own name", false, "FOO.ZIP", "FOO.ZIP"},
      {"both", true, "OLD.ZIP", "FOO.ZIP OLD.ZIP"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    for (const char* dir : {"files", "in"})
      for (const std::string& name : testing::ListDir(home / dir))
        testing::RemoveTree(home / dir + "/" + name);
    std::string list;
    std::vector<std::string> olds;
    for (const char* name : {"FOO.ZIP", "OLD.ZIP"}) {
      if (r.old.find(name) == std::string::npos) continue;
      WriteFile(home / "files/" + name, name);
      list += std::string(name) + "      7  01-01-90  Old\r\n";
      olds.push_back(name);
    }
    WriteFile(home / "DIR1", list);
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", kData);
    testing::TestRun t(home.path(), Quiet());
    SetUpRun(t);
    t.run.config.replaceFiles = r.replaceOn;
    tic.Replaces = r.replaces;
    Distribution dist(t.run);
    ImportRun im(t.run, dist);
    t.fs.FailCall(testing::FaultyFileSystem::Op::kRename, "in/FOO.ZIP", platform::kDosAccessDenied);
    ASSERT_TRUE(ImportTic(im, home / "in/", "T1.TIC", tic).ok());
    EXPECT_EQ(testing::ListDir(home / "files"), olds);
    for (const std::string& name : olds) EXPECT_EQ(ReadFile(home / "files/" + name), name);
    EXPECT_EQ(ReadFile(home / "DIR1"), list);
    EXPECT_EQ(ReadFile(home / "in/FOO.ZIP"), kData);
    EXPECT_EQ(testing::LastRunOutcomes(t.TakeLog()),
              std::vector<std::string>{"T1.BAD (FOO.ZIP) : Can't create destination file."});
  }
}

}  // namespace
}  // namespace lumren
