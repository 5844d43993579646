#include "base/tokens.h"

#include <gtest/gtest.h>

#include "run/run_config.h"
#include "support/test_support.h"

namespace lumren {
namespace {

struct Delivered {
  std::vector<std::string> lines;
  std::vector<uint16_t> numbers;
  uint16_t last_no = 0;
};

Delivered ReadAll(const std::string& content) {
  auto file = TextFile::FromString("TEST.CFG", content);
  Delivered d;
  std::string line = "untouched";
  SplitStatus status = kSplitKeyword;
  for (;;) {
    ReadConfigLine(*file, line, d.last_no, status);
    if (status == kSplitEof) break;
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
    uint16_t last_no;
  } rows[] = {
      {"only blanks and comments", "\r\n   \r\n; note\r\n  ;x\r\n", {}, {}, 4},
      {"comment cut, blanks trimmed", "  AREA  MyFiles ; the files\r\n", {"AREA  MyFiles"}, {1}, 1},
      {"a semicolon in a value ends the line", "TO 1:2/3 pass;word\n", {"TO 1:2/3 pass"}, {1}, 1},
      {"LF, CR LF and no end", "a\nb\r\n\nc", {"a", "b", "c"}, {1, 2, 4}, 4},
      {"tabs are ordinary characters", "\tX\t\r\n", {"\tX\t"}, {1}, 1},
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

TEST(ReadConfigLine, CutsALongLineAt255Characters) {
  std::string content = std::string(300, 'x') + "\r\nNEXT\r\n" + std::string(255, 'y') + "\r\n";
  Delivered d = ReadAll(content);
  ASSERT_EQ(d.lines.size(), 3u);
  EXPECT_EQ(d.lines[0], std::string(255, 'x'));
  EXPECT_EQ(d.lines[1], "NEXT");
  EXPECT_EQ(d.lines[2], std::string(255, 'y'));
}

TEST(ReadConfigLine, TracesEachLineAtLevelNine) {
  testing::TempDir home;
  testing::ResetGlobals(home.path(), true, 9);
  Delivered d = ReadAll("; c\r\nKEY value\r\nFROM 1:2/3 SECRET\r\n");
  std::vector<std::string> log = testing::LogTexts(testing::TakeLog(home.path()));
  std::vector<std::string> want = {"DEBUG: ReadLine: line 1 from TEST.CFG",
                                   "DEBUG: Contents: ; c",
                                   "DEBUG: ReadLine: line 2 from TEST.CFG",
                                   "DEBUG: Contents: KEY value",
                                   "DEBUG: ReadLine: line 3 from TEST.CFG",
                                   "DEBUG: Contents: FROM 1:2/3 ********",
                                   ""};
  ASSERT_EQ(log.size(), want.size() + 1);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), want);
}

TEST(SplitKeyword, PartsAKeywordFromTheRest) {
  struct Row {
    const char* line;
    SplitStatus status;
    const char* keyword;
    const char* rest;
  } rows[] = {
      {"AREA  MyFiles", kSplitKeyword, "AREA", "MyFiles"},
      {"area my Files  ", kSplitKeyword, "AREA", "my Files"},
      {"  passthru  ", kSplitOneWord, "", "PASSTHRU"},
      {"DUPECHECK\tON", kSplitOneWord, "", "DUPECHECK\tON"},
      {"dupecheck\ton", kSplitOneWord, "", "DUPECHECK\tON"},
      {"", kSplitEmpty, "", ""},
      {"    ", kSplitEmpty, "", ""},
  };
  for (const Row& r : rows) {
    std::string keyword = "old", rest = "old";
    SplitStatus status = kSplitEof;
    SplitKeyword(r.line, keyword, rest, status);
    EXPECT_EQ(status, r.status) << "[" << r.line << "]";
    EXPECT_EQ(keyword, r.keyword) << "[" << r.line << "]";
    EXPECT_EQ(rest, r.rest) << "[" << r.line << "]";
  }
  // The line may be the same variable as the rest.
  std::string same = "From 1:2/3 PW", keyword;
  SplitStatus status;
  SplitKeyword(same, keyword, same, status);
  EXPECT_EQ(keyword, "FROM");
  EXPECT_EQ(same, "1:2/3 PW");
}

TEST(ParseAddress, ReadsZoneNetNodeAndPoint) {
  struct Row {
    const char* text;
    bool failed;
    FidoAddress want;
  } rows[] = {
      {"1:234/56", false, {1, 234, 56, 0}},
      {"1:234/56.7", false, {1, 234, 56, 7}},
      {"1:234/56.7@fidonet", false, {1, 234, 56, 7}},
      {"1:234/56@fido.net", false, {1, 234, 56, 0}},
      {"  2:5020/1042.3  ", false, {2, 5020, 1042, 3}},
      {"1:234/56.x", false, {1, 234, 56, 0}},
      {"1:234/56.", false, {1, 234, 56, 0}},
      {"1:-1/+5", false, {1, -1, 5, 0}},
      {"1:65535/70000", false, {1, -1, 4464, 0}},
      {"1: 234/56", false, {1, 234, 56, 0}},
      {"234/56", true, {0, 0, 0, 0}},
      {"1:234", true, {0, 0, 0, 0}},
      {"1:234/", true, {0, 0, 0, 0}},
      {"", true, {0, 0, 0, 0}},
      {"1:234/abc", true, {1, 234, 0, 0}},
      {"1:x/5", true, {1, 0, 0, 0}},
      {"1:234 /56", true, {1, 0, 0, 0}},
      {"9999999999:1/1", true, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    FidoAddress a{9, 9, 9, 9};
    bool failed = !r.failed;
    ParseAddress(a, r.text, failed);
    EXPECT_EQ(failed, r.failed) << "[" << r.text << "]";
    EXPECT_EQ(a, r.want) << "[" << r.text << "] gave " << AddressTextFull(a);
  }
}

TEST(Lists, AppendKeepsTheOrderAndFreeEmpties) {
  PathList paths;
  AppendPath(paths, "/in/");
  AppendPath(paths, "/in2/");
  AppendPath(paths, std::string(300, 'p'));
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/in/");
  EXPECT_EQ(paths[1], "/in2/");
  EXPECT_EQ(paths[2].size(), 300u);  // a path is never cut
  FreePaths(paths);
  EXPECT_TRUE(paths.empty());
  SeenByList seen = {{1, 2, 3, 0}};
  FreeSeenBys(seen);
  EXPECT_TRUE(seen.empty());
}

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
