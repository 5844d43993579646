#include "base/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/clock.h"
#include "run/run_config.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::ConsoleCapture;
using testing::Exists;
using testing::ListDir;
using testing::MakeDirs;
using testing::ReadFile;
using testing::WriteFile;

std::string Handle(int fd) { return PadLeft(std::to_string(fd), 3); }

// Each test works in d/ of a fresh home, with the log open at level 9.
class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetGlobals(home_.path(), true, 9);
    dir_ = home_ / "d/";
    MakeDirs(dir_);
  }
  void TearDown() override {
    platform::InjectIoFaultForTest(platform::IoFault::kRead, "", 0, 0);
    platform::InjectIoFaultForTest(platform::IoFault::kWrite, "", 0, 0);
    testing::TakeLog(home_.path());
  }
  // The log's lines after the start line, stamps removed; closes the log.
  std::vector<std::string> Log() {
    std::vector<std::string> lines = testing::LogTexts(testing::TakeLog(home_.path()));
    lines.erase(lines.begin());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  std::string In(const std::string& name) const { return dir_ + name; }

  testing::TempDir home_;
  std::string dir_;
};

TEST_F(FileOpsTest, OpenTextAppendTellsExistingCreatedAndFailed) {
  WriteFile(In("old.log"), "a\r\n");
  TextFile existing, created, no_dir, bad_name;
  ASSERT_EQ(OpenTextAppend(existing, In("OLD.LOG")), 0);  // found ignoring case
  int h1 = existing.handle();
  existing.WriteLine("b");
  CloseTextFile(existing);
  ASSERT_EQ(OpenTextAppend(created, In("new.log")), 1);
  int h2 = created.handle();
  CloseTextFile(created);
  EXPECT_EQ(OpenTextAppend(no_dir, In("none/x.log")), 2);
  std::string long_name = In(std::string(300, 'n'));
  EXPECT_EQ(OpenTextAppend(bad_name, long_name), 2);
  EXPECT_EQ(ReadFile(In("old.log")), "a\r\nb\r\n");
  EXPECT_EQ(ReadFile(In("new.log")), "");
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "DEBUG: " + Handle(h1) + " S/A: " + In("OLD.LOG"),
                       "DEBUG: " + Handle(h1) + " CLS: " + In("OLD.LOG"),
                       "DEBUG: " + Handle(h2) + " S/W: " + In("new.log"),
                       "DEBUG: " + Handle(h2) + " CLS: " + In("new.log"),
                       Cut255("DEBUG: [" + long_name + "] S/W: Can't Open: File Access Denied"),
                   }));
}

TEST_F(FileOpsTest, OpenTextAppendOfAnEntryThatCannotBeOpenedTracesTheError) {
  MakeDirs(In("adir"));
  TextFile file;
  EXPECT_EQ(OpenTextAppend(file, In("adir")), 2);
  CloseTextFile(file);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "DEBUG: [" + In("adir") + "] APPEND: ERROR: Not Opened: File Access Denied",
                       "DEBUG: [" + In("adir") + "] NOT CLOSED",
                   }));
}

TEST_F(FileOpsTest, OpenReadTracesNotFoundWithTheSearchCode) {
  MakeDirs(In("adir"));
  WriteFile(In("f.bin"), "x");
  TextFile t1, t2, t3;
  BinFile b1, b2;
  EXPECT_NE(OpenTextRead(t1, In("missing.cfg")), 0);
  EXPECT_NE(OpenTextRead(t2, In("nodir/x.cfg")), 0);
  EXPECT_NE(OpenTextRead(t3, In("adir")), 0);
  EXPECT_FALSE(t1.is_open() || t2.is_open() || t3.is_open());
  EXPECT_NE(OpenBinRead(b1, In("missing.bin")), 0);
  ASSERT_EQ(OpenBinRead(b2, In("F.BIN")), 0);
  int h = b2.handle();
  char c;
  EXPECT_EQ(b2.Read(&c, 1), 1u);
  CloseBinFile(b2);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "DEBUG: [" + In("missing.cfg") + "] S/R: Not Found: No More Files",
                       "DEBUG: [" + In("nodir/x.cfg") + "] S/R: Not Found: Path Not Found",
                       "DEBUG: [" + In("adir") + "] S/R: Can't Open: File Access Denied",
                       "DEBUG: [" + In("missing.bin") + "] B/R: Not Found: No More Files",
                       "DEBUG: " + Handle(h) + " B/R: " + In("F.BIN"),
                       "DEBUG: " + Handle(h) + " CLS: " + In("F.BIN"),
                   }));
}

TEST_F(FileOpsTest, TextFilesWriteCrLfAndReadEveryLineEnd) {
  TextFile out;
  ASSERT_EQ(OpenTextWrite(out, In("t.txt")), 0);
  out.WriteLine("one");
  out.Write("two");
  out.WriteLine("");
  CloseTextFile(out);
  EXPECT_EQ(ReadFile(In("t.txt")), "one\r\ntwo\r\n");
  WriteFile(In("mixed.txt"), "a\r\nb\n\r\n" + std::string(256, 'L') + "\r\nlast");
  TextFile in;
  ASSERT_EQ(OpenTextRead(in, In("mixed.txt")), 0);
  std::vector<std::string> lines;
  std::string line;
  while (in.ReadLine(&line)) lines.push_back(line);
  CloseTextFile(in);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", std::string(255, 'L'), "last"}));
}

TEST_F(FileOpsTest, FailedWritesAndReadsOfAnOpenFileEndTheRun) {
  EXPECT_EXIT(
      {
        platform::InjectIoFaultForTest(platform::IoFault::kWrite, "w.txt", 0, 101);
        TextFile out;
        if (OpenTextWrite(out, In("w.txt")) != 0) _exit(9);
        out.WriteLine("x");
        CloseTextFile(out);
        _exit(0);
      },
      ::testing::ExitedWithCode(101), "");
  WriteFile(In("r.txt"), "line\r\n");
  EXPECT_EXIT(
      {
        platform::InjectIoFaultForTest(platform::IoFault::kRead, "r.txt", 0, 100);
        TextFile in;
        if (OpenTextRead(in, In("r.txt")) != 0) _exit(9);
        std::string line;
        in.ReadLine(&line);
        _exit(0);
      },
      ::testing::ExitedWithCode(100), "");
}

TEST_F(FileOpsTest, CloseOfAFileNeverOpenedOnlyTraces) {
  TextFile text;
  BinFile bin;
  CloseTextFile(text);
  CloseBinFile(bin);
  EXPECT_EQ(Log(), (std::vector<std::string>{"DEBUG: [] NOT CLOSED", "DEBUG: [] NOT CLOSED"}));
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
  for (const Row& r : rows) EXPECT_EQ(MakeDir(r.path), r.ok) << r.path;
  EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"afile", "new", "new2"}));
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(log[0], "DEBUG: MakeDir started.");
  EXPECT_EQ(log[1], "DEBUG: MakeDir ended.");
}

TEST_F(FileOpsTest, NamesAreFoundRenamedAndDeleted) {
  WriteFile(In("a.tic"), "1");
  MakeDirs(In("sub"));
  EXPECT_TRUE(FileExists(In("A.TIC")));
  EXPECT_TRUE(FileExists(In("*.tic")));
  EXPECT_TRUE(FileExists(In("sub")));
  EXPECT_FALSE(FileExists(In("*.zip")));
  EXPECT_EQ(RenameFile(In("A.TIC"), In("A.BAD")), 0);
  WriteFile(In("b.tic"), "2");
  EXPECT_NE(RenameFile(In("b.tic"), In("a.bad")), 0);  // never replaces
  EXPECT_EQ(ReadFile(In("A.BAD")), "1");
  EXPECT_EQ(DeleteFile(In("b.TIC")), 0);
  EXPECT_EQ(DeleteFile(In("b.tic")), 2);
  EXPECT_EQ(DeleteFile(In("sub")), 5);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "DEBUG: Renaming " + In("A.TIC") + " as " + In("A.BAD"),
                       "DEBUG: Renaming " + In("b.tic") + " as " + In("a.bad"),
                   }));
}

TEST_F(FileOpsTest, CopyFileCodesAndMessages) {
  WriteFile(In("src.zip"), std::string(20000, 'z'));
  WriteFile(In("dst.zip"), "older");
  struct Row {
    const char* name;
    std::string source, destination;
    int64_t reserve;
    int code;
    std::string console;
  } rows[] = {
      {"copied over an older file", In("SRC.ZIP"), In("dst.zip"), 0, 0, ""},
      {"no source", In("none.zip"), In("x.zip"), 0, 1,
       "ERROR: Can't open origin file (" + In("none.zip") + ").\n"},
      {"no destination directory", In("src.zip"), In("nodir/x.zip"), 0, 3,
       "ERROR: Can't create destination file (" + In("nodir/x.zip") + ").\n"},
      {"less than the reserve left", In("src.zip"), In("y.zip"), int64_t{1} << 62, 4,
       "ERROR: Not enough disc space.\n"},
  };
  for (const Row& r : rows) {
    int code;
    std::string console;
    {
      ConsoleCapture capture;
      gRun.diskReserve = r.reserve;
      code = CopyFile(r.source, r.destination);
      console = capture.Text();
    }
    EXPECT_EQ(code, r.code) << r.name;
    EXPECT_EQ(console, r.console) << r.name;
  }
  EXPECT_EQ(ReadFile(In("dst.zip")), std::string(20000, 'z'));
  EXPECT_EQ(ReadFile(In("src.zip")), std::string(20000, 'z'));
  EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"dst.zip", "src.zip"}));
  std::vector<std::string> log = Log();
  EXPECT_EQ(log.at(0), "DEBUG: Copying " + In("SRC.ZIP") + " to " + In("dst.zip"));
  EXPECT_NE(std::find(log.begin(), log.end(), "ERROR: Not enough disc space."), log.end());
}

TEST_F(FileOpsTest, ACopyThatFailsHalfWayLeavesNoFile) {
  WriteFile(In("src.zip"), std::string(100000, 's'));
  // The read fault hits the source, the write fault the copy's temporary.
  struct Row {
    platform::IoFault kind;
    const char* file;
    int code;
    std::string console;
  } rows[] = {
      {platform::IoFault::kRead, "src.zip", 100,
       "ERROR: Can't read origin file (" + In("src.zip") + ").  Disk Read Error\n"},
      {platform::IoFault::kWrite, "/.lumren-", 101,
       "ERROR: Can't write destination file (" + In("dst.zip") + ").  Disk Write Error\n"},
  };
  for (const Row& r : rows) {
    int code;
    std::string console;
    {
      ConsoleCapture capture;
      platform::InjectIoFaultForTest(r.kind, r.file, 30000, r.code);
      code = CopyFile(In("src.zip"), In("dst.zip"));
      platform::InjectIoFaultForTest(r.kind, "", 0, 0);
      console = capture.Text();
    }
    EXPECT_EQ(code, 3);
    EXPECT_EQ(console, r.console);
    EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"src.zip"});
  }
}

TEST_F(FileOpsTest, MoveWithinOneFileSystemRenames) {
  MakeDirs(In("area"));
  WriteFile(In("foo.zip"), "payload");
  platform::SetFileTime(In("foo.zip"), 900000000);
  // The name as the TIC gives it, upper case, finds the file in any case.
  EXPECT_EQ(MoveFile(In("FOO.ZIP"), In("area/")), 0);
  EXPECT_FALSE(Exists(In("foo.zip")));
  EXPECT_EQ(ReadFile(In("area/FOO.ZIP")), "payload");
  platform::DirEntry moved;
  ASSERT_EQ(platform::StatEntry(In("area/FOO.ZIP"), &moved), 0);
  EXPECT_EQ(moved.mtime, 900000000);
  EXPECT_EQ(Log(), std::vector<std::string>{"DEBUG: Renaming " + In("FOO.ZIP") + " as " +
                                            In("area/FOO.ZIP")});
}

TEST_F(FileOpsTest, MoveWithChangeDateStampsTheFileWithNow) {
  MakeDirs(In("area"));
  WriteFile(In("f.zip"), "x");
  platform::SetFileTime(In("f.zip"), 900000000);
  gRun.changeDate = true;
  platform::ClockReading fixed = platform::LocalTime(1700000000);
  platform::SetClockForTest(fixed);
  EXPECT_EQ(MoveFile(In("f.zip"), In("area/")), 0);
  platform::SetClockForTest(std::nullopt);
  platform::DirEntry moved;
  ASSERT_EQ(platform::StatEntry(In("area/f.zip"), &moved), 0);
  EXPECT_EQ(moved.mtime, 1700000000);
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[1].find(" B/R: " + In("area/f.zip")), std::string::npos) << log[1];
  EXPECT_NE(log[2].find(" CLS: " + In("area/f.zip")), std::string::npos) << log[2];
}

TEST_F(FileOpsTest, MoveRefusesAMissingSourceAndAnExistingTarget) {
  MakeDirs(In("area"));
  WriteFile(In("f.zip"), "new");
  WriteFile(In("area/F.zip"), "old");
  EXPECT_EQ(MoveFile(In("none.zip"), In("area/")), 1);
  EXPECT_EQ(MoveFile(In("f.zip"), In("area/")), 2);
  EXPECT_EQ(MoveFile(In("f.zip"), In("noarea/")), 2);
  EXPECT_EQ(ReadFile(In("f.zip")), "new");
  EXPECT_EQ(ReadFile(In("area/F.zip")), "old");
  EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace lumren
