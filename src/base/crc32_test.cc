#include "base/crc32.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/console.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::ConsoleCapture;
using testing::WriteFile;

uint32_t ByteWise(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = UpdateCrc32(p[i], crc);
  return crc;
}

TEST(Crc32Table, HoldsTheReflectedPolynomialSteps) {
  BuildCrc32Table();
  EXPECT_EQ(Crc32Table[0], 0u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc32Table[128], 0xEDB88320u);
  EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32Block, FastPortableAndByteWiseAgreeOnEveryLengthAndAlignment) {
  BuildCrc32Table();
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

class FileCrcTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetGlobals(dir_.path(), false); }
  testing::TempDir dir_;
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
    ConsoleCapture capture;
    std::string crc = FileCrc32(dir_ / "f");
    if (*r.crc) {
      EXPECT_EQ(crc, r.crc);
    }
    auto* p = reinterpret_cast<const uint8_t*>(r.content.data());
    EXPECT_EQ(crc, HexStrU(ByteWise(0xFFFFFFFFu, p, r.content.size()) ^ 0xFFFFFFFFu));
    // Whatever the progress letters showed is rubbed out again.
    EXPECT_EQ(platform::ConsolePendingLine(), "") << r.content.size();
    platform::ConsoleEndLine();
    EXPECT_EQ(capture.Text(), "\n");
  }
  EXPECT_EQ(FileCrc32(dir_ / "missing"), "unreadable");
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
    auto* p = reinterpret_cast<const uint8_t*>(content.data());
    EXPECT_EQ(FileCrc32(dir_ / "f"), HexStrU(ByteWise(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu))
        << Crc32PathName() << ", length " << n;
  }
}

TEST_F(FileCrcTest, TicCrcMatchesComparesTheStoredText) {
  WriteFile(dir_ / "FILE.ZIP", "123456789");
  TicRecord tic;
  tic.File = "FILE.ZIP";
  struct Row {
    const char* crc;
    bool match;
  } rows[] = {{"CBF43926", true}, {"cbf43926", false}, {"0CBF43926", false}, {"", false}};
  for (const Row& r : rows) {
    tic.Crc = r.crc;
    EXPECT_EQ(TicCrcMatches(dir_.path(), tic), r.match) << r.crc;
  }
  tic.File = "NONE.ZIP";
  tic.Crc = "unreadable";
  EXPECT_FALSE(TicCrcMatches(dir_.path(), tic));
}

// In a terminal the letters are drawn and rubbed out with backspace, blank,
// backspace, and the screen is left as it was.
TEST_F(FileCrcTest, ProgressLettersInATerminalAreRubbedOut) {
  WriteFile(dir_ / "f", std::string(3 * 8192, 'x'));
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    platform::ConsoleInit();
    platform::ConsoleWrite("Checking ");
    std::string crc = FileCrc32(dir_ / "f");
    platform::ConsoleWriteLine("done");
    _exit(platform::ConsoleIsTerminal() && crc.size() == 8 ? 0 : 3);
  }
  std::string screen = testing::ReadAllFromPty(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(screen.find("Checking c"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\b \bdone"), std::string::npos) << screen;
}

}  // namespace
}  // namespace lumren
