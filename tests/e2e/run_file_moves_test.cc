// Moves and copies on real file systems: a second tmpfs for a move across
// file systems, a tiny tmpfs that fills up, and a copy killed half-way.
// The tests that mount skip where mount is not permitted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "base/file_ops.h"
#include "base/log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren::testing {
namespace {

std::vector<std::string> Visible(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (n[0] != '.') out.push_back(n);
  return out;
}

class FileMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = root_ / "in/";
    area_ = root_ / "area/";
    MakeDirs(in_);
    MakeDirs(area_);
  }
  std::vector<std::string> Log() { return LogTexts(t_.TakeLog()); }

  TempDir root_;
  TestRun t_{root_.path(), {.debugLevel = 3}};
  std::string in_, area_;
};

TEST_F(FileMovesTest, AMoveAcrossFileSystemsCopiesKeepsTheTimeAndDeletesTheSource) {
  if (!CanMount()) GTEST_SKIP() << MountSkipReason();
  TmpfsMount other(area_, "4m");
  ASSERT_TRUE(other.ok());
  std::string payload(100000, 'p');
  WriteFile(in_ + "tool.zip", payload);
  ASSERT_EQ(t_.fs.SetFileTime(in_ + "tool.zip", 771683445), 0);
  EXPECT_EQ(t_.files.Move(in_ + "TOOL.ZIP", area_, MoveOptions{}), MoveResult::kMoved);
  EXPECT_FALSE(Exists(in_ + "tool.zip"));
  EXPECT_EQ(ReadFile(area_ + "TOOL.ZIP"), payload);
  platform::DirEntry moved;
  ASSERT_EQ(t_.fs.StatEntry(area_ + "TOOL.ZIP", &moved), 0);
  EXPECT_EQ(moved.mtime, 771683445);
  EXPECT_EQ(ListDir(area_), std::vector<std::string>{"TOOL.ZIP"});  // no temporary left
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "DEBUG: Copying " + in_ + "TOOL.ZIP to " + area_ + "TOOL.ZIP"),
            log.end());
}

TEST_F(FileMovesTest, AMoveAcrossFileSystemsWithChangeDateKeepsTheCopysTime) {
  if (!CanMount()) GTEST_SKIP() << MountSkipReason();
  TmpfsMount other(area_, "1m");
  ASSERT_TRUE(other.ok());
  WriteFile(in_ + "a.zip", "abc");
  ASSERT_EQ(t_.fs.SetFileTime(in_ + "a.zip", 771683445), 0);
  // The copy is written now, by the real clock of the file system.
  int64_t before = platform::SystemClock().Now().epoch;
  EXPECT_EQ(t_.files.Move(in_ + "a.zip", area_, MoveOptions{.changeDate = true}),
            MoveResult::kMoved);
  platform::DirEntry moved;
  ASSERT_EQ(t_.fs.StatEntry(area_ + "a.zip", &moved), 0);
  EXPECT_GE(moved.mtime, before);
  EXPECT_FALSE(Exists(in_ + "a.zip"));
}

TEST_F(FileMovesTest, ACopyThatFillsTheDiskIsRemovedAndTheSourceKept) {
  if (!CanMount()) GTEST_SKIP() << MountSkipReason();
  TmpfsMount tiny(area_, "64k");
  ASSERT_TRUE(tiny.ok());
  std::string payload(200000, 'x');
  WriteFile(in_ + "big.zip", payload);
  EXPECT_EQ(t_.files.Move(in_ + "big.zip", area_, MoveOptions{}), MoveResult::kDiskFull);
  EXPECT_EQ(t_.ConsoleText(), "ERROR: Not enough disc space.\n");
  EXPECT_TRUE(ListDir(area_).empty()) << "neither the copy nor its temporary stays";
  EXPECT_EQ(ReadFile(in_ + "big.zip"), payload);
}

TEST_F(FileMovesTest, LessThanTheReserveLeftAfterACopyIsDiskFull) {
  if (!CanMount()) GTEST_SKIP() << MountSkipReason();
  TmpfsMount small(area_, "256k");
  ASSERT_TRUE(small.ok());
  WriteFile(in_ + "f.zip", std::string(100000, 'f'));
  // The copy fits, the reserve does not stay free.
  EXPECT_EQ(t_.files.Copy(in_ + "f.zip", area_ + "f.zip", 200 * 1024), CopyResult::kDiskFull);
  EXPECT_TRUE(ListDir(area_).empty());
  EXPECT_EQ(t_.files.Copy(in_ + "f.zip", area_ + "f.zip", 16 * 1024), CopyResult::kCopied);
  EXPECT_EQ(ListDir(area_), std::vector<std::string>{"f.zip"});
}

TEST_F(FileMovesTest, AReadOnlyDestinationCannotBeCreated) {
  if (!CanMount()) GTEST_SKIP() << MountSkipReason();
  TmpfsMount read_only(area_, "64k", true);
  ASSERT_TRUE(read_only.ok());
  WriteFile(in_ + "f.zip", "f");
  EXPECT_EQ(t_.files.Move(in_ + "f.zip", area_, MoveOptions{}), MoveResult::kCannotCreate);
  EXPECT_TRUE(Exists(in_ + "f.zip"));
}

// A copy killed half-way (here by the file-size limit, which ends the
// process with SIGXFSZ in the middle of a write) leaves no file under the
// destination's name: the partial copy sits under a hidden temporary name.
TEST_F(FileMovesTest, AKilledCopyNeverLeavesAPartialFileUnderTheFinalName) {
  std::string payload(4 << 20, 'k');
  WriteFile(in_ + "big.zip", payload);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit = {1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Objects of the child's own, without a log: nothing of the parent's
    // test run is written from here.
    platform::PosixFileSystem fs;
    platform::FixedClock clock(DefaultTestTime());
    platform::Console console;
    lumren::Log log(clock, console);
    Files files(fs, clock, log);
    CopyResult copied = files.Copy(in_ + "big.zip", area_ + "BIG.ZIP", 0);
    _exit(copied == CopyResult::kCopied ? 0 : 10 + static_cast<int>(copied));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was not killed; status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_FALSE(Exists(area_ + "BIG.ZIP"));
  EXPECT_TRUE(Visible(ListDir(area_)).empty());
  std::vector<std::string> all = ListDir(area_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].rfind(".lumren-", 0), 0u) << all[0];
  EXPECT_EQ(ReadFile(in_ + "big.zip"), payload);
  // The next copy does not trip over the stale temporary.
  EXPECT_EQ(t_.files.Copy(in_ + "big.zip", area_ + "BIG.ZIP", 0), CopyResult::kCopied);
  EXPECT_EQ(ReadFile(area_ + "BIG.ZIP"), payload);
}

}  // namespace
}  // namespace lumren::testing
