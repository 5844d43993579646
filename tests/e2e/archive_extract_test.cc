// Descriptions read out of real archives by the real unpacking programs:
// for each archive type and each program that unpacks it, archives with
// FILE_ID.DIZ, with DESC.SDI only, with both, with neither, and with a
// lower-case file_id.diz.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "config/archiver_table.h"
#include "import/description.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren::testing {
namespace {

struct Extractor {
  ArchiveKind kind;
  const char* ext;
  size_t entry;  // index in the archiver table
  const char* program;
};

// Test names may hold only letters, digits and underscores, so ext + 1 drops the dot: ".ZIP" with
// "7zz" gives ZIP_7zz. The program keeps two rows of one type apart.
std::string ExtractorName(const ::testing::TestParamInfo<Extractor>& info) {
  return std::string(info.param.ext + 1) + "_" + info.param.program;
}

// Rows of one type share an entry, which must match the type's place in the archiver table, since
// Extract sets the program there.
const Extractor kExtractors[] = {
    {ArchiveKind::kZip, ".ZIP", 0, "unzip"}, {ArchiveKind::kZip, ".ZIP", 0, "7zz"},
    {ArchiveKind::kArc, ".ARC", 1, "arc"},   {ArchiveKind::kArc, ".ARC", 1, "unar"},
    {ArchiveKind::kArj, ".ARJ", 2, "arj"},   {ArchiveKind::kArj, ".ARJ", 2, "7zz"},
    {ArchiveKind::kLzh, ".LZH", 3, "lhasa"}, {ArchiveKind::kLzh, ".LZH", 3, "7zz"},
    {ArchiveKind::kZoo, ".ZOO", 4, "unar"},
};

const char kDiz[] = "Example Tool v1.0 - a test utility\r\nthat does nothing at all.\r\n";
// The line break of kDiz is not kept: "that does" moves up to make 44 characters, and "nothing"
// would bring that line to 52, so it starts the next.
const DescLines kDizLines = {"Example Tool v1.0 - a test utility that does", "nothing at all."};
const char kSdi[] = "Single-line SDI description\r\n";
const Member kReadme = {"README.TXT", "Not a description.\r\n"};

// The description, or a line that tells the failure that ends the run.
DescLines Described(RunContext& run, const TicRecord& tic, const AreaDef& area) {
  Result<DescLines> lines = ExtractDescription(run, UnpackLimits{}, tic, area);
  // The failure becomes a line of its own, so it cannot pass for an archive without a description,
  // and the failed comparison shows the message.
  if (!lines.ok()) return {"failed: " + lines.status().message()};
  return *lines;
}

class ArchiveExtractTest : public ::testing::TestWithParam<Extractor> {
 protected:
  void SetUp() override {
    const Extractor& x = GetParam();
    // Making and unpacking are checked apart, as they may need different programs: the ".ARJ" row
    // for 7zz needs arj too. A skip here also keeps the test body from running.
    if (std::string why = CannotMake(x.kind); !why.empty())
      GTEST_SKIP() << "cannot make " << x.ext << " archives: " << why;
    if (!HaveProgram(x.program)) GTEST_SKIP() << x.program << " is not installed";
    MakeDirs(t_.run.config.workDir);
    area_.name = "UTILS";
    area_.directory = home_ / "files/";
    MakeDirs(area_.directory);
  }

  DescLines Extract(const std::vector<Member>& members, const std::string& name) {
    const Extractor& x = GetParam();
    TicRecord tic;
    tic.File = name + x.ext;
    std::string made = MakeArchive(x.kind, area_.directory + tic.File, members);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(made, "") << name;
    t_.run.archivers[x.entry].toolPath = x.program;
    return Described(t_.run, tic, area_);
  }

  // Must stay above t_, whose initializer takes its path; members are built in the order they are
  // declared.
  TempDir home_;
  TestRun t_{home_.path()};
  AreaDef area_;
};

// BOTH stores DESC.SDI first and still expects the text of FILE_ID.DIZ, so the name decides and
// not the order in the archive.
TEST_P(ArchiveExtractTest, FindsTheDescriptionAndLeavesTheWorkDirectoryEmpty) {
  struct Row {
    const char* name;
    std::vector<Member> members;
    DescLines lines;
  } rows[] = {
      {"DIZ", {{"FILE_ID.DIZ", kDiz}, kReadme}, kDizLines},
      {"SDI", {kReadme, {"DESC.SDI", kSdi}}, {"Single-line SDI description"}},
      {"BOTH", {{"DESC.SDI", kSdi}, {"FILE_ID.DIZ", kDiz}, kReadme}, kDizLines},
      {"NEITHER", {kReadme}, {}},
      {"LOWER", {{"file_id.diz", kDiz}, kReadme}, kDizLines},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Extract(r.members, r.name), r.lines) << r.name;
    // The rows share one work directory, so checking it after each one names the archive that left
    // something.
    EXPECT_EQ(ListDir(t_.run.config.workDir), std::vector<std::string>{}) << r.name;
  }
}

INSTANTIATE_TEST_SUITE_P(RealPrograms, ArchiveExtractTest, ::testing::ValuesIn(kExtractors),
                         ExtractorName);

// The programs that FindArchivers picks on this machine unpack each type.
TEST(ArchiveDiscovery, FoundProgramsUnpackEachType) {
  TempDir home;
  TestRun t(home.path());
  t.run.archivers = FindArchivers();
  MakeDirs(t.run.config.workDir);
  AreaDef area;
  area.directory = home / "files/";
  MakeDirs(area.directory);
  for (const Extractor& x : kExtractors) {
    // x.program plays no part here: the program is the one found for the entry, so both ZIP rows
    // try the same one.
    if (!CannotMake(x.kind).empty() || t.run.archivers[x.entry].toolPath.empty()) continue;
    TicRecord tic;
    tic.File = std::string("FOUND") + x.ext;
    ASSERT_EQ(MakeArchive(x.kind, area.directory + tic.File, {{"FILE_ID.DIZ", kDiz}}), "");
    EXPECT_EQ(Described(t.run, tic, area), kDizLines) << t.run.archivers[x.entry].toolPath;
  }
  // The rows above use entries 0 to 4; the entry after them must have no program.
  EXPECT_TRUE(t.run.archivers[5].toolPath.empty());
}

}  // namespace
}  // namespace lumren::testing
