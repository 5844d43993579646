// The note of the busy flag a run holds (LUMREN.BSY in the home): the next
// run removes the flag it names only when that flag is empty or its PID no
// longer runs, reads the note's first line only, and leaves no note behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_node.h"

namespace lumren::testing {
namespace {

int DeadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<int>(child);
}

TEST(BusyNote, TheNextRunRemovesOnlyAFlagOfAKilledRun) {
  TestNode node;
  node.Binkley("1:2/1");
  node.Config("AREA UTILS\n" + node.files + "DIR1\n" + node.files +
              "utils/\nFROM 1:2/3 SECRET\nTO 1:2/5 PW5\n");
  MakeDirs(node.files + "utils");
  WriteFile(node.files + "DIR1", "");
  WriteFile(node.Root() + "Tool.zip", kPayload);
  WriteFile(node.Root() + "h.txt", "UTILS\nTool.zip\nA tool\n");
  const std::string flag = node.out + "00020009.bsy";  // not the node this run sends to
  struct Row {
    std::string flag, note;
    bool removed;
  } rows[] = {
      {"", flag + "\r\n", true},  // killed before it wrote its PID
      {std::to_string(DeadPid()) + "\n", flag + "\r\n", true},
      // the tail of a longer name, for the instant before the note is cut
      {std::to_string(DeadPid()) + "\n", flag + "\r\n" + node.out + "00020005.b", true},
      {std::to_string(getpid()) + "\n", flag + "\r\n", false},  // a live process holds it
      {"", "", false},                                          // an empty note names no flag
  };
  for (const Row& r : rows) {
    WriteFile(flag, r.flag);
    WriteFile(node.home + "LUMREN.BSY", r.note);
    ASSERT_EQ(node.Run({"/HATCH=h.txt"}, {.cwd = node.Root()}).exit_code, 0) << node.result.output;
    EXPECT_EQ(!Exists(flag), r.removed) << r.flag << "|" << r.note;
    EXPECT_EQ(node.LogHas("Removed busy flag " + flag + " left by a run that was killed."),
              r.removed);
    EXPECT_TRUE(node.LogHas(" Sent to 1:2/5.0"));
    EXPECT_FALSE(Exists(node.home + "LUMREN.BSY"));
    EXPECT_FALSE(Exists(node.out + "00020005.bsy"));
  }
}

}  // namespace
}  // namespace lumren::testing
