#include "import/crc_key_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace lumren {
namespace {

// Lines added in rounds of every size (one big first read, then the few
// lines of each look-up, now and then a big one), keys repeating: every
// key gives the offset of its first line, as a map of first offsets does.
TEST(CrcKeyTable, FindsTheFirstLineOfEveryKeyWhateverTheRounds) {
  CrcKeyTable table;
  std::map<uint32_t, uint64_t> first;
  std::mt19937 rng(1);
  uint64_t offset = 0;
  size_t lines = 0;
  auto addRound = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      // Few distinct keys in part of the range, so that keys repeat
      // within a round and across rounds; the rest random.
      uint32_t key = rng() % 3 == 0 ? 0x7000000u + rng() % 5000 : rng();
      table.Add(key, offset);
      first.emplace(key, offset);
      offset += 20 + rng() % 40;
      ++lines;
    }
    table.Settle();
  };
  addRound(70000);
  for (int round = 0; round < 3000; ++round) addRound(round % 500 == 499 ? 5000 : rng() % 4);
  EXPECT_EQ(table.size(), lines);
  size_t checked = 0;
  for (const auto& [key, at] : first) {
    uint64_t found = 0;
    ASSERT_TRUE(table.Find(key, &found)) << std::hex << key;
    ASSERT_EQ(found, at) << std::hex << key;
    ++checked;
  }
  EXPECT_EQ(checked, first.size());
  std::mt19937 other(2);
  for (int i = 0; i < 10000; ++i) {
    uint32_t key = other();
    uint64_t found;
    EXPECT_EQ(table.Find(key, &found), first.count(key) == 1) << std::hex << key;
  }
  table.Clear();
  uint64_t found;
  EXPECT_FALSE(table.Find(first.begin()->first, &found));
  EXPECT_EQ(table.size(), 0u);
}

// A line 4 GiB or more into its file is found, with kFar for its offset;
// an earlier line of the key still gives its own offset.
TEST(CrcKeyTable, ALineBeyondFourGibIsFoundAsFar) {
  CrcKeyTable table;
  table.Add(0xAAAAAAAA, 100);
  table.Add(0xBBBBBBBB, uint64_t{5} << 32);
  table.Settle();
  table.Add(0xAAAAAAAA, uint64_t{6} << 32);
  table.Add(0xCCCCCCCC, uint64_t{7} << 32);
  table.Settle();
  struct Row {
    uint32_t key;
    uint64_t offset;
  } rows[] = {{0xAAAAAAAA, 100}, {0xBBBBBBBB, CrcKeyTable::kFar}, {0xCCCCCCCC, CrcKeyTable::kFar}};
  for (const Row& r : rows) {
    uint64_t found = 0;
    ASSERT_TRUE(table.Find(r.key, &found)) << std::hex << r.key;
    EXPECT_EQ(found, r.offset) << std::hex << r.key;
  }
}

}  // namespace
}  // namespace lumren
