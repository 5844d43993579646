// Archive descriptions through the whole import: the built program finds
// the unpacking programs on PATH, imports archives made by the Debian tools
// (and a hand-built ZOO), and writes the description found inside each one
// into the area's DIR list, else the TIC's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "import_node.h"

namespace lumren::testing {
namespace {

// The DIR list entry of `name` (the file's time stamp is 15 June 1994).
std::string Entry(const std::string& name, size_t size, const std::vector<std::string>& lines) {
  std::string sz = std::to_string(size);
  std::string text = name + std::string(name.size() >= 13 ? 1 : 13 - name.size(), ' ') +
                     std::string(sz.size() >= 8 ? 0 : 8 - sz.size(), ' ') + sz + "  06-15-94  " +
                     lines[0] + "\r\n";
  for (size_t i = 1; i < lines.size(); ++i) text += std::string(31, ' ') + "| " + lines[i] + "\r\n";
  return text;
}

const char kDiz[] = "Example Tool v1.0 - a test utility\r\nthat does nothing at all.\r\n";
const std::vector<std::string> kDizLines = {"Example Tool v1.0 - a test utility that does",
                                            "nothing at all."};
const char kSdi[] = "Single-line SDI description\r\n";
const Member kReadme = {"README.TXT", "Not a description.\r\n"};

struct Kind {
  ArchiveKind kind;
  const char* ext;
  const char* program;  // the program the import finds first
};

class ArchiveImportTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ArchiveImportTest, DirListTakesTheArchiveDescription) {
  const Kind& k = GetParam();
  if (std::string why = CannotMake(k.kind); !why.empty())
    GTEST_SKIP() << "cannot make " << k.ext << " archives: " << why;
  if (!HaveProgram(k.program)) GTEST_SKIP() << k.program << " is not installed";
  struct Row {
    const char* name;
    std::vector<Member> members;
    std::vector<std::string> lines;
  } rows[] = {
      {"DIZ", {{"FILE_ID.DIZ", kDiz}, kReadme}, kDizLines},
      {"SDI", {kReadme, {"DESC.SDI", kSdi}}, {"Single-line SDI description"}},
      {"BOTH", {{"DESC.SDI", kSdi}, {"FILE_ID.DIZ", kDiz}, kReadme}, kDizLines},
      {"NEITHER", {kReadme}, {"A fine tool"}},
      {"LOWER", {{"file_id.diz", kDiz}, kReadme}, kDizLines},
  };
  TestNode node = ImportNode();
  TempDir stage;
  std::string expected;
  int n = 1;
  for (const Row& r : rows) {
    std::string name = std::string(r.name) + k.ext;
    ASSERT_EQ(MakeArchive(k.kind, stage / name, r.members), "") << name;
    std::string bytes = ReadFile(stage / name);
    node.Announce("ABCD000" + std::to_string(n++) + ".TIC", "UTILS", name, bytes);
    expected += Entry(name, bytes.size(), r.lines);
  }
  RunResult run = node.Run({"/DEBUG:9"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(node.files + "DIR1"), expected);
  EXPECT_EQ(ListDir(node.home + "WORK/"), std::vector<std::string>{});
  std::vector<std::string> log = node.LastBlock();
  int ran = 0;
  for (const std::string& line : log)
    if (line.rfind("DEBUG: /", 0) == 0 &&
        line.find("/" + std::string(k.program) + " ") != std::string::npos)
      ++ran;
  EXPECT_EQ(ran, 5);
}

INSTANTIATE_TEST_SUITE_P(Types, ArchiveImportTest,
                         ::testing::Values(Kind{ArchiveKind::kZip, ".ZIP", "unzip"},
                                           Kind{ArchiveKind::kArc, ".ARC", "arc"},
                                           Kind{ArchiveKind::kArj, ".ARJ", "arj"},
                                           Kind{ArchiveKind::kLzh, ".LZH", "lhasa"},
                                           Kind{ArchiveKind::kZoo, ".ZOO", "unar"}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.ext + 1);
                         });

// Without any unpacking program on PATH (and for SQZ, which has none on
// Linux) the type is still recognised, nothing runs, and the TIC's
// description goes into the DIR list.
TEST(ArchiveImport, TypeWithoutProgramUsesTheTicDescription) {
  TestNode node = ImportNode();
  TempDir bin;  // an empty PATH directory
  std::string sqz = std::string("HLSQZ1") + '\x01' + "squeezed payload";
  std::string arj = std::string("\x60\xea") + "arj-looking payload";
  node.Announce("ABCD0001.TIC", "UTILS", "TOOL.SQZ", sqz);
  node.Announce("ABCD0002.TIC", "UTILS", "TOOL.ARJ", arj);
  RunResult run = node.Run({"/DEBUG:9"}, {.env = {"PATH=" + bin.path()}});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(node.files + "DIR1"), Entry("TOOL.SQZ", sqz.size(), {"A fine tool"}) +
                                               Entry("TOOL.ARJ", arj.size(), {"A fine tool"}));
  std::vector<std::string> log = node.LastBlock();
  int detected = 0, ran = 0;
  for (const std::string& line : log) {
    if (line == "DEBUG: Signature detected.") ++detected;
    if (line.rfind("DEBUG: DOS Error returned:", 0) == 0) ++ran;
  }
  EXPECT_EQ(detected, 2);
  EXPECT_EQ(ran, 0);
}

// Hostile archives among good ones: each gets the TIC's description, the
// run goes on to the next, and nothing of the outside reaches the list.
TEST(ArchiveImport, HostileArchivesFallBackAndTheRunGoesOn) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  TestNode node = ImportNode();
  std::string secret = node.Root() + "secret.txt";
  WriteFile(secret, "SECRET PASSWORD TEXT\r\n");
  std::string huge;
  while (huge.size() < 2 * 1024 * 1024) huge += "A bomb of a description line\r\n";
  std::string link = StoredZip({{"FILE_ID.DIZ", secret, true}});
  std::string bomb = StoredZip({{"FILE_ID.DIZ", huge}});
  std::string good = StoredZip({{"FILE_ID.DIZ", kDiz}});
  std::string cut = good.substr(0, good.size() / 2);
  node.Announce("ABCD0001.TIC", "UTILS", "LINK.ZIP", link);
  node.Announce("ABCD0002.TIC", "UTILS", "BOMB.ZIP", bomb);
  node.Announce("ABCD0003.TIC", "UTILS", "CUT.ZIP", cut);
  node.Announce("ABCD0004.TIC", "UTILS", "GOOD.ZIP", good);
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(node.files + "DIR1"), Entry("LINK.ZIP", link.size(), {"A fine tool"}) +
                                               Entry("BOMB.ZIP", bomb.size(), {"A fine tool"}) +
                                               Entry("CUT.ZIP", cut.size(), {"A fine tool"}) +
                                               Entry("GOOD.ZIP", good.size(), kDizLines));
  EXPECT_NE(run.output.find("ERROR: Unable to open " + node.home + "WORK/FILE_ID.DIZ in ReadDIZ\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(ListDir(node.home + "WORK/"), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(node.home + "LUMREN.RPT").find("SECRET"), std::string::npos);
}

// A FILE_ID.DIZ with escape sequences, a bell and bare CRs (a screen
// clear, a window title, red text): the description keeps its words, and
// none of those bytes reaches the DIR list, the report, the console or the
// log (its debug lines show each description line).
TEST(ArchiveImport, ControlBytesOfADescriptionReachNoListReportConsoleOrLog) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  TestNode node = ImportNode();
  std::string diz = "\x1b[2J\x1b]0;owned\x07\x1b[31mRed\rtool\x1b[0m\x01\r\nline two\x7f\r\n";
  std::string zip = StoredZip({{"FILE_ID.DIZ", diz}});
  node.Announce("ABCD0001.TIC", "UTILS", "ESC.ZIP", zip);
  RunResult run = node.Run({"/DEBUG:9"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string line = "[2J ]0;owned  [31mRed tool [0m  line two";
  EXPECT_EQ(ReadFile(node.files + "DIR1"), Entry("ESC.ZIP", zip.size(), {line}));
  EXPECT_NE(ReadFile(node.home + "LUMREN.RPT").find("File: ESC.ZIP               " + line + "\r\n"),
            std::string::npos);
  std::vector<std::string> block = node.LastBlock();
  EXPECT_NE(std::find(block.begin(), block.end(), "DEBUG: Description: " + line), block.end());
  for (const std::string& text : {ReadFile(node.home + "LUMREN.RPT"), node.Log(), run.output}) {
    for (char c : text)
      ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t')
          << static_cast<int>(c) << " in " << text;
  }
}

}  // namespace
}  // namespace lumren::testing
