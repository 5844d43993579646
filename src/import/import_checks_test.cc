/*
 * Runs ImportTic on real files in a temporary home and checks what it leaves on disk, in the log,
 * on the console and in its Status. The fixture lays out an inbound, an area directory and a DIR
 * list, and hands over a TIC record built in memory, which a test alters to steer the import into
 * one branch. Where table rows import, each row puts the files back and opens a fresh TestRun, so
 * no state of one import reaches the next. Tests that need several imports in one run, an injected
 * write fault or the journal's recovery build Distribution and ImportRun themselves instead of
 * calling Import.
 */
#include "import/import_checks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "distribute/distribution.h"
#include "import/import_journal.h"
#include "import/import_run.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::Lines;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kData = "123456789";   // CRC-32 CBF43926
const std::string kOther = "987654321";  // another file of the same size
using Names = std::vector<std::string>;

// Holds one matching set of TIC file, payload and TicRecord, so that an unchanged import succeeds
// and a test needs to alter only what it is about. Import reads `tic` and leaves the run's scan
// failure in `failure`, which is overwritten by the next call.
class ImportTicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"in", "files", "out"}) testing::MakeDirs(home / d);
    WriteFile(home / "DIR1", "");
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", kData);
    ResetTic();
  }
  // Builds the record from scratch, so that a field set by an earlier row (Size, Lfile, Replaces)
  // cannot leak into the next one. Pw differs in case from the link's "SECRET" on purpose: each
  // import that gets past the password check also shows that case does not count.
  void ResetTic() {
    tic = TicRecord{};
    tic.Area = "UTILS";
    tic.File = "FOO.ZIP";
    tic.Crc = "CBF43926";
    tic.From = ParseAddress("1:2/3").address;
    tic.Pw = "Secret";
  }
  // A run context of the node: one area, UTILS, that takes files from 1:2/3.
  void SetUpRun(testing::TestRun& t) {
    AreaDef area;
    area.name = "UTILS";
    // The trailing "/" matters: the journal's recovery accepts a record only when its Dest equals
    // this string and ends in "/".
    area.directory = home / "files/";
    area.dirListPath = home / "DIR1";
    AreaLink uplink;
    uplink.address = tic.From;
    uplink.password = "SECRET";
    area.fromLinks = {uplink};
    t.run.areas = {area};
    t.run.mailer.outPath = home / "out/";
    // Spelled exactly as the directory the tests pass to ImportTic, because the recovery looks for
    // a record's Dir among these strings by plain comparison.
    t.run.mailer.inPath = {home / "in/"};
  }
  // Imports T1.TIC with `tic` in a fresh run; its outcome lines.
  Names Import(testing::TestRun& t) {
    // A refusal is a normal outcome, so ImportTic must return ok here for refused TICs as well. An
    // inbound that cannot be written shows only in im.scanFailure, which is copied out because
    // `im` ends with this call.
    SetUpRun(t);
    Distribution dist(t.run);
    ImportRun im(t.run, dist);
    Status s = ImportTic(im, home / "in/", "T1.TIC", tic);
    EXPECT_TRUE(s.ok()) << s.message();
    failure = im.scanFailure;
    return t.TakeLogLines();
  }

  // The text must agree with ResetTic. `tic` carries no text of its own, so the journal reads this
  // file into its record, and the recovery then takes Area, File and Crc from it rather than from
  // `tic`.
  const std::string kTic =
      "Area UTILS\r\nFile FOO.ZIP\r\nCrc CBF43926\r\nFrom 1:2/3\r\nPw SECRET\r\n";
  TempDir home;
  TicRecord tic;
  Status failure;
};

TEST_F(ImportTicTest, TicCrcMatchesComparesTheStoredText) {
  testing::TestRun t(home.path(), testing::NoDebug());
  struct Row {
    const char* crc;
    // The comparison is by text, not by value: the same number in lower case or with a leading
    // zero does not match, and neither does an empty Crc.
    bool match;
  } rows[] = {{"CBF43926", true}, {"cbf43926", false}, {"0CBF43926", false}, {"", false}};
  for (const Row& r : rows) {
    tic.Crc = r.crc;
    EXPECT_EQ(TicCrcMatches(t.run, home / "in/FOO.ZIP", tic), r.match) << r.crc;
  }
  // NONE.ZIP does not exist, so there is no CRC to compare and the answer must be false.
  tic.Crc = "unreadable";
  EXPECT_FALSE(TicCrcMatches(t.run, home / "in/NONE.ZIP", tic));
}

// Where the payload is found, and what a refusal takes to bad/: the TIC's
// own payload, or the file under its name unless another TIC announces it.
TEST_F(ImportTicTest, FindsThePayloadUnderItsNamesAndRenamedCopies) {
  const std::string bad = home / "in/bad/";
  struct Row {
    const char* label;
    std::vector<std::pair<std::string, std::string>> inbound;  // files besides T1.TIC
    // Alters the record after ResetTic; nullptr imports it as it stands.
    void (*change)(TicRecord&);
    Names log;           // the outcome lines, "@" for the inbound
    Names left;          // in/ after the run
    Names badDir;        // in/bad/ after the run
    // Only files/FOO.ZIP is looked at, so a row that places its file under another name leaves
    // this empty and relies on the log line and the emptied inbound.
    std::string placed;  // files/FOO.ZIP's content, "" for none
  } rows[] = {
      {"under its name", {{"FOO.ZIP", kData}}, nullptr, {"FOO.ZIP added to UTILS."}, {}, {}, kData},
      {"the name is another TIC's, binkd's FOO.ZIP.1 is the payload",
       {{"FOO.ZIP", kOther}, {"FOO.ZIP.1", kData}, {"T2.TIC", "File FOO.ZIP\r\n"}},
       nullptr,
       {"FOO.ZIP added to UTILS."},
       {"FOO.ZIP", "T2.TIC"},
       {},
       kData},
      {"only a renamed copy in the extension style",
       {{"foo.zi0", kOther}, {"foo.zi1", kData}},
       nullptr,
       {"FOO.ZIP added to UTILS."},
       {"foo.zi0"},
       {},
       kData},
      {"under its Lfile, placed as its File",
       {{"Foo-Long.Name.zip", kData}},
       [](TicRecord& t) { t.Lfile = "Foo-Long.Name.zip"; },
       {"FOO.ZIP added to UTILS."},
       {},
       {},
       kData},
      {"a long name is kept as it is",
       {{"Foo-Long.Name.zip", kData}},
       [](TicRecord& t) { t.File = "Foo-Long.Name.zip"; },
       {"Foo-Long.Name.zip added to UTILS."},
       {},
       {},
       ""},
      {"the size differs and a copy has the TIC's size and CRC",
       {{"FOO.ZIP", "1234"}, {"FOO.ZIP.2", kData}},
       [](TicRecord& t) { t.Size = "9"; },
       {"FOO.ZIP added to UTILS."},
       {"FOO.ZIP"},
       {},
       kData},
      {"the size differs, no copy: refused, the file goes along",
       {{"FOO.ZIP", "1234"}},
       [](TicRecord& t) { t.Size = "9"; },
       {bad + "T1.BAD (FOO.ZIP) : Size does not match: the TIC says 9 bytes, the file has 4.  "
              "Area UTILS from 1:2/3."},
       {"bad"},
       {"FOO.ZIP", "T1.BAD", "T1.WHY"},
       ""},
      {"corrupt, no other TIC: the file goes along",
       {{"FOO.ZIP", kOther}},
       nullptr,
       {bad + "T1.BAD (FOO.ZIP) : File is corrupt.  Area UTILS from 1:2/3."},
       {"bad"},
       {"FOO.ZIP", "T1.BAD", "T1.WHY"},
       ""},
      {"corrupt, another TIC announces the file: it stays for that TIC",
       {{"FOO.ZIP", kOther}, {"T2.TIC", "Area UTILS\r\nFile foo.zip\r\n"}},
       nullptr,
       {bad + "T1.BAD (FOO.ZIP) : File is corrupt.  Area UTILS from 1:2/3."},
       {"FOO.ZIP", "T2.TIC", "bad"},
       {"T1.BAD", "T1.WHY"},
       ""},
      {"refused before its CRC is read: its own copy goes along",
       {{"FOO.ZIP", kOther}, {"FOO.ZIP.1", kData}, {"T2.TIC", "File FOO.ZIP\r\n"}},
       [](TicRecord& t) { t.Pw = "wrong"; },
       {bad + "T1.BAD (FOO.ZIP) : Illegal password.  Area UTILS from 1:2/3."},
       {"FOO.ZIP", "T2.TIC", "bad"},
       {"FOO.ZIP.1", "T1.BAD", "T1.WHY"},
       ""},
      {"a password in another case is the password",
       {{"FOO.ZIP", kData}},
       [](TicRecord& t) { t.Pw = "sEcReT"; },
       {"FOO.ZIP added to UTILS."},
       {},
       {},
       kData},
      {"a name a mailer takes for a flow file",
       {{"00FA0001.FLO", kData}},
       [](TicRecord& t) { t.File = "00FA0001.FLO"; },
       {bad + "T1.BAD (00FA0001.FLO) : File 00FA0001.FLO has the name of a mailer control file.  "
              "Area UTILS from 1:2/3."},
       {"bad"},
       {"00FA0001.FLO", "T1.BAD", "T1.WHY"},
       ""},
      {"a name with a blank",
       {{"x 821860F9 y.zip", kData}},
       [](TicRecord& t) { t.File = "x 821860F9 y.zip"; },
       {bad + "T1.BAD (x 821860F9 y.zip) : File x 821860F9 y.zip is not a plain file name.  "
              "Area UTILS from 1:2/3."},
       {"bad", "x 821860F9 y.zip"},
       {"T1.BAD", "T1.WHY"},
       ""},
      {"an escape sequence in the name, and in the area",
       {},
       [](TicRecord& t) {
         // The hex escape ends at "[", which is no hex digit, so the name begins with a single ESC
         // byte. The log must show that byte as the four characters \x1B, never raw, or it would
         // act on the terminal of whoever reads the log.
         t.File = "\x1b[2J.ZIP";
         t.Area = "\x1b[31m";
       },
       {bad + "T1.BAD (\\x1B[2J.ZIP) : File \\x1B[2J.ZIP is not a plain file name.  "
              "Area \\x1B[31m from 1:2/3."},
       {"bad"},
       {"T1.BAD", "T1.WHY"},
       ""},
      {"a Replaces with a blank",
       {{"FOO.ZIP", kData}},
       [](TicRecord& t) { t.Replaces = "OLD ONE.ZIP"; },
       {bad + "T1.BAD (FOO.ZIP) : Replaces OLD ONE.ZIP is not a plain file name.  "
              "Area UTILS from 1:2/3."},
       {"bad"},
       {"FOO.ZIP", "T1.BAD", "T1.WHY"},
       ""},
      {"a Size that is no number",
       {{"FOO.ZIP", kData}},
       [](TicRecord& t) { t.Size = "-9"; },
       {bad + "T1.BAD (FOO.ZIP) : Size -9 is not a number of bytes.  Area UTILS from 1:2/3."},
       {"bad"},
       {"FOO.ZIP", "T1.BAD", "T1.WHY"},
       ""},
  };
  // Every row starts from empty directories, an empty DIR list and no log; the FOO.ZIP written by
  // SetUp goes too, so the inbound holds T1.TIC and the row's own files, nothing else.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    for (const char* d : {"in", "files"}) {
      testing::RemoveTree(home / d);
      testing::MakeDirs(home / d);
    }
    WriteFile(home / "DIR1", "");
    testing::RemoveTree(home / "LUMREN.LOG");
    WriteFile(home / "in/T1.TIC", kTic);
    for (const auto& [name, content] : r.inbound) WriteFile(home / "in/" + name, content);
    ResetTic();
    if (r.change) r.change(tic);
    testing::TestRun t(home.path(), testing::NoDebug());
    EXPECT_EQ(Import(t), r.log);
    EXPECT_EQ(ListDir(home / "in"), r.left);
    // bad/ is made only when something is refused, so a missing directory counts as an empty one.
    // When it is there, `left` must name it as well, since it lies in the inbound.
    EXPECT_EQ(Exists(bad) ? ListDir(bad) : Names{}, r.badDir);
    if (!r.placed.empty()) {
      EXPECT_EQ(ReadFile(home / "files/FOO.ZIP"), r.placed);
    }
    // A refusal that could be carried out is no failure of the scan.
    EXPECT_TRUE(failure.ok());
  }
}

// A TIC whose file has not come waits up to TICWAIT days from its arrival
// (its change time, which no sender sets), then is refused.
// Free space is asked once a run for an area, less what the run placed
// there since, and asked again when that comes down to the reserve: a disk
// that filled up meanwhile is still noticed before the reserve.
TEST_F(ImportTicTest, FreeSpaceIsAskedOnceARunUntilItNearsTheReserve) {
  testing::TestRun t(home.path(), testing::NoDebug());
  // The run is built by hand because all three imports must share one ImportRun: Import would
  // start a new one each time and ask for the free space anew.
  SetUpRun(t);
  t.run.config.diskReserve = 100;
  // Room for three files of 9 bytes above the reserve: 100 + 27 = 127. A.ZIP brings the estimate
  // to 118 and B.ZIP to 109, both above 100; C.ZIP would bring it to 100, the reserve itself.
  t.fs.freeBytes = 100 + 3 * static_cast<int64_t>(kData.size());
  Distribution dist(t.run);
  ImportRun im(t.run, dist);
  auto importOne = [&](const std::string& file) {
    // Written again for each file, because a finished import deletes its TIC. The text still says
    // FOO.ZIP, but the name that counts is the one in `tic`.
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / ("in/" + file), kData);
    tic.File = file;
    // ASSERT_TRUE leaves only this lambda when it fails; the test itself goes on.
    ASSERT_TRUE(ImportTic(im, home / "in/", "T1.TIC", tic).ok());
  };
  importOne("A.ZIP");
  importOne("B.ZIP");
  EXPECT_EQ(t.fs.freeSpaceAsked, 1);
  EXPECT_TRUE(Exists(home / "files/B.ZIP"));
  t.fs.freeBytes = 50;  // another program filled the disk
  importOne("C.ZIP");   // the estimate reached the reserve: asked again
  EXPECT_EQ(t.fs.freeSpaceAsked, 2);
  Names log = t.TakeLogLines();
  // The third import returned ok, as refusals do, so the log is the only place that tells it was
  // refused for lack of room.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("Not enough room") != std::string::npos;
  })) << ::testing::PrintToString(log);
}

// Each row sets the clock to the TIC's arrival plus `age` and compares the whole console line,
// then the log line made from the same message.
TEST_F(ImportTicTest, ATicWithoutItsFileWaitsThenIsRefused) {
  testing::RemoveTree(home / "in/FOO.ZIP");
  const int64_t day = 86400;
  struct Row {
    int32_t ticWait;
    int64_t age;
    std::string console;
    // An age of minus one day, a clock set back since the arrival, counts as day 1. Six days and
    // an hour is the seventh day and still waits; exactly seven days is refused. With a wait of 0
    // the TIC is refused at once, and the message names no days.
    bool refused;
  } rows[] = {
      {7, -day, "(FOO.ZIP)         Waits for its file (day 1 of 7).  Area UTILS from 1:2/3.",
       false},
      {7, 6 * day + 3600,
       "(FOO.ZIP)         Waits for its file (day 7 of 7).  Area UTILS from 1:2/3.", false},
      {7, 7 * day, "(FOO.ZIP)         Attached file not found in 7 days.  Area UTILS from 1:2/3.",
       true},
      {0, 0, "(FOO.ZIP)         Attached file not found.  Area UTILS from 1:2/3.", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.console);
    testing::RemoveTree(home / "LUMREN.LOG");
    testing::RemoveTree(home / "in/bad");
    WriteFile(home / "in/T1.TIC", kTic);
    platform::DirEntry entry;
    // A program cannot set a file's change time, so the test reads the real one, after T1.TIC is
    // written, and moves the run's clock instead of ageing the file.
    ASSERT_EQ(platform::PosixFileSystem().StatEntry(home / "in/T1.TIC", &entry), 0);
    testing::TestRun t(home.path(), testing::NoDebug());
    t.clock.Set(platform::LocalTime(entry.ctime + r.age));
    t.run.config.ticWaitDays = r.ticWait;
    Names log = Import(t);
    t.console.EndLine();
    EXPECT_EQ(t.ConsoleText(), r.console + "\n");
    // Stops here when the count is wrong, since log[0] is read below.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Exists(home / "in/T1.TIC"), !r.refused);
    // The first 18 characters of the console text are "(FOO.ZIP)" padded with 9 blanks; the log
    // has its own beginning, so only the message after them is compared. A refused TIC is named by
    // its new path in bad/, a waiting one by its old name.
    EXPECT_EQ(log[0], r.refused ? home / "in/bad/T1.BAD (FOO.ZIP) : " + r.console.substr(18)
                                : "T1.TIC (FOO.ZIP) : " + r.console.substr(18));
  }
}

// An inbound that cannot be written keeps the refused TIC where it was; the
// error says why, and the run ends with level 11 after the scan.
TEST_F(ImportTicTest, ARefusalInAnInboundThatCannotBeWrittenSaysSo) {
  // The two ways a refusal can fail: bad/ is there but the rename into it is denied, or bad/
  // cannot be made at all.
  struct Row {
    testing::FaultyFileSystem::Op op;
    int code;
    std::string error;
  } rows[] = {
      {testing::FaultyFileSystem::Op::kRename, platform::kDosAccessDenied,
       "ERROR: Inbound " + home / "in/" +
           " cannot be written (File Access Denied).  T1.TIC "
           "stays as it is."},
      {testing::FaultyFileSystem::Op::kMakeDirectory, platform::kDosWriteProtected,
       "ERROR: Inbound " + home / "in/" +
           " cannot be written (Disk is Write-Protected).  "
           "T1.TIC stays as it is."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.error);
    // An existing bad/ would leave no directory to make, and the second row's fault would never be
    // met. T1.TIC and FOO.ZIP need no rewriting, as neither row can move them.
    testing::RemoveTree(home / "in/bad");
    testing::RemoveTree(home / "LUMREN.LOG");
    testing::TestRun t(home.path(), testing::NoDebug());
    t.fs.FailCall(r.op, "bad", r.code);
    tic.Pw = "wrong";
    Names log = Import(t);
    // The refusal line names T1.TIC, not bad/T1.BAD, because the TIC never got its new name.
    EXPECT_EQ(log,
              (Names{"T1.TIC (FOO.ZIP) : Illegal password.  Area UTILS from 1:2/3.", r.error}));
    EXPECT_EQ(failure.code(), kLevelInboundNotWritable);
    EXPECT_EQ(failure.message(),
              "Inbound " + home / "in/" + " cannot be written: refused TICs are left in it.");
    EXPECT_TRUE(Exists(home / "in/T1.TIC"));
    EXPECT_TRUE(Exists(home / "in/FOO.ZIP"));
    // Read from the run's own areas, which hold a copy of the area set up. A pair that stays would
    // be met again by a later run, so it is not counted in this one.
    EXPECT_EQ(t.run.areas[0].badFiles, 0u);
  }
}

// A write that fails once the file is in its area ends the run with the
// writer's message; the journal keeps the record, and the next run writes
// what is missing, once.
TEST_F(ImportTicTest, AWriteFailureAfterThePlacementIsFinishedByTheNextRun) {
  struct Row {
    std::string failing;  // the file whose write fails
    // Follows from the order in FinishImport: the index line comes before the TIC is deleted, the
    // DIR list entry after it.
    bool ticLeft;         // the TIC is still in the inbound after the failure
  } rows[] = {{"LUMREN-C.CRC", true}, {"DIR1", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.failing);
    // The recovery of the row before has written to both lists and placed the file, so all of it
    // is put back to the state before an import.
    WriteFile(home / "DIR1", "");
    WriteFile(home / "LUMREN-C.CRC", "");
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", kData);
    testing::RemoveTree(home / "files/FOO.ZIP");
    {
      // The block is the life of the failing run. At its end the journal is closed, which drops
      // its lock but keeps the file because a record is pending; without that the second run would
      // find the journal held and stop.
      testing::TestRun t(home.path(), testing::NoDebug());
      SetUpRun(t);
      Distribution dist(t.run);
      ImportRun im(t.run, dist);
      t.fs.InjectIoFault(testing::FaultyFileSystem::Io::kWrite, r.failing, 0,
                         platform::kDosWriteError);
      Status s = ImportTic(im, home / "in/", "T1.TIC", tic);
      EXPECT_EQ(s.code(), platform::kDosWriteError);
      EXPECT_EQ(s.message(), "Unable to write " + home / r.failing + ".  Disk Write Error.");
    }
    // The payload is already placed and the failing list has taken nothing, not even half a line.
    EXPECT_EQ(ReadFile(home / "files/FOO.ZIP"), kData);
    EXPECT_EQ(ReadFile(home / r.failing), "");
    EXPECT_EQ(Exists(home / "in/T1.TIC"), r.ticLeft);
    testing::TestRun t(home.path(), testing::NoDebug());
    EXPECT_TRUE(Exists(JournalPath(t.run.config)));

    SetUpRun(t);
    Distribution dist(t.run);
    ImportRun im(t.run, dist);
    // In the first row the index has no line, so it is added and the TIC deleted. In the second
    // the index line is found and kept, the TIC is already gone, and only the DIR list entry is
    // still to write.
    Result<bool> finished = FinishInterruptedImport(im);
    ASSERT_TRUE(finished.ok()) << finished.status().message();
    EXPECT_TRUE(*finished) << t.TakeLog();
    // Exactly one line in each list shows that no step was left out and none was done twice.
    EXPECT_EQ(Lines(ReadFile(home / "LUMREN-C.CRC")).size(), 1u);
    EXPECT_EQ(Lines(ReadFile(home / "DIR1")).size(), 1u);
    EXPECT_FALSE(Exists(home / "in/T1.TIC"));
    // A settled journal is cut to its first byte, the "L" its heading line starts with.
    EXPECT_EQ(ReadFile(JournalPath(t.run.config)), "L");  // open for the run, no record
    // With no record pending, closing the journal also removes it.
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
    // One or two names with a blank between; the loop below looks for each by substring.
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
    // In alphabetical order, so that `olds` can be compared with the directory listing.
    for (const char* name : {"FOO.ZIP", "OLD.ZIP"}) {
      if (r.old.find(name) == std::string::npos) continue;
      // Each old file holds its own name, 7 bytes as its DIR entry says. The check after the
      // import can thus tell an old FOO.ZIP that was put back from the incoming one, which holds
      // kData.
      WriteFile(home / "files/" + name, name);
      list += std::string(name) + "      7  01-01-90  Old\r\n";
      olds.push_back(name);
    }
    WriteFile(home / "DIR1", list);
    WriteFile(home / "in/T1.TIC", kTic);
    WriteFile(home / "in/FOO.ZIP", kData);
    testing::TestRun t(home.path(), testing::NoDebug());
    SetUpRun(t);
    t.run.config.replaceFiles = r.replaceOn;
    tic.Replaces = r.replaces;
    Distribution dist(t.run);
    ImportRun im(t.run, dist);
    // Only renames that touch in/FOO.ZIP fail. Putting files/FOO.ZIP aside still works, so the
    // import has something to undo.
    t.fs.FailCall(testing::FaultyFileSystem::Op::kRename, "in/FOO.ZIP", platform::kDosAccessDenied);
    ASSERT_TRUE(ImportTic(im, home / "in/", "T1.TIC", tic).ok());
    EXPECT_EQ(testing::ListDir(home / "files"), olds);
    for (const std::string& name : olds) EXPECT_EQ(ReadFile(home / "files/" + name), name);
    // Byte for byte the same: entries of older versions may go only once the new file is in place.
    EXPECT_EQ(ReadFile(home / "DIR1"), list);
    EXPECT_EQ(ReadFile(home / "in/FOO.ZIP"), kData);
    // The refusal moves the TIC to bad/; its file, which no rename can
    // move here, stays where it is.
    const std::string in = home / "in/";
    // The log is not removed between the rows, so only the outcomes of the last run are compared.
    EXPECT_EQ(testing::LastRunOutcomes(t.TakeLog()),
              (std::vector<std::string>{
                  "WARNING: Unable to move FOO.ZIP to " + in +
                      "bad/: File Access Denied.  It stays in " + in + ".",
                  in + "bad/T1.BAD (FOO.ZIP) : Can't create destination file.  Area UTILS from "
                       "1:2/3."}));
  }
}

}  // namespace
}  // namespace lumren
