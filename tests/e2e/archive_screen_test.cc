// The operator's screen around an unpacking program, in a pseudo-terminal:
// the program's output appears on the alternate screen only, between
// ESC[?1049h and ESC[?1049l, which put back the screen and the cursor, and
// what was shown before and after stays on the main screen.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "archive_fixtures.h"
#include "base/file_ops.h"
#include "base/log.h"
#include "config/archiver_table.h"
#include "config/run_context.h"
#include "import/description.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren::testing {
namespace {

struct ScreenRun {
  std::string screen;  // everything written to the terminal
  std::string lines;   // the description, one line each
  std::string log;
  int status = -1;
};

// The child's side of RunInTerminal: a run context whose console is the
// pseudo-terminal on standard output, the log in `home`. Exits 0 when the
// console took the terminal for one, 3 when not, 4 when the extraction
// failed.
[[noreturn]] void ExtractInTerminal(const std::string& home, const TicRecord& tic,
                                    const AreaDef& area, size_t entry, const std::string& tool,
                                    const std::string& switches) {
  setenv("TERM", "xterm", 1);
  unsetenv("NO_COLOR");
  platform::PosixFileSystem fs;
  platform::FixedClock clock(DefaultTestTime());
  platform::Console console(1, 0);
  Log log(clock, console);
  Files files(fs, clock, log);
  RunContext run(fs, clock, console, log, files);
  run.config.homeDir = home;
  run.config.workDir = home + "WORK/";
  Result<TextWriter> log_file = files.OpenTextAppend(home + "LUMREN.LOG");
  if (log_file.ok()) log.Attach(std::move(*log_file));
  log.set_debug_level(9);
  run.archivers[entry].toolPath = tool;
  run.archivers[entry].switches = switches;
  console.WriteLine("Before the unpacking program");
  console.Write("Importing: ");
  Result<DescLines> lines = ExtractDescription(run, UnpackLimits{}, tic, area);
  console.WriteLine("after it");
  console.Flush();
  std::string text;
  if (lines.ok())
    for (const std::string& l : *lines) text += l + "\n";
  WriteFile(home + "lines.txt", text);
  log.Close();
  _exit(!lines.ok() ? 4 : console.IsTerminal() ? 0 : 3);
}

// Runs ExtractDescription in a child process whose standard output is a
// pseudo-terminal, between two lines of the program's own.
// The archiver table entry `entry` gets the program `tool`.
ScreenRun RunInTerminal(const std::string& home, const TicRecord& tic, const AreaDef& area,
                        size_t entry, const std::string& tool, const std::string& switches) {
  ScreenRun run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) ExtractInTerminal(home, tic, area, entry, tool, switches);
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      run.screen.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  waitpid(pid, &run.status, 0);
  run.lines = ReadFile(home + "lines.txt");
  run.log = ReadFile(home + "LUMREN.LOG");
  return run;
}

class ArchiveScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(home_ / "WORK");
    area_.directory = home_ / "files/";
    MakeDirs(area_.directory);
  }
  // Checks the order on the screen: our line, the switch to the alternate
  // screen, the program's output, the switch back, our line again.
  void ExpectScreenKept(const ScreenRun& run, const std::string& child_text) {
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    const std::string& s = run.screen;
    size_t before = s.find("Before the unpacking program");
    size_t enter = s.find("\x1b[?1049h");
    size_t child = s.find(child_text);
    size_t leave = s.find("\x1b[?1049l");
    ASSERT_NE(before, std::string::npos) << s;
    ASSERT_NE(enter, std::string::npos) << s;
    ASSERT_NE(child, std::string::npos) << s;
    ASSERT_NE(leave, std::string::npos) << s;
    EXPECT_LT(before, enter);
    EXPECT_LT(enter, child);
    EXPECT_LT(child, leave);
    // The line in progress goes on where it was: nothing but the two
    // switches stands between "Importing: " and "after it".
    EXPECT_EQ(s.find("\x1b[?1049h", enter + 1), std::string::npos) << s;
    EXPECT_EQ(s.find("\x1b[?1049l", leave + 1), std::string::npos) << s;
    EXPECT_EQ(s.substr(enter - 11, 11), "Importing: ") << s;
    EXPECT_EQ(s.substr(leave, 8 + 8), "\x1b[?1049lafter it") << s;
    EXPECT_NE(run.log.find("DEBUG: Video memory at $B800."), std::string::npos) << run.log;
  }
  TempDir home_;
  AreaDef area_;
};

TEST_F(ArchiveScreenTest, ProgramOutputStaysOnTheAlternateScreen) {
  std::string tool = home_ / "fakeunpack";
  WriteFile(tool,
            "#!/bin/sh\necho 'UNPACKER SCREEN OUTPUT'\n"
            "printf 'Shown in a terminal\\r\\n' > \"$3FILE_ID.DIZ\"\n");
  chmod(tool.c_str(), 0755);
  WriteFile(area_.directory + "TOOL.ZIP", "PK\x03\x04 stand-in");
  TicRecord tic;
  tic.File = "TOOL.ZIP";
  ScreenRun run = RunInTerminal(home_.path(), tic, area_, 0, tool, "-o");
  ExpectScreenKept(run, "UNPACKER SCREEN OUTPUT");
  EXPECT_EQ(run.lines, "Shown in a terminal\n");
}

TEST_F(ArchiveScreenTest, RealArjOutputStaysOnTheAlternateScreen) {
  if (!HaveProgram("arj")) GTEST_SKIP() << "arj is not installed";
  ASSERT_EQ(MakeArchive(ArchiveKind::kArj, area_.directory + "TOOL.ARJ",
                        {{"FILE_ID.DIZ", "An ARJ archive\r\n"}}),
            "");
  TicRecord tic;
  tic.File = "TOOL.ARJ";
  ScreenRun run = RunInTerminal(home_.path(), tic, area_, 2, "arj", "e");
  ExpectScreenKept(run, "Processing archive:");
  EXPECT_EQ(run.lines, "An ARJ archive\n");
}

}  // namespace
}  // namespace lumren::testing
