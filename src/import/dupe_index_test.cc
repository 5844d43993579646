#include "import/dupe_index.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/clock.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::FaultyFileSystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Lines = std::vector<std::string>;

class DupeIndexTest : public ::testing::Test {
 protected:
  static testing::TestRunOptions At1993() {
    testing::TestRunOptions options;
    options.debugLevel = 0;
    options.at = platform::ClockReading{};  // 00:00:00 on 1 January 1993, local clock
    options.at.year = 1993;
    return options;
  }
  // The look-up, which must not fail here.
  bool Find(const std::string& fileName, const std::string& crc) {
    Result<bool> found = index_.FindDuplicate(t.run, fileName, crc);
    EXPECT_TRUE(found.ok()) << crc << ": " << found.status().message();
    return found.ok() && *found;
  }
  void Add(const std::string& fileName, const std::string& areaName, const std::string& crc) {
    Status s = index_.Add(t.run, fileName, areaName, crc);
    EXPECT_TRUE(s.ok()) << crc << ": " << s.message();
  }
  // The warnings and errors the look-ups wrote, from the log.
  Lines Warnings() {
    Lines out;
    for (const std::string& line : t.TakeLogLines())
      if (line.rfind("WARNING: ", 0) == 0 || line.rfind("ERROR: ", 0) == 0) out.push_back(line);
    return out;
  }
  void Append(const std::string& name, const std::string& text) {
    std::ofstream(home_ / name, std::ios::app | std::ios::binary) << text;
  }

  TempDir home_;
  testing::TestRun t{home_.path(), At1993()};
  DupeIndex index_;
};

TEST(IndexFilePath, NamedByTheFirstCharacterOfAPlainCrcText) {
  struct Row {
    const char* crc;
    const char* path;  // "" when the text has no index file
  } rows[] = {
      {"7ABCDEF0", "/home/LUMREN-7.CRC"},
      {"0012ABCD", "/home/LUMREN-0.CRC"},
      {"abc", "/home/LUMREN-a.CRC"},
      {"", ""},
      {"/ETC/PASSWD", ""},
      {"*2345678", ""},
      {"?2345678", ""},
      {"\x01"
       "2345678",
       ""},
  };
  for (const Row& r : rows) EXPECT_EQ(IndexFilePath("/home/", r.crc), r.path) << r.crc;
}

TEST_F(DupeIndexTest, FirstEntryCreatesTheFileOfItsFirstCrcCharacter) {
  Add("FOO.ZIP", "UTILS", "7ABCDEF0");
  Add("BAR.ZIP", "GAMES", "0012ABCD");
  EXPECT_EQ(ReadFile(home_ / "LUMREN-7.CRC"), "FOO.ZIP 7ABCDEF0 UTILS 2B438980\r\n");
  EXPECT_EQ(ReadFile(home_ / "LUMREN-0.CRC"), "BAR.ZIP 0012ABCD GAMES 2B438980\r\n");
  Add("NONE.ZIP", "UTILS", "");
  EXPECT_EQ(testing::ListDir(home_.path()), (Lines{"LUMREN-0.CRC", "LUMREN-7.CRC", "LUMREN.LOG"}));
}

TEST_F(DupeIndexTest, FindsAnEntryAndNamesTheEarlierFile) {
  EXPECT_FALSE(Find("FOO.ZIP", "7ABCDEF0"));  // no index file yet
  Add("FOO.ZIP", "UTILS", "7ABCDEF0");
  EXPECT_TRUE(Find("NEWNAME.ZIP", "7ABCDEF0"));
  EXPECT_FALSE(Find("OTHER.ZIP", "7ABCDEF1"));
  EXPECT_FALSE(Find("EMPTY.ZIP", ""));
  EXPECT_EQ(Warnings(), (Lines{"WARNING: NEWNAME.ZIP duplicates FOO.ZIP"}));
}

// Lines written by hand or by another program, before or between look-ups,
// count exactly as a scan from the start would count them.
TEST_F(DupeIndexTest, ReadsLinesAppendedBetweenLookUps) {
  Append("LUMREN-1.CRC", "OLD.ZIP 1111AAAA AREA 00000000\r\n");
  EXPECT_FALSE(Find("X.ZIP", "1111BBBB"));
  Append("LUMREN-1.CRC", "FIRST.ZIP 1111BBBB AREA 00000000\r\nSECOND.ZIP 1111BBBB AREA 0\r\n");
  EXPECT_TRUE(Find("X.ZIP", "1111BBBB"));
  Append("LUMREN-1.CRC", "NOEND.ZIP 1111CCCC AREA");  // a last line without its end
  EXPECT_TRUE(Find("Y.ZIP", "1111CCCC"));
  Append("LUMREN-1.CRC", " 00000000\r\nAFTER.ZIP 1111DDDD A 0\r\n");
  EXPECT_TRUE(Find("Z.ZIP", "1111CCCC"));
  EXPECT_TRUE(Find("W.ZIP", "1111DDDD"));
  EXPECT_EQ(Warnings(),
            (Lines{"WARNING: X.ZIP duplicates FIRST.ZIP", "WARNING: Y.ZIP duplicates NOEND.ZIP",
                   "WARNING: Z.ZIP duplicates NOEND.ZIP", "WARNING: W.ZIP duplicates AFTER.ZIP"}));
}

TEST_F(DupeIndexTest, OwnAndForeignLinesMixedAreAllFound) {
  EXPECT_FALSE(Find("X.ZIP", "5555AAAA"));  // no file yet
  Add("OWN1.ZIP", "A", "5555AAAA");
  EXPECT_TRUE(Find("X.ZIP", "5555AAAA"));  // the file is read
  Add("OWN2.ZIP", "A", "5555BBBB");        // straight into the table
  Append("LUMREN-5.CRC", "FOREIGN.ZIP 5555CCCC A 0\r\n");
  Add("OWN3.ZIP", "A", "5555DDDD");  // after a foreign line: read later
  for (const char* crc : {"5555BBBB", "5555CCCC", "5555DDDD"})
    EXPECT_TRUE(Find("X.ZIP", crc)) << crc;
  EXPECT_EQ(Warnings(),
            (Lines{"WARNING: X.ZIP duplicates OWN1.ZIP", "WARNING: X.ZIP duplicates OWN2.ZIP",
                   "WARNING: X.ZIP duplicates FOREIGN.ZIP", "WARNING: X.ZIP duplicates OWN3.ZIP"}));
}

TEST_F(DupeIndexTest, ComparesFieldTwoExactly) {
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
  for (const Row& r : rows) EXPECT_EQ(Find("N.ZIP", r.crc), r.found) << r.crc;
}

// Each byte of a CRC text counts as itself, whatever its value: a text
// that differs from another in one byte never finds the other's line.
TEST_F(DupeIndexTest, EveryByteOfACrcTextIsComparedExactly) {
  const std::string crc = "0123ABCD";
  std::string lines;
  std::vector<std::string> texts;
  for (size_t pos = 1; pos < crc.size(); ++pos) {
    for (int b = 0; b < 256; ++b) {
      if (b == ' ' || b == '\n' || b == static_cast<unsigned char>(crc[pos])) continue;
      std::string text = crc;
      text[pos] = static_cast<char>(b);
      lines += "L" + std::to_string(texts.size()) + " " + text + " A 0\r\n";
      texts.push_back(text);
    }
  }
  Append("LUMREN-0.CRC", lines);
  EXPECT_FALSE(Find("X.ZIP", crc));
  Lines expected;
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(Find("X.ZIP", texts[i])) << i;
    expected.push_back("WARNING: X.ZIP duplicates L" + std::to_string(i));
  }
  EXPECT_EQ(Warnings(), expected);
}

TEST_F(DupeIndexTest, ReadsAReplacedIndexFileAgain) {
  Add("ONE.ZIP", "A", "3333AAAA");
  Add("TWO.ZIP", "A", "3333BBBB");
  EXPECT_TRUE(Find("N.ZIP", "3333AAAA"));
  WriteFile(home_ / "LUMREN-3.CRC", "TWO.ZIP 3333BBBB A 0\r\n");  // shorter: rewritten
  EXPECT_FALSE(Find("N.ZIP", "3333AAAA"));
  EXPECT_TRUE(Find("M.ZIP", "3333BBBB"));
  EXPECT_EQ(Warnings(),
            (Lines{"WARNING: N.ZIP duplicates ONE.ZIP", "WARNING: M.ZIP duplicates TWO.ZIP"}));
}

// The run keeps each index file open: another file renamed over the name,
// or the file removed, is seen by the next look-up, and an addition never
// writes to a file that no name reaches any more, with or without a
// look-up before it (DUPECHECK OFF makes none).
TEST_F(DupeIndexTest, AFileReplacedOrRemovedUnderItsNameIsOpenedAnew) {
  const std::string path = home_ / "LUMREN-B.CRC";
  auto replace = [&](const std::string& text) {
    WriteFile(home_ / "new.tmp", text);
    ASSERT_EQ(rename((home_ / "new.tmp").c_str(), path.c_str()), 0);
  };
  Add("ONE.ZIP", "A", "BBBB0001");
  EXPECT_TRUE(Find("X.ZIP", "BBBB0001"));
  replace("NEW.ZIP BBBB0002 A 0\r\n");
  EXPECT_FALSE(Find("X.ZIP", "BBBB0001"));
  EXPECT_TRUE(Find("X.ZIP", "BBBB0002"));
  Add("TWO.ZIP", "A", "BBBB0003");
  replace("NEWER.ZIP BBBB0004 A 0\r\n");
  Add("THREE.ZIP", "A", "BBBB0005");  // no look-up before it
  EXPECT_EQ(ReadFile(path), "NEWER.ZIP BBBB0004 A 0\r\nTHREE.ZIP BBBB0005 A 2B438980\r\n");
  EXPECT_TRUE(Find("X.ZIP", "BBBB0005"));
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_FALSE(Find("X.ZIP", "BBBB0005"));
  EXPECT_EQ(index_.KnownSize(path), -1);
  Add("FOUR.ZIP", "A", "BBBB0006");
  EXPECT_EQ(ReadFile(path), "FOUR.ZIP BBBB0006 A 2B438980\r\n");
  EXPECT_EQ(Warnings(),
            (Lines{"WARNING: X.ZIP duplicates ONE.ZIP", "WARNING: X.ZIP duplicates NEW.ZIP",
                   "WARNING: X.ZIP duplicates THREE.ZIP"}));
}

// The size the journal records before an addition comes from what the run
// knows: its own lines count at once and are never read back; another
// program's lines count once a look-up or an addition has looked at the
// file, and the next look-up reads them with the run's lines after them.
TEST_F(DupeIndexTest, KnowsTheSizeOfAFileFromItsLooksAndItsOwnLines) {
  const std::string path = home_ / "LUMREN-D.CRC";
  const std::string foreign = "FOREIGN.ZIP DDDD0001 A 0\r\n";
  const int64_t own = std::string("OWN1.ZIP DDDD0002 A 2B438980\r\n").size();
  EXPECT_EQ(index_.KnownSize(path), -1);
  Append("LUMREN-D.CRC", foreign);
  EXPECT_FALSE(Find("X.ZIP", "DDDD0002"));
  EXPECT_EQ(index_.KnownSize(path), static_cast<int64_t>(foreign.size()));
  Add("OWN1.ZIP", "A", "DDDD0002");
  EXPECT_EQ(index_.KnownSize(path), static_cast<int64_t>(foreign.size()) + own);
  EXPECT_TRUE(Find("X.ZIP", "DDDD0002"));
  EXPECT_EQ(index_.bytesScanned(), foreign.size());  // the own line was not read back
  Append("LUMREN-D.CRC", foreign);                   // after this TIC's look-up
  Add("OWN2.ZIP", "A", "DDDD0003");
  EXPECT_EQ(index_.KnownSize(path), static_cast<int64_t>(foreign.size()) + 2 * own);
  EXPECT_TRUE(Find("X.ZIP", "DDDD0003"));
  EXPECT_EQ(index_.bytesScanned(), 2 * foreign.size() + own);
  EXPECT_EQ(index_.KnownSize(path), static_cast<int64_t>(ReadFile(path).size()));
  EXPECT_FALSE(Find("Y.ZIP", "1111FFFF"));  // the next TIC's look-up, in another file
  Append("LUMREN-D.CRC", foreign);
  Add("OWN3.ZIP", "A", "DDDD0004");  // no look-up of this TIC looked at the file: it looks
  EXPECT_EQ(index_.KnownSize(path), static_cast<int64_t>(ReadFile(path).size()));
  EXPECT_EQ(Warnings(),
            (Lines{"WARNING: X.ZIP duplicates OWN1.ZIP", "WARNING: X.ZIP duplicates OWN2.ZIP"}));
}

// An index file in another letter case is read and written, never doubled.
TEST_F(DupeIndexTest, AnIndexFileInAnotherLetterCaseIsTheIndexFile) {
  Append("lumren-e.crc", "OLD.ZIP EEEE0001 A 0\r\n");
  EXPECT_TRUE(Find("X.ZIP", "EEEE0001"));
  Add("NEW.ZIP", "A", "EEEE0002");
  EXPECT_TRUE(Find("X.ZIP", "EEEE0002"));
  EXPECT_EQ(testing::ListDir(home_.path()), (Lines{"LUMREN.LOG", "lumren-e.crc"}));
  EXPECT_EQ(ReadFile(home_ / "lumren-e.crc"),
            "OLD.ZIP EEEE0001 A 0\r\nNEW.ZIP EEEE0002 A 2B438980\r\n");
}

TEST_F(DupeIndexTest, LongLinesAreCutAt255AsTheReaderCutsThem) {
  std::string name(246, 'N');  // field 2 ends after column 255
  Append("LUMREN-4.CRC", name + " 4444AAAA A 0\r\n" + name.substr(0, 230) + " 4444BBBB A 0\r\n");
  EXPECT_FALSE(Find("N.ZIP", "4444AAAA"));
  EXPECT_TRUE(Find("N.ZIP", "4444BBBB"));
}

TEST_F(DupeIndexTest, ACrcTextThatMakesNoFileNameHasNoIndexFile) {
  EXPECT_FALSE(Find("N.ZIP", "/ETC/PASSWD"));
  EXPECT_FALSE(Find("N.ZIP", "*2345678"));
  Add("N.ZIP", "A", std::string("\x01") + "2345678");
  EXPECT_EQ(testing::ListDir(home_.path()), (Lines{"LUMREN.LOG"}));
  EXPECT_EQ(Warnings(), (Lines{"WARNING: Unable to open/create CRC index " + home_.path() +
                               "LUMREN-\x01.CRC"}));
}

// An index file without line ends (a file system that lost its blocks
// fills one with NUL bytes): every byte is searched once, so the work is in
// proportion to the bytes, however long the "line"; the lines after it
// count as lines.
TEST_F(DupeIndexTest, AFileWithoutLineEndsIsSearchedOnceByteForByte) {
  const std::string path = home_ / "LUMREN-6.CRC";
  for (size_t mib : {1, 4}) {
    SCOPED_TRACE(mib);
    WriteFile(path, std::string(mib << 20, '\0'));
    DupeIndex index;
    EXPECT_FALSE(index.FindDuplicate(t.run, "N.ZIP", "6666AAAA").value());
    EXPECT_EQ(index.bytesScanned(), mib << 20);
    const std::string tail = "\r\nAFTER.ZIP 6666AAAA A 0\r\n" + std::string(100000, '\0');
    Append("LUMREN-6.CRC", tail);
    EXPECT_TRUE(index.FindDuplicate(t.run, "N.ZIP", "6666AAAA").value());
    EXPECT_EQ(index.bytesScanned(), (mib << 20) + tail.size());  // only what was appended
  }
  EXPECT_EQ(Warnings(),
            (Lines{"WARNING: N.ZIP duplicates AFTER.ZIP", "WARNING: N.ZIP duplicates AFTER.ZIP"}));
}

// A read error of an index file ends the run; the next look-up of a new
// index (the next run) finds the entry.
TEST_F(DupeIndexTest, AReadErrorOfAnIndexFileIsReturned) {
  Append("LUMREN-8.CRC", "ONE.ZIP 8888AAAA A 0\r\n");
  t.fs.InjectIoFault(FaultyFileSystem::Io::kRead, "LUMREN-8.CRC", 0, 100);
  Result<bool> found = index_.FindDuplicate(t.run, "N.ZIP", "8888AAAA");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.code(), 100);
  EXPECT_EQ(found.status().message(),
            "Unable to read " + home_.path() + "LUMREN-8.CRC.  Disk Read Error.");
  index_ = DupeIndex();
  EXPECT_TRUE(Find("N.ZIP", "8888AAAA"));
}

TEST_F(DupeIndexTest, AWriteErrorOfAnAdditionIsReturnedAndLeavesNoHalfLine) {
  const std::string first = "ONE.ZIP 9999AAAA A 2B438980\r\n";
  // The file stays open for the run: the fault is planned before its open
  // and lets the first line and 10 bytes of the second one through.
  t.fs.InjectIoFault(FaultyFileSystem::Io::kWrite, "LUMREN-9.CRC",
                     static_cast<int64_t>(first.size()) + 10, 101);
  Add("ONE.ZIP", "A", "9999AAAA");
  Status s = index_.Add(t.run, "TWO.ZIP", "A", "9999BBBB");
  EXPECT_EQ(s.code(), 101);
  EXPECT_EQ(s.message(), "Unable to write " + home_.path() + "LUMREN-9.CRC.  Disk Write Error.");
  EXPECT_EQ(ReadFile(home_ / "LUMREN-9.CRC"), first);
}

TEST_F(DupeIndexTest, AnIndexFileThatCannotBeOpenedIsAnErrorAndNoDuplicate) {
  Append("LUMREN-C.CRC", "ONE.ZIP CCCCAAAA A 0\r\n");
  t.fs.FailCall(FaultyFileSystem::Op::kOpen, "LUMREN-C.CRC", 5);
  EXPECT_FALSE(Find("N.ZIP", "CCCCAAAA"));
  EXPECT_EQ(Warnings(),
            (Lines{"ERROR: Unable to open CRC index file " + home_.path() + "LUMREN-C.CRC."}));
}

// Large index files are read side by side at the first look-up: each
// file's entries are found as if it had been read alone, and a line that
// another program appends afterwards is still seen.
TEST_F(DupeIndexTest, LargeFilesReadSideBySideFindEveryEntry) {
  for (const char* digit : {"1", "2", "3"}) {
    std::string text;
    for (int n = 0; n < 10000; ++n) {
      char line[64];
      snprintf(line, sizeof line, "F%s%05d.ZIP %s%07X AREA 6B29319B\r\n", digit, n, digit, n);
      text += line;
    }
    WriteFile(home_ / (std::string("LUMREN-") + digit + ".CRC"), text);
  }
  EXPECT_TRUE(Find("NEW.ZIP", "10000000"));
  EXPECT_TRUE(Find("NEW.ZIP", "2000270F"));
  EXPECT_TRUE(Find("NEW.ZIP", "30001388"));
  EXPECT_FALSE(Find("NEW.ZIP", "20002710"));
  Append("LUMREN-2.CRC", "LATE.ZIP 20002710 AREA 6B29319B\r\n");
  EXPECT_TRUE(Find("NEW.ZIP", "20002710"));
  EXPECT_EQ(
      Warnings(),
      (Lines{"WARNING: NEW.ZIP duplicates F100000.ZIP", "WARNING: NEW.ZIP duplicates F209999.ZIP",
             "WARNING: NEW.ZIP duplicates F305000.ZIP", "WARNING: NEW.ZIP duplicates LATE.ZIP"}));
}

}  // namespace
}  // namespace lumren
