// The reflow of description files and the guarded read of one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import/description.h"
#include "run/messages.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Crlf;
using testing::LogTexts;
using testing::TempDir;
using testing::WriteFile;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Lines of 45 letters, a different letter for each.
std::string LettersLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += Repeat(static_cast<char>('A' + i), 45) + "\r\n";
  return text;
}

TEST(ReflowDescription, FollowsTheStreamAndCutRules) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } rows[] = {
      {"five lines of 30 characters",
       Crlf("Alpha bravo charlie delta echo\nFoxtrot golf hotel india julie\n"
            "Kilo lima mike november oscars\nPapa quebec romeo sierra tango\n"
            "Uniform victor whiskey xray yz\n"),
       {"Alpha bravo charlie delta echo Foxtrot golf", "hotel india julie Kilo lima mike november",
        "oscars Papa quebec romeo sierra tango Uniform", "victor whiskey xray yz"}},
      {"empty line between paragraphs",
       Crlf("First para.\n\nSecond para.\n"),
       {"First para.  Second para."}},
      {"80 equals signs", Repeat('=', 80) + "\r\n", {Repeat('=', 45), Repeat('=', 35)}},
      {"more than ten lines",
       LettersLines(12),
       {Repeat('A', 45), Repeat('B', 45), Repeat('C', 45), Repeat('D', 45), Repeat('E', 45),
        Repeat('F', 45), Repeat('G', 45), Repeat('H', 45), Repeat('I', 45), Repeat('J', 45)}},
      {"last line without line end", "One line\r\nlast line", {"One line last line"}},
      {"LF line ends", "One line\nlast line\n", {"One line last line"}},
      {"only blank lines", "\r\n   \r\n\r\n \r\n", {}},
      {"empty text", "", {}},
      {"a word longer than a line across two pieces",
       Repeat('x', 100),
       {Repeat('x', 45), Repeat('x', 45), Repeat('x', 10)}},
      {"blanks at the start of lines",
       Crlf("   indented\n\t tab stays\n"),
       {"indented \t tab stays"}},
      {"cut at the blank in position 46",
       Repeat('a', 45) + " " + Repeat('b', 10),
       {Repeat('a', 45), Repeat('b', 10)}},
      {"DOS end-of-file mark ends the text",
       "Text here\r\n\x1a"
       "garbage\r\n",
       {"Text here"}},
      // Text after a long run of empty lines is not lost.
      {"many empty lines", "abc" + Repeat('\n', 300) + "hello\n", {"abc", "hello"}},
  };
  for (const Row& r : rows) EXPECT_EQ(ReflowDescription(r.text), r.lines) << r.name;
}

TEST(ReflowDescription, LogsEachKeptLineOnly) {
  TempDir home;
  testing::ResetGlobals(home.path(), true, 6);
  ReflowDescription(LettersLines(11));
  std::vector<std::string> log = LogTexts(testing::TakeLog(home.path()));
  int described = 0;
  for (const std::string& line : log)
    if (line.rfind("DEBUG: Description: ", 0) == 0) ++described;
  EXPECT_EQ(described, 10);
  EXPECT_NE(std::find(log.begin(), log.end(), "DEBUG: Description: " + Repeat('J', 45)), log.end());
}

class ReadDizTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetGlobals(home_.path(), true, 2); }
  std::vector<std::string> Log() { return LogTexts(testing::TakeLog(home_.path())); }
  static bool Has(const std::vector<std::string>& log, const std::string& text) {
    return std::find(log.begin(), log.end(), text) != log.end();
  }
  TempDir home_;
  TempDir dir_;
};

TEST_F(ReadDizTest, ReadsARegularFileWithTraceLines) {
  WriteFile(dir_ / "FILE_ID.DIZ", "A tool\r\n");
  EXPECT_EQ(ReadDIZ(dir_ / "FILE_ID.DIZ"), DescLines{"A tool"});
  std::vector<std::string> log = Log();
  int traces = 0;
  for (const std::string& line : log) {
    if (line.find(" S/R: " + dir_.path() + "FILE_ID.DIZ") != std::string::npos) ++traces;
    if (line.find(" CLS: " + dir_.path() + "FILE_ID.DIZ") != std::string::npos) ++traces;
  }
  EXPECT_EQ(traces, 2);
}

TEST_F(ReadDizTest, FindsTheNameIgnoringCase) {
  WriteFile(dir_ / "file_id.diz", "lower case\n");
  EXPECT_EQ(ReadDIZ(dir_ / "FILE_ID.DIZ"), DescLines{"lower case"});
}

TEST_F(ReadDizTest, NulBytesOrEmptyFileGiveNoDescription) {
  WriteFile(dir_ / "NUL.DIZ", std::string("Looks like text\r\n\0\0binary", 26));
  WriteFile(dir_ / "EMPTY.DIZ", "");
  testing::ConsoleCapture console;
  EXPECT_TRUE(ReadDIZ(dir_ / "NUL.DIZ").empty());
  EXPECT_TRUE(ReadDIZ(dir_ / "EMPTY.DIZ").empty());
  EXPECT_EQ(console.Text(), "");
}

TEST_F(ReadDizTest, ReadsNoMoreThanTheCap) {
  // Blanks up to the cap, then a word: only the blanks are read.
  WriteFile(dir_ / "BIG.DIZ", Repeat(' ', kDescriptionReadCap) + "SECRET\r\n");
  EXPECT_TRUE(ReadDIZ(dir_ / "BIG.DIZ").empty());
  WriteFile(dir_ / "BIG2.DIZ", "Front text\r\n" + Repeat('\n', 200000));
  EXPECT_EQ(ReadDIZ(dir_ / "BIG2.DIZ"), DescLines{"Front text"});
}

TEST_F(ReadDizTest, RefusesASymbolicLinkAndANonRegularFile) {
  TempDir outside;
  WriteFile(outside / "passwd", "root:x:0:0:secret\n");
  ASSERT_EQ(symlink((outside / "passwd").c_str(), (dir_ / "FILE_ID.DIZ").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "DESC.SDI").c_str(), 0600), 0);
  testing::ConsoleCapture console;
  EXPECT_TRUE(ReadDIZ(dir_ / "FILE_ID.DIZ").empty());
  EXPECT_TRUE(ReadDIZ(dir_ / "DESC.SDI").empty());
  EXPECT_EQ(console.Text(), "ERROR: Unable to open " + dir_.path() + "FILE_ID.DIZ in ReadDIZ\n" +
                                "ERROR: Unable to open " + dir_.path() + "DESC.SDI in ReadDIZ\n");
  std::vector<std::string> log = Log();
  EXPECT_TRUE(Has(log, "ERROR: Unable to open " + dir_.path() + "FILE_ID.DIZ in ReadDIZ"));
  EXPECT_TRUE(
      Has(log, "DEBUG: [" + dir_.path() + "FILE_ID.DIZ] S/R: Can't Open: " + DosErrorText(5)));
}

TEST_F(ReadDizTest, MissingFileIsReported) {
  testing::ConsoleCapture console;
  EXPECT_TRUE(ReadDIZ(dir_ / "FILE_ID.DIZ").empty());
  EXPECT_EQ(console.Text(), "ERROR: Unable to open " + dir_.path() + "FILE_ID.DIZ in ReadDIZ\n");
  EXPECT_TRUE(
      Has(Log(), "DEBUG: [" + dir_.path() + "FILE_ID.DIZ] S/R: Not Found: " + DosErrorText(18)));
}

}  // namespace
}  // namespace lumren
