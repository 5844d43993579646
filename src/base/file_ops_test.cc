/*
 * Exercises opening, keeping, closing, copying, renaming and moving files in a temporary
 * directory. The tests check the returned codes, what is left on disk and, in many cases, the
 * exact lines the calls add to the log. The fixture ties one TestRun to the directory: files_ does
 * the work, while t.fs plants faults and starts look-up rounds and t.clock sets the time. Expected
 * log lines are compared whole and in order, so an extra, missing or reworded trace line in the
 * operations fails these tests too.
 */
#include "base/file_ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::FaultyFileSystem;
using testing::ListDir;
using testing::MakeDirs;
using testing::ReadFile;
using testing::WriteFile;
using Lines = std::vector<std::string>;

// The handle as trace lines show it, padded to three places; the number differs from run to run,
// so expected lines are built from the handle actually opened.
std::string Handle(int fd) { return PadLeft(std::to_string(fd), 3); }

// Each test works in d/ of a fresh home, with the log open at level 9.
class FileOpsTest : public ::testing::Test {
 protected:
  // Adds no separator: dir_ already ends in a slash.
  std::string In(const std::string& name) const { return dir_ + name; }
  // One line through the file kept open for appends to d/DIR1.
  void AppendKept(const std::string& line) {
    Result<TextWriter*> list = files_.KeptAppend(In("DIR1"));
    ASSERT_TRUE(list.ok());
    (*list)->WriteLine(line);
    // The file stays open after this, so only the flush lets a following ReadFile see the line.
    ASSERT_TRUE((*list)->Flush().ok());
  }

  // The order of these members matters: t is built from home_.path() and files_ refers into t.
  // Destruction runs backwards, so the run ends before its directory object does.
  testing::TempDir home_;
  testing::TestRun t{home_.path()};
  Files& files_ = t.files;
  std::string dir_ = home_ / "d/";

  void SetUp() override { MakeDirs(dir_); }
};

// In each row dir and name joined give the path again: the slash stays with the directory, and a
// path without one has an empty directory.
TEST(PathParts, SplitAtTheLastSlash) {
  struct Row {
    std::string path, name, dir;
  } rows[] = {
      {"/a/b/C.ZIP", "C.ZIP", "/a/b/"},
      {"C.ZIP", "C.ZIP", ""},
      {"/", "", "/"},
      {"", "", ""},
      {"dir/", "", "dir/"},
      {"/x", "x", "/"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PathName(r.path), r.name) << r.path;
    EXPECT_EQ(PathDir(r.path), r.dir) << r.path;
  }
}

TEST_F(FileOpsTest, OpenTextAppendTakesAnExistingFileOrCreatesOne) {
  WriteFile(In("old.log"), "a\r\n");
  // Declared outside the block because the expected log lines need the handles after both writers
  // are gone. The first file is closed before the second opens, so the two numbers may be equal.
  int h1, h2;
  {
    Result<TextWriter> existing = files_.OpenTextAppend(In("OLD.LOG"));  // found ignoring case
    ASSERT_TRUE(existing.ok());
    h1 = existing->handle();
    existing->WriteLine("b");
    EXPECT_TRUE(existing->Close().ok());
    Result<TextWriter> created = files_.OpenTextAppend(In("new.log"));
    ASSERT_TRUE(created.ok());
    h2 = created->handle();
    EXPECT_TRUE(created->Close().ok());
  }
  // A missing directory is reported by the code alone; the log lines expected below hold nothing
  // for this call.
  EXPECT_EQ(files_.OpenTextAppend(In("none/x.log")).code(), platform::kDosPathNotFound);
  // 300 characters are more than a Linux file name may have (255), so the file can't be created.
  // The trace line is cut as well, which is why the expected one goes through Cut255 and loses its
  // closing words.
  std::string long_name = In(std::string(300, 'n'));
  EXPECT_EQ(files_.OpenTextAppend(long_name).code(), platform::kDosAccessDenied);
  EXPECT_EQ(ReadFile(In("old.log")), "a\r\nb\r\n");
  EXPECT_EQ(ReadFile(In("new.log")), "");
  EXPECT_EQ(ListDir(dir_), (Lines{"new.log", "old.log"}));
  // S/A marks an existing file opened for appending, S/W one that had to be created. The lines
  // show the name as the caller spelled it, OLD.LOG, although the file on disk is old.log.
  EXPECT_EQ(t.TakeLogLines(),
            (Lines{
                "DEBUG: " + Handle(h1) + " S/A: " + In("OLD.LOG"),
                "DEBUG: " + Handle(h1) + " CLS: " + In("OLD.LOG"),
                "DEBUG: " + Handle(h2) + " S/W: " + In("new.log"),
                "DEBUG: " + Handle(h2) + " CLS: " + In("new.log"),
                Cut255("DEBUG: [" + long_name + "] S/W: Can't Open: File Access Denied"),
            }));
}

// A file kept open for the run's appends follows its name: when another
// program removes it or renames another file over it (an editor's save),
// the next line goes to the file under the name, not to the old one.
TEST_F(FileOpsTest, KeptAppendFollowsAFileReplacedOrRemovedUnderItsName) {
  WriteFile(In("DIR1"), "a\r\n");
  AppendKept("b");
  WriteFile(In("edited"), "edited\r\n");
  // The rename puts another file under the name while the kept handle still refers to the old one;
  // a "c" written through that handle would be missing from DIR1.
  ASSERT_EQ(rename(In("edited").c_str(), In("DIR1").c_str()), 0);
  AppendKept("c");
  EXPECT_EQ(ReadFile(In("DIR1")), "edited\r\nc\r\n");
  // With the name gone the next append has to create the file again, so it holds "d" alone and
  // nothing of the earlier lines.
  ASSERT_EQ(unlink(In("DIR1").c_str()), 0);
  AppendKept("d");
  EXPECT_EQ(ReadFile(In("DIR1")), "d\r\n");
  EXPECT_TRUE(files_.CloseKept().ok());
}

// KeptSize's check stands for the rest of its look-up round; another
// program's replacement is followed from the next round on, and the
// program's own (a DIR list rewritten) closes the kept file first.
TEST_F(FileOpsTest, KeptSizeChecksTheKeptFileForItsRound) {
  WriteFile(In("DIR1"), "a\r\n");
  t.fs.NewLookupRound();
  EXPECT_EQ(files_.KeptSize(In("DIR1")), -1);  // not kept yet
  AppendKept("b");
  // "a" and "b" with their CR LF make 3 + 3 = 6 bytes.
  EXPECT_EQ(files_.KeptSize(In("DIR1")), 6);
  WriteFile(In("edited"), "edited\r\n");
  ASSERT_EQ(rename(In("edited").c_str(), In("DIR1").c_str()), 0);
  // Needed because the KeptSize call above has already checked the file for the current round; the
  // replacement is noticed only once a new round begins.
  t.fs.NewLookupRound();
  AppendKept("c");
  EXPECT_EQ(ReadFile(In("DIR1")), "edited\r\nc\r\n");
  // 8 bytes of "edited" and 3 of "c", each with CR LF, make 11. This call also checks the new file
  // for the round, which sets up the case that follows.
  EXPECT_EQ(files_.KeptSize(In("DIR1")), 11);
  WriteFile(In("rewritten"), "r\r\n");
  // No new round starts before the next append, so closing the kept file is what makes that append
  // open the name afresh and reach the rewritten file.
  EXPECT_TRUE(files_.CloseKept(In("DIR1")).ok());
  ASSERT_EQ(rename(In("rewritten").c_str(), In("DIR1").c_str()), 0);
  AppendKept("d");  // in the same round
  EXPECT_EQ(ReadFile(In("DIR1")), "r\r\nd\r\n");
  EXPECT_TRUE(files_.CloseKept().ok());
}

TEST_F(FileOpsTest, OpenTextAppendOfAnEntryThatCannotBeOpenedTracesTheError) {
  MakeDirs(In("adir"));
  // The directory is found as an existing entry, so the call fails as an append and is traced with
  // the APPEND wording, not as a failed creation (S/W).
  EXPECT_EQ(files_.OpenTextAppend(In("adir")).code(), platform::kDosAccessDenied);
  EXPECT_EQ(t.TakeLogLines(),
            Lines{"DEBUG: [" + In("adir") + "] APPEND: ERROR: Not Opened: File Access Denied"});
}

TEST_F(FileOpsTest, OpenReadTracesNotFoundWithTheSearchCode) {
  MakeDirs(In("adir"));
  WriteFile(In("f.bin"), "x");
  // A missing file in an existing directory gives the search's "no more files" code, a missing
  // directory "path not found". Delete differs: it answers kDosFileNotFound for a missing file.
  EXPECT_EQ(files_.OpenTextRead(In("missing.cfg")).code(), platform::kDosNoMoreFiles);
  EXPECT_EQ(files_.OpenTextRead(In("nodir/x.cfg")).code(), platform::kDosPathNotFound);
  EXPECT_EQ(files_.OpenTextRead(In("adir")).code(), platform::kDosAccessDenied);
  EXPECT_EQ(files_.OpenBinRead(In("missing.bin")).code(), platform::kDosNoMoreFiles);
  int h;
  {
    Result<BinFile> bin = files_.OpenBinRead(In("F.BIN"));
    ASSERT_TRUE(bin.ok());
    h = bin->handle();
    char c;
    Result<size_t> got = bin->Read(&c, 1);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 1u);
    EXPECT_EQ(c, 'x');
  }  // closed as it goes
  EXPECT_EQ(t.TakeLogLines(),
            (Lines{
                "DEBUG: [" + In("missing.cfg") + "] S/R: Not Found: No More Files",
                "DEBUG: [" + In("nodir/x.cfg") + "] S/R: Not Found: Path Not Found",
                "DEBUG: [" + In("adir") + "] S/R: Can't Open: File Access Denied",
                "DEBUG: [" + In("missing.bin") + "] B/R: Not Found: No More Files",
                "DEBUG: " + Handle(h) + " B/R: " + In("F.BIN"),
                "DEBUG: " + Handle(h) + " CLS: " + In("F.BIN"),
            }));
}

// Closing what holds no open file (never opened, moved from, or closed
// already) does nothing; a close that fails leaves its trace line.
TEST_F(FileOpsTest, OnlyAnOpenFileIsClosedAndAFailedCloseIsTraced) {
  TextReader reader;
  TextWriter writer;
  BinFile bin;
  reader.Close();
  EXPECT_TRUE(writer.Close().ok());
  EXPECT_TRUE(bin.Close().ok());
  WriteFile(In("f.txt"), "x");
  int h;
  {
    Result<TextReader> opened = files_.OpenTextRead(In("f.txt"));
    ASSERT_TRUE(opened.ok());
    // The open file goes over to moved, so closing opened does nothing and the second close of
    // moved does nothing either. The log must show a single CLS line for all three calls.
    TextReader moved = std::move(*opened);
    opened->Close();
    moved.Close();
    moved.Close();
    Result<BinFile> first = files_.OpenBinRead(In("f.txt"));
    ASSERT_TRUE(first.ok());
    h = first->handle();
  }
  // Planted only after the block above has closed its files, since the fault matches on the path
  // and would hit their closes too.
  t.fs.FailCall(FaultyFileSystem::Op::kClose, "/f.txt", platform::kDosAccessDenied);
  Result<TextWriter> failing = files_.OpenTextAppend(In("f.txt"));
  ASSERT_TRUE(failing.ok());
  int h2 = failing->handle();
  EXPECT_TRUE(failing->Close().ok());  // nothing was lost: only traced
  Lines log = t.TakeLogLines();
  ASSERT_EQ(log.size(), 6u);
  std::string reader_close = log[0];
  // The reader's handle is not asked for; the expected CLS line is made from its own opening line
  // by swapping the tag. Both tags are 6 characters long.
  size_t tag = reader_close.find(" S/R: ");
  ASSERT_NE(tag, std::string::npos) << log[0];
  EXPECT_EQ(log[1], reader_close.replace(tag, 6, " CLS: ")) << "the reader closes once";
  EXPECT_EQ(log[2], "DEBUG: " + Handle(h) + " B/R: " + In("f.txt"));
  EXPECT_EQ(log[3], "DEBUG: " + Handle(h) + " CLS: " + In("f.txt"));
  EXPECT_EQ(log[4], "DEBUG: " + Handle(h2) + " S/A: " + In("f.txt"));
  EXPECT_EQ(log[5], "DEBUG: [" + In("f.txt") + "] NOT CLOSED");
}

TEST_F(FileOpsTest, MakeDirSucceedsWhenTheDirectoryExistsAfterwards) {
  WriteFile(In("afile"), "");
  struct Row {
    std::string path;
    bool ok;
  } rows[] = {
      {In("new"), true},    {In("new"), true},     {In("new2/"), true},
      {In("afile"), false}, {In("AFILE/"), false}, {In("no/parent"), false},
  };
  // The rows build on each other: the second finds the directory made by the first and still
  // succeeds. AFILE/ fails because the plain file afile matches it ignoring case.
  for (const Row& r : rows) EXPECT_EQ(files_.MakeDir(r.path), r.ok) << r.path;
  EXPECT_EQ(ListDir(dir_), (Lines{"afile", "new", "new2"}));
  Lines log = t.TakeLogLines();
  // Six calls with two lines each; the failing calls write their "ended" line as well.
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(log[0], "DEBUG: MakeDir started.");
  EXPECT_EQ(log[1], "DEBUG: MakeDir ended.");
}

TEST_F(FileOpsTest, NamesAreFoundRenamedAndDeleted) {
  WriteFile(In("a.tic"), "1");
  MakeDirs(In("sub"));
  EXPECT_TRUE(files_.Exists(In("A.TIC")));
  EXPECT_TRUE(files_.Exists(In("*.tic")));
  EXPECT_TRUE(files_.Exists(In("sub")));
  EXPECT_FALSE(files_.Exists(In("*.zip")));
  EXPECT_TRUE(files_.Rename(In("A.TIC"), In("A.BAD")).ok());
  WriteFile(In("b.tic"), "2");
  // The target matches A.BAD ignoring case, so the rename is refused and both files stay as they
  // were.
  EXPECT_EQ(files_.Rename(In("b.tic"), In("a.bad")).code(), platform::kDosAccessDenied);
  EXPECT_EQ(ReadFile(In("A.BAD")), "1");
  EXPECT_TRUE(files_.Delete(In("b.TIC")).ok());
  EXPECT_EQ(files_.Delete(In("b.tic")).code(), platform::kDosFileNotFound);
  EXPECT_EQ(files_.Delete(In("sub")).code(), platform::kDosAccessDenied);
  // Rename writes its line before the outcome is known, so the refused one appears too. Exists and
  // Delete add no lines at level 9.
  EXPECT_EQ(t.TakeLogLines(), (Lines{
                                  "DEBUG: Renaming " + In("A.TIC") + " as " + In("A.BAD"),
                                  "DEBUG: Renaming " + In("b.tic") + " as " + In("a.bad"),
                              }));
}

TEST_F(FileOpsTest, CopyResultsAndMessages) {
  WriteFile(In("src.zip"), std::string(20000, 'z'));
  WriteFile(In("dst.zip"), "older");
  struct Row {
    const char* name;
    std::string source, destination;
    // Free space the copy has to leave. 0 asks for none; the last row's 2^62 bytes are more than
    // the disk has, which forces kDiskFull without filling it.
    int64_t reserve;
    CopyResult result;
    std::string console;
  } rows[] = {
      {"copied over an older file", In("SRC.ZIP"), In("dst.zip"), 0, CopyResult::kCopied, ""},
      {"no source", In("none.zip"), In("x.zip"), 0, CopyResult::kNoSource,
       "ERROR: Can't open origin file (" + In("none.zip") + ").\n"},
      {"no destination directory", In("src.zip"), In("nodir/x.zip"), 0, CopyResult::kNotWritten,
       "ERROR: Can't create destination file (" + In("nodir/x.zip") + ").\n"},
      {"less than the reserve left", In("src.zip"), In("y.zip"), int64_t{1} << 62,
       CopyResult::kDiskFull, "ERROR: Not enough disc space.\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(files_.Copy(r.source, r.destination, r.reserve), r.result) << r.name;
    EXPECT_EQ(t.NewConsoleText(), r.console) << r.name;
  }
  EXPECT_EQ(ReadFile(In("dst.zip")), std::string(20000, 'z'));
  EXPECT_EQ(ReadFile(In("src.zip")), std::string(20000, 'z'));
  // Neither x.zip nor y.zip is there: the failed copies leave no target and no temporary behind.
  EXPECT_EQ(ListDir(dir_), (Lines{"dst.zip", "src.zip"}));
  Lines log = t.TakeLogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "DEBUG: Copying " + In("SRC.ZIP") + " to " + In("dst.zip"));
  EXPECT_NE(std::find(log.begin(), log.end(), "ERROR: Not enough disc space."), log.end());
}

TEST_F(FileOpsTest, ACopyThatFailsHalfWayLeavesNoFile) {
  WriteFile(In("src.zip"), std::string(100000, 's'));
  // The read fault hits the source, the write fault the copy's temporary.
  struct Row {
    FaultyFileSystem::Io kind;
    const char* file;
    int code;
    std::string console;
  } rows[] = {
      {FaultyFileSystem::Io::kRead, "/src.zip", platform::kDosReadError,
       "ERROR: Can't read origin file (" + In("src.zip") + ").  Disk Read Error\n"},
      {FaultyFileSystem::Io::kWrite, "/.lumren-", platform::kDosWriteError,
       "ERROR: Can't write destination file (" + In("dst.zip") + ").  Disk Write Error\n"},
  };
  for (const Row& r : rows) {
    // The fault strikes at 30000 of the 100000 bytes, when part of the copy is already done.
    t.fs.InjectIoFault(r.kind, r.file, 30000, r.code);
    EXPECT_EQ(files_.Copy(In("src.zip"), In("dst.zip"), 0), CopyResult::kNotWritten) << r.file;
    // Cleared before the next row, so that each row meets its own fault only.
    t.fs.ClearFaults();
    EXPECT_EQ(t.NewConsoleText(), r.console);
    EXPECT_EQ(ListDir(dir_), Lines{"src.zip"});
  }
}

TEST_F(FileOpsTest, MoveWithinOneFileSystemRenames) {
  MakeDirs(In("area"));
  WriteFile(In("foo.zip"), "payload");
  // An old time set beforehand shows that the move keeps it.
  ASSERT_EQ(t.fs.SetFileTime(In("foo.zip"), 900000000), 0);
  // The name as the TIC gives it, upper case, finds the file in any case.
  EXPECT_EQ(files_.Move(In("FOO.ZIP"), In("area/"), {}), MoveResult::kMoved);
  EXPECT_FALSE(Exists(In("foo.zip")));
  EXPECT_EQ(ReadFile(In("area/FOO.ZIP")), "payload");
  platform::DirEntry moved;
  ASSERT_EQ(t.fs.StatEntry(In("area/FOO.ZIP"), &moved), 0);
  EXPECT_EQ(moved.mtime, 900000000);
  EXPECT_EQ(t.TakeLogLines(),
            Lines{"DEBUG: Renaming " + In("FOO.ZIP") + " as " + In("area/FOO.ZIP")});
}

// A mailer's renamed copy goes in under the name its TIC gives.
TEST_F(FileOpsTest, MoveAsGivesTheFileTheTargetName) {
  MakeDirs(In("area"));
  WriteFile(In("FOO.ZIP"), "first");
  WriteFile(In("FOO.ZIP.1"), "second");
  EXPECT_EQ(files_.MoveAs(In("FOO.ZIP.1"), In("area/FOO.ZIP"), {}), MoveResult::kMoved);
  EXPECT_EQ(ReadFile(In("area/FOO.ZIP")), "second");
  EXPECT_EQ(ReadFile(In("FOO.ZIP")), "first");
  // area/foo.zip counts as taken because FOO.ZIP is there: the target is compared ignoring case,
  // too.
  EXPECT_EQ(files_.MoveAs(In("FOO.ZIP"), In("area/foo.zip"), {}), MoveResult::kTargetExists);
}

TEST_F(FileOpsTest, MoveWithChangeDateStampsTheFileWithNow) {
  MakeDirs(In("area"));
  WriteFile(In("f.zip"), "x");
  ASSERT_EQ(t.fs.SetFileTime(In("f.zip"), 900000000), 0);
  t.clock.Set(platform::LocalTime(1700000000));
  MoveOptions options;
  options.changeDate = true;
  EXPECT_EQ(files_.Move(In("f.zip"), In("area/"), options), MoveResult::kMoved);
  platform::DirEntry moved;
  ASSERT_EQ(t.fs.StatEntry(In("area/f.zip"), &moved), 0);
  EXPECT_EQ(moved.mtime, 1700000000);
  // After the rename the file is opened and closed under its new name, which adds the B/R and CLS
  // lines that a move without changeDate doesn't have.
  Lines log = t.TakeLogLines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[1].find(" B/R: " + In("area/f.zip")), std::string::npos) << log[1];
  EXPECT_NE(log[2].find(" CLS: " + In("area/f.zip")), std::string::npos) << log[2];
}

TEST_F(FileOpsTest, MoveRefusesAMissingSourceAndAnExistingTarget) {
  MakeDirs(In("area"));
  WriteFile(In("f.zip"), "new");
  WriteFile(In("area/F.zip"), "old");
  EXPECT_EQ(files_.Move(In("none.zip"), In("area/"), {}), MoveResult::kNoSource);
  EXPECT_EQ(files_.Move(In("f.zip"), In("area/"), {}), MoveResult::kTargetExists);
  // A target directory that doesn't exist gives the same result as a taken name. Both are decided
  // before the rename, so neither leaves a "Renaming" line.
  EXPECT_EQ(files_.Move(In("f.zip"), In("noarea/"), {}), MoveResult::kTargetExists);
  EXPECT_EQ(ReadFile(In("f.zip")), "new");
  EXPECT_EQ(ReadFile(In("area/F.zip")), "old");
  // A missing source is found by the rename that tries to move it.
  EXPECT_EQ(t.TakeLogLines(),
            (Lines{"DEBUG: Renaming " + In("none.zip") + " as " + In("area/none.zip")}));
}

}  // namespace
}  // namespace lumren
