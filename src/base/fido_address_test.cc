/*
 * Checks the address and Seenby functions against tables of expected values. Failed reads are
 * compared too, since the parts read before the bad one stay in the result. The text forms are
 * checked both as new strings and appended to existing text, and the Seenby list is built by
 * appending and then searched.
 */
#include "base/fido_address.h"

#include <gtest/gtest.h>

namespace lumren {
namespace {

// Each part is cut to 16 bits: 65535 becomes -1, and 70000 becomes 70000 - 65536 = 4464. A number
// beyond 32 bits, such as 9999999999, is a failure.
TEST(ParseAddress, ReadsZoneNetNodeAndPoint) {
  struct Row {
    const char* text;
    bool ok;
    // Checked on failure as well: 1:234/abc keeps zone 1 and net 234, while 1:234/, with no node
    // at all, leaves all four parts at 0.
    FidoAddress want;
  } rows[] = {
      {"1:234/56", true, {1, 234, 56, 0}},
      {"1:234/56.7", true, {1, 234, 56, 7}},
      {"1:234/56.7@fidonet", true, {1, 234, 56, 7}},
      {"1:234/56@fido.net", true, {1, 234, 56, 0}},
      {"  2:5020/1042.3  ", true, {2, 5020, 1042, 3}},
      {"1:234/56.x", true, {1, 234, 56, 0}},
      {"1:234/56.", true, {1, 234, 56, 0}},
      {"1:-1/+5", true, {1, -1, 5, 0}},
      {"1:65535/70000", true, {1, -1, 4464, 0}},
      {"1: 234/56", true, {1, 234, 56, 0}},
      {"234/56", false, {0, 0, 0, 0}},
      {"1:234", false, {0, 0, 0, 0}},
      {"1:234/", false, {0, 0, 0, 0}},
      {"", false, {0, 0, 0, 0}},
      {"1:234/abc", false, {1, 234, 0, 0}},
      {"1:x/5", false, {1, 0, 0, 0}},
      {"1:234 /56", false, {1, 0, 0, 0}},
      {"9999999999:1/1", false, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    ParsedAddress parsed = ParseAddress(r.text);
    EXPECT_EQ(parsed.ok, r.ok) << "[" << r.text << "]";
    EXPECT_EQ(parsed.address, r.want)
        << "[" << r.text << "] gave " << AddressTextFull(parsed.address);
  }
}

// Negative parts show the difference: point -2 is written as -2 in the full form and as 65536 - 2
// = 65534 in the short one.
TEST(AddressText, FullAlwaysHasThePointShortOnlyWhenSetAndUnsigned) {
  struct Row {
    FidoAddress address;
    const char* full;
    const char* shortText;
  } rows[] = {
      {{1, 234, 56, 0}, "1:234/56.0", "1:234/56"},
      {{2, 5020, 1042, 3}, "2:5020/1042.3", "2:5020/1042.3"},
      {{1, -1, 4464, -2}, "1:-1/4464.-2", "1:65535/4464.65534"},
      {{-32768, 32767, -32768, 0}, "-32768:32767/-32768.0", "32768:32767/32768"},
      {{-1, -1, -1, -1}, "-1:-1/-1.-1", "65535:65535/65535.65535"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(AddressTextFull(r.address), r.full);
    EXPECT_EQ(AddressTextShort(r.address), r.shortText);
    std::string line = "Seenby ";  // the append forms keep what is there
    AppendAddressTextShort(line, r.address);
    EXPECT_EQ(line, std::string("Seenby ") + r.shortText);
    line = "to ";
    AppendAddressTextFull(line, r.address);
    EXPECT_EQ(line, std::string("to ") + r.full);
  }
}

TEST(SeenBy, KeepsTheOrderAndMatchesWholeAddresses) {
  SeenByList seen;
  AppendSeenBy(seen, {1, 2, 3, 0});
  AppendSeenBy(seen, {1, 2, 4, 0});
  AppendSeenBy(seen, {1, 2, 3, 1});
  EXPECT_EQ(seen, (SeenByList{{1, 2, 3, 0}, {1, 2, 4, 0}, {1, 2, 3, 1}}));
  EXPECT_TRUE(InSeenBy({1, 2, 4, 0}, seen));
  EXPECT_TRUE(InSeenBy({1, 2, 3, 1}, seen));
  EXPECT_FALSE(InSeenBy({1, 2, 4, 1}, seen));  // the point counts
  EXPECT_FALSE(InSeenBy({2, 2, 3, 0}, seen));
  EXPECT_FALSE(InSeenBy({1, 2, 3, 0}, SeenByList{}));
}

}  // namespace
}  // namespace lumren
