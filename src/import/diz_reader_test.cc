// The reflow of description files and the guarded read of one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import/description.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Crlf;
using testing::FaultyFileSystem;
using testing::TempDir;
using testing::WriteFile;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Lines of 45 letters, a different letter for each.
std::string LettersLines(int count) {
  std::string text;
  // Each line is exactly 45 characters, which is not cut by itself. Its line end adds a blank as
  // the 46th and the next line follows, and only then does CutPending find the blank at offset 45
  // and produce the line.
  for (int i = 0; i < count; ++i) text += Repeat(static_cast<char>('A' + i), 45) + "\r\n";
  return text;
}

// The 100 letters without a blank arrive as pieces of 75 and 25. The first is cut at 45, which
// leaves 30; with the second that makes 55, cut again to leave 10, which the end of the text
// flushes. The piece boundary leaves no mark in the result.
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
      {"control bytes are blanks, tabs stay",
       "\x1b[2J\x1b]0;owned\x07"
       "Clear\rscreen\x7f\x01\x1f\tend\r\n",
       {"[2J ]0;owned Clear screen   \tend"}},
      {"a bare CR is no line end", "One\rtwo\r\r\nthree\r", {"One two  three"}},
      // Text after a long run of empty lines is not lost.
      {"many empty lines", "abc" + Repeat('\n', 300) + "hello\n", {"abc", "hello"}},
  };
  // In the row of 300 empty lines, `abc`, 300 blanks and `hello` make 308 pending characters. Six
  // cuts of 46 bring that down to 32: the first gives `abc`, the other five only blanks, which are
  // dropped before they count towards the ten lines. The leading blanks then go and `hello` is
  // left.
  for (const Row& r : rows) EXPECT_EQ(ReflowDescription(r.text, nullptr), r.lines) << r.name;
}

TEST(ReflowDescription, LogsEachKeptLineOnly) {
  TempDir home;
  testing::TestRunOptions options;
  options.debugLevel = 6;
  testing::TestRun t(home.path(), options);
  // Eleven lines, A to K. Produce turns away the eleventh before it logs, so ten messages appear
  // and J is the last letter among them.
  ReflowDescription(LettersLines(11), &t.log);
  std::vector<std::string> log = t.TakeLogLines();
  int described = 0;
  for (const std::string& line : log)
    if (line.rfind("DEBUG: Description: ", 0) == 0) ++described;
  EXPECT_EQ(described, 10);
  EXPECT_NE(std::find(log.begin(), log.end(), "DEBUG: Description: " + Repeat('J', 45)), log.end());
}

class ReadDizTest : public ::testing::Test {
 protected:
  // Level 2 because the `S/R` and `CLS` lines checked below are logged at that level.
  static testing::TestRunOptions Level2() {
    testing::TestRunOptions options;
    options.debugLevel = 2;
    return options;
  }
  // ReadDIZ, which must not fail here.
  DescLines Read(const std::string& path) {
    Result<DescLines> lines = ReadDIZ(t.run, path);
    EXPECT_TRUE(lines.ok()) << path << ": " << lines.status().message();
    // Not empty, so that a failed read does not pass for a file without a description.
    return lines.ok() ? *lines : DescLines{"failed"};
  }
  std::vector<std::string> Log() { return t.TakeLogLines(); }
  static bool Has(const std::vector<std::string>& log, const std::string& text) {
    return std::find(log.begin(), log.end(), text) != log.end();
  }
  TempDir home_;
  TempDir dir_;
  testing::TestRun t{home_.path(), Level2()};
};

TEST_F(ReadDizTest, ReadsARegularFileWithTraceLines) {
  WriteFile(dir_ / "FILE_ID.DIZ", "A tool\r\n");
  EXPECT_EQ(Read(dir_ / "FILE_ID.DIZ"), DescLines{"A tool"});
  std::vector<std::string> log = Log();
  int traces = 0;
  // The lines begin with the descriptor number, which the test cannot know, so they are searched
  // for the part after it: one for the open, one for the close.
  for (const std::string& line : log) {
    if (line.find(" S/R: " + dir_.path() + "FILE_ID.DIZ") != std::string::npos) ++traces;
    if (line.find(" CLS: " + dir_.path() + "FILE_ID.DIZ") != std::string::npos) ++traces;
  }
  EXPECT_EQ(traces, 2);
}

TEST_F(ReadDizTest, FindsTheNameIgnoringCase) {
  WriteFile(dir_ / "file_id.diz", "lower case\n");
  EXPECT_EQ(Read(dir_ / "FILE_ID.DIZ"), DescLines{"lower case"});
}

TEST_F(ReadDizTest, NulBytesOrEmptyFileGiveNoDescription) {
  // The length is given because a plain literal would end at its first NUL, and the file would
  // then read as ordinary text.
  WriteFile(dir_ / "NUL.DIZ", std::string("Looks like text\r\n\0\0binary", 26));
  WriteFile(dir_ / "EMPTY.DIZ", "");
  EXPECT_TRUE(Read(dir_ / "NUL.DIZ").empty());
  EXPECT_TRUE(Read(dir_ / "EMPTY.DIZ").empty());
  // Neither case is an error: the NUL bytes get only a debug line, at level 6, and an empty file
  // has nothing to reflow.
  EXPECT_EQ(t.ConsoleText(), "");
}

TEST_F(ReadDizTest, ReadsNoMoreThanTheCap) {
  // Blanks up to the cap, then a word: only the blanks are read.
  WriteFile(dir_ / "BIG.DIZ", Repeat(' ', kDescriptionReadCap) + "SECRET\r\n");
  EXPECT_TRUE(Read(dir_ / "BIG.DIZ").empty());
  // Each of the line ends read adds a blank to what is pending, and without further text nothing
  // is cut; the end trims them all away.
  WriteFile(dir_ / "BIG2.DIZ", "Front text\r\n" + Repeat('\n', 200000));
  EXPECT_EQ(Read(dir_ / "BIG2.DIZ"), DescLines{"Front text"});
}

TEST_F(ReadDizTest, RefusesASymbolicLinkAndANonRegularFile) {
  TempDir outside;
  WriteFile(outside / "passwd", "root:x:0:0:secret\n");
  ASSERT_EQ(symlink((outside / "passwd").c_str(), (dir_ / "FILE_ID.DIZ").c_str()), 0);
  // Opening a FIFO that has no writer blocks by default, so the test also shows that the read does
  // not hang on one.
  ASSERT_EQ(mkfifo((dir_ / "DESC.SDI").c_str(), 0600), 0);
  EXPECT_TRUE(Read(dir_ / "FILE_ID.DIZ").empty());
  EXPECT_TRUE(Read(dir_ / "DESC.SDI").empty());
  EXPECT_EQ(t.ConsoleText(), "ERROR: Unable to open " + dir_.path() + "FILE_ID.DIZ in ReadDIZ\n" +
                                 "ERROR: Unable to open " + dir_.path() + "DESC.SDI in ReadDIZ\n");
  std::vector<std::string> log = Log();
  EXPECT_TRUE(Has(log, "ERROR: Unable to open " + dir_.path() + "FILE_ID.DIZ in ReadDIZ"));
  // `Can't Open`, not `Not Found`: the search does find the link, and OpenRegularNoFollow turns it
  // down.
  EXPECT_TRUE(
      Has(log, "DEBUG: [" + dir_.path() + "FILE_ID.DIZ] S/R: Can't Open: " + DosErrorText(5)));
}

// A read error ends the run: it is returned with the file's name, and the
// file is closed.
TEST_F(ReadDizTest, AReadErrorIsReturned) {
  WriteFile(dir_ / "FILE_ID.DIZ", "A tool\r\n");
  t.fs.InjectIoFault(FaultyFileSystem::Io::kRead, "FILE_ID.DIZ", 3, 100);
  Result<DescLines> lines = ReadDIZ(t.run, dir_ / "FILE_ID.DIZ");
  EXPECT_EQ(lines.code(), 100);
  EXPECT_EQ(lines.status().message(),
            "Unable to read " + dir_.path() + "FILE_ID.DIZ.  Disk Read Error.");
  std::vector<std::string> log = Log();
  // Exactly one close line: ReadCapped closes the file before it returns the error, and not a
  // second time.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [&](const std::string& line) {
                            return line.find(" CLS: " + dir_.path() + "FILE_ID.DIZ") !=
                                   std::string::npos;
                          }),
            1);
}

TEST_F(ReadDizTest, MissingFileIsReported) {
  // A missing file stops at the search, before any open. It is no failed status: the result is ok
  // and empty, and the error goes to the log and console.
  EXPECT_TRUE(Read(dir_ / "FILE_ID.DIZ").empty());
  EXPECT_EQ(t.ConsoleText(), "ERROR: Unable to open " + dir_.path() + "FILE_ID.DIZ in ReadDIZ\n");
  EXPECT_TRUE(
      Has(Log(), "DEBUG: [" + dir_.path() + "FILE_ID.DIZ] S/R: Not Found: " + DosErrorText(18)));
}

}  // namespace
}  // namespace lumren
