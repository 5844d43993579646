/*
 * Pins the text, number, date and control-byte helpers to exact results. The tests share no state,
 * so they can run alone or in a different order. Tables of inputs and expected values carry the
 * bulk of the cases, and a mismatch prints its input, so a new case is usually one more row. Where
 * a helper exists both as an in-place edit and as a returned text, one table holds both forms to
 * the same answer.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace lumren {
namespace {

TEST(HexStr, GivesEightUpperCaseDigitsOfTheTwosComplement) {
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that negated its argument
  // first would overflow on that row.
  struct Row {
    int32_t n;
    const char* hex;
  } rows[] = {{0, "00000000"},        {255, "000000FF"},        {-1, "FFFFFFFF"},
              {-2, "FFFFFFFE"},       {2147483647, "7FFFFFFF"}, {INT32_MIN, "80000000"},
              {771683445, "2DFEF475"}};
  for (const Row& r : rows) EXPECT_EQ(HexStr(r.n), r.hex) << r.n;
}

TEST(TrimBlanks, RemovesOnlySpacesAtBothEnds) {
  // Only the space counts as a blank: in "\tx " the trailing space goes but the leading tab stays.
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {{"   ", ""}, {"  a b  ", "a b"}, {"\tx ", "\tx"}, {"", ""}, {"x", "x"}, {" x", "x"}};
  for (const Row& r : rows) {
    std::string s = r.in;
    TrimBlanks(s);
    EXPECT_EQ(s, r.out) << "[" << r.in << "]";
    EXPECT_EQ(TrimmedBlanks(r.in), r.out) << "[" << r.in << "]";
  }
}

TEST(TwoDigits, PadsTheLastTwoDigits) {
  // The sign is kept and takes the place of the padding: -5 gives "-5", and -123 gives "-23",
  // three characters long.
  struct Row {
    int n;
    const char* text;
  } rows[] = {{0, "00"}, {7, "07"}, {42, "42"}, {2026, "26"}, {-5, "-5"}, {-123, "-23"}};
  for (const Row& r : rows) {
    EXPECT_EQ(TwoDigits(r.n), r.text) << r.n;
    std::string appended = "at ";
    AppendTwoDigits(appended, r.n);
    EXPECT_EQ(appended, std::string("at ") + r.text) << r.n;
  }
}

TEST(LetterCase, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperStr("abc-XYZ 09\xe9z"), "ABC-XYZ 09\xe9Z");
  EXPECT_EQ(LowerStr("ABC-xyz 09\xc9Z"), "abc-xyz 09\xc9z");
  // '{' follows 'z' and '@' precedes 'A' in ASCII, so a range check that is off by one fails to
  // compile here.
  static_assert(AsciiUpper('a') == 'A' && AsciiUpper('z') == 'Z' && AsciiUpper('{') == '{');
  static_assert(AsciiLower('A') == 'a' && AsciiLower('Z') == 'z' && AsciiLower('@') == '@');
  EXPECT_EQ(AsciiUpper('\xe9'), '\xe9');
  EXPECT_EQ(AsciiLower('\xc9'), '\xc9');
}

TEST(Calendar, LeapYearsAndMonthLengths) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(1996));
  EXPECT_FALSE(IsLeapYear(1999));
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(13, 2000), 0);
  EXPECT_EQ(DaysInMonth(4, 2001), 30);
}

TEST(UnixTime, CountsSecondsSince1970AsIfUtc) {
  // The 1972 row crosses a leap day: 730 + 31 + 29 = 790 days, times 86400 is 68256000. The 2038
  // row is the last second an int32_t can hold.
  struct Row {
    DateTimeRec dt;
    int32_t want;
  } rows[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1970, 1, 2, 0, 0, 0}, 86400},
      {{1972, 3, 1, 0, 0, 0}, 68256000},
      {{2000, 1, 1, 0, 0, 0}, 946684800},
      {{1994, 6, 15, 12, 30, 45}, 771683445},
      {{2038, 1, 19, 3, 14, 7}, 2147483647},
      {{1993, 1, 1, 0, 0, 0}, 0x2B438980},
  };
  for (const Row& r : rows) EXPECT_EQ(UnixTime(r.dt), r.want) << r.dt.year;
}

// The whole years are counted at once; they must give what adding them up
// one by one gives, wrapping at 32 bits, and nothing when `from` is later.
TEST(SecondsBetween, CountsWholeYearsAsAddingThemUpWould) {
  // The slow model adds 366 or 365 days for each year passed and leaves only the part within one
  // year to SecondsBetween. The sum is unsigned because its wrap at 32 bits is defined. When
  // `from` has the later year the loop adds nothing, yet the part from 4 March to 20 November
  // still counts.
  auto yearByYear = [](const DateTimeRec& from, const DateTimeRec& to) {
    uint32_t sum = 0;
    for (int32_t y = from.year; y < to.year; ++y)
      sum += IsLeapYear(static_cast<uint16_t>(y)) ? 31622400u : 31536000u;
    DateTimeRec sameYear = from;
    sameYear.year = to.year;
    return static_cast<int32_t>(sum + static_cast<uint32_t>(SecondsBetween(sameYear, to)));
  };
  const uint16_t years[] = {0,    1,    4,    99,   100,  1600, 1899, 1900, 1969, 1970,
                            1972, 1999, 2000, 2001, 2038, 2100, 2106, 2400, 9999, 65535};
  for (uint16_t a : years) {
    for (uint16_t b : years) {
      DateTimeRec from{a, 3, 4, 5, 6, 7}, to{b, 11, 20, 23, 59, 58};
      EXPECT_EQ(SecondsBetween(from, to), yearByYear(from, to)) << a << " to " << b;
    }
  }
}

TEST(StripBackslash, RemovesOneTrailingSlash) {
  EXPECT_EQ(StripBackslash("/pcb/"), "/pcb");
  EXPECT_EQ(StripBackslash("/pcb"), "/pcb");
  EXPECT_EQ(StripBackslash("/"), "/");
  EXPECT_EQ(StripBackslash(""), "");
}

// The C1 controls count only in their UTF-8 form: a lone 0x9B is a CP437
// letter, C2 9B is the one-byte CSI of a UTF-8 terminal.
TEST(PeerText, EscapesOrBlanksEveryControlByte) {
  struct Row {
    std::string text, escaped, cleaned;
  } rows[] = {
      {"plain text", "plain text", "plain text"},
      {"\x1b[2Jgone", "\\x1B[2Jgone", " [2Jgone"},
      {"a\tb\r\nc\x7f", "a\\x09b\\x0D\\x0Ac\\x7F", "a\tb  c "},
      {std::string("nul\0", 4), "nul\\x00", "nul "},
      {"tab\tonly", "tab\\x09only", "tab\tonly"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J", " 2J"},
      {"\x9b\x84\xc2\xa0\xc2", "\x9b\x84\xc2\xa0\xc2", "\x9b\x84\xc2\xa0\xc2"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EscapeControls(r.text), r.escaped) << r.escaped;
    EXPECT_EQ(CleanControls(r.text), r.cleaned) << r.escaped;
    // A tab counts as a control although CleanControls keeps it, so HasControls can be true for a
    // text that cleaning leaves unchanged.
    EXPECT_EQ(HasControls(r.text), r.escaped != r.text) << r.escaped;
  }
}

}  // namespace
}  // namespace lumren
