#include "base/crc32.h"

#include <gtest/gtest.h>

#include <random>

#include "base/file_ops.h"
#include "base/text.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::WriteFile;

uint32_t ByteWise(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = UpdateCrc32(p[i], crc);
  return crc;
}

std::string ByteWiseText(const std::string& content) {
  auto* p = reinterpret_cast<const uint8_t*>(content.data());
  return HexStrU(ByteWise(0xFFFFFFFFu, p, content.size()) ^ 0xFFFFFFFFu);
}

TEST(Crc32Table, HoldsTheReflectedPolynomialSteps) {
  EXPECT_EQ(kCrc32Table[0], 0u);
  EXPECT_EQ(kCrc32Table[1], 0x77073096u);
  EXPECT_EQ(kCrc32Table[128], 0xEDB88320u);
  EXPECT_EQ(kCrc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32Block, FastPortableAndByteWiseAgreeOnEveryLengthAndAlignment) {
  std::mt19937 rng(20261221);
  std::vector<uint8_t> data((1 << 20) + 64);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 5000; ++n) lengths.push_back(n);
  for (size_t n : {8191u, 8192u, 8193u, 65536u, 131071u, 1u << 20}) lengths.push_back(n);
  for (size_t n : lengths) {
    size_t offset = rng() % 32;
    uint32_t seed = (n % 3 == 0) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
    const uint8_t* p = data.data() + offset;
    uint32_t want = ByteWise(seed, p, n);
    ASSERT_EQ(Crc32BlockPortable(seed, p, n), want) << "portable, length " << n;
    ASSERT_EQ(Crc32Block(seed, p, n), want)
        << Crc32PathName() << ", length " << n << ", offset " << offset;
  }
}

TEST(Crc32Block, ChainsAcrossBlocks) {
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  uint32_t whole = Crc32Block(0xFFFFFFFFu, data.data(), data.size());
  uint32_t parts = 0xFFFFFFFFu;
  for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1)
    parts = Crc32Block(parts, data.data() + at, std::min(step, data.size() - at));
  EXPECT_EQ(parts, whole);
}

// Counts what the file checksum tells its progress.
class RecordedProgress : public CrcProgress {
 public:
  void Advance(uint64_t bytesRead) override {
    EXPECT_GE(bytesRead, last) << "the count never goes back";
    last = bytesRead;
    ++advances;
  }
  void Finish() override { ++finishes; }
  uint64_t last = 0;
  int advances = 0;
  int finishes = 0;
};

class FileCrcTest : public ::testing::Test {
 protected:
  static testing::TestRunOptions NoLog() {
    testing::TestRunOptions options;
    options.openLog = false;
    return options;
  }
  testing::TempDir dir_;
  testing::TestRun t{dir_.path(), NoLog()};
};

TEST_F(FileCrcTest, GivesTheCheckValuesAsEightHexDigits) {
  struct Row {
    std::string content;
    const char* crc;
  } rows[] = {
      {"", "00000000"},
      {"123456789", "CBF43926"},
      {"abc", "352441C2"},
      {std::string(8192, '\0'), "D8F49994"},
      {std::string(7 * 8192 + 5, 'x'), ""},
  };
  for (const Row& r : rows) {
    WriteFile(dir_ / "f", r.content);
    RecordedProgress progress;
    std::string crc = FileCrc32(t.files, dir_ / "f", &progress);
    if (*r.crc) {
      EXPECT_EQ(crc, r.crc);
    }
    EXPECT_EQ(crc, ByteWiseText(r.content));
    EXPECT_EQ(progress.last, r.content.size());
    EXPECT_EQ(progress.advances > 0, !r.content.empty()) << r.content.size();
    EXPECT_EQ(progress.finishes, 1);
    EXPECT_EQ(FileCrc32(t.files, dir_ / "F"), crc) << "the name in any letter case";
  }
  EXPECT_EQ(FileCrc32(t.files, dir_ / "missing"), "unreadable");
}

// A read error of the disk is no checksum: it matches no CRC of a TIC.
TEST_F(FileCrcTest, AFileThatCannotBeReadToItsEndIsUnreadable) {
  std::string content(3 * kCrcReadBlock, 'r');
  WriteFile(dir_ / "f", content);
  for (int64_t passed : {int64_t{0}, int64_t{5000}, int64_t{kCrcReadBlock}}) {
    t.fs.InjectIoFault(testing::FaultyFileSystem::Io::kRead, "/f", passed, platform::kDosReadError);
    RecordedProgress progress;
    EXPECT_EQ(FileCrc32(t.files, dir_ / "f", &progress), "unreadable") << passed;
    EXPECT_EQ(progress.finishes, 1);
  }
  t.fs.ClearFaults();
  EXPECT_EQ(FileCrc32(t.files, dir_ / "f"), ByteWiseText(content));
}

// The file checksum reads two blocks of 128 KiB at a time and, on a
// processor with VPCLMULQDQ, reduces the first half of each batch of at
// least 32 KiB while it folds the second half. Lengths round the limits of
// both, on random content.
TEST_F(FileCrcTest, LargeFilesAgreeWithTheByteWiseValue) {
  const size_t kBatch = 2 * kCrcReadBlock;
  const size_t lengths[] = {
      32767,        32768,      32769,          32768 + 127,    32768 + 128,
      65536 + 1007, 131071,     131072,         131073,         kBatch - 1,
      kBatch,       kBatch + 1, kBatch + 32767, kBatch + 32768, 3 * kBatch + 100003};
  std::mt19937 rng(1887);
  for (size_t n : lengths) {
    std::string content(n, '\0');
    for (char& c : content) c = static_cast<char>(rng());
    WriteFile(dir_ / "f", content);
    EXPECT_EQ(FileCrc32(t.files, dir_ / "f"), ByteWiseText(content))
        << Crc32PathName() << ", length " << n;
  }
}

}  // namespace
}  // namespace lumren
