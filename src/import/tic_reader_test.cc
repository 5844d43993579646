#include "import/tic_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "distribute/distribution.h"
#include "import/import_run.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::TempDir;
using testing::TestRun;
using testing::TestRunOptions;

TicRecord Read(const std::string& text, Log* trace = nullptr) {
  TicRecord tic;
  TextReader file = TextReader::FromString("T.TIC", text);
  ReadTicLines(file, tic, trace);
  return tic;
}

std::string Addr(const FidoAddress& a) { return AddressTextFull(a); }

TEST(ReadTic, FillsEachFieldAsTheKeywordSays) {
  struct Row {
    const char* line;
    std::string (*field)(const TicRecord&);
    const char* want;
  } rows[] = {
      {"Area utils", [](const TicRecord& t) { return t.Area; }, "UTILS"},
      {"area UTILS", [](const TicRecord& t) { return t.Area; }, "UTILS"},
      {"Crc 1a2b", [](const TicRecord& t) { return t.Crc; }, "00001A2B"},
      {"Crc 123456789", [](const TicRecord& t) { return t.Crc; }, "123456789"},
      {"Crc 0x12ABCD", [](const TicRecord& t) { return t.Crc; }, "0X12ABCD"},
      {"CRC", [](const TicRecord& t) { return t.Crc; }, ""},
      {"Desc Great tool; the best", [](const TicRecord& t) { return t.Desc; }, "Great tool"},
      {"Desc first\nDesc Second one", [](const TicRecord& t) { return t.Desc; }, "Second one"},
      {"Desc", [](const TicRecord& t) { return t.Desc; }, ""},
      {"File ..\\..\\autoexec.bat", [](const TicRecord& t) { return t.File; }, "AUTOEXEC.BAT"},
      {"File ../../etc/passwd", [](const TicRecord& t) { return t.File; }, "PASSWD"},
      {"File C:foo.zip", [](const TicRecord& t) { return t.File; }, "FOO.ZIP"},
      {"Replaces C:\\OLD\\FOO.ZIP", [](const TicRecord& t) { return t.Replaces; }, "FOO.ZIP"},
      {"Pw secret", [](const TicRecord& t) { return t.Pw; }, "SECRET"},
      {"Created by Some Tool 1.0", [](const TicRecord& t) { return t.Created; },
       "by Some Tool 1.0"},
      {"From 1:234/56.7@fidonet", [](const TicRecord& t) { return Addr(t.From); }, "1:234/56.7"},
      {"Origin 2:250/1", [](const TicRecord& t) { return Addr(t.Origin); }, "2:250/1.0"},
      {"Path 1:2/3 @19950101 Some text",
       [](const TicRecord& t) { return t.Path.empty() ? "" : t.Path[0]; },
       "1:2/3 @19950101 Some text"},
      // A tab separates keyword and value as a blank does.
      {"Area\tUTILS", [](const TicRecord& t) { return t.Area; }, "UTILS"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.field(Read(r.line)), r.want) << r.line;
}

TEST(ReadTic, KeepsEverySeenbyAndPathLineInFileOrder) {
  TicRecord tic = Read(
      "Seenby 1:2/3\r\nPath first\r\nSEENBY 1:2/3\r\nSeenby 1:234\r\nPath second\r\n"
      "Seenby 2:5/6.7\r\n");
  ASSERT_EQ(tic.SeenBy.size(), 4u);
  EXPECT_EQ(Addr(tic.SeenBy[0]), "1:2/3.0");
  EXPECT_EQ(Addr(tic.SeenBy[1]), "1:2/3.0");
  EXPECT_EQ(Addr(tic.SeenBy[2]), "0:0/0.0");
  EXPECT_EQ(Addr(tic.SeenBy[3]), "2:5/6.7");
  EXPECT_EQ(tic.Path, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Addr(tic.From), "0:0/0.0");  // no From line
}

TEST(ReadTic, LogsUnknownKeywordsAndSingleWordsAsExtraInfo) {
  TempDir home;
  TestRunOptions options;
  options.debugLevel = 2;
  TestRun t(home.path(), options);
  Read("Magic FOO\r\nSize 1234\r\nDate 1\r\nTo 1:2/3\r\nDesc\r\n;comment only\r\n", &t.log);
  std::vector<std::string> want = {
      "DEBUG: Extra info in TIC file: Magic FOO", "DEBUG: Extra info in TIC file: Size 1234",
      "DEBUG: Extra info in TIC file: Date 1", "DEBUG: Extra info in TIC file: To 1:2/3",
      "DEBUG: Extra info in TIC file: Desc"};
  EXPECT_EQ(t.TakeLogLines(), want);
}

TEST(ReadTic, SurvivesHostileContent) {
  std::string text = "Area UTILS\r\nDesc " + std::string(1 << 20, 'x') + "\r\n";
  for (int i = 0; i < 100000; ++i) text += "Seenby 1:2/" + std::to_string(i) + "\r\n";
  text += std::string("File A\0B.ZIP\r\n", 14) + "Crc 12345678";  // no line end at the end
  TicRecord tic = Read(text);
  EXPECT_EQ(tic.Area, "UTILS");
  EXPECT_EQ(tic.Desc.size(), 250u);  // the line is cut at 255 characters
  EXPECT_EQ(tic.SeenBy.size(), 100000u);
  EXPECT_EQ(tic.File, std::string("A\0B.ZIP", 7));
  EXPECT_FALSE(IsPlainFileName(tic.File));
  EXPECT_EQ(tic.Crc, "12345678");
}

TEST(IsPlainFileName, RefusesNamesThatNameNoSingleFile) {
  struct Row {
    std::string name;
    bool plain;
  } rows[] = {{"FOO.ZIP", true},
              {"", false},
              {".", false},
              {"..", false},
              {"*.*", false},
              {"FOO?.ZIP", false},
              {"A\tB", false},
              {"A\x7f", false},
              {"...", true},
              {"FOO BAR.ZIP", true},
              {"A/B", false},
              {".HIDDEN", true},
              {std::string("A\0", 2), false}};
  for (const Row& r : rows) EXPECT_EQ(IsPlainFileName(r.name), r.plain) << "[" << r.name << "]";
}

TEST(ProcessTic, AnUnreadableTicShowsItsNameAndAWarningAndStays) {
  TempDir home;
  TestRun t(home.path());
  Distribution dist(t.run);
  ImportRun im(t.run, dist);
  Status s = ProcessTic(im, home.path(), "GONE.TIC");
  EXPECT_TRUE(s.ok()) << s.message();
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
  Status s = ProcessTic(im, home.path(), "T1.TIC");
  EXPECT_EQ(s.code(), platform::kDosReadError);
  EXPECT_TRUE(testing::Exists(home / "T1.TIC"));
  EXPECT_TRUE(testing::Exists(home / "FOO.ZIP"));
}

}  // namespace
}  // namespace lumren
