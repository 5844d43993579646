// Every refusal of a TIC, run by the real program on a node on disk: the
// console text, the log line with the reason, the new extension, the
// counters in the summary, and the announced file left where it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "import_node.h"

namespace lumren::testing {
namespace {

struct Refusal {
  const char* label;
  std::string tic;      // the TIC's text
  std::string file;     // the payload's name in the inbound ("" for none)
  std::string console;  // the progress line, whole
  std::string logged;   // the RejectTic log line after "<inbound>bad/"
  std::string newName;  // the TIC's new name in bad/
  std::string row;      // the summary row that counts it
  ImportOptions options = {"TICWAIT 0\n"};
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
const std::string kUtils = "  Area UTILS from 1:2/3.";

// Every refusal says its reason, its area and its sender on the console and
// in the log, and takes the TIC and its payload out of the inbound into
// bad/, beside the reason.
std::vector<Refusal> Refusals() {
  return {
      {"file missing", TestNode::Tic("UTILS", "FOO.ZIP", kGood), "",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Attached file not found." + kUtils,
       "ABCD0001.BAD (FOO.ZIP) : Attached file not found." + kUtils, "ABCD0001.BAD",
       Row("UTILS", 1, 0)},
      {"file missing, area unknown", TestNode::Tic("NOPE", "FOO.ZIP", kGood), "",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Area not defined.  Area NOPE from 1:2/3.",
       "ABCD0001.BAD (FOO.ZIP) : Area NOPE not defined in CFG file.  Area NOPE from 1:2/3.",
       "ABCD0001.BAD", Row("* undefined *", 1, 0)},
      {"area not defined", TestNode::Tic("NOPE", "FOO.ZIP", kGood), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Area not defined.  Area NOPE from 1:2/3.",
       "ABCD0001.BAD (FOO.ZIP) : Area NOPE not defined in CFG file.  Area NOPE from 1:2/3.",
       "ABCD0001.BAD", Row("* undefined *", 1, 12)},
      {"no CRC", TestNode::Tic("UTILS", "FOO.ZIP", ""), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "NO CRC in TIC file." + kUtils,
       "ABCD0001.BAD (FOO.ZIP) : No CRC in TIC file." + kUtils, "ABCD0001.BAD",
       Row("UTILS", 1, 12)},
      {"duplicate",
       TestNode::Tic("UTILS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       std::string(13, ' ') + "(FOO.ZIP)" + kPad + "CRC is already registered." + kUtils,
       "ABCD0001.DUP (FOO.ZIP) : CRC is already registered." + kUtils,
       "ABCD0001.DUP",
       Row("UTILS", 0, 0, 1, 12),
       {"DUPECHECK ON\n"},
       [](TestNode& n) {
         WriteFile(n.home + "LUMREN-A.CRC", "OLD.ZIP AF083B2D UTILS 2B438980\r\n");
       }},
      {"sender unknown",
       Crlf("Area UTILS\nFile FOO.ZIP\nCrc " + kGood + "\nFrom 1:2/333\nPw SECRET\n"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "From address unregistered.  Area UTILS from 1:2/333.",
       "ABCD0001.BAD (FOO.ZIP) : FROM address unregistered.  Area UTILS from 1:2/333.",
       "ABCD0001.BAD", Row("UTILS", 1, 12)},
      {"wrong password, and which sender sent it",
       Crlf("Area UTILS\nFile FOO.ZIP\nCrc " + kGood + "\nFrom 1:2/9\nPw WRONG\n"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Illegal password.  Area UTILS from 1:2/9.",
       "ABCD0001.BAD (FOO.ZIP) : Illegal password.  Area UTILS from 1:2/9.", "ABCD0001.BAD",
       Row("UTILS", 1, 12)},
      {"no password", Crlf("Area UTILS\nFile FOO.ZIP\nCrc " + kGood + "\nFrom 1:2/3\n"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Illegal password." + kUtils,
       "ABCD0001.BAD (FOO.ZIP) : Illegal password." + kUtils, "ABCD0001.BAD", Row("UTILS", 1, 12)},
      {"read-only file",
       TestNode::Tic("UTILS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Illegal file attributes." + kUtils,
       "ABCD0001.BAD (FOO.ZIP) : File has illegal attributes." + kUtils,
       "ABCD0001.BAD",
       Row("UTILS", 1, 12),
       {},
       [](TestNode& n) { chmod((n.in + "FOO.ZIP").c_str(), 0444); }},
      {"corrupt file", TestNode::Tic("UTILS", "FOO.ZIP", "12345678"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)  File is corrupt." + kUtils,
       "ABCD0001.BAD (FOO.ZIP) : File is corrupt." + kUtils, "ABCD0001.BAD", Row("UTILS", 1, 12)},
      {"size differs", TestNode::Tic("UTILS", "FOO.ZIP", kGood, "Size 13\n"), "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)  Size does not match: the TIC says 13 bytes, the file has 12." +
           kUtils,
       "ABCD0001.BAD (FOO.ZIP) : Size does not match: the TIC says 13 bytes, the file has 12." +
           kUtils,
       "ABCD0001.BAD", Row("UTILS", 1, 12)},
      {"destination exists",
       TestNode::Tic("UTILS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)         Area: UTILS Destination file already exists." + kUtils,
       "ABCD0001.BAD (FOO.ZIP) : Destination file already exists." + kUtils,
       "ABCD0001.BAD",
       Row("UTILS", 1, 12),
       {},
       [](TestNode& n) { WriteFile(n.files + "foo.zip", "older"); }},
      {"area directory cannot be made",
       TestNode::Tic("UTILS", "FOO.ZIP", kGood),
       "FOO.ZIP",
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "Can't create directory @ROOT@missing/area/." + kUtils,
       "ABCD0001.BAD (FOO.ZIP) : Can't create directory @ROOT@missing/area/." + kUtils,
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
       "ABCD0001.TIC (FOO.ZIP)" + kPad + "No downlinks.  Area NEWS from 1:2/3.",
       "ABCD0001.BAD (FOO.ZIP) : PASSTHRU area NEWS has no downlinks.  Area NEWS from 1:2/3.",
       "ABCD0001.BAD",
       Row("NEWS", 1, 12),
       {"", ""}},
  };
}

std::string WithRoot(std::string text, const TestNode& node) {
  if (size_t at = text.find("@ROOT@"); at != std::string::npos) text.replace(at, 6, node.Root());
  return text;
}

TEST(ImportRefusal, EachReasonHasItsTextsPlaceAndCounter) {
  for (const Refusal& r : Refusals()) {
    SCOPED_TRACE(r.label);
    TestNode node = ImportNode(r.options);
    node.AddTic(node.in, "ABCD0001.TIC", r.tic);
    if (!r.file.empty()) node.AddFile(node.in, r.file);
    if (r.prepare) r.prepare(node);
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(node.ConsoleHas(WithRoot(r.console, node))) << run.output;
    EXPECT_TRUE(node.ConsoleHas(r.row)) << run.output;
    EXPECT_TRUE(node.ConsoleHas("1 TIC files processed.")) << run.output;
    EXPECT_TRUE(node.LogHas(node.in + "bad/" + WithRoot(r.logged, node)))
        << ReadFile(node.home + "LUMREN.LOG");
    EXPECT_TRUE(node.LogHas("0 files added."));
    EXPECT_EQ(ListDir(node.in), std::vector<std::string>{"bad"});
    std::vector<std::string> want = {r.newName, "ABCD0001.WHY"};
    if (!r.file.empty()) want.push_back(r.file);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ListDir(node.in + "bad/"), want);
    if (!r.file.empty()) {
      EXPECT_EQ(ReadFile(node.in + "bad/" + r.file), kPayload);
    }
    std::string why = ReadFile(node.in + "bad/ABCD0001.WHY");
    EXPECT_NE(why.find("\r\nReason " + WithRoot(r.logged.substr(r.logged.find(" : ") + 3), node) +
                       "\r\n"),
              std::string::npos)
        << why;
  }
}

// Names from a TIC that name no plain file never reach the file system:
// nothing outside the inbound is read, moved or deleted; the refusal says
// why, with what reached the terminal escaped.
TEST(ImportRefusal, HostileFileNamesNameNoFile) {
  struct Row {
    const char* name;
    const char* why;
  } rows[] = {{"../../etc/passwd", "File has illegal attributes."},  // cut to PASSWD
              {"*.*", "File *.* is not a plain file name."},
              {".", "File . is not a plain file name."},
              {"", "No File line in TIC file."},
              {"FOO?.ZIP", "File FOO?.ZIP is not a plain file name."},
              {"A\x01.ZIP", "File A\\x01.ZIP is not a plain file name."},
              {"\x1b[2J\x1b]0;owned\x07.ZIP",
               "File \\x1B[2J\\x1B]0;owned\\x07.ZIP is not a plain file name."},
              {"x 821860F9 y.zip", "File x 821860F9 y.zip is not a plain file name."},
              {"..", "File .. is not a plain file name."}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    TestNode node = ImportNode();
    WriteFile(node.in + "PASSWD", "not yours");  // what ../../etc/passwd is cut to
    chmod((node.in + "PASSWD").c_str(), 0444);
    node.AddFile(node.in, "FOO.ZIP");
    node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", r.name, kGood));
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(node.home + "LUMREN.LOG").find('\x1b'), std::string::npos);
    EXPECT_EQ(ListDir(node.files), std::vector<std::string>{});
    std::vector<std::string> in = ListDir(node.in);
    EXPECT_EQ(std::count(in.begin(), in.end(), "FOO.ZIP"), 1);
    EXPECT_EQ(ReadFile(node.in + (Exists(node.in + "PASSWD") ? "" : "bad/") + "PASSWD"),
              "not yours");
    bool refused = false;
    for (const std::string& line : node.LastBlock())
      refused |=
          line.rfind(node.in + "bad/ABCD0001.BAD (", 0) == 0 &&
          line.find(std::string(") : ") + r.why + "  Area UTILS from 1:2/3.") != std::string::npos;
    EXPECT_TRUE(refused) << ReadFile(node.home + "LUMREN.LOG");
  }
}

// A TIC's own name comes from the peer too: one with an escape sequence is
// refused, and the sequence reaches neither the terminal nor the log.
TEST(ImportRefusal, ATicNameWithAnEscapeSequenceIsRefusedAndShownEscaped) {
  TestNode node = ImportNode();
  const std::string name = "\x1b[2J\x1b[31mA.TIC";
  node.Announce(name, "UTILS", "FOO.ZIP", kPayload);
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_EQ(node.Log().find('\x1b'), std::string::npos) << node.Log();
  EXPECT_TRUE(node.LogHas(node.in +
                          "bad/\\x1B[2J\\x1B[31mA.BAD (FOO.ZIP) : TIC file name "
                          "\\x1B[2J\\x1B[31mA.TIC is not a plain file name." +
                          kUtils))
      << node.Log();
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{"bad"});
}

// Files a mailer takes for control files never become payloads, in any
// area: in a pass-through area they would lie where binkd reads its flow
// files; in any other they reach downlinks, whose mailers read them.
TEST(ImportRefusal, MailerControlFileNamesAreRefused) {
  const char* names[] = {"00FA0001.FLO", "00fa0001.hlo", "00FA0001.CUT", "00FA0001.REQ",
                         "00FA0001.BSY", "00FA0001.CSY", "00FA0001.TRY", "00FA0001.HLD",
                         "00000001.PNT", "00020004.PAS", "EVIL.TIC",     "00FA0001.PKT",
                         "0A1B2C3D.SU0", "00FA0001.HSY"};
  const std::string flow = "^/home/fido/lumren/LUMREN.CFG\r\n";
  for (const char* area : {"UTILS", "NEWS"}) {
    SCOPED_TRACE(area);
    TestNode node = ImportNode();
    std::vector<std::string> bad;
    for (size_t i = 0; i < std::size(names); ++i) {
      std::string tic = "A00000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TIC";
      WriteFile(node.in + names[i], flow);
      node.AddTic(node.in, tic, TestNode::Tic(area, names[i], CrcText(flow)));
      bad.insert(bad.end(), {names[i], tic.substr(0, 8) + ".BAD", tic.substr(0, 8) + ".WHY"});
    }
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (size_t i = 0; i < std::size(names); ++i) {
      std::string shown = names[i];  // an 8.3 name, upper-cased
      for (char& c : shown) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      EXPECT_NE(run.output.find("(" + shown + ")" + std::string(16 - shown.size(), ' ') +
                                "Mailer control file name.  Area " + area + " from 1:2/3.\n"),
                std::string::npos)
          << shown << "\n"
          << run.output;
    }
    EXPECT_EQ(ListDir(node.out), std::vector<std::string>{});
    EXPECT_EQ(ListDir(node.files), std::vector<std::string>{});
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(ListDir(node.in + "bad/"), bad);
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
  EXPECT_TRUE(
      node.ConsoleHas("ABCD0001.TIC (FOO.ZIP)" + kPad + "Illegal file attributes." + kUtils))
      << run.output;
  EXPECT_TRUE(node.ConsoleHas("WARNING: PIPE.TIC is not a file.  Ignored.")) << run.output;
  EXPECT_TRUE(node.ConsoleHas("2 TIC files processed.")) << run.output;
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"FOO.ZIP", "PIPE.TIC", "bad"}));
  EXPECT_EQ(ListDir(node.in + "bad/"), (std::vector<std::string>{"ABCD0001.BAD", "ABCD0001.WHY"}));
}

// A refused pair is out of the way of the next arrival of its name: the
// next FOO.ZIP lands under its own name (binkd renames nothing) and is
// imported; an earlier refusal of a TIC of the same name keeps its own.
TEST(ImportRefusal, ARefusedPairNeverMeetsTheNextArrivalOfItsName) {
  TestNode node = ImportNode();
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", "12345678"));
  node.AddFile(node.in, "FOO.ZIP", "a damaged copy");
  ASSERT_EQ(node.Run().exit_code, 0);
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{"bad"});

  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", "87654321"));
  node.AddFile(node.in, "FOO.ZIP", "another damaged copy");
  ASSERT_EQ(node.Run().exit_code, 0);
  EXPECT_TRUE(node.LogHas(node.in + "bad/ABCD0001-1.BAD (FOO.ZIP) : File is corrupt." + kUtils))
      << node.Log();

  node.Announce("ABCD0001.TIC", "UTILS", "FOO.ZIP", kPayload);
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(node.LogHas("FOO.ZIP added to UTILS.")) << node.Log();
  EXPECT_EQ(ReadFile(node.files + "FOO.ZIP"), kPayload);
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{"bad"});
  EXPECT_EQ(ListDir(node.in + "bad/"),
            (std::vector<std::string>{"ABCD0001-1.BAD", "ABCD0001-1.WHY", "ABCD0001.BAD",
                                      "ABCD0001.WHY", "FOO.ZIP", "FOO.ZIP.1"}));
  EXPECT_EQ(ReadFile(node.in + "bad/FOO.ZIP"), "a damaged copy");
  EXPECT_EQ(ReadFile(node.in + "bad/FOO.ZIP.1"), "another damaged copy");
  std::string why = ReadFile(node.in + "bad/ABCD0001-1.WHY");
  EXPECT_NE(why.find("\r\nPayload FOO.ZIP.1\r\nInbound FOO.ZIP\r\n"), std::string::npos) << why;
}

// An inbound that cannot be written: the refused TIC stays as it is, the
// error says that the inbound is the trouble, and the run ends with level
// 11 after the other TICs.
TEST(ImportRefusal, AnInboundThatCannotBeWrittenEndsTheRunWithLevel11) {
  TestNode node = ImportNode();
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("NOPE", "FOO.ZIP", kGood));
  node.AddFile(node.in, "FOO.ZIP");
  node.Announce("ABCD0002.TIC", "UTILS", "BAR.ZIP", kPayload);
  ReadOnlyBind readOnly(node.in);
  if (!readOnly.ok()) GTEST_SKIP() << "a read-only bind mount is not permitted here";
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 11) << run.output;
  EXPECT_TRUE(node.ConsoleHas("ERROR: Inbound " + node.in +
                              " cannot be written (Disk is Write-Protected).  ABCD0001.TIC stays "
                              "as it is."))
      << run.output;
  EXPECT_TRUE(node.ConsoleHas("ERROR: Inbound " + node.in +
                              " cannot be written: refused TICs are left in it."))
      << run.output;
  EXPECT_TRUE(node.ConsoleHas("Program Halted.  ErrorLevel: 11")) << run.output;
  EXPECT_EQ(run.output.find("Unable to rename"), std::string::npos) << run.output;
  EXPECT_EQ(ListDir(node.in),
            (std::vector<std::string>{"ABCD0001.TIC", "ABCD0002.TIC", "BAR.ZIP", "FOO.ZIP"}));
}

}  // namespace
}  // namespace lumren::testing
