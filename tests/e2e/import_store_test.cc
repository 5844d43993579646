// What an import stores beside the file, through the built program: the
// DIR list in a directory not made yet, a DIR list that the configuration
// reaches through a symbolic link, and the entry of a long name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_node.h"

namespace lumren::testing {
namespace {

std::string AreaBlock(const TestNode& node, const std::string& list) {
  return "AREA UTILS\n" + list + "\n" + node.AreaDir("UTILS") + "\nFROM 1:2/3 SECRET\n";
}

// The list's directory is made like the area's own, so that no import ends
// without its entry; where it cannot be made (its parent is missing too)
// the TIC waits with the reason, and is imported once it can be.
TEST(ImportStore, ADirListInADirectoryNotMadeYetGetsItsDirectoryOrTheTicWaits) {
  TestNode node;
  node.Binkley();
  const std::string lists = node.files + "lists/";
  node.Config(AreaBlock(node, lists + "UTILS.DIR") + "AREA OTHER\n" + node.files +
              "no/such/OTHER.DIR\n" + node.AreaDir("OTHER") + "\nFROM 1:2/3 SECRET\n");
  MakeDirs(node.AreaDir("UTILS"));
  MakeDirs(node.AreaDir("OTHER"));
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", kPayload);
  node.Announce("ABCD0002.TIC", "OTHER", "BAR.ZIP", "bar\n");

  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(lists + "UTILS.DIR"), "FOO.ZIP            12  12-21-26  A fine tool\r\n");
  EXPECT_EQ(ListDir(node.AreaDir("UTILS")), std::vector<std::string>{"FOO.ZIP"});
  EXPECT_EQ(node.Outcomes(),
            (std::vector<std::string>{
                "WARNING: Area UTILS.  Unable to find DIRFL " + lists + "UTILS.DIR.",
                "         It will be created if necessary.",
                "WARNING: Area OTHER.  Unable to find DIRFL " + node.files + "no/such/OTHER.DIR.",
                "         It will be created if necessary.",
                "Created directory " + node.files + "lists for the DIR list of area UTILS.",
                "FOO.ZIP added to UTILS.",
                "ERROR: Unable to open DIRFL " + node.files + "no/such/OTHER.DIR.  Path Not Found.",
                "       ABCD0002.TIC is left for the next run.", "1 files added."}));
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0002.TIC", "BAR.ZIP"}));
  EXPECT_EQ(ListDir(node.AreaDir("OTHER")), std::vector<std::string>{});

  MakeDirs(node.files + "no");  // the operator makes the parent
  run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(node.files + "no/such/OTHER.DIR"),
            "BAR.ZIP             4  12-21-26  A fine tool\r\n");
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
}

// The list lives in the area directory and LUMREN.CFG names it through a
// symbolic link. A TIC whose Replaces names it, one whose File is its name
// under REPLACE ON: the list stays, and the peer's file never takes its
// place.
TEST(ImportStore, ADirListReachedThroughASymbolicLinkIsNeitherDeletedNorReplaced) {
  TestNode node;
  node.Binkley();
  const std::string area = node.AreaDir("UTILS");
  MakeDirs(area);
  const std::string link = node.files + "UTILS.LNK";
  ASSERT_EQ(symlink((area + "UTILS.DIR").c_str(), link.c_str()), 0);
  node.Config("REPLACE ON\n" + AreaBlock(node, link));
  const std::string list = "OLD.ZIP          3  01-01-90  Old\r\n";
  WriteFile(area + "UTILS.DIR", list);
  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", kPayload, "Replaces UTILS.DIR\n");
  node.Announce("ABCD0002.TIC", "UTILS", "UTILS.DIR", "FAKE.ZIP 1 01-01-90 Forged\r\n");

  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(area + "UTILS.DIR"),
            list + "FOO.ZIP            12  12-21-26  A fine tool\r\n");
  EXPECT_EQ(node.Outcomes(),
            (std::vector<std::string>{
                "WARNING: " + area + "UTILS.DIR is the DIR list of area UTILS.  Not deleted.",
                "FOO.ZIP added to UTILS.",
                node.in + "bad/ABCD0002.BAD (UTILS.DIR) : Destination file is the DIR list of "
                          "area UTILS.  Area UTILS from 1:2/3.",
                "1 files added."}));
  EXPECT_EQ(ListDir(node.in + "bad/"),
            (std::vector<std::string>{"ABCD0002.BAD", "ABCD0002.WHY", "UTILS.DIR"}));
}

// A name longer than the name column stands on a line of its own; the
// columns of its entry stay where a PCBoard reader looks for them.
TEST(ImportStore, ALongNamesEntryKeepsTheColumnsInPlace) {
  TestNode node;
  node.Binkley();
  MakeDirs(node.AreaDir("UTILS"));
  node.Config(node.Area("UTILS"));
  node.Announce("ABCD0001.TIC", "UTILS", "LONG_NAME-1.0.TAR.GZ", kPayload);
  node.Announce("ABCD0002.TIC", "UTILS", "TWELVE.CHARS", kPayload + std::string("!"));
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(node.DirList("UTILS")),
            "LONG_NAME-1.0.TAR.GZ\r\n"
            "                   12  12-21-26  A fine tool\r\n"
            "TWELVE.CHARS       13  12-21-26  A fine tool\r\n");
}

}  // namespace
}  // namespace lumren::testing
