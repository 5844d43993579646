/*
 * Checks the command line parser and the help and version texts, mostly through tables of words
 * and expected results. The first two tables hold accepted command lines and the third refused
 * ones; the last two tests take hatch switches without a usable file name and the information
 * words. Each row is parsed afresh, so no row depends on the one before it.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace lumren {
namespace {

TEST(CommandLine, SetsTheRunFlagsWordByWord) {
  // The rows expect a relative hatch file as this string plus the name, so CurrentDir has to end
  // in a slash.
  std::string cwd = platform::CurrentDir();
  // A row gives the value of all four settings, not just the one its switch is for, so a switch
  // that disturbs another setting shows up too.
  struct Row {
    std::vector<std::string> words;
    int debug;
    bool no_crc, hatch;
    std::string hatch_file;
  } rows[] = {
      {{}, 0, false, false, ""},
      {{"/debug:7"}, 7, false, false, ""},
      {{"/DEBUG:"}, 0, false, false, ""},
      {{"/DEBUG:X"}, 0, false, false, ""},
      {{"/DEBUG:12"}, 1, false, false, ""},
      {{"/DEBUG:3", "/DEBUG:5"}, 5, false, false, ""},
      {{"/NOCRC"}, 0, true, false, ""},
      {{"/nocrc"}, 0, true, false, ""},
      {{"/HATCH"}, 0, false, true, ""},
      {{"/hatch=new.lst"}, 0, false, true, cwd + "new.lst"},
      {{"/HATCH=Sub/../New.Lst"}, 0, false, true, cwd + "New.Lst"},
      {{"/HATCH=/Srv/BBS/./Hatch.Txt"}, 0, false, true, "/Srv/BBS/Hatch.Txt"},
      {{"/HATCH=A.TXT", "/HATCH"}, 0, false, true, ""},
      {{"/NOCRC", "-q", "/DEBUG:9", "--home", "/srv/ftn"}, 9, true, false, ""},
  };
  for (const Row& r : rows) {
    Result<CommandLine> line = ParseCommandLine(r.words);
    // The row without words has no words[0] to name it by.
    std::string name = r.words.empty() ? "(none)" : r.words[0];
    // ASSERT rather than EXPECT, because the checks below read the parsed value through line->.
    ASSERT_TRUE(line.ok()) << name << ": " << line.status().message();
    EXPECT_EQ(line->debugLevel, r.debug) << name;
    EXPECT_EQ(line->noCrc, r.no_crc) << name;
    EXPECT_EQ(line->hatchMode, r.hatch) << name;
    EXPECT_EQ(line->hatchFile, r.hatch_file) << name;
    // No row here has a malformed hatch switch, so the flag must stay off throughout.
    EXPECT_FALSE(line->hatchFileMissing) << name;
  }
}

TEST(CommandLine, TheUnixOptions) {
  struct Row {
    std::vector<std::string> words;
    std::string home;
    bool quiet, check, retry_bad;
  } rows[] = {
      {{}, "", false, false, false},
      {{"--home", "/var/lib/lumren"}, "/var/lib/lumren", false, false, false},
      {{"--home=node"}, "node", false, false, false},  // as given; the run makes it absolute
      {{"--home", "a", "--home=b"}, "b", false, false, false},
      {{"-q"}, "", true, false, false},
      {{"--quiet", "--check"}, "", true, true, false},
      {{"--retry-bad"}, "", false, false, true},
      {{"--home", "--check"},
       "--check",
       false,
       false,
       false},  // the word after --home is its value
  };
  for (const Row& r : rows) {
    Result<CommandLine> line = ParseCommandLine(r.words);
    std::string name = r.words.empty() ? "(none)" : r.words[0];
    ASSERT_TRUE(line.ok()) << name << ": " << line.status().message();
    // Both spellings write the same field: after "--home a --home=b" the later one, b, is
    // expected.
    EXPECT_EQ(line->home, r.home) << name;
    EXPECT_EQ(line->quiet, r.quiet) << name;
    EXPECT_EQ(line->checkOnly, r.check) << name;
    EXPECT_EQ(line->retryBad, r.retry_bad) << name;
  }
}

// A typo must not start a real import: every word that is no option is
// refused with the level of a usage error, naming the word.
TEST(CommandLine, AnUnknownWordEndsTheRunWithTheUsageLevel) {
  // `refused` is the word the message must name; for --home with a missing or empty directory that
  // is the option itself.
  struct Row {
    std::vector<std::string> words;
    std::string refused;
  } rows[] = {
      {{"--chek"}, "--chek"},
      {{"-v"}, "-v"},
      {{"/X"}, "/X"},
      {{"extra"}, "extra"},
      {{"/DEBUGGER"}, "/DEBUGGER"},
      {{"/NOCRCX"}, "/NOCRCX"},
      {{"NOCRC"}, "NOCRC"},
      {{"/?x"}, "/?x"},
      {{"--home"}, "--home"},  // no directory after it
      {{"--home", ""}, "--home"},
      {{"--home="}, "--home="},
      {{"-qq"}, "-qq"},
      {{"--check", "/NOCRC", "--checks"}, "--checks"},  // the first unknown one, wherever it is
  };
  for (const Row& r : rows) {
    Result<CommandLine> line = ParseCommandLine(r.words);
    ASSERT_FALSE(line.ok()) << r.refused;
    EXPECT_EQ(line.code(), kLevelUsage) << r.refused;
    // Compared in full, so a change to the wording or to the program name has to be made here as
    // well.
    EXPECT_EQ(line.status().message(),
              "Unknown option " + r.refused + ".  LUMREN --help shows the options.");
  }
}

// The run ends with 37 once its log is open; the parse only notes it.
TEST(CommandLine, AHatchSwitchWithoutAFileNameIsNotedForLevel37) {
  // Three ways to get there: nothing after the equals sign, a letter in its place, and a colon in
  // its place.
  for (const char* word : {"/HATCH=", "/HATCHES", "/hatch:x.lst"}) {
    Result<CommandLine> line = ParseCommandLine({"/NOCRC", word});
    ASSERT_TRUE(line.ok()) << word;
    EXPECT_TRUE(line->hatchMode) << word;
    EXPECT_TRUE(line->hatchFileMissing) << word;
    EXPECT_EQ(line->hatchFile, "") << word;
  }
}

TEST(CommandLine, InformationSwitchesNeedNoRun) {
  // The version is spelled out, so a new kVersion means changing this line too. /NOCRC is passed
  // over on the way to --version.
  EXPECT_EQ(InformationText({"/NOCRC", "--version"}), "LUMREN 0.991\n");
  for (const char* word : {"-h", "--help", "/?"})
    EXPECT_EQ(InformationText({word}), UsageText()) << word;
  // Words must match as a whole: "/?x" is not "/?", and --check is a setting of a run, so there is
  // no text to print.
  EXPECT_EQ(InformationText({"--check", "/?x"}), std::nullopt);
}

}  // namespace
}  // namespace lumren
