// What is read ahead of the import, and when it is used: only while the
// TIC's name and the payload's version are what the thread read.
#include "import/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/file_ops.h"
#include "platform/process.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::MakeDirs;
using testing::TempDir;
using testing::WriteFile;

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::UsableProcessors() < 2) GTEST_SKIP() << "one processor: nothing is read ahead";
    MakeDirs(in_);
    for (int i = 0; i < 3; ++i) {
      std::string n = std::to_string(i);
      WriteFile(in_ + "T" + n + ".TIC", "Area UTILS\r\nFile F" + n + ".ZIP\r\nCrc 0\r\n");
      WriteFile(in_ + "F" + n + ".ZIP", "payload " + n);
    }
    t_.fs.NewLookupRound();
    ASSERT_EQ(t_.fs.FindEntries(in_ + "*.TIC", &entries_), platform::kDosOk);
    ahead_.Begin(t_.run);
  }

  // The TIC of entry i, taken the way the scan does.
  bool Take(size_t i, TicRecord* tic) {
    t_.fs.NewLookupRound();
    ahead_.Look(t_.run, in_, entries_, i);
    TicOverflow overflow;
    return ahead_.TakeTic(t_.run, in_, entries_[i].name, tic, &overflow);
  }
  platform::DirEntry Payload(const std::string& name) {
    platform::DirEntry entry;
    EXPECT_EQ(t_.fs.StatEntry(in_ + name, &entry), platform::kDosOk);
    return entry;
  }

  TempDir home_;
  testing::TestRun t_{home_.path(), testing::NoDebug()};  // the trace keeps the old road
  std::string in_ = home_ / "in/";
  std::vector<platform::DirEntry> entries_;
  ReadAhead ahead_;
};

TEST_F(ReadAheadTest, GivesTheTicAndTheCrcTheImportWouldRead) {
  TicRecord tic;
  ASSERT_TRUE(Take(0, &tic));
  EXPECT_EQ(tic.File, "F0.ZIP");
  EXPECT_EQ(tic.text, "Area UTILS\r\nFile F0.ZIP\r\nCrc 0\r\n");
  std::string crc, head, ownHead;
  ASSERT_TRUE(ahead_.TakeCrc(in_ + "F0.ZIP", Payload("F0.ZIP").version, &crc, &head));
  EXPECT_EQ(crc, FileCrc32(t_.files, in_ + "F0.ZIP", nullptr, &ownHead));
  EXPECT_EQ(head, ownHead);
  EXPECT_FALSE(ahead_.TakeCrc(in_ + "F0.ZIP", Payload("F0.ZIP").version, &crc, &head));  // once
}

// A TIC whose name changed after it was handed to the thread, or a payload
// that is no longer the version read, is read by the import itself.
TEST_F(ReadAheadTest, NothingChangedSinceIsUsed) {
  TicRecord tic;
  WriteFile(in_ + "new", "Area OTHER\r\n");
  Take(0, &tic);  // lets the thread go: T1 and T2 are read by now or soon
  ASSERT_EQ(rename((in_ + "new").c_str(), (in_ + "T1.TIC").c_str()), 0);  // replaced
  WriteFile(in_ + "T2.TIC", "Area REWRITTEN\r\n");                        // written in place
  TicRecord other;
  EXPECT_FALSE(Take(1, &other));
  EXPECT_FALSE(Take(2, &other));

  ahead_.Begin(t_.run);
  ASSERT_TRUE(Take(0, &tic));
  WriteFile(in_ + "F0.ZIP", "payload rewritten");
  std::string crc, head;
  EXPECT_FALSE(ahead_.TakeCrc(in_ + "F0.ZIP", Payload("F0.ZIP").version, &crc, &head));
}

}  // namespace
}  // namespace lumren
