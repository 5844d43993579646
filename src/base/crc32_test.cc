#include "base/crc32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  // The same parts checked each from 0 and joined afterwards.
  uint32_t joined = 0xFFFFFFFFu;
  for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
    size_t n = std::min(step, data.size() - at);
    parts = Crc32Block(parts, data.data() + at, n);
    joined = Crc32Shift(joined, n) ^ Crc32Block(0, data.data() + at, n);
  }
  EXPECT_EQ(parts, whole);
  EXPECT_EQ(joined, whole);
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

// Random content of n bytes.
std::string RandomContent(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string content(n, '\0');
  for (char& c : content) c = static_cast<char>(rng());
  return content;
}

// Where nothing can be read there is no checksum: it matches no CRC of a
// TIC. A FIFO is never opened (the open would wait for a writer).
TEST_F(FileCrcTest, WhatCannotBeOpenedIsUnreadable) {
  ASSERT_EQ(mkdir((dir_ / "dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0666), 0);
  for (const char* name : {"missing", "dir", "pipe"}) {
    std::string head = "left over";
    EXPECT_EQ(FileCrc32(t.files, dir_ / name, nullptr, &head), "unreadable") << name;
    EXPECT_EQ(head, "") << name;
  }
}

// A read error of the disk is no checksum either, however far the file
// was read; a large file is read by several threads, which all stop.
TEST_F(FileCrcTest, AFileThatCannotBeReadToItsEndIsUnreadable) {
  const int64_t kSmall = 3 * kCrcReadBlock + 100;
  const int64_t kLarge = kCrcShareFrom + 3 * kCrcReadBlock + 100;
  struct Row {
    int64_t size, passed;
  } rows[] = {
      {kSmall, 0},
      {kSmall, 5000},
      {kSmall, kCrcReadBlock},
      {kSmall, kSmall - 1},
      {kLarge, 0},
      {kLarge, 5000},
      {kLarge, kCrcReadBlock},
      {kLarge, 5 * kCrcReadBlock + 7},
      {kLarge, kLarge - 1},
  };
  for (const Row& r : rows) {
    std::string content = RandomContent(static_cast<size_t>(r.size), 7);
    WriteFile(dir_ / "f", content);
    t.fs.InjectIoFault(testing::FaultyFileSystem::Io::kRead, "/f", r.passed,
                       platform::kDosReadError);
    RecordedProgress progress;
    EXPECT_EQ(FileCrc32(t.files, dir_ / "f", &progress), "unreadable")
        << r.size << " bytes, " << r.passed << " read";
    EXPECT_EQ(progress.finishes, 1);
    t.fs.ClearFaults();
    EXPECT_EQ(FileCrc32(t.files, dir_ / "f"), ByteWiseText(content)) << r.size;
  }
}

// The file is read a block at a time and checked by a processor with
// VPCLMULQDQ reducing the first half of each block of at least 32 KiB
// while it folds the second half; from kCrcShareFrom bytes on several
// threads share the blocks out. Lengths round the limits of all three, on
// random content.
TEST_F(FileCrcTest, LargeFilesAgreeWithTheByteWiseValue) {
  const size_t kBlock = kCrcReadBlock, kShare = kCrcShareFrom;
  const size_t lengths[] = {32767,         32768,          32769,          32768 + 127,
                            32768 + 128,   65536 + 1007,   kBlock - 1,     kBlock,
                            kBlock + 1,    kBlock + 32767, kBlock + 32768, 3 * kBlock + 100003,
                            kShare - 1,    kShare,         kShare + 1,     kShare + kBlock,
                            kShare + 4097, 13 * kBlock,    13 * kBlock + 1};
  uint32_t seed = 1887;
  for (size_t n : lengths) {
    std::string content = RandomContent(n, seed++);
    WriteFile(dir_ / "f", content);
    RecordedProgress progress;
    EXPECT_EQ(FileCrc32(t.files, dir_ / "f", &progress), ByteWiseText(content))
        << Crc32PathName() << ", length " << n;
    EXPECT_EQ(progress.last, n);
  }
}

// A file ends where a read gives nothing, or a read comes short once the
// size the file had at its open is reached: a small file costs one read.
// Every read after the file's bytes fails here, so only a file whose size
// is a whole number of blocks (and so may go on) is read once more.
TEST_F(FileCrcTest, ReadsNothingPastTheEndOfAFile) {
  for (size_t n : {size_t{1}, size_t{4096}, size_t{kCrcReadBlock - 1}, 3 * kCrcReadBlock + 5}) {
    std::string content = RandomContent(n, 3);
    WriteFile(dir_ / "f", content);
    t.fs.InjectIoFault(testing::FaultyFileSystem::Io::kRead, "/f", static_cast<int64_t>(n),
                       platform::kDosReadError);
    EXPECT_EQ(FileCrc32(t.files, dir_ / "f"), ByteWiseText(content)) << n;
    t.fs.ClearFaults();
  }
}

// A file may grow or be cut while it is read (a mailer still at work):
// the checksum is then that of the bytes it read to the end, taken one
// after the other, as if the size at the open had been the true one. A
// file system that tells a size other than the file's stands in for it.
class ToldSize : public testing::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  int64_t Size(int) override { return told; }
  int64_t told = 0;
};

TEST_F(FileCrcTest, AFileThatChangedSinceItsOpenIsReadToItsEnd) {
  ToldSize fs(t.posix);
  Files files(fs, t.clock, t.log);
  const int64_t kBlock = kCrcReadBlock;
  struct Row {
    int64_t size, told;
  } rows[] = {
      {5000, 4000},                                // grew
      {5000, 9000},                                // cut
      {kCrcShareFrom + 5000, kCrcShareFrom},       // grew beyond a whole block
      {kCrcShareFrom + 5000, kCrcShareFrom + 10},  // grew within the last block
      {kCrcShareFrom + 5000, 12 * kBlock + 3},     // cut, by several blocks
      {kCrcShareFrom + 5000, kCrcShareFrom + 6000},
  };
  for (const Row& r : rows) {
    std::string content = RandomContent(static_cast<size_t>(r.size), 11);
    WriteFile(dir_ / "f", content);
    fs.told = r.told;
    RecordedProgress progress;
    std::string head;
    EXPECT_EQ(FileCrc32(files, dir_ / "f", &progress, &head), ByteWiseText(content))
        << r.size << " bytes, " << r.told << " told";
    EXPECT_EQ(head, content.substr(0, kCrcHeadBytes));
    EXPECT_EQ(progress.finishes, 1);
  }
}

// The caller may have the first bytes for the archive signatures.
TEST_F(FileCrcTest, GivesTheFirstBytesOfTheFile) {
  for (size_t n : {size_t{0}, size_t{3}, kCrcHeadBytes, kCrcHeadBytes + 1, size_t{100000},
                   static_cast<size_t>(kCrcShareFrom) + 1}) {
    std::string content = RandomContent(n, 5);
    WriteFile(dir_ / "f", content);
    std::string head = "left over";
    EXPECT_EQ(FileCrc32(t.files, dir_ / "f", nullptr, &head), ByteWiseText(content));
    EXPECT_EQ(head, content.substr(0, kCrcHeadBytes)) << n;
  }
}

}  // namespace
}  // namespace lumren
