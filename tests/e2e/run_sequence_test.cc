// The run sequence from the outside: the built program copied into a
// temporary home, its console read through a pipe, its log from the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>

#include "support/test_node.h"

namespace lumren::testing {
namespace {

constexpr const char* kBanner =
    "LUMREN 0.991 - Imports Fido TIC files to PCBoard file format.\n"
    "FidoNet TIC processor for PCBoard file areas\n"
    "Free software, run at your own risk\n"
    "\n";

// A BinkleyTerm node with one area and nothing to import: a run there goes
// from start to its normal end.
TestNode QuietNode() {
  TestNode node({.clock = RunClock::kRunning});
  node.Binkley();
  node.Config("AREA UTILS\n" + node.files + "DIR1\n" + node.files + "\nFROM 1:2/3 SECRET\n");
  return node;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(RunSequence, ANormalRunShowsTheBannerAndEndsWithZero) {
  TestNode node = QuietNode();
  RunResult r = node.Run();
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Standard output is a pipe: plain lines, no escape sequences.
  EXPECT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
  EXPECT_TRUE(EndsWith(r.output, "\nNormal Program Termination.\n")) << r.output;
  EXPECT_TRUE(Exists(node.home + "WORK")) << "the work directory is made silently";
}

TEST(RunSequence, EachRunAppendsOneBlockToTheLog) {
  TestNode node = QuietNode();
  ASSERT_EQ(node.Run().exit_code, 0);
  ASSERT_EQ(node.Run({"/DEBUG:2"}).exit_code, 0);
  std::vector<std::string> raw = Lines(node.Log());
  const std::regex stamped("  14:03:(0[7-9]|1[0-9])  .*\\S.*");
  std::vector<size_t> starts, blanks;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == "----------  Mon 21 Dec 26, LUMREN 0.991") {
      starts.push_back(i);
    } else if (raw[i].empty()) {
      blanks.push_back(i);
    } else {
      EXPECT_TRUE(std::regex_match(raw[i], stamped)) << "line " << i << ": [" << raw[i] << "]";
    }
  }
  ASSERT_EQ(starts.size(), 2u);
  ASSERT_EQ(blanks.size(), 2u);
  EXPECT_EQ(starts[0], 0u);
  EXPECT_EQ(blanks[0] + 1, starts[1]);
  EXPECT_EQ(blanks[1], raw.size() - 1);
  EXPECT_EQ(ReadFile(node.home + "LUMREN.LOG").substr(0, 41),
            "----------  Mon 21 Dec 26, LUMREN 0.991\r\n");
}

TEST(RunSequence, DebugLinesStartOnlyAfterTheCommandLineIsRead) {
  TestNode node = QuietNode();
  ASSERT_EQ(node.Run({"/DEBUG:9"}).exit_code, 0);
  std::vector<std::string> log = node.LastBlock();
  bool any = false;
  for (const std::string& line : log) {
    if (line.rfind("DEBUG: ", 0) != 0) continue;
    any = true;
    EXPECT_EQ(line.find("LUMREN.LOG"), std::string::npos) << line;
    EXPECT_EQ(line.find("LUMREN.RPT] S/W"), std::string::npos) << line;
    EXPECT_EQ(line.find("S/W: " + node.home + "LUMREN.RPT"), std::string::npos) << line;
  }
  EXPECT_TRUE(any);
  EXPECT_NE(std::find(log.begin(), log.end(), "DEBUG: Debug Level 9."), log.end());
  ASSERT_EQ(node.Run({"/DEBUG:0"}).exit_code, 0);
  for (const std::string& line : node.LastBlock()) EXPECT_NE(line.rfind("DEBUG: ", 0), 0u) << line;
}

TEST(RunSequence, AHatchSwitchWithoutAFileEndsWithLevel37) {
  for (const char* word : {"/HATCHES", "/hatch="}) {
    TempDir home;
    RunResult r = RunLumren(home.path(), {"/NOCRC", word});
    EXPECT_EQ(r.exit_code, 37) << word;
    EXPECT_TRUE(EndsWith(r.output,
                         "\nERROR: Hatch parameter file expected on command line.\n"
                         "Program Halted.  ErrorLevel: 37\n"))
        << r.output;
    std::vector<std::string> log = LogTexts(ReadFile(home / "LUMREN.LOG"));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "ERROR: Hatch parameter file expected on command line.");
    EXPECT_EQ(log[2], "Program Halted.  ErrorLevel: 37");
    EXPECT_EQ(log[3], "");
  }
}

TEST(RunSequence, AWorkDirectoryThatIsNoPlainDirectoryEndsWithLevel30) {
  struct Row {
    const char* name;
    void (*make)(const std::string& work);
  } rows[] = {
      {"a file named WORK", [](const std::string& w) { WriteFile(w, "not a directory"); }},
      {"a read-only WORK directory",
       [](const std::string& w) {
         MakeDirs(w);
         chmod(w.c_str(), 0555);
       }},
      {"a FIFO named work",
       [](const std::string& w) { mkfifo((w.substr(0, w.size() - 4) + "work").c_str(), 0666); }},
  };
  for (const Row& r : rows) {
    TempDir home;
    r.make(home / "WORK");
    RunResult run = RunLumren(home.path(), {});
    EXPECT_EQ(run.exit_code, 30) << r.name;
    std::string path = home / "WORK";
    EXPECT_EQ(run.output, std::string(kBanner) + "       A file named " + path +
                              " already exists.\n"
                              "       Can't create work directory.  Program Aborted.\n"
                              "Program Halted.  ErrorLevel: 30\n")
        << r.name;
    std::vector<std::string> log = LogTexts(ReadFile(home / "LUMREN.LOG"));
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
              (std::vector<std::string>{"       A file named " + path + " already exists.",
                                        "       Can't create work directory.  Program Aborted.",
                                        "Program Halted.  ErrorLevel: 30", ""}))
        << r.name;
  }
}

TEST(RunSequence, AWorkDirectoryInAnotherCaseIsUsed) {
  TestNode node = QuietNode();
  MakeDirs(node.home + "work");
  ASSERT_EQ(node.Run().exit_code, 0);
  EXPECT_FALSE(Exists(node.home + "WORK"));
}

// A home directory where nothing can be made. Root ignores permission bits,
// so it gets a read-only bind mount; another user a directory without write
// permission.
class ReadOnlyHome {
 public:
  explicit ReadOnlyHome(const std::string& home) : home_(home) {
    if (geteuid() != 0) {
      ok_ = chmod(home.c_str(), 0555) == 0;
    } else if (CanMount()) {
      bind_ = std::make_unique<ReadOnlyBind>(home);
      ok_ = bind_->ok();
    }
  }
  ~ReadOnlyHome() {
    bind_.reset();
    chmod(home_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  std::string home_;
  bool ok_ = false;
  std::unique_ptr<ReadOnlyBind> bind_;
};

TEST(RunSequence, AHomeWhereNoWorkDirectoryCanBeMadeEndsWithLevel31) {
  TempDir root;
  std::string home = root / "home/";
  MakeDirs(home);
  MakeDirs(root / "logs");
  // The log lives elsewhere, so it still takes the run's last lines.
  WriteFile(root / "logs/LUMREN.LOG", "");
  ASSERT_EQ(symlink((root / "logs/LUMREN.LOG").c_str(), (home + "LUMREN.LOG").c_str()), 0);
  RunResult placed = RunLumren(home, {"--version"});
  ASSERT_EQ(placed.exit_code, 0) << placed.output;
  ReadOnlyHome read_only(home);
  if (!read_only.ok()) GTEST_SKIP() << MountSkipReason();
  RunResult r = RunLumren(home, {});
  EXPECT_EQ(r.exit_code, 31) << r.output;
  EXPECT_EQ(r.output, std::string(kBanner) +
                          "ERROR: Unable to create work directory.\n"
                          "Program Halted.  ErrorLevel: 31\n");
  std::vector<std::string> log = LogTexts(ReadFile(root / "logs/LUMREN.LOG"));
  EXPECT_EQ(log, (std::vector<std::string>{log.at(0), "ERROR: Unable to create work directory.",
                                           "Program Halted.  ErrorLevel: 31", ""}));
}

TEST(RunSequence, ALogThatCannotBeMadeIsReportedOnceAndTheRunGoesOn) {
  TestNode node = QuietNode();
  MakeDirs(node.home + "WORK");
  ASSERT_EQ(node.Run({"--version"}).exit_code, 0);  // the program is in place
  ReadOnlyHome read_only(node.home);
  if (!read_only.ok()) GTEST_SKIP() << MountSkipReason();
  RunResult r = node.Run();
  const std::string error = "ERROR: UNABLE to OPEN LOG FILE.  NO LOGGING WILL TAKE PLACE.\n";
  EXPECT_EQ(r.output.rfind(error + kBanner, 0), 0u) << r.output;
  EXPECT_EQ(r.output.find(error, 1), std::string::npos) << r.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "\nNormal Program Termination.\n")) << r.output;
  EXPECT_FALSE(Exists(node.home + "LUMREN.LOG"));
}

TEST(RunSequence, VersionAndHelpStartNoRun) {
  TempDir home;
  RunResult v = RunLumren(home.path(), {"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.output, "LUMREN 0.991\n");
  for (const char* word : {"/?", "-h", "--help"}) {
    RunResult h = RunLumren(home.path(), {"/DEBUG:1", word});
    EXPECT_EQ(h.exit_code, 0) << word;
    EXPECT_NE(h.output.find("/HATCH=file"), std::string::npos) << word;
  }
  EXPECT_FALSE(Exists(home / "LUMREN.LOG"));
  EXPECT_FALSE(Exists(home / "WORK"));
}

}  // namespace
}  // namespace lumren::testing
