#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace lumren::platform {
namespace {

using lumren::testing::ReadFile;
using lumren::testing::TempDir;
using lumren::testing::WriteFile;

TEST(SplitTail, SplitsAtBlanksAndDropsEmptyWords) {
  EXPECT_EQ(SplitTail("  -o  -j x "), (std::vector<std::string>{"-o", "-j", "x"}));
  EXPECT_TRUE(SplitTail("   ").empty());
  EXPECT_EQ(SplitTail("a\tb"), (std::vector<std::string>{"a\tb"}));
}

TEST(RunChild, ReportsStartFailuresAsDosCodesAndWaitsForTheChild) {
  EXPECT_EQ(RunChild("/nonexistent/tool", {}, {}).code, kDosFileNotFound);
  EXPECT_EQ(RunChild("no-such-tool-on-path", {}, {}).code, kDosFileNotFound);
  EXPECT_EQ(RunChild("/etc/passwd", {}, {}).code, kDosAccessDenied);  // no execute bit
  ChildResult done = RunChild("sh", {"-c", "exit 3"}, {});
  EXPECT_EQ(done.code, 0);
  EXPECT_EQ(done.exit_status, 3);
  // Standard input is /dev/null: a child that reads it ends at once.
  TempDir dir;
  ChildResult cat = RunChild("sh", {"-c", "cat > " + dir / "in"}, {});
  EXPECT_EQ(cat.exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "in"), "");
  // No shell: the words reach the child as they are.
  RunChild("sh", {"-c", "printf '%s' \"$1\" > " + dir / "arg", "sh", "a;b $x"}, {});
  EXPECT_EQ(ReadFile(dir / "arg"), "a;b $x");
}

TEST(RunChild, EndsAChildThatRunsTooLongOrWritesTooMuch) {
  ChildLimits slow;
  slow.timeout_seconds = 1;
  ChildResult r = RunChild("sleep", {"30"}, slow);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_status, -1);
  TempDir dir;
  ChildLimits small;
  small.max_file_size = 1 << 16;
  ChildResult big = RunChild("sh", {"-c", "head -c 1000000 /dev/zero > " + dir / "big"}, small);
  EXPECT_TRUE(big.file_too_large || big.exit_status != 0);
  EXPECT_LE(ReadFile(dir / "big").size(), 1u << 16);
  // The limit was the child's alone.
  struct rlimit own;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &own), 0);
  EXPECT_TRUE(own.rlim_cur == RLIM_INFINITY || own.rlim_cur > (1u << 16));
}

TEST(StartChild, RunsAlongsideAndIsKilledOrReapedByItsOwner) {
  ChildProcess sleeper = StartChild("sleep", {"30"}, {});
  EXPECT_TRUE(sleeper.Running());
  sleeper.Kill();
  EXPECT_FALSE(sleeper.Running());
  EXPECT_EQ(sleeper.Wait().exit_status, -1);
  ChildResult quick = StartChild("sh", {"-c", "exit 4"}, {}).Wait();
  EXPECT_EQ(quick.exit_status, 4);
  ChildLimits slow;
  slow.timeout_seconds = 1;
  ChildProcess late = StartChild("sleep", {"30"}, slow);
  EXPECT_TRUE(late.Wait().timed_out);
}

// The file handed over is the child's descriptor 3, whatever its number
// here; no other descriptor of ours reaches the child.
TEST(StartChild, PassesOneOpenFileAsDescriptorThree) {
  TempDir dir;
  WriteFile(dir / "payload", "the payload");
  int fd = open((dir / "payload").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int other = open((dir / "payload").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ChildLimits limits;
  limits.pass_fd = other;
  ChildResult copied = RunChild(
      "sh", {"-c", "cat /dev/fd/3 > " + dir / "copy; ls /proc/self/fd > " + dir / "fds"}, limits);
  EXPECT_EQ(copied.exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "copy"), "the payload");
  // 0, 1, 2, 3 and the one ls opens to list them.
  EXPECT_EQ(ReadFile(dir / "fds"), "0\n1\n2\n3\n4\n");
  limits.pass_fd = 1;
  EXPECT_EQ(RunChild("true", {}, limits).code, kDosInvalidHandle);
  close(fd);
  close(other);
}

// A child asked to end with its parent is killed by the kernel when the
// parent ends without a word.
TEST(StartChild, EndsWithItsParentWhenAsked) {
  TempDir dir;
  const std::string pidFile = dir / "pid";
  pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ChildLimits limits;
    limits.end_with_parent = true;
    ChildProcess child = StartChild("sh",
                                    {"-c", "echo $$ > " + pidFile + ".new; mv " + pidFile +
                                               ".new " + pidFile + "; exec sleep 60"},
                                    limits);
    while (access(pidFile.c_str(), F_OK) != 0) usleep(1000);
    _exit(0);  // no destructor runs: the child is left to the kernel
  }
  int status;
  waitpid(parent, &status, 0);
  std::string pid = ReadFile(pidFile);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  ASSERT_FALSE(pid.empty());
  // Gone or a zombie; the wait is bounded by the 60 seconds it would sleep.
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string number, name, state;
    ended = !(stat >> number >> name >> state) || state == "Z";
    if (!ended) usleep(20000);
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace lumren::platform
