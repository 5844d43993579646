#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace lumren::platform {
namespace {

using lumren::testing::ReadFile;
using lumren::testing::TempDir;

TEST(SplitTail, SplitsAtBlanksAndDropsEmptyWords) {
  EXPECT_EQ(SplitTail("  -o  -j x "), (std::vector<std::string>{"-o", "-j", "x"}));
  EXPECT_TRUE(SplitTail("   ").empty());
  EXPECT_EQ(SplitTail("a\tb"), (std::vector<std::string>{"a\tb"}));
}

TEST(RunChild, ReportsStartFailuresAsDosCodesAndWaitsForTheChild) {
  EXPECT_EQ(RunChild("/nonexistent/tool", {}, {}).code, kDosFileNotFound);
  EXPECT_EQ(RunChild("no-such-tool-on-path", {}, {}).code, kDosFileNotFound);
  ChildResult done = RunChild("sh", {"-c", "exit 3"}, {});
  EXPECT_EQ(done.code, 0);
  EXPECT_EQ(done.exit_status, 3);
  // Standard input is /dev/null: a child that reads it ends at once.
  TempDir dir;
  ChildResult cat = RunChild("sh", {"-c", "cat > " + dir / "in"}, {});
  EXPECT_EQ(cat.exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "in"), "");
  // No shell: the words reach the child as they are.
  RunChild("sh", {"-c", "printf '%s' \"$1\" > " + dir / "arg", "sh", "a;b $x"}, {});
  EXPECT_EQ(ReadFile(dir / "arg"), "a;b $x");
}

TEST(RunChild, EndsAChildThatRunsTooLongOrWritesTooMuch) {
  ChildLimits slow;
  slow.timeout_seconds = 1;
  ChildResult r = RunChild("sleep", {"30"}, slow);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_status, -1);
  TempDir dir;
  ChildLimits small;
  small.max_file_size = 1 << 16;
  ChildResult big = RunChild("sh", {"-c", "head -c 1000000 /dev/zero > " + dir / "big"}, small);
  EXPECT_TRUE(big.file_too_large || big.exit_status != 0);
  EXPECT_LE(ReadFile(dir / "big").size(), 1u << 16);
}

}  // namespace
}  // namespace lumren::platform
