#include "base/crc32.h"

#include <chrono>

#include "base/file_ops.h"
#include "base/text.h"
#include "platform/console.h"

namespace lumren {

std::array<uint32_t, 256> Crc32Table;

namespace {

// Slice-by-16 tables; [0] is Crc32Table.
std::array<std::array<uint32_t, 256>, 16> g_slices;
bool g_built = false;

void BuildSlices() {
  g_slices[0] = Crc32Table;
  for (int k = 1; k < 16; ++k)
    for (int i = 0; i < 256; ++i) {
      uint32_t prev = g_slices[k - 1][i];
      g_slices[k][i] = (prev >> 8) ^ Crc32Table[prev & 0xFF];
    }
}

}  // namespace

void BuildCrc32Table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int j = 0; j < 8; ++j) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    Crc32Table[i] = c;
  }
  BuildSlices();
  g_built = true;
}

uint32_t UpdateCrc32(uint8_t octet, uint32_t crc) {
  return Crc32Table[(crc ^ octet) & 0xFF] ^ (crc >> 8);
}

uint32_t Crc32BlockPortable(uint32_t crc, const uint8_t* p, size_t n) {
  if (!g_built) BuildCrc32Table();
  while (n >= 16) {
    uint32_t a = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                        uint32_t(p[3]) << 24);
    crc = g_slices[15][a & 0xFF] ^ g_slices[14][(a >> 8) & 0xFF] ^
          g_slices[13][(a >> 16) & 0xFF] ^ g_slices[12][a >> 24] ^ g_slices[11][p[4]] ^
          g_slices[10][p[5]] ^ g_slices[9][p[6]] ^ g_slices[8][p[7]] ^ g_slices[7][p[8]] ^
          g_slices[6][p[9]] ^ g_slices[5][p[10]] ^ g_slices[4][p[11]] ^ g_slices[3][p[12]] ^
          g_slices[2][p[13]] ^ g_slices[1][p[14]] ^ g_slices[0][p[15]];
    p += 16;
    n -= 16;
  }
  while (n--) crc = UpdateCrc32(*p++, crc);
  return crc;
}

uint32_t Crc32Block(uint32_t crc, const uint8_t* data, size_t n) {
  return Crc32BlockPortable(crc, data, n);
}

namespace {

// The progress letters: one step per 8192 bytes read; steps 1 to 3 spell
// "c", "r", "c", steps 4 to 6 rub them out again. The display is redrawn
// from the step count, at most every 50 ms, so a large file costs nothing.
class CrcProgress {
 public:
  void Advance(uint64_t steps) {
    steps_ += steps;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(50)) return;
    last_ = now;
    Show(Letters(steps_ % 6));
  }
  void Finish() { Show(""); }

 private:
  static const char* Letters(uint64_t k) {
    static const char* kShown[6] = {"", "c", "cr", "crc", "cr", "c"};
    return kShown[k];
  }
  void Show(const std::string& wanted) {
    size_t keep = 0;
    while (keep < shown_.size() && keep < wanted.size() && shown_[keep] == wanted[keep]) ++keep;
    for (size_t i = shown_.size(); i > keep; --i) {
      platform::ConsoleBackspace();
      platform::ConsoleWrite(" ");
      platform::ConsoleBackspace();
    }
    platform::ConsoleWrite(wanted.substr(keep));
    shown_ = wanted;
  }
  uint64_t steps_ = 0;
  std::string shown_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

std::string FileCrc32(const std::string& path) {
  constexpr size_t kStep = 8192;
  constexpr size_t kBlock = 128 * kStep;
  BinFile file;
  if (OpenBinRead(file, path) != 0) return "unreadable";
  static thread_local std::string buffer(kBlock, '\0');
  uint32_t crc = 0xFFFFFFFFu;
  CrcProgress progress;
  for (;;) {
    int64_t got = platform::ReadFd(file.handle(), buffer.data(), kBlock);
    if (got < 0) {
      progress.Finish();
      CloseBinFile(file);
      return "unreadable";
    }
    if (got == 0) break;
    progress.Advance((static_cast<uint64_t>(got) + kStep - 1) / kStep);
    crc = Crc32Block(crc, reinterpret_cast<const uint8_t*>(buffer.data()),
                     static_cast<size_t>(got));
  }
  progress.Finish();
  CloseBinFile(file);
  return HexStrU(crc ^ 0xFFFFFFFFu);
}

bool TicCrcMatches(const std::string& dir, const TicRecord& tic) {
  return FileCrc32(dir + tic.File) == tic.Crc;
}

}  // namespace lumren
