/*
 * Checks the password and area name lookups with text that differs in case, is cut short or runs
 * on, so that a comparison of only the leading characters would fail.
 */
#include "config/area_def.h"

#include <gtest/gtest.h>

namespace lumren {
namespace {

// Peers write passwords and area tags in the case they like; the whole
// text counts, however long.
TEST(AreaDef, PasswordsAndAreaTagsMatchWholeIgnoringCase) {
  AreaLink uplink;
  uplink.address = ParseAddress("2:250/1").address;
  uplink.password = "Secret-Pass12";
  const LinkList links = {uplink};
  // The last row has the right password under another address: both must belong to the same link.
  struct Row {
    const char* address;
    const char* password;
    bool match;
  } rows[] = {{"2:250/1", "Secret-Pass12", true},   {"2:250/1", "SECRET-PASS12", true},
              {"2:250/1", "secret-pass12", true},   {"2:250/1", "Secret-P", false},
              {"2:250/1", "Secret-Pass123", false}, {"2:250/2", "Secret-Pass12", false}};
  for (const Row& r : rows)
    EXPECT_EQ(LinkPasswordMatches(ParseAddress(r.address).address, links, r.password), r.match)
        << r.address << " " << r.password;

  std::vector<AreaDef> areas(2);
  areas[0].name = "LINUX-UTILITIES-AND-MORE-FOR-EVERYONE";
  // This name is a prefix of the first one, so a prefix comparison would wrongly return &areas[0]
  // for "Linux".
  areas[1].name = "LINUX";
  EXPECT_EQ(FindArea(areas, "linux-utilities-and-more-for-everyone"), &areas[0]);
  EXPECT_EQ(FindArea(areas, "Linux"), &areas[1]);
  EXPECT_EQ(FindArea(areas, "LINUX-UTILITIES-AND-MORE-FO"), nullptr);
}

}  // namespace
}  // namespace lumren
