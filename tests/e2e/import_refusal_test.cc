// Every refusal of a TIC, run by the real program on a node on disk: the
// console text, the log line with the reason, the new extension, the
// counters in the summary, and the announced file left where it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "import_node.h"

namespace lumren::testing {
namespace {

struct Refusal {
  const char* label;
  std::string tic;      // the TIC's text
  std::string file;     // the payload's name in the inbound ("" for none)
  std::string console;  // the progress line, whole
  std::string logged;   // the RejectTic log line
  std::string newName;  // the TIC's new name
  std::string row;      // the summary row that counts it
  ImportOptions options = {};
  void (*prepare)(TestNode&) = nullptr;
};

std::string Row(const std::string& area, int bad, int badBytes, int dup = 0, int dupBytes = 0) {
  auto n = [](int v, size_t w) {
    std::string t = std::to_string(v);
    return std::string(w - t.size(), ' ') + t;
  };
  std::string label = area + std::string(20 - area.size(), ' ');
  return label + n(0, 5) + n(0, 10) + "     " + n(bad, 5) + n(badBytes, 10) + "     " + n(dup, 5) +
         n(dupBytes, 10);
}

const std::string kGood = kPayloadCrc;
const std::string kPad = std::string(9, ' ');  // 16 - length of FOO.ZIP

std::vector<Refusal> Refusals() {
  return {
      {"file missing", TestNode::Tic("UTILS", "FOO.ZIP", kGood), "",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Attached file not found.",
       "ABCD0001.BAD (FOO.ZIP) : Attached file not found.", "ABCD0001.BAD", Row("UTILS", 1, 0)},
      {"file missing, area unknown", TestNode::Tic("NOPE", "FOO.ZIP", kGood), "",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Attached file not found.",
       "ABCD0001.BAD (FOO.ZIP) : Attached file not found.", "ABCD0001.BAD",
       Row("* undefined *", 1, 0)},
      {"area not defined", TestNode::Tic("NOPE", "FOO.ZIP", kGood), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Area not defined.",
       "ABCD0001.BAD (FOO.ZIP) : Area NOPE not defined in CFG file.", "ABCD0001.BAD",
       Row("* undefined *", 1, 12)},
      {"no CRC", TestNode::Tic("UTILS", "FOO.ZIP", ""), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "NO CRC in TIC file.",
       "ABCD0001.BAD (FOO.ZIP) : No CRC in TIC file.", "ABCD0001.BAD", Row("UTILS", 1, 12)},
      {"duplicate",
       TestNode::Tic("UTILS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       "ABCD0001.TIC WARNING: FOO.ZIP duplicates OLD.ZIP",
       "ABCD0001.DUP (FOO.ZIP) : CRC is already registered.",
       "ABCD0001.DUP",
       Row("UTILS", 0, 0, 1, 12),
       {"DUPECHECK ON\n"},
       [](TestNode& n) {
         WriteFile(n.home + "LUMREN-A.CRC", "OLD.ZIP AF083B2D UTILS 2B438980\r\n");
       }},
      {"sender unknown",
       Crlf("Area UTILS\nFile FOO.ZIP\nCrc " + kGood + "\nFrom 1:2/333\nPw SECRET\n"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "From address unregistered.",
       "ABCD0001.BAD (FOO.ZIP) : FROM address unregistered.", "ABCD0001.BAD", Row("UTILS", 1, 12)},
      {"wrong password",
       Crlf("Area UTILS\nFile FOO.ZIP\nCrc " + kGood + "\nFrom 1:2/3\nPw WRONG\n"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Illegal password.",
       "ABCD0001.BAD (FOO.ZIP) : Illegal password.", "ABCD0001.BAD", Row("UTILS", 1, 12)},
      {"no password", Crlf("Area UTILS\nFile FOO.ZIP\nCrc " + kGood + "\nFrom 1:2/3\n"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Illegal password.",
       "ABCD0001.BAD (FOO.ZIP) : Illegal password.", "ABCD0001.BAD", Row("UTILS", 1, 12)},
      {"read-only file",
       TestNode::Tic("UTILS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Illegal file attributes.",
       "ABCD0001.BAD (FOO.ZIP) : File has illegal attributes.",
       "ABCD0001.BAD",
       Row("UTILS", 1, 12),
       {},
       [](TestNode& n) { chmod((n.in + "FOO.ZIP").c_str(), 0444); }},
      {"corrupt file", TestNode::Tic("UTILS", "FOO.ZIP", "12345678"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)  ", "ABCD0001.BAD (FOO.ZIP) : File is corrupt.", "ABCD0001.BAD",
       Row("UTILS", 1, 12)},
      {"destination exists",
       TestNode::Tic("UTILS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)         Area: UTILS ",
       "ABCD0001.BAD (FOO.ZIP) : Destination file already exists.",
       "ABCD0001.BAD",
       Row("UTILS", 1, 12),
       {},
       [](TestNode& n) { WriteFile(n.files + "foo.zip", "older"); }},
      {"area directory cannot be made",
       TestNode::Tic("UTILS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       "ABCD0001.TIC ",
       "ABCD0001.BAD (FOO.ZIP) : Can't create directory @ROOT@missing/area/.",
       "ABCD0001.BAD",
       Row("UTILS", 1, 12),
       {},
       [](TestNode& n) {
         n.files = n.Root() + "missing/area/";
         WriteImportConfig(n, {});
       }},
      {"pass-through area without downlinks",
       TestNode::Tic("NEWS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "No downlinks.",
       "ABCD0001.BAD (FOO.ZIP) : PASSTHRU area NEWS has no downlinks.",
       "ABCD0001.BAD",
       Row("NEWS", 1, 12),
       {"", ""}},
  };
}

TEST(ImportRefusal, EachReasonHasItsTextsExtensionAndCounter) {
  for (const Refusal& r : Refusals()) {
    SCOPED_TRACE(r.label);
    TestNode node = ImportNode(r.options);
    node.AddTic(node.in, "ABCD0001.TIC", r.tic);
    if (!r.file.empty()) node.AddFile(node.in, r.file);
    if (r.prepare) r.prepare(node);
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(node.ConsoleHas(r.console)) << run.output;
    EXPECT_TRUE(node.ConsoleHas(r.row)) << run.output;
    EXPECT_TRUE(node.ConsoleHas("1 TIC files processed.")) << run.output;
    std::string logged = r.logged;
    if (size_t at = logged.find("@ROOT@"); at != std::string::npos)
      logged.replace(at, 6, node.Root());
    EXPECT_TRUE(node.LogHas(logged)) << ReadFile(node.home + "LUMREN.LOG");
    EXPECT_TRUE(node.LogHas("0 files added."));
    std::vector<std::string> want = {r.newName};
    if (!r.file.empty()) want.push_back(r.file);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ListDir(node.in), want);
    if (!r.file.empty()) {
      EXPECT_EQ(ReadFile(node.in + r.file), kPayload);
    }
  }
}

// Names from a TIC that name no plain file never reach the file system:
// nothing outside the inbound is read, moved or deleted.
TEST(ImportRefusal, HostileFileNamesNameNoFile) {
  const char* names[] = {"../../etc/passwd", "*.*", ".", "", "FOO?.ZIP", "A\x01.ZIP", ".."};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TestNode node = ImportNode();
    WriteFile(node.in + "PASSWD", "not yours");  // what ../../etc/passwd is cut to
    chmod((node.in + "PASSWD").c_str(), 0444);
    node.AddFile(node.in, "FOO.ZIP");
    node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", name, kGood));
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.BAD", "FOO.ZIP", "PASSWD"}));
    EXPECT_EQ(ListDir(node.files), std::vector<std::string>{});
    std::vector<std::string> log = node.LastBlock();
    bool refused = false;
    for (const std::string& line : log)
      refused |= line.rfind("ABCD0001.BAD (", 0) == 0 &&
                 (line.find(") : Attached file not found.") != std::string::npos ||
                  line.find(") : File has illegal attributes.") != std::string::npos);
    EXPECT_TRUE(refused) << ReadFile(node.home + "LUMREN.LOG");
  }
}

// A FIFO named like the payload is a "volume label" to the attribute test:
// refused before anything would open it, so the run cannot block on it.
TEST(ImportRefusal, AFifoPayloadIsRefusedAndNeverOpened) {
  TestNode node = ImportNode();
  ASSERT_EQ(mkfifo((node.in + "FOO.ZIP").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((node.in + "PIPE.TIC").c_str(), 0644), 0);
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kGood));
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(node.ConsoleHas("ABCD0001.TIC (FOO.ZIP)" + kPad + "Illegal file attributes."))
      << run.output;
  EXPECT_TRUE(node.ConsoleHas("WARNING: PIPE.TIC is not a file.  Ignored.")) << run.output;
  EXPECT_TRUE(node.ConsoleHas("2 TIC files processed.")) << run.output;
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.BAD", "FOO.ZIP", "PIPE.TIC"}));
}

TEST(ImportRefusal, ATicWhoseBadNameExistsStaysAndIsNotCounted) {
  TestNode node = ImportNode();
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kGood));
  WriteFile(node.in + "ABCD0001.BAD", "earlier");
  RunResult run = node.Run();
  EXPECT_TRUE(node.ConsoleHas("ABCD0001.TIC (FOO.ZIP)" + kPad +
                              "Attached file not found.ERROR: Unable to rename ABCD0001.TIC as "
                              "ABCD0001.BAD"))
      << run.output;
  EXPECT_TRUE(node.LogHas("ERROR: Unable to rename ABCD0001.TIC as ABCD0001.BAD"));
  EXPECT_TRUE(node.ConsoleHas("No files imported.")) << run.output;
  EXPECT_EQ(ReadFile(node.in + "ABCD0001.BAD"), "earlier");
  EXPECT_TRUE(Exists(node.in + "ABCD0001.TIC"));
}

}  // namespace
}  // namespace lumren::testing
