// CRC-32 (ISO-HDLC / IEEE 802.3, as in zip) and file checksums.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumren {

class Files;

// The byte-at-a-time table of the reflected polynomial 0xEDB88320.
constexpr std::array<uint32_t, 256> Crc32TableOf() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int j = 0; j < 8; ++j) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kCrc32Table = Crc32TableOf();

constexpr uint32_t UpdateCrc32(uint8_t octet, uint32_t crc) {
  return kCrc32Table[(crc ^ octet) & 0xFF] ^ (crc >> 8);
}

// The file checksum tells its progress once per kCrcStep bytes and reads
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

// Told how far the checksum of a file has come.
class CrcProgress {
 public:
  virtual ~CrcProgress() = default;
  virtual void Advance(uint64_t bytesRead) = 0;
  virtual void Finish() = 0;  // the last byte is read
};

// The CRC text of a file's whole content (8 upper-case hex digits). A file
// that cannot be read gives "unreadable", which equals no CRC text of a TIC.
std::string FileCrc32(Files& files, const std::string& path, CrcProgress* progress = nullptr);

}  // namespace lumren
