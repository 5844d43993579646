#include "run/command_line.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace lumren {
namespace {

TEST(CommandLine, SetsTheRunFlagsWordByWord) {
  std::string cwd = platform::CurrentDir();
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
    Result<CommandLine> line = ParseCommandLine(r.words);
    std::string name = r.words.empty() ? "(none)" : r.words[0];
    ASSERT_TRUE(line.ok()) << name;
    EXPECT_EQ(line->debugLevel, r.debug) << name;
    EXPECT_EQ(line->noCrc, r.no_crc) << name;
    EXPECT_EQ(line->hatchMode, r.hatch) << name;
    EXPECT_EQ(line->hatchFile, r.hatch_file) << name;
  }
}

TEST(CommandLine, AHatchSwitchWithoutAFileNameEndsTheRunWithLevel37) {
  for (const char* word : {"/HATCH=", "/HATCHES", "/hatch:x.lst"}) {
    Result<CommandLine> line = ParseCommandLine({"/NOCRC", word});
    ASSERT_FALSE(line.ok()) << word;
    EXPECT_EQ(line.code(), 37) << word;
    EXPECT_EQ(line.status().message(), "Hatch parameter file expected on command line.") << word;
  }
}

TEST(CommandLine, InformationSwitchesNeedNoRun) {
  EXPECT_EQ(InformationText({"/NOCRC", "--version"}), "LUMREN 0.991\n");
  for (const char* word : {"-h", "--help", "/?"})
    EXPECT_EQ(InformationText({word}), UsageText()) << word;
  EXPECT_EQ(InformationText({"--check", "/?x"}), std::nullopt);
}

}  // namespace
}  // namespace lumren
