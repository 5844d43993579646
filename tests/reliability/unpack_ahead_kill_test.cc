// A run killed while unpacking programs run ahead of its import
// (unpack_ahead.h): the kernel ends them with it, and the next run clears
// their directories from WORK and imports every archive with its
// description.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "../e2e/archive_fixtures.h"
#include "reliability_node.h"

namespace lumren::testing {
namespace {

// Gone, or a zombie nobody reaped yet.
bool Ended(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string number, name, state;
  return !(stat >> number >> name >> state) || state == "Z";
}

TEST(UnpackAheadKill, ProgramsEndWithTheRunAndTheNextRunClearsWork) {
  std::string real;
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (real.empty() && Exists(std::string(dir) + "unzip")) real = std::string(dir) + "unzip";
  if (real.empty()) GTEST_SKIP() << "unzip is not installed";
  TempDir bin;
  // An unzip that, while bin/SLOW exists, notes its pid and sleeps instead
  // of unpacking what runs ahead (what it reads through /dev/fd/).
  std::string pids = bin / "pids", slow = bin / "SLOW";
  WriteFile(bin / "unzip", "#!/bin/sh\ncase \"$7\" in /dev/fd/*) if [ -e " + slow +
                               " ]; then echo $$ >> " + pids + "; exec sleep 60; fi;; esac\nexec " +
                               real + " \"$@\"\n");
  chmod((bin / "unzip").c_str(), 0755);
  WriteFile(slow, "");
  TestNode node(
      {.clock = RunClock::kReal, .env = {"TZ=UTC", "PATH=" + bin.path() + ":" + getenv("PATH")}});
  node.Binkley();
  node.Config("AREA UTILS\n" + node.files + "DIR1\n" + node.files + "\nFROM 1:2/3 SECRET\n");
  const char kDiz[] = "Example Tool v1.0 - a test utility\r\n";
  for (int i = 1; i <= 4; ++i)
    node.Announce("A000000" + std::to_string(i) + ".TIC", "UTILS", "T" + std::to_string(i) + ".ZIP",
                  StoredZip({{"FILE_ID.DIZ", kDiz}, {"N.TXT", std::to_string(i)}}));
  {
    std::unique_ptr<Background> run = Start(node);
    ASSERT_TRUE(WaitForFile(pids, 30)) << run->Console();
    run->Signal(SIGKILL);
    EXPECT_EQ(run->Wait(30), 128 + SIGKILL);
  }
  std::vector<std::string> started = Lines(ReadFile(pids));
  ASSERT_FALSE(started.empty());
  for (const std::string& pid : started) {
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {  // bounded by the 60 seconds it sleeps
      ended = Ended(pid);
      if (!ended) usleep(20000);
    }
    EXPECT_TRUE(ended) << "unzip " << pid << " outlived the run";
  }
  RemoveTree(slow);
  RunResult again = node.Run();
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(ListDir(node.home + "WORK/"), std::vector<std::string>{});
  std::string list = ReadFile(node.files + "DIR1");
  for (int i = 1; i <= 4; ++i)
    EXPECT_NE(list.find("T" + std::to_string(i) + ".ZIP       "), std::string::npos) << list;
  size_t described = 0;
  for (size_t at = list.find("Example Tool"); at != std::string::npos;
       at = list.find("Example Tool", at + 1))
    ++described;
  EXPECT_EQ(described, 4u) << list;
}

}  // namespace
}  // namespace lumren::testing
