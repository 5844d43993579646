#include "base/crc_progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file_ops.h"
#include "platform/posix_file_system.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::WriteFile;

// On a plain console whatever the progress letters showed is rubbed out
// again: the finished line holds none of them.
TEST(ConsoleCrcProgress, LeavesNoLetterOnThePlainConsole) {
  testing::TempDir dir;
  testing::TestRunOptions options;
  options.openLog = false;
  testing::TestRun t(dir.path(), options);
  {
    ConsoleCrcProgress progress(t.console);
    t.console.Write("Checking ");
    progress.Advance(3 * kCrcStep);  // the first step drawn is always shown
    EXPECT_EQ(t.console.PendingLine(), "Checking crc");
    progress.Finish();
    EXPECT_EQ(t.console.PendingLine(), "Checking ");
  }
  t.console.EndLine();
  EXPECT_EQ(t.NewConsoleText(), "Checking \n");
  for (size_t size : {size_t{0}, size_t{5}, size_t{8192}, 7 * kCrcStep + 5, 3 * kCrcReadBlock}) {
    WriteFile(dir / "f", std::string(size, 'x'));
    ConsoleCrcProgress progress(t.console);
    EXPECT_EQ(FileCrc32(t.files, dir / "f", &progress).size(), 8u);
    EXPECT_EQ(t.console.PendingLine(), "") << size;
    t.console.EndLine();
    EXPECT_EQ(t.NewConsoleText(), "\n") << size;
  }
}

// In a terminal the letters are drawn and rubbed out with backspace, blank,
// backspace, and the screen is left as it was.
TEST(ConsoleCrcProgress, LettersInATerminalAreRubbedOut) {
  testing::TempDir dir;
  WriteFile(dir / "f", std::string(3 * 8192, 'x'));
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    platform::PosixFileSystem fs;
    platform::FixedClock clock(testing::DefaultTestTime());
    platform::Console console(1);
    Log log(clock, console);
    Files files(fs, clock, log);
    ConsoleCrcProgress progress(console);
    console.Write("Checking ");
    std::string crc = FileCrc32(files, dir / "f", &progress);
    console.WriteLine("done");
    console.Flush();
    _exit(console.IsTerminal() && crc.size() == 8 ? 0 : 3);
  }
  std::string screen = testing::ReadAllFromPty(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(screen.find("Checking c"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\b \bdone"), std::string::npos) << screen;
}

}  // namespace
}  // namespace lumren
