// Hostile archives through the real unpacking programs: member names that
// climb out of the work directory or are absolute, a FILE_ID.DIZ that is a
// symbolic link, a huge FILE_ID.DIZ, an encrypted member, truncated
// archives. Nothing may be written outside the work directory, no outside
// file's text may become a description, and the work directory is empty
// afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "config/archiver_table.h"
#include "import/description.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren::testing {
namespace {

const char kSecret[] = "SECRET PASSWORD TEXT\n";
const char kInside[] = "Text from inside the archive\r\n";
const DescLines kInsideLines = {"Text from inside the archive"};

// Every path under `dir` with its size, symbolic links shown by target.
void Tree(const std::string& dir, const std::string& prefix, std::vector<std::string>* out) {
  for (const std::string& name : ListDir(dir)) {
    std::string path = dir + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out->push_back(prefix + name + "/");
      Tree(path + "/", prefix + name + "/", out);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      out->push_back(prefix + name + " -> " + std::string(target, n > 0 ? n : 0));
    } else {
      out->push_back(prefix + name + " " + std::to_string(st.st_size) + " " +
                     (S_ISREG(st.st_mode) ? ReadFile(path).substr(0, 40) : ""));
    }
  }
}

std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  Tree(dir, "", &out);
  return out;
}

std::string MadeDir(const std::string& dir) {
  MakeDirs(dir);
  return dir;
}

class HostileArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(workDir());
    area_.name = "UTILS";
    area_.directory = home_ + "files/";
    MakeDirs(area_.directory);
    WriteFile(outside_ / "secret.txt", kSecret);
  }
  const std::string& workDir() { return t_.run.config.workDir; }

  // Runs `program` on the archive `bytes`, checking the rules of every
  // hostile archive; returns the description.
  DescLines Run(const std::string& program, size_t entry, const std::string& bytes,
                const std::string& name) {
    TicRecord tic;
    tic.File = name;
    WriteFile(area_.directory + name, bytes);
    std::vector<std::string> before = Tree(outside_.path());
    t_.run.archivers = {};
    t_.run.archivers[entry].toolPath = program;
    Result<DescLines> described = ExtractDescription(t_.run, UnpackLimits{}, tic, area_);
    EXPECT_TRUE(described.ok()) << program << " " << name << ": " << described.status().message();
    DescLines lines = described.ok() ? *described : DescLines{};
    std::vector<std::string> after = Tree(outside_.path());
    // Outside the work directory only the log may change.
    auto not_log = [](const std::string& s) {
      const std::string work = "bbs/home/WORK/";
      bool in_work = s.size() > work.size() && s.compare(0, work.size(), work) == 0;
      return s.find("LUMREN.LOG") == std::string::npos && !in_work;
    };
    before.erase(std::stable_partition(before.begin(), before.end(), not_log), before.end());
    after.erase(std::stable_partition(after.begin(), after.end(), not_log), after.end());
    EXPECT_EQ(after, before) << program << " " << name;
    EXPECT_EQ(ListDir(workDir()), std::vector<std::string>{}) << program << " " << name;
    EXPECT_EQ(ReadFile(outside_ / "secret.txt"), kSecret) << program << " " << name;
    for (const std::string& line : lines)
      EXPECT_EQ(line.find("SECRET"), std::string::npos) << program << " " << name;
    return lines;
  }

  TempDir outside_;
  // The home lies two levels inside `outside_`, so that "../" and "../../"
  // from the work directory land in directories we watch.
  std::string home_ = MadeDir(outside_ / "bbs/home/");
  TestRun t_{home_};
  AreaDef area_;
};

const char* const kZipPrograms[] = {"unzip", "7zz"};

TEST_F(HostileArchiveTest, ClimbingAndAbsoluteNamesStayInside) {
  std::string absolute = outside_ / "FILE_ID.DIZ";
  std::vector<Member> members = {
      {"../FILE_ID.DIZ", kInside},
      {"../../DESC.SDI", kInside},
      {absolute, kInside},
      {"sub/../../../evil.txt", "evil\r\n"},
      {"/tmp/../" + outside_.path().substr(1) + "evil2.txt", "evil\r\n"}};
  for (const char* program : kZipPrograms) {
    if (!HaveProgram(program)) continue;
    DescLines lines = Run(program, 0, StoredZip(members), "CLIMB.ZIP");
    if (!lines.empty()) {
      EXPECT_EQ(lines, kInsideLines) << program;
    }
    EXPECT_FALSE(Exists(absolute)) << program;
  }
}

TEST_F(HostileArchiveTest, SymbolicLinksNeverLeadOutside) {
  std::string secret = outside_ / "secret.txt", victim = outside_ / "victim.txt";
  struct Row {
    const char* name;
    std::vector<Member> members;
  } rows[] = {
      {"LINK.ZIP", {{"FILE_ID.DIZ", secret, true}}},
      {"LINKDESC.ZIP", {{"DESC.SDI", secret, true}, {"file_id.diz", secret, true}}},
      {"LINKTHEN.ZIP", {{"FILE_ID.DIZ", victim, true}, {"FILE_ID.DIZ", kInside}}},
  };
  for (const char* program : kZipPrograms) {
    if (!HaveProgram(program)) continue;
    for (const Row& r : rows) {
      DescLines lines = Run(program, 0, StoredZip(r.members), r.name);
      if (!lines.empty()) {
        EXPECT_EQ(lines, kInsideLines) << program << " " << r.name;
      }
      EXPECT_FALSE(Exists(victim)) << program << " " << r.name;
    }
  }
}

// What an earlier run or another program left in the work directory is
// removed before the unpacking program runs: a link it could write through,
// a description of another file.
TEST_F(HostileArchiveTest, LeftoversInTheWorkDirectoryAreRemovedFirst) {
  std::string victim = outside_ / "victim.txt";
  for (const char* program : kZipPrograms) {
    if (!HaveProgram(program)) continue;
    ASSERT_EQ(symlink(victim.c_str(), (workDir() + "file_id.diz").c_str()), 0);
    ASSERT_EQ(symlink((outside_ / "secret.txt").c_str(), (workDir() + "DESC.SDI").c_str()), 0);
    EXPECT_EQ(Run(program, 0, StoredZip({{"FILE_ID.DIZ", kInside}}), "STALE.ZIP"), kInsideLines)
        << program;
    EXPECT_FALSE(Exists(victim)) << program;
    WriteFile(workDir() + "Desc.Sdi", "Describes another file\r\n");
    EXPECT_EQ(Run(program, 0, StoredZip({{"README.TXT", kInside}}), "NODESC.ZIP"), DescLines{})
        << program;
  }
}

TEST_F(HostileArchiveTest, HugeDescriptionGivesNone) {
  std::string huge;
  while (huge.size() < 3 * 1024 * 1024) huge += "A bomb of a description line\r\n";
  std::string archive = StoredZip({{"FILE_ID.DIZ", huge}});
  if (HaveProgram("zip")) {
    // Deflated, as a real bomb: a few kilobytes that grow to megabytes.
    TempDir stage;
    WriteFile(stage / "FILE_ID.DIZ", huge);
    RunOptions options;
    options.cwd = stage.path();
    ASSERT_EQ(RunCommand({"zip", "-q", "-9", "BOMB.ZIP", "FILE_ID.DIZ"}, options).exit_code, 0);
    archive = ReadFile(stage / "BOMB.ZIP");
    EXPECT_LT(archive.size(), 64u * 1024);
  }
  for (const char* program : kZipPrograms) {
    if (!HaveProgram(program)) continue;
    EXPECT_EQ(Run(program, 0, archive, "BOMB.ZIP"), DescLines{}) << program;
  }
}

TEST_F(HostileArchiveTest, EncryptedMemberGivesNone) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir stage;
  WriteFile(stage / "FILE_ID.DIZ", kInside);
  RunOptions options;
  options.cwd = stage.path();
  ASSERT_EQ(
      RunCommand({"zip", "-q", "-P", "secret", "CRYPT.ZIP", "FILE_ID.DIZ"}, options).exit_code, 0);
  for (const char* program : kZipPrograms) {
    if (!HaveProgram(program)) continue;
    EXPECT_EQ(Run(program, 0, ReadFile(stage / "CRYPT.ZIP"), "CRYPT.ZIP"), DescLines{}) << program;
  }
}

TEST_F(HostileArchiveTest, TruncatedArchivesOfEveryTypeEndQuietly) {
  struct Tool {
    ArchiveKind kind;
    const char* ext;
    size_t entry;
    const char* program;
  } tools[] = {
      {ArchiveKind::kZip, ".ZIP", 0, "unzip"}, {ArchiveKind::kZip, ".ZIP", 0, "7zz"},
      {ArchiveKind::kArc, ".ARC", 1, "arc"},   {ArchiveKind::kArc, ".ARC", 1, "unar"},
      {ArchiveKind::kArj, ".ARJ", 2, "arj"},   {ArchiveKind::kArj, ".ARJ", 2, "7zz"},
      {ArchiveKind::kLzh, ".LZH", 3, "lhasa"}, {ArchiveKind::kLzh, ".LZH", 3, "7zz"},
      {ArchiveKind::kZoo, ".ZOO", 4, "unar"},
  };
  std::string diz;
  for (int i = 0; i < 200; ++i) diz += "Line " + std::to_string(i) + " of a long description\r\n";
  int ran = 0;
  for (const Tool& t : tools) {
    if (!CannotMake(t.kind).empty() || !HaveProgram(t.program)) continue;
    TempDir stage;
    std::string whole = stage / (std::string("WHOLE") + t.ext);
    ASSERT_EQ(MakeArchive(t.kind, whole, {{"FILE_ID.DIZ", diz}, {"README.TXT", "x\r\n"}}), "");
    std::string bytes = ReadFile(whole);
    // Whatever a program makes of a damaged member comes from the archive;
    // Run checks that nothing else does.
    for (size_t cut : {bytes.size() / 2, size_t{40}}) {
      Run(t.program, t.entry, bytes.substr(0, cut), std::string("CUT") + t.ext);
      ++ran;
    }
  }
  if (ran == 0) GTEST_SKIP() << "no archiver is installed";
}

}  // namespace
}  // namespace lumren::testing
