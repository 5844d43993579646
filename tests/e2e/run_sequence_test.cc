// The run sequence from the outside: the built program copied into a
// temporary home, its console read through a pipe, its log from the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The log is a Linux text file the sysop greps: LF line ends, and the
// year in full in each block's first line.
TEST(RunSequence, EachRunAppendsOneBlockToTheLog) {
  TestNode node = QuietNode();
  node.Announce("T0001.TIC", "UTILS", "FOO.ZIP", kPayload);
  ASSERT_EQ(node.Run().exit_code, 0) << node.result.output;
  ASSERT_EQ(node.Run({"/DEBUG:2"}).exit_code, 0);
  const std::string log = ReadFile(node.home + "LUMREN.LOG");
  EXPECT_EQ(log.find('\r'), std::string::npos) << log;
  RunResult grep = RunCommand({"grep", "-c", "added\\.$", node.home + "LUMREN.LOG"});
  EXPECT_EQ(grep.output, "1\n") << log;  // "1 files added."
  std::vector<std::string> raw = Lines(log);
  const std::regex stamped("  14:03:(0[7-9]|1[0-9])  .*\\S.*");
  std::vector<size_t> starts, blanks;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == "----------  Mon 21 Dec 2026, LUMREN 0.991") {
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
  EXPECT_EQ(log.substr(0, 42), "----------  Mon 21 Dec 2026, LUMREN 0.991\n");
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

// A home on a tmpfs of its own with room for data but no inode left: the
// files and directories made first can be opened and written, nothing can
// be made beside them. (A read-only home cannot hold the run lock: such a
// run ends before it starts, see SingleRun.)
class HomeWithoutInodes {
 public:
  HomeWithoutInodes(const std::string& dir,
                    const std::vector<std::pair<std::string, std::string>>& files,
                    const std::vector<std::string>& dirs = {})
      : mount_(dir, "1m,nr_inodes=64") {  // the size option takes the inode limit after it
    if (!mount_.ok()) return;
    for (const auto& [name, content] : files) WriteFile(dir + name, content);
    for (const std::string& name : dirs) MakeDirs(dir + name);
    for (int i = 0;; ++i) {
      int fd = open((dir + "FILL" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) {
        ok_ = errno == ENOSPC;
        return;
      }
      close(fd);
    }
  }
  bool ok() const { return ok_; }

 private:
  TmpfsMount mount_;
  bool ok_ = false;
};

TEST(RunSequence, AHomeWhereNoWorkDirectoryCanBeMadeEndsWithLevel31) {
  if (!CanMount()) GTEST_SKIP() << MountSkipReason();
  TempDir root;
  const std::string home = root / "home/";
  MakeDirs(home);
  HomeWithoutInodes full(home, {{"LUMREN.LCK", ""}, {"LUMREN.LOG", ""}});
  ASSERT_TRUE(full.ok());
  RunOptions options;
  options.cwd = root.path();
  RunResult r = RunCommand({LumrenBinary(), "--home", home}, options);
  EXPECT_EQ(r.exit_code, 31) << r.output;
  EXPECT_EQ(r.output, std::string(kBanner) +
                          "ERROR: Unable to create work directory.\n"
                          "Program Halted.  ErrorLevel: 31\n");
  std::vector<std::string> log = LogTexts(ReadFile(home + "LUMREN.LOG"));
  EXPECT_EQ(log, (std::vector<std::string>{log.at(0), "ERROR: Unable to create work directory.",
                                           "Program Halted.  ErrorLevel: 31", ""}));
}

TEST(RunSequence, ALogThatCannotBeMadeIsReportedOnceAndTheRunGoesOn) {
  if (!CanMount()) GTEST_SKIP() << MountSkipReason();
  TestNode node = QuietNode();
  const std::string home = node.Root() + "full/";
  MakeDirs(home);
  HomeWithoutInodes full(
      home, {{"LUMREN.CFG", ReadFile(node.home + "LUMREN.CFG")}, {"LUMREN.LCK", ""}}, {"WORK"});
  ASSERT_TRUE(full.ok());
  RunResult r = node.Run({"--home", home});
  const std::string error = "ERROR: UNABLE to OPEN LOG FILE.  NO LOGGING WILL TAKE PLACE.\n";
  EXPECT_EQ(r.output.rfind(error + kBanner, 0), 0u) << r.output;
  EXPECT_EQ(r.output.find(error, 1), std::string::npos) << r.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "\nNormal Program Termination.\n")) << r.output;
  EXPECT_FALSE(Exists(home + "LUMREN.LOG"));
}

// A typo must not start a real import: the word is refused on standard
// error with the usage text, and nothing is touched (no lock, no log, the
// TIC where it was).
TEST(RunSequence, AnUnknownOptionIsRefusedBeforeAnythingIsTouched) {
  for (const char* word : {"--chek", "-v", "/X", "extra"}) {
    SCOPED_TRACE(word);
    TestNode node = QuietNode();
    node.Announce("T0001.TIC", "UTILS", "FOO.ZIP", kPayload);
    RunResult r = node.Run({"/NOCRC", word}, {.split_stderr = true});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.output, "");
    const std::string refusal =
        std::string("ERROR: Unknown option ") + word + ".  LUMREN --help shows the options.\n\n";
    const std::string usage = node.Run({"--help"}).output;
    EXPECT_EQ(r.error, refusal + usage);
    EXPECT_EQ(ListDir(node.home), (std::vector<std::string>{"LUMREN.CFG", "lumren"}));
    EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"FOO.ZIP", "T0001.TIC"}));
  }
}

// The home apart from the program: the program copied to a directory of
// its own, started from yet another one, finds LUMREN.CFG and everything
// its relative paths name in the home that --home or LUMREN_HOME gives;
// the option wins over the variable. Nothing is left beside the program
// or in the current directory.
TEST(RunSequence, TheHomeComesFromTheOptionOrTheEnvironment) {
  TestNode node({.clock = RunClock::kReal});
  WriteFile(node.setup + "BINKLEY.CFG", Crlf("ADDRESS 1:2/1\nHOLD ../out/\nNETFILE ../in/\n"));
  MakeDirs(node.files + "UTILS");
  WriteFile(node.home + "LUMREN.CFG",
            Crlf("CONFIG ../mailer\nTIME GMT\nLIMIT 16\nAREA UTILS\n../files/UTILS.DIR\n"
                 "../files/UTILS\nFROM 1:2/3 SECRET\n"));
  // "../mailer" from `elsewhere` is no directory.
  const std::string bin = node.Root() + "bin/", elsewhere = node.Root() + "deep/er/",
                    decoy = node.Root() + "decoy/";
  for (const std::string& dir : {bin, elsewhere, decoy}) MakeDirs(dir);
  WriteFile(bin + "lumren", ReadFile(LumrenBinary()));
  chmod((bin + "lumren").c_str(), 0755);
  struct Row {
    std::vector<std::string> args;
    std::string env;
    std::string cwd;
  } rows[] = {
      {{"--home", node.home}, "LUMREN_HOME=" + decoy, elsewhere},
      {{}, "LUMREN_HOME=" + node.home, elsewhere},
      {{"--home=home"}, "LUMREN_HOME=" + decoy, node.Root()},  // relative to the current directory
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.env + " " + (r.args.empty() ? "" : r.args.back()));
    const std::string file = "FILE" + std::to_string(++n) + ".ZIP";
    node.Announce("T000" + std::to_string(n) + ".TIC", "UTILS", file, Bytes(100, n));
    std::vector<std::string> words = {bin + "lumren"};
    words.insert(words.end(), r.args.begin(), r.args.end());
    RunOptions options;
    options.cwd = r.cwd;
    options.env = {"TZ=UTC", r.env};
    RunResult run = RunCommand(words, options);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(Exists(node.files + "UTILS/" + file)) << run.output;
    EXPECT_EQ(ListDir(node.in), std::vector<std::string>{}) << run.output;
    EXPECT_TRUE(node.LogHas(file + " added to UTILS.")) << node.Log();
  }
  EXPECT_EQ(Lines(ReadFile(node.files + "UTILS.DIR")).size(), 3u);
  EXPECT_EQ(ListDir(bin), std::vector<std::string>{"lumren"});
  EXPECT_EQ(ListDir(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(ListDir(decoy), std::vector<std::string>{});
}

// -q for cron: nothing on standard output when there was nothing to do,
// the error (on standard error) when the run fails, one line after an
// import. Without -q standard error gets every warning and error line of
// standard output.
TEST(RunSequence, QuietRunsShowOnlyErrorsAndTheSummary) {
  TestNode node = QuietNode();
  RunResult idle = node.Run({"-q"}, {.split_stderr = true});
  EXPECT_EQ(idle.exit_code, 0);
  EXPECT_EQ(idle.output, "");
  EXPECT_EQ(idle.error, "");

  node.Announce("T0001.TIC", "UTILS", "FOO.ZIP", kPayload);
  node.AddFile(node.in, "BAR.ZIP", "not what the CRC says\n");
  node.AddTic(node.in, "T0002.TIC", TestNode::Tic("UTILS", "BAR.ZIP", kPayloadCrc));
  RunResult imported = node.Run({"--quiet"}, {.split_stderr = true});
  EXPECT_EQ(imported.exit_code, 0) << imported.error;
  EXPECT_EQ(imported.output, "LUMREN: 1 files imported, 1 refused, 0 duplicates.\n");
  EXPECT_EQ(imported.error, "");
  EXPECT_TRUE(node.LogHas("FOO.ZIP added to UTILS."));  // the log is as full as ever

  RemoveTree(node.setup + "BINKLEY.CFG");
  RunResult failed = node.Run({"-q"}, {.split_stderr = true});
  EXPECT_EQ(failed.exit_code, 16);
  EXPECT_EQ(failed.output, "");
  EXPECT_EQ(failed.error.rfind("ERROR: Unknown mailer type.\n", 0), 0u) << failed.error;
  EXPECT_TRUE(EndsWith(failed.error, "\nProgram Halted.  ErrorLevel: 16\n")) << failed.error;

  RunResult loud = node.Run({}, {.split_stderr = true});
  EXPECT_EQ(loud.exit_code, 16);
  std::string diagnostics;
  for (const std::string& line : Lines(loud.output))
    if (line.rfind("ERROR: ", 0) == 0 || line.rfind("       ", 0) == 0 ||
        line.rfind("Program Halted.", 0) == 0)
      diagnostics += line + "\n";
  EXPECT_EQ(loud.error, diagnostics);
  EXPECT_EQ(loud.output.rfind(kBanner, 0), 0u) << loud.output;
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
