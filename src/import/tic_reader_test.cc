/*
 * Tests the TIC reader at two levels. The ReadTic tests parse text held in memory into a TicRecord
 * through ReadTicLines and look at fields, line order, caps and the trace; two tables then check
 * the name rules that parsing and refusal rest on. The ProcessTic tests work in a temporary home,
 * build a TestRun, a Distribution and an ImportRun in that order, and compare the status with the
 * console, the log and the files left behind. Faults are set in the run's file system before the
 * call.
 */
#include "import/tic_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "distribute/distribution.h"
#include "import/import_run.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::TempDir;
using testing::TestRun;
using testing::TestRunOptions;

// Parses text as a whole TIC. The overflow that ReadTicLines returns is dropped here, so the test
// of the caps calls it directly.
TicRecord Read(const std::string& text, Log* trace = nullptr) {
  TicRecord tic;
  TextReader file = TextReader::FromString("T.TIC", text);
  ReadTicLines(file, tic, trace);
  return tic;
}

std::string Addr(const FidoAddress& a) { return AddressTextFull(a); }

TEST(ReadTic, FillsEachFieldAsTheKeywordSays) {
  using Field = std::string (*)(const TicRecord&);
  Field area = [](const TicRecord& t) { return t.Area; };
  Field file = [](const TicRecord& t) { return t.File; };
  Field desc = [](const TicRecord& t) { return t.Desc; };
  Field path = [](const TicRecord& t) { return t.Path.empty() ? "" : t.Path[0]; };
  // Crc 1a2b has 4 characters, so 4 zeros go in front; one of 9 is not cut. In foo.tar.gz the part
  // after the first dot has 6 characters where 8.3 allows 3, so its case is kept, while passwd is
  // an 8.3 name and becomes PASSWD. A bare CR does not end a line: it turns into a blank, and "Pw
  // forged" stays part of the path text.
  struct Row {
    const char* line;
    Field field;
    const char* want;
  } rows[] = {
      {"Area utils", area, "UTILS"},
      {"area UTILS", area, "UTILS"},
      {"Area Linux-Utilities-And-Tools-For-Everyone", area,
       "LINUX-UTILITIES-AND-TOOLS-FOR-EVERYONE"},
      {"Crc 1a2b", [](const TicRecord& t) { return t.Crc; }, "00001A2B"},
      {"Crc 123456789", [](const TicRecord& t) { return t.Crc; }, "123456789"},
      {"Crc 0x12ABCD", [](const TicRecord& t) { return t.Crc; }, "0X12ABCD"},
      {"CRC", [](const TicRecord& t) { return t.Crc; }, ""},
      // A TIC has no comments.
      {"Desc Great tool; the best", desc, "Great tool; the best"},
      {"Desc", desc, ""},
      {"Desc \x1b[2Jcleared\rtwice\x07", desc, "[2Jcleared twice"},
      {"File ..\\..\\autoexec.bat", file, "AUTOEXEC.BAT"},
      {"File ../../etc/passwd", file, "PASSWD"},
      {"File C:foo.zip", file, "FOO.ZIP"},
      {"File foo.tar.gz", file, "foo.tar.gz"},
      {"File Long_Mixed-Case.Name.tar.gz", file, "Long_Mixed-Case.Name.tar.gz"},
      {"File readme.markdown", file, "readme.markdown"},
      {"File \x1b[2J.ZIP", file, "\x1b[2J.ZIP"},  // kept, to be refused
      {"Replaces C:\\OLD\\FOO.ZIP", [](const TicRecord& t) { return t.Replaces; }, "FOO.ZIP"},
      {"Replaces Old_Version-1.2.tar.gz", [](const TicRecord& t) { return t.Replaces; },
       "Old_Version-1.2.tar.gz"},
      {"Lfile /pub/Long_Name.tar.gz", [](const TicRecord& t) { return t.Lfile; },
       "Long_Name.tar.gz"},
      {"Fullname Long Name.tar.gz", [](const TicRecord& t) { return t.Fullname; },
       "Long Name.tar.gz"},
      {"Magic NODELIST", [](const TicRecord& t) { return t.Magic; }, "NODELIST"},
      {"Date 1797861787", [](const TicRecord& t) { return t.Date; }, "1797861787"},
      {"Size 12", [](const TicRecord& t) { return t.Size; }, "12"},
      {"Pw Secret-Pass12", [](const TicRecord& t) { return t.Pw; }, "Secret-Pass12"},
      {"Created by Some Tool 1.0", [](const TicRecord& t) { return t.Created; },
       "by Some Tool 1.0"},
      {"From 1:234/56.7@fidonet", [](const TicRecord& t) { return Addr(t.From); }, "1:234/56.7"},
      {"Origin 2:250/1", [](const TicRecord& t) { return Addr(t.Origin); }, "2:250/1.0"},
      {"Path 1:2/3 @19950101 Some text", path, "1:2/3 @19950101 Some text"},
      {"Path 1:2/3 1797861787\rPw forged", path, "1:2/3 1797861787 Pw forged"},
      // A tab separates keyword and value as a blank does.
      {"Area\tUTILS", area, "UTILS"},
      {"Desc one\ttwo", desc, "one two"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.field(Read(r.line)), r.want) << EscapeControls(r.line);
}

// Several Desc lines (htick writes them) and the LDesc lines of a long
// description, each in order; an LDesc keeps its indent and its empty
// lines.
TEST(ReadTic, KeepsEveryDescAndLDescLineInOrder) {
  // A Desc alone has no value and is dropped, while an LDesc alone adds an empty line. Of the 4
  // blanks before "indented" the first ends the keyword and 3 stay; the one after it goes. The ESC
  // before "[1mbold" becomes a blank, which LDesc keeps as indent.
  TicRecord tic = Read(
      "Desc First line\r\nLDesc Long text\r\nDesc Second; with a semicolon\r\nLDesc\r\n"
      "LDesc    indented \r\nDesc\r\nDesc Third\r\nLDesc \x1b[1mbold\r\n");
  EXPECT_EQ(tic.Desc, "First line");
  EXPECT_EQ(tic.DescMore, (std::vector<std::string>{"Second; with a semicolon", "Third"}));
  EXPECT_EQ(tic.LDesc, (std::vector<std::string>{"Long text", "", "   indented", " [1mbold"}));
}

// From and Origin join the Seenby list, once, so that the echo never sends
// the file back to them.
TEST(ReadTic, KeepsEverySeenbyAndPathLineInFileOrderThenAddsSenderAndOrigin) {
  // Seenby 1:234 does not parse as an address but still takes its place, as 0:0/0.0. The repeated
  // 1:2/3 stays twice, as Seenby lines are appended unchecked. From 1:2/9 is new and is added;
  // Origin 1:2/3 is already there and is not.
  TicRecord tic = Read(
      "Seenby 1:2/3\r\nPath first\r\nSEENBY 1:2/3\r\nSeenby 1:234\r\nPath second\r\n"
      "Seenby 2:5/6.7\r\nFrom 1:2/9\r\nOrigin 1:2/3\r\n");
  std::vector<std::string> seenBy;
  for (const FidoAddress& a : tic.SeenBy) seenBy.push_back(Addr(a));
  EXPECT_EQ(seenBy,
            (std::vector<std::string>{"1:2/3.0", "1:2/3.0", "0:0/0.0", "2:5/6.7", "1:2/9.0"}));
  EXPECT_EQ(tic.Path, (std::vector<std::string>{"first", "second"}));
  TicRecord none = Read("Seenby 1:2/3\r\n");
  EXPECT_EQ(none.SeenBy.size(), 1u);  // no From, no Origin: nothing added
  EXPECT_EQ(Addr(none.From), "0:0/0.0");
}

TEST(ReadTic, LogsUnknownKeywordsAndSingleWordsAsExtraInfo) {
  TempDir home;
  TestRunOptions options;
  // Level 2 is the lowest at which extra info is logged, and is below the 9 that the echo of each
  // line read needs, so the log holds the extra info alone.
  options.debugLevel = 2;
  TestRun t(home.path(), options);
  Read("Magic FOO\r\nTo 1:2/3\r\nDesc\r\n;comment only\r\nAreadesc \x1b[2J\r\n", &t.log);
  std::vector<std::string> want = {"DEBUG: Extra info in TIC file: To 1:2/3",
                                   "DEBUG: Extra info in TIC file: Desc",
                                   "DEBUG: Extra info in TIC file: ;comment only",
                                   "DEBUG: Extra info in TIC file: Areadesc \\x1B[2J"};
  EXPECT_EQ(t.TakeLogLines(), want);
}

// Past a cap no line is kept; the first cap passed is told. A line longer
// than the line limit is cut, never held whole.
TEST(ReadTic, CapsStopKeepingLinesAndTellTheFirstPassed) {
  auto many = [](const std::string& line, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += line + "\r\n";
    return text;
  };
  // Half of 250 is 125, so 125 Desc and 126 LDesc lines make 251, one over the shared cap. In the
  // last row both Seenby and Path go over; the first overflow noted is not replaced, so the order
  // of the lines decides.
  struct Row {
    const char* label;
    std::string text;
    TicOverflow want;
  } rows[] = {
      {"at every cap",
       many("Path p", kMaxPathLines) + many("Seenby 1:2/3", kMaxSeenbyLines) +
           many("LDesc d", kMaxDescLines),
       TicOverflow::kNone},
      {"one Path more", many("Path p", kMaxPathLines + 1), TicOverflow::kTooManyPath},
      {"one Seenby more", many("Seenby 1:2/3", kMaxSeenbyLines + 1), TicOverflow::kTooManySeenby},
      {"Desc and LDesc count together",
       many("Desc d", kMaxDescLines / 2) + many("LDesc d", kMaxDescLines / 2 + 1),
       TicOverflow::kTooManyDesc},
      {"the first cap passed is told",
       many("Seenby 1:2/3", kMaxSeenbyLines + 1) + many("Path p", kMaxPathLines + 1),
       TicOverflow::kTooManySeenby},
  };
  for (const Row& r : rows) {
    TicRecord tic;
    TextReader file = TextReader::FromString("T.TIC", r.text);
    EXPECT_EQ(ReadTicLines(file, tic, nullptr), r.want) << r.label;
    EXPECT_LE(tic.Path.size(), kMaxPathLines);
    EXPECT_LE(tic.SeenBy.size(), kMaxSeenbyLines);
    // The 1 on the left stands for Desc and is added even when a TIC has LDesc lines alone; 250 of
    // those then give 251, hence the 1 on the cap too.
    EXPECT_LE(tic.LDesc.size() + tic.DescMore.size() + 1, kMaxDescLines + 1);
  }
  // "Desc" and its blank take 5 of the 255 characters, which leaves 250. The rest of the long line
  // is thrown away, not read as further lines, so File and Crc after it still parse.
  std::string text = "Area UTILS\r\nDesc " + std::string(1 << 20, 'x') + "\r\n";
  text += std::string("File A\0B.ZIP\r\n", 14) + "Crc 12345678";  // no line end at the end
  TicRecord tic = Read(text);
  EXPECT_EQ(tic.Area, "UTILS");
  EXPECT_EQ(tic.Desc.size(), 250u);  // the line is cut at 255 characters
  EXPECT_EQ(tic.File, std::string("A\0B.ZIP", 7));
  EXPECT_FALSE(IsPlainFileName(tic.File));
  EXPECT_EQ(tic.Crc, "12345678");
}

TEST(IsPlainFileName, RefusesNamesThatNameNoSingleFile) {
  // The byte C2 is refused only when it forms a control with the next one: C2 9B does, C2 A0 does
  // not, and a C2 at the end has no partner. Two literals are split because a hex escape would
  // take the following 2 or B as another digit. The name is a std::string so that the last row can
  // hold a zero byte.
  struct Row {
    std::string name;
    bool plain;
  } rows[] = {{"FOO.ZIP", true},
              {"Long_Mixed-Case.Name.tar.gz", true},
              {"", false},
              {".", false},
              {"..", false},
              {"*.*", false},
              {"FOO?.ZIP", false},
              {"A\tB", false},
              {"A\x7f", false},
              {"A\x1b[2J", false},
              {"A\xc2\x9b"
               "2J",
               false},
              {"caf\xc3\xa9.txt", true},
              {"A\xc2\xa0"
               "B",
               true},  // a no-break space in UTF-8 is no control
              {"A\xc2", true},
              {"\x84pfel.ZIP", true},  // a CP437 letter
              {"...", true},
              {"FOO BAR.ZIP", false},
              {"x 821860F9 y.zip", false},
              {"A/B", false},
              {".HIDDEN", true},
              {std::string("A\0", 2), false}};
  for (const Row& r : rows)
    EXPECT_EQ(IsPlainFileName(r.name), r.plain) << "[" << EscapeControls(r.name) << "]";
}

TEST(IsDosName, TellsEightDotThreeNames) {
  // FOO.TAR.GZ fails because the part after its first dot, TAR.GZ, has 6 characters. "FOO." has a
  // dot but no extension, ".ZIP" has no base, and + and [ are outside the allowed signs.
  struct Row {
    const char* name;
    bool dos;
  } rows[] = {{"FOO.ZIP", true},        {"foo.zip", true},      {"Foo.Zip", true},
              {"README", true},         {"12345678.123", true}, {"A.B", true},
              {"123456789.ZIP", false}, {"FOO.ZIPX", false},    {"FOO.TAR.GZ", false},
              {"FOO.", false},          {".ZIP", false},        {"", false},
              {"A+B.ZIP", false},       {"A[1].ZIP", false},    {"$(X)~1.!#%", true}};
  for (const Row& r : rows) EXPECT_EQ(IsDosName(r.name), r.dos) << r.name;
}

TEST(ProcessTic, AnUnreadableTicShowsItsNameAndAWarningAndStays) {
  TempDir home;
  TestRun t(home.path());
  Distribution dist(t.run);
  ImportRun im(t.run, dist);
  Status s = ProcessTic(im, home.path(), "GONE.TIC");
  EXPECT_TRUE(s.ok()) << s.message();
  // The name is padded on the left to 12 characters, here by 4 blanks, and one more blank follows.
  // The warning ends its own line and the progress line is ended after it, hence two line ends.
  EXPECT_EQ(t.ConsoleText(), "    GONE.TIC WARNING: Unable to open GONE.TIC.\n\n");
  std::vector<std::string> log = t.TakeLogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "WARNING: Unable to open GONE.TIC."), log.end());
}

// A read error in the middle of a TIC ends the run with its code; nothing
// of the TIC is imported.
TEST(ProcessTic, AReadErrorEndsTheRunWithItsCode) {
  TempDir home;
  TestRun t(home.path());
  testing::WriteFile(home / "T1.TIC", "Area UTILS\r\nFile FOO.ZIP\r\n");
  testing::WriteFile(home / "FOO.ZIP", "data");
  t.fs.InjectIoFault(testing::FaultyFileSystem::Io::kRead, "T1.TIC", 4, platform::kDosReadError);
  Distribution dist(t.run);
  ImportRun im(t.run, dist);
  // The reader's status is checked after the line loop and before the import. Without that check
  // the part read so far would be imported as if it were the whole TIC.
  Status s = ProcessTic(im, home.path(), "T1.TIC");
  EXPECT_EQ(s.code(), platform::kDosReadError);
  EXPECT_TRUE(testing::Exists(home / "T1.TIC"));
  EXPECT_TRUE(testing::Exists(home / "FOO.ZIP"));
}

// A TIC that exists but cannot be opened (no descriptor left, no
// permission) is a failure: shown as an error, left, and the run ends with
// level 12 once the scan is done.
TEST(ProcessTic, ATicThatCannotBeOpenedIsAFailureThatEndsTheRunLater) {
  TempDir home;
  TestRun t(home.path(), testing::NoDebug());
  testing::WriteFile(home / "T1.TIC", "Area UTILS\r\nFile FOO.ZIP\r\n");
  // The entry can be looked at but not opened, and the code is not one that means the file is
  // gone. The failure is therefore kept in scanFailure while ProcessTic returns ok, which lets the
  // scan go on.
  t.fs.FailCall(testing::FaultyFileSystem::Op::kOpen, "T1.TIC", platform::kDosTooManyFiles);
  Distribution dist(t.run);
  ImportRun im(t.run, dist);
  Status s = ProcessTic(im, home.path(), "T1.TIC");
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(t.ConsoleText(),
            "      T1.TIC ERROR: Unable to open T1.TIC: Too Many Open FIles.  It is left for the "
            "next run.\n\n");
  EXPECT_EQ(im.scanFailure.code(), kLevelTicNotRead);
  EXPECT_TRUE(testing::Exists(home / "T1.TIC"));
}

// A TIC over the size cap is refused from its first lines, which name its
// file, area and sender; the rest is never read.
TEST(ProcessTic, ATicOverTheSizeCapIsRefusedFromItsHead) {
  TempDir home;
  TestRun t(home.path(), testing::NoDebug());
  testing::MakeDirs(home / "in");
  // The three lines that matter stand first, inside the 64 KiB head. They take 38 bytes and each
  // Seenby line adds 14, so 74896 of them give 1048582 bytes, just over the cap of 1048576.
  std::string text = "Area UTILS\r\nFile FOO.ZIP\r\nFrom 1:2/3\r\n";
  while (text.size() <= static_cast<size_t>(kMaxTicBytes)) text += "Seenby 1:2/3\r\n";
  testing::WriteFile(home / "in/T1.TIC", text);
  testing::WriteFile(home / "in/FOO.ZIP", "data");
  Distribution dist(t.run);
  ImportRun im(t.run, dist);
  Status s = ProcessTic(im, home / "in/", "T1.TIC");
  EXPECT_TRUE(s.ok()) << s.message();
  const std::string reason = "TIC file of " + std::to_string(text.size()) + " bytes, more than " +
                             std::to_string(kMaxTicBytes) + ".  Area UTILS from 1:2/3.";
  EXPECT_EQ(t.ConsoleText(), "      T1.TIC (FOO.ZIP)         " + reason + "\n");
  // The refusal moves both the TIC and the file it names, so the inbound keeps nothing but the bad
  // directory.
  EXPECT_EQ(testing::ListDir(home / "in"), std::vector<std::string>{"bad"});
  EXPECT_EQ(testing::ListDir(home / "in/bad"),
            (std::vector<std::string>{"FOO.ZIP", "T1.BAD", "T1.WHY"}));
  EXPECT_EQ(t.TakeLogLines(),
            std::vector<std::string>{home / "in/bad/T1.BAD (FOO.ZIP) : " + reason});
}

}  // namespace
}  // namespace lumren
