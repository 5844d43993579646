/*
 * Checks which settings ParseCommandLine leaves in gRun for given words, and that a hatch switch
 * without a file name halts with level 37. The halting cases run in a child process, whose log is
 * read back afterwards.
 */
#include "run/run_main.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "run/run_config.h"
#include "support/test_support.h"

namespace lumren {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetGlobals(home_.path(), true, 0); }
  void TearDown() override { testing::TakeLog(home_.path()); }
  testing::TempDir home_;
};

TEST_F(CommandLineTest, SetsTheRunFlagsWordByWord) {
  std::string cwd = platform::CurrentDir();
  // "/DEBUG:12" gives 1, and a later switch overrides an earlier one: "/HATCH" after
  // "/HATCH=A.TXT" leaves no file name. Relative names are expected as full paths, with "." and
  // ".." resolved.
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
      {{"/DEBUGGER"}, 0, false, false, ""},
      {{"/NOCRC"}, 0, true, false, ""},
      {{"/nocrc"}, 0, true, false, ""},
      {{"/NOCRCX", "NOCRC", "-nocrc"}, 0, false, false, ""},
      {{"/HATCH"}, 0, false, true, ""},
      {{"/hatch=new.lst"}, 0, false, true, cwd + "new.lst"},
      {{"/HATCH=Sub/../New.Lst"}, 0, false, true, cwd + "New.Lst"},
      {{"/HATCH=/Srv/BBS/./Hatch.Txt"}, 0, false, true, "/Srv/BBS/Hatch.Txt"},
      {{"/HATCH=A.TXT", "/HATCH"}, 0, false, true, ""},
      {{"/NOCRC", "extra", "/DEBUG:9", "/?x"}, 9, true, false, ""},
  };
  for (const Row& r : rows) {
    // Level and file name are cleared here, so that a value from the row before cannot pass for
    // this row's.
    gRun.debugLevel = 0;
    gRun.noCrc = gRun.hatchMode = true;  // reset by every parse
    gRun.hatchFile.clear();
    ParseCommandLine(r.words);
    std::string name = r.words.empty() ? "(none)" : r.words[0];
    EXPECT_EQ(gRun.debugLevel, r.debug) << name;
    EXPECT_EQ(gRun.noCrc, r.no_crc) << name;
    EXPECT_EQ(gRun.hatchMode, r.hatch) << name;
    EXPECT_EQ(gRun.hatchFile, r.hatch_file) << name;
  }
}

TEST_F(CommandLineTest, AHatchSwitchWithoutAFileNameEndsTheRunWithLevel37) {
  for (const char* word : {"/HATCH=", "/HATCHES", "/hatch:x.lst"}) {
    EXPECT_EXIT(ParseCommandLine({"/NOCRC", word}), ::testing::ExitedWithCode(37), "") << word;
    std::vector<std::string> log = testing::LogTexts(testing::ReadFile(home_ / "LUMREN.LOG"));
    ASSERT_GE(log.size(), 3u);
    // Counted from the end, because the children of earlier words may have added their lines to
    // the same file.
    EXPECT_EQ(log[log.size() - 3], "ERROR: Hatch parameter file expected on command line.");
    EXPECT_EQ(log[log.size() - 2], "Program Halted.  ErrorLevel: 37");
    EXPECT_EQ(log.back(), "");
  }
}

}  // namespace
}  // namespace lumren
