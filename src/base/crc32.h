// CRC-32 (ISO-HDLC / IEEE 802.3, as in zip) and file checksums.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/tic_record.h"

namespace lumren {

extern std::array<uint32_t, 256> Crc32Table;
void BuildCrc32Table();
uint32_t UpdateCrc32(uint8_t octet, uint32_t crc);

// The file checksum shows one progress step per kCrcStep bytes and reads
// the file in blocks of kCrcReadBlock bytes.
inline constexpr size_t kCrcStep = 8192;
inline constexpr size_t kCrcReadBlock = 16 * kCrcStep;

// Feeds a block through the running value (no pre- or post-inversion).
// Uses carry-less multiplication where the processor has it, else a
// slice-by-16 table; both give what UpdateCrc32 gives byte by byte.
uint32_t Crc32Block(uint32_t crc, const uint8_t* data, size_t n);
uint32_t Crc32BlockPortable(uint32_t crc, const uint8_t* data, size_t n);
// The path Crc32Block takes on this processor (benchmarks, tests).
const char* Crc32PathName();

// The CRC text of a file's whole content, with the progress letters on the
// console. A file that cannot be read gives "unreadable", which equals no
// CRC text of a TIC.
std::string FileCrc32(const std::string& path);
bool TicCrcMatches(const std::string& dir, const TicRecord& tic);

}  // namespace lumren
