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

// The file checksum tells its progress in steps of kCrcStep bytes (the
// console shows one letter a step) and reads a file kCrcReadBlock bytes at
// a time.
inline constexpr size_t kCrcStep = 8192;
inline constexpr size_t kCrcReadBlock = 32 * kCrcStep;
// A file of this size or more is read and checked by several threads, a
// read block at a time (enough blocks that starting them pays).
inline constexpr int64_t kCrcShareFrom = 8 * kCrcReadBlock;

// Feeds a block through the running value (no pre- or post-inversion).
// Uses carry-less multiplication where the processor has it, else a
// slice-by-16 table; both give what UpdateCrc32 gives byte by byte.
uint32_t Crc32Block(uint32_t crc, const uint8_t* data, size_t n);
uint32_t Crc32BlockPortable(uint32_t crc, const uint8_t* data, size_t n);
// Bytes Crc32Overwriting may use before its block.
inline constexpr size_t kCrcBlockRoom = 4096;
// As Crc32Block, faster on long blocks, but leaves the n bytes at `data`
// and the kCrcBlockRoom bytes before them overwritten: for a buffer that
// holds nothing else, such as the file checksum's.
uint32_t Crc32Overwriting(uint32_t crc, uint8_t* data, size_t n);
// The running value `crc` carried on over n zero bytes: the value of A and
// then B is Crc32Shift(value of A, size of B) ^ (value of B from 0), so
// blocks checked apart can be joined.
uint32_t Crc32Shift(uint32_t crc, uint64_t n);
// The path Crc32Block takes on this processor (benchmarks, tests).
const char* Crc32PathName();

// Told how far the checksum of a file has come.
class CrcProgress {
 public:
  virtual ~CrcProgress() = default;
  virtual void Advance(uint64_t bytesRead) = 0;
  virtual void Finish() = 0;  // the last byte is read
};

// The first bytes of a file, for the archive signatures.
inline constexpr size_t kCrcHeadBytes = 16;

// The CRC text of a file's whole content (8 upper-case hex digits). A file
// that cannot be read gives "unreadable", which equals no CRC text of a TIC.
// `head`, when given, receives the first kCrcHeadBytes bytes read (fewer
// for a shorter file), so that a caller need not open the file again for
// them; it is only good when a CRC text came back.
std::string FileCrc32(Files& files, const std::string& path, CrcProgress* progress = nullptr,
                      std::string* head = nullptr);

}  // namespace lumren
