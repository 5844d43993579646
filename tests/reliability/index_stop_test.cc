// The duplicate index under a hostile disk, from the outside: an index file
// of a terabyte without a line end (a sparse file reads as NUL bytes) is
// being searched when the run is told to stop.
#include <filesystem>

#include "reliability_node.h"

namespace lumren::testing {
namespace {

// true once process `pid` has a file open whose path ends in `name`.
bool HasOpen(int pid, const std::string& name) {
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.size() >= name.size() &&
        target.compare(target.size() - name.size(), name.size(), name) == 0)
      return true;
  }
  return false;
}

// The search reads and searches the file piece by piece and looks at the
// stop flag between pieces: the run ends at once, in its orderly way, and
// the TIC waits for the next run.
TEST(IndexStop, AStopDuringTheLookUpOfAnIndexWithoutLineEndsEndsTheRunAtOnce) {
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config("DUPECHECK ON\n" + node.Area("UTILS"));
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", kPayload);  // CRC AF083B2D: LUMREN-A.CRC
  const std::string index = node.home + "LUMREN-A.CRC";
  WriteFile(index, "");
  ASSERT_EQ(truncate(index.c_str(), int64_t{1} << 40), 0) << "no sparse files here";

  std::unique_ptr<Background> run = Start(node);
  bool searching = false;
  for (int i = 0; i < 4000 && !(searching = HasOpen(run->pid(), "/LUMREN-A.CRC")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(searching) << run->Console();
  run->Signal(SIGTERM);
  ASSERT_EQ(run->Wait(10), 36) << run->Console();

  std::vector<std::string> block = node.LastBlock();
  ASSERT_GE(block.size(), 3u) << node.Log();
  EXPECT_EQ(
      std::vector<std::string>(block.end() - 3, block.end()),
      (std::vector<std::string>{"WARNING: Stopped by SIGTERM.  The next run goes on from here.",
                                "Program Halted.  ErrorLevel: 36", ""}))
      << node.Log();
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.TIC", "FOO.ZIP"}));
  EXPECT_EQ(ListDir(node.AreaDir("UTILS")), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumren::testing
