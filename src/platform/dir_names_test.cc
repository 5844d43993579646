#include "platform/dir_names.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/posix_file_system.h"
#include "support/test_support.h"

namespace lumren::platform {
namespace {

using lumren::testing::TempDir;
using lumren::testing::WriteFile;

using Names = std::vector<std::string>;

Names Find(DirNames& table, const std::string& dir, const std::string& name) {
  Names names;
  EXPECT_EQ(table.FindNoCase(dir, name, &names), kDosOk) << dir << name;
  return names;
}

// Every change after the first look-up, made behind the table's back, is
// seen by the next look-up.
TEST(DirNames, FollowsEveryChangeOfTheDirectory) {
  DirNames table;
  TempDir dir;
  TempDir other;
  WriteFile(dir / "foo.zip", "");
  WriteFile(dir / "FOO.ZIP", "");
  EXPECT_EQ(Find(table, dir.path(), "Foo.Zip"), (Names{"FOO.ZIP", "foo.zip"}));
  EXPECT_EQ(Find(table, dir.path(), "BAR.ZIP"), Names{});
  WriteFile(dir / "bar.zip", "");
  EXPECT_EQ(Find(table, dir.path(), "BAR.ZIP"), Names{"bar.zip"});
  unlink((dir / "foo.zip").c_str());
  EXPECT_EQ(Find(table, dir.path(), "FOO.ZIP"), Names{"FOO.ZIP"});
  rename((dir / "bar.zip").c_str(), (other / "bar.zip").c_str());  // moved out
  EXPECT_EQ(Find(table, dir.path(), "bar.zip"), Names{});
  WriteFile(other / "Baz.Zip", "");
  rename((other / "Baz.Zip").c_str(), (dir / "Baz.Zip").c_str());  // moved in
  EXPECT_EQ(Find(table, dir.path(), "BAZ.ZIP"), Names{"Baz.Zip"});
  rename((dir / "Baz.Zip").c_str(), (dir / "qux.zip").c_str());  // renamed inside
  EXPECT_EQ(Find(table, dir.path(), "BAZ.ZIP"), Names{});
  EXPECT_EQ(Find(table, dir.path(), "QUX.ZIP"), Names{"qux.zip"});
}

TEST(DirNames, ADirectoryReplacedUnderItsNameIsReadAgain) {
  DirNames table;
  TempDir root;
  std::string dir = root / "area/";
  lumren::testing::MakeDirs(dir);
  WriteFile(dir + "old.zip", "");
  EXPECT_EQ(Find(table, dir, "OLD.ZIP"), Names{"old.zip"});
  rename((root / "area").c_str(), (root / "gone").c_str());
  lumren::testing::MakeDirs(dir);
  WriteFile(dir + "new.zip", "");
  EXPECT_EQ(Find(table, dir, "OLD.ZIP"), Names{});
  EXPECT_EQ(Find(table, dir, "NEW.ZIP"), Names{"new.zip"});
  Names names;
  EXPECT_EQ(table.FindNoCase(root / "missing/", "X", &names), kDosPathNotFound);
}

TEST(DirNames, GivenNameLookUpsOfTheFileSystemUseIt) {
  PosixFileSystem fs;
  TempDir dir;
  WriteFile(dir / "lower.zip", "x");
  DirEntry entry;
  EXPECT_EQ(fs.FindFirst(dir / "LOWER.ZIP", &entry), kDosOk);
  EXPECT_EQ(entry.name, "lower.zip");
  EXPECT_EQ(fs.FindFirst(dir / "OTHER.ZIP", &entry), kDosNoMoreFiles);
  WriteFile(dir / "Other.zip", "y");
  EXPECT_EQ(fs.FindFirst(dir / "OTHER.ZIP", &entry), kDosOk);
  EXPECT_EQ(fs.ResolveName(dir / "OTHER.ZIP"), dir / "Other.zip");
}

// In rounds: within one, the program's own changes are seen at once and
// a missing name costs no call; another program's change is seen from the
// next round on, or once the round has lasted 10 ms.
TEST(DirNames, RoundsSeeOwnChangesAtOnceAndOthersFromTheNextRound) {
  PosixFileSystem fs;
  TempDir dir;
  WriteFile(dir / "a.zip", "");
  DirEntry entry;
  fs.NewLookupRound();
  EXPECT_EQ(fs.FindFirst(dir / "A.ZIP", &entry), kDosOk);  // the table is made
  int fd = -1;
  ASSERT_EQ(fs.Open(dir / "Own.zip", OpenMode::kWriteTrunc, &fd), kDosOk);
  (void)fs.Close(fd);
  EXPECT_EQ(fs.StatEntry(dir / "OWN.ZIP", &entry), kDosOk);
  ASSERT_EQ(fs.RenameNoReplace(dir / "Own.zip", dir / "moved.zip"), kDosOk);
  EXPECT_EQ(fs.StatEntry(dir / "OWN.ZIP", &entry), kDosFileNotFound);
  EXPECT_EQ(fs.StatEntry(dir / "MOVED.ZIP", &entry), kDosOk);
  WriteFile(dir / "Other.zip", "");  // another program's
  fs.NewLookupRound();
  EXPECT_EQ(fs.StatEntry(dir / "OTHER.ZIP", &entry), kDosOk);
  EXPECT_EQ(entry.name, "Other.zip");
  WriteFile(dir / "Late.zip", "");  // another program's, in this round
  usleep(20 * 1000);                // which ends by itself
  EXPECT_EQ(fs.StatEntry(dir / "LATE.ZIP", &entry), kDosOk);
}

// A given name found from a kept table: the exact name with one stat, any
// other case or none as a search finds them, and a file another program
// removed in this round (the table still holds it) not found either.
TEST(DirNames, FindFirstTakesWhatAKeptTableHolds) {
  PosixFileSystem fs;
  TempDir dir;
  WriteFile(dir / "Exact.zip", "123");
  WriteFile(dir / "other.zip", "");
  DirEntry entry;
  fs.NewLookupRound();
  ASSERT_EQ(fs.FindFirst(dir / "OTHER.ZIP", &entry), kDosOk);  // the table is made
  EXPECT_EQ(entry.name, "other.zip");
  ASSERT_EQ(fs.FindFirst(dir / "Exact.zip", &entry), kDosOk);
  EXPECT_EQ(entry.name, "Exact.zip");
  EXPECT_EQ(entry.size, 3);
  EXPECT_EQ(fs.FindFirst(dir / "NONE.ZIP", &entry), kDosNoMoreFiles);
  unlink((dir / "Exact.zip").c_str());  // another program's, in this round
  EXPECT_EQ(fs.FindFirst(dir / "Exact.zip", &entry), kDosNoMoreFiles);
}

// A table that the kernel's reports keep busy while nobody looks in it is
// given up; the next look-up reads the directory again and misses nothing.
TEST(DirNames, ATableNobodyLooksInIsGivenUpAndReadAgain) {
  DirNames table;
  TempDir dir;
  table.NewRound();
  EXPECT_EQ(Find(table, dir.path(), "A.ZIP"), Names{});
  for (int i = 0; i < 1100; ++i) WriteFile(dir / ("f" + std::to_string(i)), "");
  WriteFile(dir / "a.zip", "");
  table.NewRound();
  EXPECT_EQ(Find(table, dir.path(), "F1099"), Names{"f1099"});
  EXPECT_EQ(Find(table, dir.path(), "A.ZIP"), Names{"a.zip"});
}

// A tracked name tells whether anything happened to it since: another
// program's rename over it, a write into it, its removal; the program's
// own changes count too. Each tracking ends with its answer.
TEST(DirNames, TrackedNamesTellWhetherTheyChanged) {
  DirNames table;
  TempDir dir;
  for (const char* name : {"same", "renamed", "written", "removed", "own"})
    WriteFile(dir / name, "x");
  table.NewRound();
  for (const char* name : {"same", "renamed", "written", "removed", "own"})
    ASSERT_TRUE(table.Track(dir.path(), name));
  WriteFile(dir / "new", "y");
  rename((dir / "new").c_str(), (dir / "renamed").c_str());
  WriteFile(dir / "written", "z");
  unlink((dir / "removed").c_str());
  table.Removed(dir.path(), "own");
  table.NewRound();
  EXPECT_TRUE(table.UnchangedSinceTracked(dir.path(), "same"));
  EXPECT_FALSE(table.UnchangedSinceTracked(dir.path(), "same"));  // tracked no longer
  for (const char* name : {"renamed", "written", "removed", "own", "untracked"})
    EXPECT_FALSE(table.UnchangedSinceTracked(dir.path(), name)) << name;
  EXPECT_FALSE(table.Track(dir / "missing/", "x"));
}

}  // namespace
}  // namespace lumren::platform
