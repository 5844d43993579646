#include "platform/background_remover.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lumren::platform {
namespace {

using lumren::testing::Exists;
using lumren::testing::MakeDirs;
using lumren::testing::TempDir;
using lumren::testing::WriteFile;

// Await waits for its path, so a name made again afterwards stays; the
// end waits for every removal; a directory or a missing name is left.
TEST(BackgroundRemover, RemovesWhatItIsAskedAndWaitsWhereItIsTold) {
  TempDir dir;
  for (const char* name : {"a.bsy", "b.bsy", "c.bsy"}) WriteFile(dir / name, "1234\n");
  MakeDirs(dir / "sub");
  {
    BackgroundRemover remover;
    ASSERT_TRUE(remover.Start());
    remover.Remove(dir / "a.bsy");
    remover.Await(dir / "a.bsy");
    EXPECT_FALSE(Exists(dir / "a.bsy"));
    WriteFile(dir / "a.bsy", "again\n");
    remover.Remove(dir / "b.bsy");
    remover.Remove(dir / "missing.bsy");
    remover.Remove(dir / "sub");
    remover.AwaitAll();
    EXPECT_FALSE(Exists(dir / "b.bsy"));
    EXPECT_TRUE(Exists(dir / "a.bsy"));
    EXPECT_TRUE(Exists(dir / "sub"));
    remover.Remove(dir / "c.bsy");
  }  // the end waits for it
  EXPECT_FALSE(Exists(dir / "c.bsy"));
}

// Without a thread it removes at once.
TEST(BackgroundRemover, NotStartedRemovesAtOnce) {
  TempDir dir;
  WriteFile(dir / "a.bsy", "");
  BackgroundRemover remover;
  remover.Remove(dir / "a.bsy");
  EXPECT_FALSE(Exists(dir / "a.bsy"));
  remover.Await(dir / "a.bsy");
  remover.AwaitAll();
}

}  // namespace
}  // namespace lumren::platform
