// The archiver table: six archive types, each with the leading bytes that
// identify it and the program that unpacks it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lumren {

struct ArchiverEntry {
  std::string extension;               // ".ZIP" ... ".SQZ", for messages only
  std::array<uint8_t, 7> signature{};  // '?' matches any byte
  std::string toolPath;                // empty: this type is not unpacked
  std::string switches;                // the DOS-form switches
  bool setByConfig = false;
};

// Entries 1 to 6 of the table are [0] to [5].
using ArchiverTable = std::array<ArchiverEntry, 6>;

// The table with each type's program searched along PATH.
ArchiverTable FindArchivers();
// The number (1..6) of the first entry whose signature matches, or 0.
int MatchArchiver(const uint8_t* bytes, size_t count);

}  // namespace lumren
