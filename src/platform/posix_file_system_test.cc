#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "support/test_support.h"

namespace lumren::platform {
namespace {

using lumren::testing::Exists;
using lumren::testing::ListDir;
using lumren::testing::MakeDirs;
using lumren::testing::ReadFile;
using lumren::testing::TempDir;
using lumren::testing::WriteFile;

TEST(MatchDosPattern, WildcardsWorkOverTheWholeNameIgnoringCase) {
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  } rows[] = {
      {"*.TIC", "abc.tic", true},
      {"*.TIC", "ABC.TIC", true},
      {"*.TIC", "a.b.tic", true},
      {"*.TIC", "abc.tic.bak", false},
      {"*.TIC", "tic", false},
      {"*.tic", "X.TiC", true},
      {"PT??????.TIC", "PT123456.TIC", true},
      {"PT??????.TIC", "PT12345.TIC", false},
      {"?", "", false},
      {"*", "", true},
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"FOO.*", "foo", true},
      {"FOO.*", "foo.zip", true},
      {"FOO.*", "food", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"LUMREN-?.CRC", "lumren-a.crc", true},
      {"FILE_ID.DIZ", "file_id.diz", true},
      {"FILE_ID.DIZ", "file_id.dizz", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(MatchDosPattern(r.pattern, r.name), r.match) << r.pattern << " vs " << r.name;
}

class FsTest : public ::testing::Test {
 protected:
  PosixFileSystem fs_;
  TempDir dir_;
};

TEST_F(FsTest, EntriesTellTheKindModeAndNameAndTheirAttributeByte) {
  WriteFile(dir_ / "plain.zip", "12345");
  WriteFile(dir_ / "locked.zip", "x");
  chmod((dir_ / "locked.zip").c_str(), 0444);
  WriteFile(dir_ / ".hidden", "x");
  MakeDirs(dir_ / "sub");
  ASSERT_EQ(mkfifo((dir_ / "pipe.zip").c_str(), 0666), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "dangling.zip").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir_ / "linkdir").c_str()), 0);
  ASSERT_EQ(symlink("plain.zip", (dir_ / "link.zip").c_str()), 0);
  struct Row {
    const char* name;
    FileKind kind;
    bool readOnly, hidden;
    uint8_t attr;
    int64_t size;
  } rows[] = {
      {"plain.zip", FileKind::kRegular, false, false, 0x20, 5},
      {"locked.zip", FileKind::kRegular, true, false, 0x21, 1},
      {".hidden", FileKind::kRegular, false, true, 0x22, 1},
      {"sub", FileKind::kDirectory, false, false, 0x10, 0},
      {"pipe.zip", FileKind::kOther, false, false, 0x08, 0},
      {"dangling.zip", FileKind::kOther, false, false, 0x08, 0},
      {"linkdir", FileKind::kDirectory, false, false, 0x10, 0},
      {"link.zip", FileKind::kRegular, false, false, 0x20, 5},
  };
  for (const Row& r : rows) {
    DirEntry entry;
    ASSERT_EQ(fs_.FindFirst(dir_ / r.name, &entry), kDosOk) << r.name;
    EXPECT_EQ(entry.name, r.name);
    EXPECT_EQ(entry.kind, r.kind) << r.name;
    EXPECT_EQ(entry.readOnly, r.readOnly) << r.name;
    EXPECT_EQ(entry.hidden, r.hidden) << r.name;
    EXPECT_EQ(DosAttributes(entry), r.attr) << r.name;
    EXPECT_EQ(entry.size, r.size) << r.name;
  }
}

TEST_F(FsTest, FindEntriesGivesFoundNoneOrNoDirectory) {
  WriteFile(dir_ / "b.TIC", "");
  WriteFile(dir_ / "a.tic", "");
  WriteFile(dir_ / "c.zip", "");
  std::vector<DirEntry> found;
  ASSERT_EQ(fs_.FindEntries(dir_ / "*.TIC", &found), kDosOk);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "a.tic");
  EXPECT_EQ(found[1].name, "b.TIC");
  EXPECT_EQ(fs_.FindEntries(dir_ / "*.ARJ", &found), kDosNoMoreFiles);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(fs_.FindEntries(dir_ / "C.ZIP", &found), kDosOk);  // a given name, any case
  EXPECT_EQ(found.at(0).name, "c.zip");
  EXPECT_EQ(fs_.FindEntries(dir_ / "d.zip", &found), kDosNoMoreFiles);
  EXPECT_EQ(fs_.FindEntries(dir_ / "missing/*.TIC", &found), kDosPathNotFound);
  EXPECT_EQ(fs_.FindEntries(dir_ / "missing/x.tic", &found), kDosPathNotFound);
  EXPECT_EQ(fs_.FindEntries(dir_ / "c.zip/x", &found), kDosPathNotFound);
  // A path ending in "/" names the directory entry itself.
  ASSERT_EQ(fs_.FindEntries(dir_.path(), &found), kDosOk);
  EXPECT_EQ(found.at(0).kind, FileKind::kDirectory);
  EXPECT_EQ(DosAttributes(found.at(0)), 0x10);
}

// A listing leaves a regular file to be looked at later, and looks at what
// its directory does not tell (where a file system tells no kinds at all,
// every entry is looked at).
TEST_F(FsTest, AListingLooksOnlyAtWhatItsDirectoryDoesNotTell) {
  WriteFile(dir_ / "a.TIC", "12345");
  MakeDirs(dir_ / "b.tic");
  ASSERT_EQ(symlink("a.TIC", (dir_ / "c.tic").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "d.tic").c_str(), 0666), 0);
  WriteFile(dir_ / "e.zip", "");
  std::vector<DirEntry> listed;
  ASSERT_EQ(fs_.ListEntries(dir_ / "*.TIC", &listed), kDosOk);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].name, "a.TIC");
  EXPECT_EQ(listed[0].kind, FileKind::kRegular);
  EXPECT_TRUE(listed[0].size == -1 || listed[0].size == 5) << listed[0].size;
  EXPECT_EQ(listed[1].kind, FileKind::kDirectory);
  EXPECT_EQ(listed[2].kind, FileKind::kRegular);  // the link, followed
  EXPECT_EQ(listed[2].size, 5);
  EXPECT_EQ(listed[3].kind, FileKind::kOther);
  DirEntry looked;
  ASSERT_EQ(fs_.StatEntry(dir_ / listed[0].name, &looked), kDosOk);
  EXPECT_EQ(looked.size, 5);
  EXPECT_EQ(fs_.ListEntries(dir_ / "*.ARJ", &listed), kDosNoMoreFiles);
  EXPECT_EQ(fs_.ListEntries(dir_ / "missing/*.TIC", &listed), kDosPathNotFound);
}

TEST_F(FsTest, GivenNamesResolveIgnoringCaseButPreferTheExactName) {
  WriteFile(dir_ / "Foo.Zip", "mixed");
  EXPECT_EQ(fs_.ResolveName(dir_ / "FOO.ZIP"), dir_ / "Foo.Zip");
  EXPECT_EQ(fs_.ResolveName(dir_ / "Foo.Zip"), dir_ / "Foo.Zip");
  EXPECT_EQ(fs_.ResolveName(dir_ / "bar.zip"), dir_ / "bar.zip");
  EXPECT_EQ(fs_.ResolveName(dir_ / "F*.ZIP"), dir_ / "F*.ZIP");  // no wildcards here
  WriteFile(dir_ / "FOO.ZIP", "upper");
  EXPECT_EQ(fs_.ResolveName(dir_ / "FOO.ZIP"), dir_ / "FOO.ZIP");
  DirEntry entry;
  EXPECT_EQ(fs_.StatEntry(dir_ / "foo.zip", &entry), kDosOk);
  EXPECT_EQ(fs_.StatEntry(dir_ / "none.zip", &entry), kDosFileNotFound);
  EXPECT_EQ(fs_.StatEntry(dir_ / "none/x.zip", &entry), kDosPathNotFound);
  EXPECT_EQ(fs_.RemoveFile(dir_ / "FOO.ZIP"), kDosOk);  // the exact name
  EXPECT_EQ(ReadFile(dir_ / "Foo.Zip"), "mixed");
  EXPECT_EQ(fs_.RemoveFile(dir_ / "FOO.ZIP"), kDosOk);  // now the other case
  EXPECT_FALSE(Exists(dir_ / "Foo.Zip"));
  EXPECT_EQ(fs_.RemoveFile(dir_ / "foo.zip"), kDosFileNotFound);
}

TEST_F(FsTest, RenameNeverReplacesAnExistingTarget) {
  WriteFile(dir_ / "new.tic", "new");
  WriteFile(dir_ / "old.bad", "old");
  WriteFile(dir_ / "other.bad", "other");
  EXPECT_EQ(fs_.RenameNoReplace(dir_ / "new.tic", dir_ / "old.bad"), kDosAccessDenied);
  EXPECT_EQ(fs_.RenameNoReplace(dir_ / "new.tic", dir_ / "OTHER.BAD"), kDosAccessDenied);
  EXPECT_EQ(ReadFile(dir_ / "old.bad"), "old");
  EXPECT_EQ(ReadFile(dir_ / "other.bad"), "other");
  EXPECT_EQ(ReadFile(dir_ / "new.tic"), "new");
  EXPECT_EQ(fs_.RenameNoReplace(dir_ / "NEW.TIC", dir_ / "new.bad"), kDosOk);
  EXPECT_EQ(ReadFile(dir_ / "new.bad"), "new");
  EXPECT_EQ(fs_.RenameNoReplace(dir_ / "gone.tic", dir_ / "x.bad"), kDosFileNotFound);
  // The one deliberate replacement.
  EXPECT_EQ(fs_.RenameReplace(dir_ / "new.bad", dir_ / "old.bad"), kDosOk);
  EXPECT_EQ(ReadFile(dir_ / "old.bad"), "new");
}

TEST_F(FsTest, OpenRefusesWhatIsNotARegularFile) {
  MakeDirs(dir_ / "sub");
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0666), 0);
  int fd = -1;
  EXPECT_EQ(fs_.Open(dir_ / "sub", OpenMode::kRead, &fd), kDosAccessDenied);
  EXPECT_EQ(fs_.Open(dir_ / "pipe", OpenMode::kRead, &fd), kDosAccessDenied);
  EXPECT_EQ(fs_.Open(dir_ / "pipe", OpenMode::kAppend, &fd), kDosAccessDenied);
  EXPECT_EQ(fs_.Open(dir_ / "none", OpenMode::kRead, &fd), kDosFileNotFound);
  EXPECT_EQ(fd, -1);
  ASSERT_EQ(fs_.Open(dir_ / "made", OpenMode::kCreateExcl, &fd), kDosOk);
  EXPECT_EQ(fs_.Close(fd), kDosOk);
  EXPECT_EQ(fs_.Open(dir_ / "made", OpenMode::kCreateExcl, &fd), kDosAccessDenied);
}

// The size comes from the open's own check of the file, for a reader that
// needs to know where the file ends; the base class asks Size for it.
TEST_F(FsTest, OpenExactSizedTellsTheSizeAtTheOpen) {
  WriteFile(dir_ / "f.bin", std::string(5000, 'x'));
  MakeDirs(dir_ / "sub");
  int fd = -1;
  int64_t size = 0;
  ASSERT_EQ(fs_.OpenExactSized(dir_ / "f.bin", &fd, &size), kDosOk);
  EXPECT_EQ(size, 5000);
  char buf[8];
  EXPECT_EQ(fs_.Read(fd, buf, sizeof buf), 8) << "open for reading";
  EXPECT_EQ(fs_.Close(fd), kDosOk);
  EXPECT_EQ(fs_.FileSystem::OpenExactSized(dir_ / "f.bin", &fd, &size), kDosOk);
  EXPECT_EQ(size, 5000);
  EXPECT_EQ(fs_.Close(fd), kDosOk);
  for (const char* name : {"F.BIN", "sub", "none"}) {
    EXPECT_NE(fs_.OpenExactSized(dir_ / name, &fd, &size), kDosOk) << name;
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(size, -1);
  }
}

// Opens try the exact name first; only a name missing in every letter case
// is created, and only by a write.
TEST_F(FsTest, OpensTakeTheNameInAnyCaseAndCreateOnlyWhatNoCaseHas) {
  WriteFile(dir_ / "Mixed.Txt", "old");
  auto put = [this](const std::string& path, OpenMode mode, const char* text) {
    int fd = -1;
    int code = fs_.Open(path, mode, &fd);
    if (code == kDosOk) {
      EXPECT_EQ(fs_.Write(fd, text, strlen(text)), kDosOk);
      EXPECT_EQ(fs_.Close(fd), kDosOk);
    }
    return code;
  };
  EXPECT_EQ(put(dir_ / "MIXED.TXT", OpenMode::kWriteTrunc, "new"), kDosOk);
  EXPECT_EQ(put(dir_ / "mixed.txt", OpenMode::kAppend, "+"), kDosOk);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"Mixed.Txt"});
  EXPECT_EQ(ReadFile(dir_ / "Mixed.Txt"), "new+");
  int fd = -1;
  EXPECT_EQ(fs_.OpenExact(dir_ / "MIXED.TXT", OpenMode::kRead, &fd), kDosFileNotFound);
  EXPECT_EQ(fs_.OpenExact(dir_ / "MIXED.TXT", OpenMode::kWriteTrunc, &fd), kDosFileNotFound);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(put(dir_ / "none.txt", OpenMode::kAppend, "x"), kDosFileNotFound);
  EXPECT_EQ(put(dir_ / "nodir/x.txt", OpenMode::kWriteTrunc, "x"), kDosFileNotFound);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"Mixed.Txt"});
  EXPECT_EQ(put(dir_ / "fresh.txt", OpenMode::kWriteTrunc, "f"), kDosOk);
  EXPECT_EQ(ReadFile(dir_ / "fresh.txt"), "f");
  // A FIFO is never waited on, whatever the mode; a directory is refused.
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0666), 0);
  MakeDirs(dir_ / "sub");
  EXPECT_EQ(put(dir_ / "PIPE", OpenMode::kWriteTrunc, "x"), kDosAccessDenied);
  EXPECT_EQ(put(dir_ / "sub", OpenMode::kWriteTrunc, "x"), kDosAccessDenied);
  // An exact name that is a dangling link wins over another letter case.
  ASSERT_EQ(symlink("nowhere", (dir_ / "link.txt").c_str()), 0);
  WriteFile(dir_ / "LINK.TXT", "other");
  EXPECT_EQ(put(dir_ / "link.txt", OpenMode::kRead, ""), kDosFileNotFound);
  EXPECT_EQ(fs_.ResolveName(dir_ / "link.txt"), dir_ / "link.txt");
  // Reading without following a final link; the name in any case.
  EXPECT_EQ(fs_.OpenRegularNoFollow(dir_ / "link.txt", &fd), kDosAccessDenied);
  ASSERT_EQ(fs_.OpenRegularNoFollow(dir_ / "MIXED.txt", &fd), kDosOk);
  EXPECT_EQ(fs_.Close(fd), kDosOk);
}

// Flow files, busy flags, TICs and messages are opened this way: a link
// another user planted never takes a write elsewhere, nor creates a file
// where a dangling one points.
TEST_F(FsTest, OpenNoFollowNeverWritesThroughASymbolicLink) {
  WriteFile(dir_ / "target", "kept");
  ASSERT_EQ(symlink((dir_ / "target").c_str(), (dir_ / "00EA0005.FLO").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "created").c_str(), (dir_ / "dangling.flo").c_str()), 0);
  int fd = -1;
  for (OpenMode mode : {OpenMode::kAppend, OpenMode::kWriteTrunc, OpenMode::kRead}) {
    EXPECT_EQ(fs_.OpenNoFollow(dir_ / "00EA0005.FLO", mode, &fd), kDosAccessDenied);
    EXPECT_EQ(fs_.OpenNoFollow(dir_ / "00ea0005.flo", mode, &fd), kDosAccessDenied);
    EXPECT_EQ(fs_.OpenNoFollow(dir_ / "dangling.flo", mode, &fd), kDosAccessDenied);
  }
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(ReadFile(dir_ / "target"), "kept");
  EXPECT_FALSE(Exists(dir_ / "created"));
  // A plain file in any letter case is appended to; a missing one is made.
  WriteFile(dir_ / "00ea0006.flo", "a");
  for (const char* name : {"00EA0006.FLO", "00EA0007.FLO"}) {
    ASSERT_EQ(fs_.OpenNoFollow(dir_ / name, OpenMode::kAppend, &fd), kDosOk) << name;
    EXPECT_EQ(fs_.Write(fd, "b", 1), kDosOk);
    EXPECT_EQ(fs_.Close(fd), kDosOk);
  }
  EXPECT_EQ(ReadFile(dir_ / "00ea0006.flo"), "ab");
  EXPECT_EQ(ReadFile(dir_ / "00EA0007.FLO"), "b");
  EXPECT_EQ(fs_.OpenNoFollow(dir_ / "none/x", OpenMode::kAppend, &fd), kDosFileNotFound);
}

TEST_F(FsTest, LinkGivesASecondNameAndNeverReplaces) {
  WriteFile(dir_ / "data", "bytes");
  MakeDirs(dir_ / "box");
  ASSERT_EQ(fs_.Link(dir_ / "data", dir_ / "box/data"), kDosOk);
  struct stat a, b;
  ASSERT_EQ(stat((dir_ / "data").c_str(), &a), 0);
  ASSERT_EQ(stat((dir_ / "box/data").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_nlink, 2u);
  WriteFile(dir_ / "other", "other");
  EXPECT_EQ(fs_.Link(dir_ / "other", dir_ / "box/data"), kDosAccessDenied);
  EXPECT_EQ(ReadFile(dir_ / "box/data"), "bytes");
  EXPECT_EQ(fs_.Link(dir_ / "none", dir_ / "box/none"), kDosFileNotFound);
  EXPECT_EQ(fs_.RemoveFile(dir_ / "data"), kDosOk);  // the other name keeps the bytes
  EXPECT_EQ(ReadFile(dir_ / "box/data"), "bytes");
}

TEST_F(FsTest, LinkAcrossFileSystemsFailsWithItsOwnCode) {
  if (!lumren::testing::CanMount()) GTEST_SKIP() << lumren::testing::MountSkipReason();
  MakeDirs(dir_ / "other");
  lumren::testing::TmpfsMount mount(dir_ / "other", "64k");
  ASSERT_TRUE(mount.ok());
  WriteFile(dir_ / "data", "bytes");
  EXPECT_EQ(fs_.Link(dir_ / "data", dir_ / "other/data"), kDosNotSameDevice);
  EXPECT_FALSE(Exists(dir_ / "other/data"));
}

TEST(IsKernelFile, TellsTheMachinesStateFromData) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  ASSERT_EQ(symlink("/proc/self/environ", (dir / "environ").c_str()), 0);
  struct Row {
    std::string path;
    bool kernel;
  } rows[] = {{dir / "plain", false},  {"/proc/self/environ", true},
              {dir / "environ", true}, {"/sys/kernel/uevent_seqnum", true},
              {"/dev/null", true},     {"/dev/.." + dir / "plain", false},
              {dir / "missing", true}};
  for (const Row& r : rows) EXPECT_EQ(IsKernelFile(r.path), r.kernel) << r.path;
}

TEST_F(FsTest, RemoveFileNeverRemovesADirectory) {
  MakeDirs(dir_ / "Sub");
  EXPECT_EQ(fs_.RemoveFile(dir_ / "Sub"), kDosAccessDenied);
  EXPECT_EQ(fs_.RemoveFile(dir_ / "SUB"), kDosAccessDenied);
  EXPECT_EQ(fs_.RemoveFile(dir_ / "Sub/"), kDosAccessDenied);
  EXPECT_TRUE(Exists(dir_ / "Sub"));
  EXPECT_EQ(fs_.RemoveFile(dir_ / "none/x"), kDosFileNotFound);
  WriteFile(dir_ / "f", "x");
  EXPECT_EQ(fs_.RemoveFile(dir_ / "f/"), kDosPathNotFound);
  EXPECT_TRUE(Exists(dir_ / "f"));
}

// One file reached by its name in another case, a symbolic link, a hard
// link and a linked directory has one identity; a copy has its own.
TEST_F(FsTest, IdentityTellsOneFileThroughEveryPathToIt) {
  MakeDirs(dir_ / "lists");
  WriteFile(dir_ / "lists/DIR1", "list");
  WriteFile(dir_ / "copy", "list");
  ASSERT_EQ(symlink((dir_ / "lists/DIR1").c_str(), (dir_ / "sym").c_str()), 0);
  ASSERT_EQ(link((dir_ / "lists/DIR1").c_str(), (dir_ / "hard").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "lists").c_str(), (dir_ / "area").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "gone").c_str(), (dir_ / "dangling").c_str()), 0);
  FileIdentity list, other;
  ASSERT_EQ(fs_.Identity(dir_ / "lists/DIR1", &list), kDosOk);
  for (const char* same : {"lists/dir1", "sym", "hard", "area/DIR1"}) {
    ASSERT_EQ(fs_.Identity(dir_ / same, &other), kDosOk) << same;
    EXPECT_EQ(other, list) << same;
  }
  ASSERT_EQ(fs_.Identity(dir_ / "copy", &other), kDosOk);
  EXPECT_FALSE(other == list);
  EXPECT_EQ(fs_.Identity(dir_ / "dangling", &other), kDosFileNotFound);
  EXPECT_EQ(fs_.Identity(dir_ / "none/x", &other), kDosPathNotFound);
}

// An update writes in place (a pwrite of an append open would land at the
// end), and never makes a file.
TEST_F(FsTest, AnUpdateWritesInPlaceAndMakesNothing) {
  int fd = -1;
  EXPECT_EQ(fs_.Open(dir_ / "none", OpenMode::kUpdate, &fd), kDosFileNotFound);
  EXPECT_FALSE(Exists(dir_ / "none"));
  WriteFile(dir_ / "f", "0123456789");
  ASSERT_EQ(fs_.Open(dir_ / "F", OpenMode::kUpdate, &fd), kDosOk);
  EXPECT_EQ(fs_.WriteAt(fd, 0, "ab", 2), kDosOk);
  char buf[4] = {};
  EXPECT_EQ(fs_.ReadAt(fd, 8, buf, sizeof buf), 2);
  EXPECT_EQ(fs_.Truncate(fd, 4), kDosOk);
  EXPECT_EQ(fs_.Close(fd), kDosOk);
  EXPECT_EQ(ReadFile(dir_ / "f"), "ab23");
}

// A file kept open for reading and appending (the duplicate index): every
// write lands at the end, also after another writer's, and one look at the
// open file tells its size and whether a name still reaches it.
TEST_F(FsTest, AReadAppendOpenWritesAtTheEndAndTellsWhenItsNameIsGone) {
  int fd = -1, other = -1;
  ASSERT_EQ(fs_.Open(dir_ / "IDX", OpenMode::kReadAppend, &fd), kDosOk);  // created
  ASSERT_EQ(fs_.Open(dir_ / "idx", OpenMode::kAppend, &other), kDosOk);
  EXPECT_EQ(fs_.Write(fd, "ab", 2), kDosOk);
  EXPECT_EQ(fs_.Write(other, "cd", 2), kDosOk);
  EXPECT_EQ(fs_.Write(fd, "ef", 2), kDosOk);
  EXPECT_EQ(fs_.Close(other), kDosOk);
  char buf[8] = {};
  EXPECT_EQ(fs_.ReadAt(fd, 1, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "bcdef");
  OpenFileState state;
  ASSERT_EQ(fs_.StateOf(fd, &state), kDosOk);
  EXPECT_EQ(state.size, 6);
  EXPECT_FALSE(state.unlinked);
  FileIdentity id;
  ASSERT_EQ(fs_.Identity(dir_ / "IDX", &id), kDosOk);
  EXPECT_EQ(state.identity, id);
  // Another file renamed over the name: the open one has none left.
  WriteFile(dir_ / "new", "x");
  ASSERT_EQ(fs_.RenameReplace(dir_ / "new", dir_ / "IDX"), kDosOk);
  ASSERT_EQ(fs_.StateOf(fd, &state), kDosOk);
  EXPECT_TRUE(state.unlinked);
  EXPECT_EQ(fs_.Close(fd), kDosOk);
  EXPECT_EQ(ReadFile(dir_ / "IDX"), "x");
  // An existing file is opened in any letter case and nothing is cut.
  ASSERT_EQ(fs_.Open(dir_ / "Idx", OpenMode::kReadAppend, &fd), kDosOk);
  EXPECT_EQ(fs_.Write(fd, "y", 1), kDosOk);
  EXPECT_EQ(fs_.Close(fd), kDosOk);
  EXPECT_EQ(ReadFile(dir_ / "IDX"), "xy");
  EXPECT_EQ(fs_.OpenExact(dir_ / "none", OpenMode::kReadAppend, &fd), kDosFileNotFound);
  EXPECT_FALSE(Exists(dir_ / "none"));
}

// Two opens of one file, as two runs would hold it: the second cannot
// take the lock while the first is open, and can once it is closed.
TEST_F(FsTest, ALockIsHeldUntilItsFileIsClosed) {
  WriteFile(dir_ / "f", "");
  int first = -1, second = -1;
  ASSERT_EQ(fs_.Open(dir_ / "f", OpenMode::kAppend, &first), kDosOk);
  ASSERT_EQ(fs_.Open(dir_ / "f", OpenMode::kAppend, &second), kDosOk);
  EXPECT_EQ(fs_.TryLock(first), kDosOk);
  EXPECT_EQ(fs_.TryLock(second), kDosAccessDenied);
  EXPECT_EQ(fs_.Close(first), kDosOk);
  EXPECT_EQ(fs_.TryLock(second), kDosOk);
  EXPECT_EQ(fs_.Close(second), kDosOk);
}

TEST_F(FsTest, TimeStampsKeepTheirSeconds) {
  WriteFile(dir_ / "f", "x");
  ASSERT_EQ(fs_.SetFileTime(dir_ / "F", 1000000001), kDosOk);
  DirEntry entry;
  ASSERT_EQ(fs_.StatEntry(dir_ / "f", &entry), kDosOk);
  EXPECT_EQ(entry.mtime, 1000000001);
  // The change time is the system's own: a sender's stamp never sets it.
  EXPECT_GE(entry.ctime, static_cast<int64_t>(time(nullptr)) - 60);
  int64_t bytes = -1;
  EXPECT_TRUE(fs_.FreeSpace(dir_.path(), &bytes));
  EXPECT_GT(bytes, 0);
  EXPECT_TRUE(fs_.FreeSpace(dir_ / "f", &bytes));
}

TEST(FullPath, MakesANameAbsoluteAndKeepsItsCase) {
  std::string cwd = CurrentDir();
  ASSERT_EQ(cwd.back(), '/');
  struct Row {
    std::string in, out;
  } rows[] = {
      {"/a/b/../C.Lst", "/a/C.Lst"},
      {"/a/./b//c", "/a/b/c"},
      {"/../x", "/x"},
      {"New.Lst", cwd + "New.Lst"},
      {"/a/b/", "/a/b/"},
      {"/", "/"},
      {"/a/b/.", "/a/b"},
      {"/a/b/..", "/a"},
      {"/a/.x/..y", "/a/.x/..y"},
      {"/a/...", "/a/..."},
      {"/a//", "/a/"},
      {"/.", "/"},
      {"/a/../", "/"},
  };
  for (const Row& r : rows) EXPECT_EQ(FullPath(r.in), r.out) << r.in;
}

TEST(ProgramDir, IsTheDirectoryOfTheRunningProgram) {
  std::string dir = ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(access((dir + "lumren_tests").c_str(), X_OK), 0) << dir;
}

}  // namespace
}  // namespace lumren::platform
