// The duplicate CRC index: LUMREN-x.CRC files in homeDir.
#pragma once

#include <string>

namespace lumren {

bool FindCrcDuplicate(const std::string& fileName, const std::string& crc);
void AddCrcToIndex(const std::string& fileName, const std::string& areaName,
                   const std::string& crc);

}  // namespace lumren
