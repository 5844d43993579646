// The console as an operator sees it: the built program in a
// pseudo-terminal speaks ANSI sequences; NO_COLOR, TERM=dumb and a pipe
// give plain lines.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lumren::testing {
namespace {

constexpr const char* kClear = "\x1b[2J";
constexpr const char* kBright = "\x1b[1;36m";
constexpr const char* kDim = "\x1b[22;36m";
constexpr const char* kReset = "\x1b[0m";

// The screen is left as it was (what the sysop typed before stays); the
// error reaches the terminal once, although it goes to standard error too:
// both are the terminal.
TEST(ConsoleTerminal, TheBannerIsLightCyanThenCyanAndTheColoursArePutBack) {
  TempDir home;
  RunResult r = RunLumrenInPty(home.path(), {"/HATCH="});
  ASSERT_EQ(r.exit_code, 37) << r.output;
  std::string banner = std::string(kBright) + "LUMREN" + kDim +
                       " 0.991 - Imports Fido TIC files to PCBoard file format.";
  EXPECT_EQ(r.output.rfind(banner, 0), 0u) << r.output;
  EXPECT_EQ(r.output.find(kClear), std::string::npos) << r.output;
  const std::string error = "ERROR: Hatch parameter file expected on command line.";
  ASSERT_NE(r.output.find(error), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(error, r.output.find(error) + 1), std::string::npos) << r.output;
  size_t halt = r.output.find("Program Halted.  ErrorLevel: 37");
  ASSERT_NE(halt, std::string::npos) << r.output;
  // Nothing after the halt line but its line end and the reset.
  std::string tail = r.output.substr(halt + 31);
  EXPECT_NE(tail.find(kReset), std::string::npos) << tail;
  EXPECT_EQ(tail.find_first_not_of("\r\n"), tail.find(kReset)) << tail;
}

TEST(ConsoleTerminal, NoColourDumbTerminalsAndPipesGetPlainLines) {
  const std::string plain =
      "LUMREN 0.991 - Imports Fido TIC files to PCBoard file format.\r\n"
      "FidoNet TIC processor for PCBoard file areas\r\n";
  struct Row {
    const char* name;
    std::vector<std::string> env;
  } rows[] = {
      {"NO_COLOR", {"NO_COLOR=1"}},
      {"TERM=dumb", {"TERM=dumb"}},
  };
  for (const Row& r : rows) {
    TempDir home;
    RunOptions options;
    options.env = r.env;
    RunResult run = RunLumrenInPty(home.path(), {"/HATCH="}, options);
    EXPECT_EQ(run.exit_code, 37) << r.name;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << r.name << ": " << run.output;
    EXPECT_EQ(run.output.rfind(plain, 0), 0u) << r.name << ": " << run.output;
  }
  TempDir home;
  RunResult piped = RunLumren(home.path(), {"/HATCH="});
  EXPECT_EQ(piped.output.find('\x1b'), std::string::npos) << piped.output;
}

}  // namespace
}  // namespace lumren::testing
