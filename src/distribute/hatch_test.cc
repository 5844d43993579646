/*
 * Hatches a small file from a temporary home directory and compares what comes out with what each
 * downlink should get. Requests reach the code by three routes: a parameter file or answers on
 * standard input, both through HatchFile, and a filled-in request handed straight to
 * HatchRequested. Each outcome is judged by the returned status, the console text, the log and the
 * files in the outbound directory. The fixture replaces the run between table rows while the home
 * directory stays, so files written by one row are still there for the next unless the test
 * removes them.
 */
#include "distribute/hatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "base/file_ops.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "distribute/distribution.h"
#include "platform/run_lock.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Crlf;
using testing::Exists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::TestRun;
using testing::WriteFile;

// Standard input from a text for the life of the object.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text) : saved_(dup(0)) {
    WriteFile(file_ / "stdin", text);
    int fd = open((file_ / "stdin").c_str(), O_RDONLY);
    // Descriptor 0 itself now refers to the text file, so `fd` can be closed at once; the former
    // input stays open as `saved_` until the destructor puts it back.
    dup2(fd, 0);
    close(fd);
  }
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  // Outlives the destructor's body, so standard input is restored before the directory holding the
  // text goes.
  TempDir file_;
  int saved_;
};

// The area UTILS has two downlinks that differ on purpose: 1:234/5 has a password and gets a TIC,
// 1:234/6 gets the file alone. EMPTY has no downlinks and serves the refusal test.
class HatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    WriteFile(home / "New File.zip", "hatch me");
  }
  // A fresh run on the same home directory.
  void Reset() {
    // The distribution was built on the run inside `t_`, so it must go first and be made again
    // last.
    dist_.reset();
    t_.reset();
    t_.emplace(home.path());
    dist_.emplace(t_->run);
    t = &*t_;
    dist = &*dist_;
    testing::MakeDirs(home / "out");
    MailerSetup& mailer = t->run.mailer;
    mailer.mailer = MailerKind::kBinkley;
    mailer.address = {1, 234, 1, 0};
    mailer.outPath = home / "out/";
    AreaDef utils;
    utils.name = "UTILS";
    AreaLink five, six;
    five.address = {1, 234, 5, 0};
    five.password = "FIVE";
    six.address = {1, 234, 6, 0};
    six.sendTic = false;
    utils.toLinks = {five, six};
    AreaDef empty;
    empty.name = "EMPTY";
    t->run.areas = {utils, empty};
  }
  // The outcome lines (no debug lines) of the run's log.
  std::vector<std::string> Outcomes() { return testing::LastRunOutcomes(t->TakeLog()); }
  std::string HatchWithParameters(const std::string& content) {
    WriteFile(home / "hatch.txt", content);
    t->run.config.hatchFile = home / "hatch.txt";
    EXPECT_TRUE(HatchFile(*dist).ok());
    return t->ConsoleText();
  }
  // The path of the first PT file in the outbound directory, or empty when there is none. One
  // hatch leaves at most one, since only node 5 is sent a TIC.
  std::string OnlyTic() {
    for (const std::string& n : ListDir(home / "out/"))
      if (n.rfind("PT", 0) == 0) return home / "out/" + n;
    return {};
  }
  TempDir home;
  std::optional<TestRun> t_;
  std::optional<Distribution> dist_;
  TestRun* t = nullptr;
  Distribution* dist = nullptr;
};

TEST_F(HatchTest, ParameterFileOfThreeToFiveLinesHatchesToEveryDownlink) {
  struct Row {
    std::string file;
    std::string replaces_line;
  } rows[] = {{"utils\n" + home / "New File.zip\n  A new file  \n", ""},
              {"  Utils\n" + home / "New File.zip\nA new file\nold file.zip  \n",
               "Replaces old file.zip\r\n"},
              {"UTILS\n" + home / "New File.zip\nA new file\n\nignored\n", ""}};
  for (const Row& r : rows) {
    // Without this the flow files and the TIC of the row before would remain, and the exact
    // comparisons below would fail.
    testing::RemoveTree(home / "out");
    testing::MakeDirs(home / "out");
    HatchWithParameters(r.file);
    const std::string tic = OnlyTic();
    ASSERT_FALSE(tic.empty()) << r.file;
    // The name is net and node in hexadecimal: 234 is 00EA and 5 is 0005. The hatched file is
    // listed without "^" because it is kept, the TIC with "^" because it is deleted after sending.
    EXPECT_EQ(ReadFile(home / "out/00EA0005.FLO"), Crlf(home / "New File.zip\n^" + tic + "\n"));
    EXPECT_EQ(ReadFile(home / "out/00EA0006.FLO"), Crlf(home / "New File.zip\n"));
    std::string text = ReadFile(tic);
    // File, Replaces and Desc are matched as one run of text, so an empty `replaces_line` also
    // proves that no Replaces line stands between the other two.
    EXPECT_NE(text.find("File New File.zip\r\n" + r.replaces_line + "Desc A new file\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nPw FIVE\r\n"), std::string::npos);
    // "hatch me" is 8 bytes long.
    EXPECT_NE(text.find("\r\nSize 8\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nCRC "), std::string::npos) << text;
    EXPECT_EQ(Outcomes(),
              (std::vector<std::string>{home / "New File.zip hatched into UTILS.",
                                        " Sent to 1:234/5.0", " Sent to 1:234/6.0 NOTIC"}));
    Reset();
  }
  EXPECT_EQ(ReadFile(home / "New File.zip"), "hatch me");  // sent from where it lies
}

TEST_F(HatchTest, ParameterFileTooShortOrMissingEndsTheRun) {
  // Blank lines count, so this file has 2 lines, one short of the 3 required.
  WriteFile(home / "short.txt", "UTILS\n\n");
  struct Row {
    std::string file;
    int level;
    std::string message;
  } rows[] = {
      {home / "short.txt", 39, "Not enough data in hatch parameter file " + home / "short.txt."},
      {home / "none.txt", 40, "Unable to open hatch parameter file " + home / "none.txt."}};
  for (const Row& r : rows) {
    t->run.config.hatchFile = r.file;
    Status hatched = HatchFile(*dist);
    EXPECT_EQ(hatched.code(), r.level) << r.file;
    EXPECT_EQ(hatched.message(), r.message) << r.file;
    EXPECT_EQ(t->ConsoleText(), "") << r.file;  // the run's end shows the message
    EXPECT_TRUE(Outcomes().empty()) << r.file;
    EXPECT_TRUE(ListDir(home / "out/").empty()) << r.file;
    Reset();
  }
}

// A hatch that sends nothing ends the run with level 42 and its reason
// (shown by the run's end, as every failure that ends a run).
TEST_F(HatchTest, RefusalsNameWhatIsWrongAndSendNothing) {
  testing::MakeDirs(home / "adir");
  // A link in an ordinary directory must be refused like its target, while the message still names
  // the link.
  ASSERT_EQ(symlink("/proc/self/environ", (home / "environ").c_str()), 0);
  const std::string kernel = " is a view of the system (/proc, /sys, /dev), never hatched.";
  // The rows follow the order of the checks: area given, area known, downlinks present, then the
  // path. /dev/null exists but is a device, so it stops at the regular file check;
  // /proc/self/environ passes that one and is caught by the kernel file check.
  struct Row {
    std::string area, path, message;
  } rows[] = {{"", home / "New File.zip", "No Hatching Area selected."},
              {" nosuch ", home / "New File.zip", "Undefined Hatching Area: NOSUCH"},
              {"empty", home / "New File.zip", "Hatching Area EMPTY has no TO addresses."},
              {"UTILS", home / "missing.zip", "File \"" + home / "missing.zip\" does not exist."},
              {"UTILS", home / "adir", "File \"" + home / "adir\" is not a regular file."},
              {"UTILS", home / "adir/", "File \"" + home / "adir/\" is not a regular file."},
              {"UTILS", "", "File \"\" does not exist."},
              {"UTILS", "/dev/null", "File \"/dev/null\" is not a regular file."},
              {"UTILS", "/proc/self/environ", "File \"/proc/self/environ\"" + kernel},
              {"UTILS", home / "environ", "File \"" + home / "environ\"" + kernel}};
  for (const Row& r : rows) {
    // Called directly, without HatchFile and its line end after the dialogue, so the console must
    // stay wholly empty.
    Status s = HatchRequested(*dist, {r.area, r.path, "desc", ""});
    EXPECT_EQ(s.code(), kLevelHatchRefused) << r.area << " " << r.path;
    EXPECT_EQ(s.message(), r.message);
    EXPECT_EQ(t->ConsoleText(), "") << r.area << " " << r.path;
    EXPECT_TRUE(Outcomes().empty()) << r.area << " " << r.path;
    EXPECT_TRUE(ListDir(home / "out/").empty());
    Reset();
  }
}

TEST_F(HatchTest, DialogueReadsTheAnswersFromStandardInput) {
  t->run.config.hatchFile.clear();
  {
    // Three answers for four questions: the last read meets the end of input, which counts as no
    // replaced file.
    StdinFrom answers(" utils \n" + home / "New File.zip\n  kept as typed \n");
    EXPECT_TRUE(HatchFile(*dist).ok());
  }
  EXPECT_EQ(t->ConsoleText(),
            "Valid Hatching Areas:\n"
            "     UTILS\n"
            "\n"
            "Hatch a file in which area? \n"
            "Enter full path of file to send: \n"
            "Enter a description: \n"
            "Replaces filename [<CR>=none]: \n"  // end of input, then the line end
            "Hatched " +
                home /
                    "New File.zip into UTILS:\n"
                    " Sent to 1:234/5.0\n"
                    " Sent to 1:234/6.0 NOTIC\n");
  std::string text = ReadFile(OnlyTic());
  // Unlike a parameter file's line, a typed description is not trimmed: one blank separates it
  // from the keyword and two were typed.
  EXPECT_NE(text.find("\r\nDesc   kept as typed \r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Replaces"), std::string::npos);
  // One line for the hatch and one for each of the two downlinks.
  EXPECT_EQ(Outcomes().size(), 3u);
}

// A stop asked for during the dialogue ends the run before anything is sent.
TEST_F(HatchTest, StopDuringTheDialogueEndsTheRunWithNothingSent) {
  t->run.config.hatchFile.clear();
  // These answers make a complete, valid request, so only the stop can account for nothing being
  // sent.
  StdinFrom answers("UTILS\n" + home / "New File.zip\nA new file\n\n");
  // The statement runs in a child process, which keeps the signal handling and the exit away from
  // the other tests. The child exits with 0 only when the status has the stop level and no
  // message. Both processes see the same outbound directory, so the parent can check afterwards
  // that it is empty.
  EXPECT_EXIT(
      {
        platform::CatchStopSignals();
        std::raise(SIGTERM);
        Status hatched = HatchFile(*dist);
        std::exit(hatched.code() == kLevelStopped && hatched.message().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(ListDir(home / "out/").empty());
}

}  // namespace
}  // namespace lumren
