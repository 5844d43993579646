// The duplicate CRC index: LUMREN-x.CRC files in homeDir.
#pragma once

#include <string>

namespace lumren {

// true when an entry with the same CRC text is on file; warns with
// fileName + " duplicates " + the earlier file's name.
bool FindCrcDuplicate(const std::string& fileName, const std::string& crc);
// Appends one entry; nothing for an empty CRC text.
void AddCrcToIndex(const std::string& fileName, const std::string& areaName,
                   const std::string& crc);

// Forgets what the look-ups have read of the index files (tests that
// rewrite an index file behind the program's back).
void ForgetCrcIndex();

}  // namespace lumren
