/*
 * Exercises the line reader, the keyword splitter and the password mask on texts held in memory.
 * The reader tests go through ReadAll, which drains a text and records each delivered line with
 * its number, so they can check what was skipped as well as what came through. Only the trace test
 * needs a TestRun, whose log it compares line by line.
 */
#include "base/tokens.h"

#include <gtest/gtest.h>

#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

// numbers[i] is the physical number of lines[i]. last_no is the counter after the final, failing
// call, so it also covers blank and comment lines at the end of the text.
struct Delivered {
  std::vector<std::string> lines;
  std::vector<uint16_t> numbers;
  uint16_t last_no = 0;
};

Delivered ReadAll(const std::string& content, Log* trace = nullptr,
                  Comments comments = Comments::kSemicolon) {
  TextReader file = TextReader::FromString("TEST.CFG", content);
  Delivered d;
  // A marker value: when nothing is delivered it must survive, which shows that a failing call
  // does not touch the caller's line.
  std::string line = "untouched";
  while (ReadConfigLine(file, line, d.last_no, trace, comments)) {
    d.lines.push_back(line);
    d.numbers.push_back(d.last_no);
  }
  EXPECT_EQ(line, d.lines.empty() ? "untouched" : d.lines.back());
  return d;
}

TEST(ReadConfigLine, DeliversMeaningfulLinesWithTheirPhysicalNumbers) {
  struct Row {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
    std::vector<uint16_t> numbers;
    // In "a\nb\r\n\nc" the empty third line is counted but not delivered, so "c" has number 4.
    uint16_t last_no;
  } rows[] = {
      {"only blanks and comments", "\r\n   \r\n; note\r\n  ;x\r\n", {}, {}, 4},
      {"comment cut, blanks trimmed", "  AREA  MyFiles ; the files\r\n", {"AREA  MyFiles"}, {1}, 1},
      {"a semicolon in a value ends the line", "TO 1:2/3 pass;word\n", {"TO 1:2/3 pass"}, {1}, 1},
      {"LF, CR LF and no end", "a\nb\r\n\nc", {"a", "b", "c"}, {1, 2, 4}, 4},
      {"a tab separates words as a blank does", "\tAREA\tX\t\r\n", {"AREA X"}, {1}, 1},
      {"a lone CR stays in the line", "a\rb\n", {"a\rb"}, {1}, 1},
      {"empty file", "", {}, {}, 0},
  };
  for (const Row& r : rows) {
    Delivered d = ReadAll(r.content);
    EXPECT_EQ(d.lines, r.lines) << r.name;
    EXPECT_EQ(d.numbers, r.numbers) << r.name;
    EXPECT_EQ(d.last_no, r.last_no) << r.name;
  }
}

// A line holding just ";" is content here, not a comment. The empty third line is still skipped,
// which leaves two lines delivered and a count of 3.
TEST(ReadConfigLine, KeepsSemicolonsOfAFileWithoutComments) {
  Delivered d = ReadAll("Desc Files; more files \r\n  ;\r\n\r\n", nullptr, Comments::kNone);
  EXPECT_EQ(d.lines, (std::vector<std::string>{"Desc Files; more files", ";"}));
  EXPECT_EQ(d.numbers, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(d.last_no, 3);
}

// The characters past 255 are dropped, not delivered as a further line: "NEXT" comes straight
// after the 255 x's. A line of exactly 255 characters stays whole.
TEST(ReadConfigLine, CutsALongLineAt255Characters) {
  std::string content = std::string(300, 'x') + "\r\nNEXT\r\n" + std::string(255, 'y') + "\r\n";
  Delivered d = ReadAll(content);
  ASSERT_EQ(d.lines.size(), 3u);
  EXPECT_EQ(d.lines[0], std::string(255, 'x'));
  EXPECT_EQ(d.lines[1], "NEXT");
  EXPECT_EQ(d.lines[2], std::string(255, 'y'));
}

TEST(ReadConfigLine, TracesEachLineAtLevelNine) {
  const std::string content = "; c\r\nKEY value\r\nFROM 1:2/3 SECRET\r\n";
  testing::TempDir home;
  testing::TestRun t(home.path());
  Delivered d = ReadAll(content, &t.log);
  // The comment line is traced but not delivered, because the trace is written before comments are
  // cut: three lines logged, two returned.
  EXPECT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(t.TakeLogLines(),
            (std::vector<std::string>{
                "DEBUG: ReadLine: line 1 from TEST.CFG", "DEBUG: Contents: ; c",
                "DEBUG: ReadLine: line 2 from TEST.CFG", "DEBUG: Contents: KEY value",
                "DEBUG: ReadLine: line 3 from TEST.CFG", "DEBUG: Contents: FROM 1:2/3 ********"}));
  testing::TempDir quiet_home;
  testing::TestRunOptions eight;
  // One below the level at which ReadConfigLine traces, so the same content must leave the log
  // empty.
  eight.debugLevel = 8;
  testing::TestRun quiet(quiet_home.path(), eight);
  ReadAll(content, &quiet.log);
  EXPECT_TRUE(quiet.TakeLogLines().empty());
}

// The keyword and a lone word are put in upper case, but the rest after a keyword keeps its case.
// The two tab rows show that a tab does not part words here; ReadConfigLine has to replace it
// first.
TEST(SplitKeyword, PartsAKeywordFromTheRest) {
  struct Row {
    const char* line;
    SplitStatus status;
    const char* keyword;
    const char* rest;
  } rows[] = {
      {"AREA  MyFiles", SplitStatus::kKeyword, "AREA", "MyFiles"},
      {"area my Files  ", SplitStatus::kKeyword, "AREA", "my Files"},
      {"From 1:2/3 PW", SplitStatus::kKeyword, "FROM", "1:2/3 PW"},
      {"  passthru  ", SplitStatus::kOneWord, "", "PASSTHRU"},
      {"DUPECHECK\tON", SplitStatus::kOneWord, "", "DUPECHECK\tON"},
      {"dupecheck\ton", SplitStatus::kOneWord, "", "DUPECHECK\tON"},
      {"", SplitStatus::kEmpty, "", ""},
      {"    ", SplitStatus::kEmpty, "", ""},
  };
  for (const Row& r : rows) {
    SplitLine split = SplitKeyword(r.line);
    EXPECT_EQ(split.status, r.status) << "[" << r.line << "]";
    EXPECT_EQ(split.keyword, r.keyword) << "[" << r.line << "]";
    EXPECT_EQ(split.rest, r.rest) << "[" << r.line << "]";
  }
}

// The keyword is compared whole and without regard to case, so "TOO" is not taken for "TO". Double
// blanks must survive, since the visible parts are copied from the line unchanged.
TEST(EchoWithoutPassword, HidesThePasswordsOfLinkAndPwLines) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TO 1:2/3 pw HOLD", "TO 1:2/3 ******** HOLD"},
      {"to  1:2/3  pw  NOTIC HOLD", "to  1:2/3  ********  NOTIC HOLD"},
      {"FROM 1:2/3 two words", "FROM 1:2/3 ********"},
      {"TO 1:2/3", "TO 1:2/3"},
      {"LIMIT 5", "LIMIT 5"},
      {"TOO 1:2/3 pw", "TOO 1:2/3 pw"},
      {"Pw SECRET", "Pw ********"},
      {"  pw  two words", "  pw  ********"},
      {"From 1:2/3", "From 1:2/3"},
      {"Pw", "Pw"},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(EchoWithoutPassword(line), shown) << line;
}

}  // namespace
}  // namespace lumren
