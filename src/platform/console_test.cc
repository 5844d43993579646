// The plain console: what a pipe or a file receives is what the screen
// would show once each line is done.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace lumren::platform {
namespace {

using lumren::testing::ReadFile;
using lumren::testing::TempDir;

// A console writing into a temporary file: never a terminal, so the plain
// renderer.
class FileScreen {
 public:
  std::string Text() {
    console.Flush();
    return ReadFile(dir_ / "screen");
  }

 private:
  struct Descriptor {
    int fd;
    ~Descriptor() { close(fd); }
  };
  TempDir dir_;
  Descriptor out_{open((dir_ / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};

 public:
  Console console{out_.fd};
};

TEST(PlainConsole, WritesTheFinishedLineWithoutSequences) {
  FileScreen screen;
  Console& c = screen.console;
  ASSERT_FALSE(c.IsTerminal());
  c.ClearScreen();
  c.SetCyan(Intensity::kHigh);
  c.Write("LUMREN");
  c.SetCyan(Intensity::kLow);
  c.WriteLine(" 0.991");
  c.ResetColour();
  c.EnterChildScreen();
  c.LeaveChildScreen();
  c.EndLine();
  EXPECT_EQ(screen.Text(), "LUMREN 0.991\n\n");
  EXPECT_EQ(c.failure(), 0);
}

TEST(PlainConsole, CursorMovesActOnTheLineInProgress) {
  struct Row {
    const char* name;
    void (*draw)(Console&);
    const char* shown;
  } rows[] = {
      {"rubbed-out progress letters leave nothing",
       [](Console& c) {
         c.Write("Checking FOO.ZIP ");
         c.Write("crc");
         for (int i = 0; i < 3; ++i) c.RubOut();
       },
       "Checking FOO.ZIP \n"},
      {"backspace, blank, backspace leaves the blank",
       [](Console& c) {
         c.Write("ab");
         c.Backspace();
         c.Write(" ");
         c.Backspace();
       },
       "a \n"},
      {"a rub-out inside the line blanks one character",
       [](Console& c) {
         c.Write("abc");
         c.Backspace();
         c.RubOut();
       },
       "a c\n"},
      {"restore and clear keep only what replaced the text",
       [](Console& c) {
         c.Write("Hatch: ");
         c.SaveCursor();
         c.Write("to 1:2/3, 1:2/4");
         c.RestoreCursor();
         c.ClearToEol();
         c.Write("done");
       },
       "Hatch: done\n"},
      {"column one overwrites from the start",
       [](Console& c) {
         c.Write("12345");
         c.ColumnOne();
         c.Write("ab");
       },
       "ab345\n"},
      {"control characters in the text move the cursor", [](Console& c) { c.Write("xyz\rA\b\bB"); },
       "Byz\n"},
      {"text written over the line's end lengthens it",
       [](Console& c) { c.Write("abc\b\bwxyz\r1"); }, "1wxyz\n"},
      {"a backspace at the start stays in column one",
       [](Console& c) {
         c.Backspace();
         c.RubOut();
         c.Write("a");
       },
       "a\n"},
  };
  for (const Row& r : rows) {
    FileScreen screen;
    r.draw(screen.console);
    screen.console.EndLine();
    EXPECT_EQ(screen.Text(), r.shown) << r.name;
  }
}

TEST(PlainConsole, NewLinesInTheTextEndLines) {
  FileScreen screen;
  screen.console.Write("one\ntwo");
  EXPECT_EQ(screen.console.PendingLine(), "two");
  screen.console.EndLine();
  EXPECT_EQ(screen.Text(), "one\ntwo\n");
}

// What the operator typed ends the prompt's line, as the screen's echo
// would; a last line without its end is still a line.
TEST(PlainConsole, ReadsLinesFromItsInput) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const std::string typed = "yes\r\nno";
  ASSERT_EQ(write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  close(input[1]);
  TempDir dir;
  int out = open((dir / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  {
    Console c(out, input[0]);
    std::string line;
    c.Write("Go on? ");
    ASSERT_TRUE(c.ReadLine(&line));
    EXPECT_EQ(line, "yes");
    EXPECT_EQ(ReadFile(dir / "screen"), "Go on? \n");
    ASSERT_TRUE(c.ReadLine(&line));
    EXPECT_EQ(line, "no");
    EXPECT_FALSE(c.ReadLine(&line));
    EXPECT_EQ(line, "");
  }
  close(out);
  close(input[0]);
}

// Warnings and errors also reach standard error, unless it is the file
// standard output is (then each line is shown once). Quiet: standard output
// gets the summary only, standard error the errors only.
TEST(PlainConsole, DiagnosticsReachStandardErrorOnceAndQuietKeepsOnlyErrorsAndTheSummary) {
  struct Row {
    const char* name;
    bool quiet, same_file;
    const char* out;
    const char* err;
  } rows[] = {
      {"separate files", false, false, "banner\nWARNING: w\nERROR: e\nsummary\n",
       "WARNING: w\nERROR: e\n"},
      {"one file", false, true, "banner\nWARNING: w\nERROR: e\nsummary\n", nullptr},
      {"quiet, separate files", true, false, "summary\n", "ERROR: e\n"},
      {"quiet, one file", true, true, "ERROR: e\nsummary\n", nullptr},
  };
  for (const Row& r : rows) {
    TempDir dir;
    int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    int err =
        open((dir / (r.same_file ? "out" : "err")).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    {
      Console c(out, 0, err);
      c.set_quiet(r.quiet);
      c.WriteLine("banner");
      for (auto [line, kind] : {std::pair{"WARNING: w", Diagnostic::kWarning},
                                std::pair{"ERROR: e", Diagnostic::kError}}) {
        c.WriteLine(line);
        c.Diagnose(line, kind);
      }
      c.Summary("summary");
    }
    close(out);
    close(err);
    EXPECT_EQ(ReadFile(dir / "out"), r.out) << r.name;
    if (r.err != nullptr) {
      EXPECT_EQ(ReadFile(dir / "err"), r.err) << r.name;
    }
  }
}

// An output that is gone (a closed pipe) neither kills the process nor is
// forgotten: the first failed write is kept for the run to end with.
TEST(PlainConsole, KeepsTheFailureOfAWriteToAClosedPipe) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  {
    Console c(pipe_fds[1]);
    c.WriteLine("nobody reads this");
    c.Flush();  // lines into a pipe go out a few kilobytes at a time
    EXPECT_EQ(c.failure(), kDosWriteError);
    c.WriteLine("nor this");
    c.Flush();
    EXPECT_EQ(c.failure(), kDosWriteError);
  }
  close(pipe_fds[1]);
}

}  // namespace
}  // namespace lumren::platform
