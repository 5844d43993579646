// The run sequence from the outside: the built program in a temporary home.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lumren::testing {
namespace {

TEST(RunSequence, HatchWithoutParameterFileEndsWithLevel37) {
  TempDir home;
  RunResult r = RunLumren(home.path(), {"/HATCHES"});
  EXPECT_EQ(r.exit_code, 37);
  EXPECT_NE(r.output.find("ERROR: Hatch parameter file expected on command line.\n"
                          "Program Halted.  ErrorLevel: 37\n"),
            std::string::npos)
      << r.output;
  std::vector<std::string> log = LogTexts(ReadFile(home / "LUMREN.LOG"));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "ERROR: Hatch parameter file expected on command line.");
  EXPECT_EQ(log[log.size() - 2], "Program Halted.  ErrorLevel: 37");
  EXPECT_EQ(log.back(), "");
}

TEST(RunSequence, VersionAndHelpStartNoRun) {
  TempDir home;
  RunResult v = RunLumren(home.path(), {"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.output, "LUMREN 0.991\n");
  RunResult h = RunLumren(home.path(), {"/?"});
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_NE(h.output.find("/HATCH=file"), std::string::npos);
  EXPECT_FALSE(Exists(home / "LUMREN.LOG"));
}

}  // namespace
}  // namespace lumren::testing
