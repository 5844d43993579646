/*
 * Runs the fault-planning file system over the real one in a temporary directory and checks the
 * two kinds of plan it takes. One test covers faults that let some bytes through before a read or
 * write fails; the other covers calls that fail by path until the plans are cleared. Both look at
 * the files left on the disk as well as the returned codes, so a failed call that still had an
 * effect would show.
 */
#include "support/faulty_file_system.h"

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/test_support.h"

namespace lumren::testing {
namespace {

using platform::kDosOk;
using platform::OpenMode;

class FaultyFileSystemTest : public ::testing::Test {
 protected:
  platform::PosixFileSystem posix_;
  // Keeps a reference to posix_, so posix_ is declared before it and outlives it.
  FaultyFileSystem fs_{posix_};
  TempDir dir_;
};

TEST_F(FaultyFileSystemTest, IoFaultsFailReadsAndWritesAfterTheGivenBytes) {
  WriteFile(dir_ / "f", "0123456789");
  WriteFile(dir_ / "g", "0123456789");
  fs_.InjectIoFault(FaultyFileSystem::Io::kRead, "/f", 4, platform::kDosReadError);
  int other = -1, fd = -1;
  // g is opened first to show that the plan waits for a matching path and does not fall on
  // whichever file comes next.
  ASSERT_EQ(fs_.Open(dir_ / "g", OpenMode::kRead, &other), kDosOk);
  ASSERT_EQ(fs_.Open(dir_ / "f", OpenMode::kRead, &fd), kDosOk);
  char buf[16];
  EXPECT_EQ(fs_.Read(other, buf, sizeof buf), 10);
  EXPECT_EQ(fs_.Read(fd, buf, sizeof buf), 4);
  EXPECT_EQ(fs_.Read(fd, buf, sizeof buf), -platform::kDosReadError);
  EXPECT_EQ(fs_.Close(fd), kDosOk);
  EXPECT_EQ(fs_.Close(other), kDosOk);
  // The fault ends with its file.
  ASSERT_EQ(fs_.Open(dir_ / "f", OpenMode::kRead, &fd), kDosOk);
  EXPECT_EQ(fs_.Read(fd, buf, sizeof buf), 10);
  EXPECT_EQ(fs_.Close(fd), kDosOk);

  // A write lets the given bytes reach the file, as a disk that fills up.
  fs_.InjectIoFault(FaultyFileSystem::Io::kWrite, "/w", 3, platform::kDosWriteError);
  ASSERT_EQ(fs_.Open(dir_ / "w", OpenMode::kWriteTrunc, &fd), kDosOk);
  // Three of the six bytes reach the file although the call reports failure; the next write adds
  // nothing, which leaves "abc".
  EXPECT_EQ(fs_.Write(fd, "abcdef", 6), platform::kDosWriteError);
  EXPECT_EQ(fs_.Write(fd, "g", 1), platform::kDosWriteError);
  EXPECT_EQ(fs_.Close(fd), kDosOk);
  EXPECT_EQ(ReadFile(dir_ / "w"), "abc");
}

TEST_F(FaultyFileSystemTest, FailedCallsHitOnlyTheirPathUntilCleared) {
  using Op = FaultyFileSystem::Op;
  WriteFile(dir_ / "a.tic", "a");
  WriteFile(dir_ / "b.tic", "b");
  fs_.FailCall(Op::kRename, "/a.", 5);
  fs_.FailCall(Op::kRemove, "/b.tic", 5);
  fs_.FailCall(Op::kOpen, "/b.tic", 2);
  fs_.FailCall(Op::kMakeDirectory, "/sub", 150);
  fs_.FailCall(Op::kSync, "/c.tic", 101);
  fs_.FailCall(Op::kClose, "/c.tic", 101);
  EXPECT_EQ(fs_.RenameNoReplace(dir_ / "a.tic", dir_ / "x.tic"), 5);
  EXPECT_EQ(fs_.RenameNoReplace(dir_ / "b.tic", dir_ / "a.bad"), 5);  // either name
  // x.tic does not exist, as the first rename failed; the 5 comes from the plan, matched by the
  // target name.
  EXPECT_EQ(fs_.RenameReplace(dir_ / "x.tic", dir_ / "a.tic"), 5);
  EXPECT_EQ(fs_.RemoveFile(dir_ / "b.tic"), 5);
  int fd = -1;
  EXPECT_EQ(fs_.Open(dir_ / "b.tic", OpenMode::kRead, &fd), 2);
  EXPECT_EQ(fs_.MakeDirectory(dir_ / "sub"), 150);
  ASSERT_EQ(fs_.Open(dir_ / "c.tic", OpenMode::kWriteTrunc, &fd), kDosOk);
  EXPECT_EQ(fs_.Sync(fd), 101);
  EXPECT_EQ(fs_.Close(fd), 101);
  // c.tic was made by its open; a.tic and b.tic are still there and sub is not, so the failed
  // calls changed nothing.
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.tic", "b.tic", "c.tic"}));
  // Other paths pass through.
  EXPECT_EQ(fs_.RenameNoReplace(dir_ / "c.tic", dir_ / "d.tic"), kDosOk);
  fs_.ClearFaults();
  EXPECT_EQ(fs_.RenameNoReplace(dir_ / "a.tic", dir_ / "x.tic"), kDosOk);
  EXPECT_EQ(fs_.RemoveFile(dir_ / "b.tic"), kDosOk);
  EXPECT_EQ(fs_.MakeDirectory(dir_ / "sub"), kDosOk);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"d.tic", "sub", "x.tic"}));
}

}  // namespace
}  // namespace lumren::testing
