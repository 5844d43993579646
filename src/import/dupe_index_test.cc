#include "import/dupe_index.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/clock.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::LogTexts;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class DupeIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetGlobals(home_.path(), true, 0);
    ForgetCrcIndex();
    platform::ClockReading at;  // 00:00:00 on 1 January 1993, local clock
    at.year = 1993;
    platform::SetClockForTest(at);
  }
  void TearDown() override {
    platform::SetClockForTest(std::nullopt);
    ForgetCrcIndex();
  }
  // The warnings the look-ups wrote, from the log.
  std::vector<std::string> Warnings() {
    std::vector<std::string> out;
    for (const std::string& line : LogTexts(testing::TakeLog(home_.path())))
      if (line.rfind("WARNING: ", 0) == 0 || line.rfind("ERROR: ", 0) == 0) out.push_back(line);
    return out;
  }
  void Append(const std::string& name, const std::string& text) {
    std::ofstream(home_ / name, std::ios::app | std::ios::binary) << text;
  }
  TempDir home_;
};

TEST_F(DupeIndex, FirstEntryCreatesTheFileOfItsFirstCrcCharacter) {
  AddCrcToIndex("FOO.ZIP", "UTILS", "7ABCDEF0");
  AddCrcToIndex("BAR.ZIP", "GAMES", "0012ABCD");
  EXPECT_EQ(ReadFile(home_ / "LUMREN-7.CRC"), "FOO.ZIP 7ABCDEF0 UTILS 2B438980\r\n");
  EXPECT_EQ(ReadFile(home_ / "LUMREN-0.CRC"), "BAR.ZIP 0012ABCD GAMES 2B438980\r\n");
  AddCrcToIndex("NONE.ZIP", "UTILS", "");
  EXPECT_EQ(testing::ListDir(home_.path()),
            (std::vector<std::string>{"LUMREN-0.CRC", "LUMREN-7.CRC", "LUMREN.LOG"}));
}

TEST_F(DupeIndex, FindsAnEntryAndNamesTheEarlierFile) {
  EXPECT_FALSE(FindCrcDuplicate("FOO.ZIP", "7ABCDEF0"));  // no index file yet
  AddCrcToIndex("FOO.ZIP", "UTILS", "7ABCDEF0");
  EXPECT_TRUE(FindCrcDuplicate("NEWNAME.ZIP", "7ABCDEF0"));
  EXPECT_FALSE(FindCrcDuplicate("OTHER.ZIP", "7ABCDEF1"));
  EXPECT_FALSE(FindCrcDuplicate("EMPTY.ZIP", ""));
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"WARNING: NEWNAME.ZIP duplicates FOO.ZIP"}));
}

// Lines written by hand or by another program, before or between look-ups,
// count exactly as a scan from the start would count them.
TEST_F(DupeIndex, ReadsLinesAppendedBetweenLookUps) {
  Append("LUMREN-1.CRC", "OLD.ZIP 1111AAAA AREA 00000000\r\n");
  EXPECT_FALSE(FindCrcDuplicate("X.ZIP", "1111BBBB"));
  Append("LUMREN-1.CRC", "FIRST.ZIP 1111BBBB AREA 00000000\r\nSECOND.ZIP 1111BBBB AREA 0\r\n");
  EXPECT_TRUE(FindCrcDuplicate("X.ZIP", "1111BBBB"));
  Append("LUMREN-1.CRC", "NOEND.ZIP 1111CCCC AREA");  // a last line without its end
  EXPECT_TRUE(FindCrcDuplicate("Y.ZIP", "1111CCCC"));
  Append("LUMREN-1.CRC", " 00000000\r\nAFTER.ZIP 1111DDDD A 0\r\n");
  EXPECT_TRUE(FindCrcDuplicate("Z.ZIP", "1111CCCC"));
  EXPECT_TRUE(FindCrcDuplicate("W.ZIP", "1111DDDD"));
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{
                "WARNING: X.ZIP duplicates FIRST.ZIP", "WARNING: Y.ZIP duplicates NOEND.ZIP",
                "WARNING: Z.ZIP duplicates NOEND.ZIP", "WARNING: W.ZIP duplicates AFTER.ZIP"}));
}

TEST_F(DupeIndex, OwnAndForeignLinesMixedAreAllFound) {
  EXPECT_FALSE(FindCrcDuplicate("X.ZIP", "5555AAAA"));  // no file yet
  AddCrcToIndex("OWN1.ZIP", "A", "5555AAAA");
  EXPECT_TRUE(FindCrcDuplicate("X.ZIP", "5555AAAA"));  // the file is read
  AddCrcToIndex("OWN2.ZIP", "A", "5555BBBB");          // straight into the table
  Append("LUMREN-5.CRC", "FOREIGN.ZIP 5555CCCC A 0\r\n");
  AddCrcToIndex("OWN3.ZIP", "A", "5555DDDD");  // after a foreign line: read later
  for (const char* crc : {"5555BBBB", "5555CCCC", "5555DDDD"})
    EXPECT_TRUE(FindCrcDuplicate("X.ZIP", crc)) << crc;
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{
                "WARNING: X.ZIP duplicates OWN1.ZIP", "WARNING: X.ZIP duplicates OWN2.ZIP",
                "WARNING: X.ZIP duplicates FOREIGN.ZIP", "WARNING: X.ZIP duplicates OWN3.ZIP"}));
}

TEST_F(DupeIndex, ComparesFieldTwoExactly) {
  Append("LUMREN-2.CRC",
         "LOWER.ZIP 2222abcd A 0\r\n"    // edited by hand in lower case
         "MY FILE.ZIP 2222EEEE A 0\r\n"  // a blank in the name shifts the fields
         "SHORT.ZIP 2222FFFF\r\n"        // no second blank: field 2 is empty
         "LONG.ZIP 222233334 A 0\n"      // nine digits, LF only
         "\r\n");
  struct Row {
    const char* crc;
    bool found;
  } rows[] = {{"2222ABCD", false}, {"2222abcd", true},  {"2222EEEE", false},
              {"2222FFFF", false}, {"222233334", true}, {"22223333", false}};
  for (const Row& r : rows) EXPECT_EQ(FindCrcDuplicate("N.ZIP", r.crc), r.found) << r.crc;
}

TEST_F(DupeIndex, ReadsAReplacedIndexFileAgain) {
  AddCrcToIndex("ONE.ZIP", "A", "3333AAAA");
  AddCrcToIndex("TWO.ZIP", "A", "3333BBBB");
  EXPECT_TRUE(FindCrcDuplicate("N.ZIP", "3333AAAA"));
  WriteFile(home_ / "LUMREN-3.CRC", "TWO.ZIP 3333BBBB A 0\r\n");  // shorter: rewritten
  EXPECT_FALSE(FindCrcDuplicate("N.ZIP", "3333AAAA"));
  EXPECT_TRUE(FindCrcDuplicate("M.ZIP", "3333BBBB"));
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"WARNING: N.ZIP duplicates ONE.ZIP",
                                                  "WARNING: M.ZIP duplicates TWO.ZIP"}));
}

TEST_F(DupeIndex, LongLinesAreCutAt255AsTheReaderCutsThem) {
  std::string name(246, 'N');  // field 2 ends after column 255
  Append("LUMREN-4.CRC", name + " 4444AAAA A 0\r\n" + name.substr(0, 230) + " 4444BBBB A 0\r\n");
  EXPECT_FALSE(FindCrcDuplicate("N.ZIP", "4444AAAA"));
  EXPECT_TRUE(FindCrcDuplicate("N.ZIP", "4444BBBB"));
}

TEST_F(DupeIndex, ACrcTextThatMakesNoFileNameHasNoIndexFile) {
  EXPECT_FALSE(FindCrcDuplicate("N.ZIP", "/ETC/PASSWD"));
  EXPECT_FALSE(FindCrcDuplicate("N.ZIP", "*2345678"));
  AddCrcToIndex("N.ZIP", "A", std::string("\x01") + "2345678");
  EXPECT_EQ(testing::ListDir(home_.path()), (std::vector<std::string>{"LUMREN.LOG"}));
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"WARNING: Unable to open/create CRC index " +
                                                  home_.path() + "LUMREN-\x01.CRC"}));
}

}  // namespace
}  // namespace lumren
