// Running the unpacking program and reading what it leaves. These tests use
// small shell scripts as unpacking programs; the real programs are run by
// the archive end-to-end tests.
#include "import/description.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/archiver_table.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::FaultyFileSystem;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Indexes into run.archivers. Tests give the first entry the fake program and clear the program of
// either one.
constexpr size_t kZip = 0, kSqz = 5;

// The last part of toolPath alone decides, and it must match as a whole. A bare "7z" gets the same
// list as /usr/bin/7zz, while myunzip and /opt/unzip/tool both fall to the general form of
// switches, archive, work directory and names.
TEST(UnpackArguments, ChosenByTheProgramsFileName) {
  const std::string a = "/files/utils/TOOL.ZIP", w = "/bbs/WORK/";
  struct Row {
    const char* tool;
    // A known program gets its own list whatever stands here: unar's "-e" appears nowhere in its
    // arguments. For an unknown one the switches are split at blanks, so "e -o1" gives two
    // arguments and an empty string gives none.
    const char* switches;
    std::vector<std::string> args;
  } rows[] = {
      {"/usr/bin/unzip", "-o", {"-qq", "-o", "-j", "-C", "-d", w, a, "FILE_ID.DIZ", "DESC.SDI"}},
      {"/usr/bin/7zz", "e", {"e", "-y", "-bd", "-ssc-", "-o" + w, a, "FILE_ID.DIZ", "DESC.SDI"}},
      {"7z", "e", {"e", "-y", "-bd", "-ssc-", "-o" + w, a, "FILE_ID.DIZ", "DESC.SDI"}},
      {"/usr/bin/arc",
       "",
       {"eo", a, w + "file_id.diz", w + "desc.sdi", w + "FILE_ID.DIZ", w + "DESC.SDI"}},
      {"/usr/bin/arj",
       "e",
       {"e", "-+", "-y", "-i", a, w, "file_id.diz", "desc.sdi", "FILE_ID.DIZ", "DESC.SDI"}},
      {"/usr/bin/lhasa",
       "e",
       {"efiqw=" + w, a, "file_id.diz", "desc.sdi", "FILE_ID.DIZ", "DESC.SDI"}},
      {"/usr/bin/unar",
       "-e",
       {"-q", "-f", "-D", "-o", w, a, "[Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]",
        "[Dd][Ee][Ss][Cc].[Ss][Dd][Ii]"}},
      {"/opt/bin/myunzip", "-o", {"-o", a, w, "FILE_ID.DIZ", "DESC.SDI"}},
      {"/opt/bin/myunarc", "", {a, w, "FILE_ID.DIZ", "DESC.SDI"}},
      {"/opt/bin/sqz", "e -o1", {"e", "-o1", a, w, "FILE_ID.DIZ", "DESC.SDI"}},
      {"/opt/unzip/tool", "-x", {"-x", a, w, "FILE_ID.DIZ", "DESC.SDI"}},
  };
  // A path that looks like a mark of the lists stays as it is.
  ArchiverEntry unzip;
  unzip.toolPath = "unzip";
  // Five switches (-qq -o -j -C -d) come first, so index 5 is the work directory and index 6 the
  // archive. Each path holds the other's mark, so filling in marks inside an already inserted path
  // would change one of them.
  EXPECT_EQ(UnpackArguments(unzip, "/in/{W} {A}.ZIP", "/w {A}/")[5], "/w {A}/");
  EXPECT_EQ(UnpackArguments(unzip, "/in/{W} {A}.ZIP", "/w {A}/")[6], "/in/{W} {A}.ZIP");
  for (const Row& r : rows) {
    ArchiverEntry entry;
    entry.toolPath = r.tool;
    entry.switches = r.switches;
    EXPECT_EQ(UnpackArguments(entry, a, w), r.args) << r.tool;
  }
}

// Each test gets a home directory with the area, the work directory and the log, and a second
// directory outside it for the fake program and what that records. Tests set up a program with
// Tool, run the search through Extract, then compare the log with SearchLines.
class DescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: workDir() reads the configuration of the run that is made here.
    ResetRow();
    testing::MakeDirs(workDir());
    area_.directory = home_.path() + "files/";
    testing::MakeDirs(area_.directory);
    area_.name = "UTILS";
    tic_.File = "TOOL.ZIP";
    // The leading PK bytes are enough for the signature search. The fake programs never open the
    // archive, so the rest need not be valid.
    WriteFile(area_.directory + "TOOL.ZIP", "PK\x03\x04 not really a zip");
  }

  // A reference into the current run's configuration, so it does not outlive a ResetRow.
  const std::string& workDir() { return t_->run.config.workDir; }

  // An unpacking program of no known name: it gets the DOS-form arguments
  // (switches, archive, work directory, names), so $3 is the work directory.
  std::string Tool(const std::string& body) {
    std::string path = outside_ / "fakeunpack";
    // The arguments are recorded before the body runs, so the file "args" exists exactly when the
    // program was started, even if the body fails or hangs. It lies outside the work directory,
    // which tests expect to find empty afterwards.
    WriteFile(path, "#!/bin/sh\necho \"$@\" > " + outside_.path() + "args\n" + body + "\n");
    // Without the execute permission the script could not be started as a program.
    chmod(path.c_str(), 0755);
    t_->run.archivers[kZip].toolPath = path;
    t_->run.archivers[kZip].switches = "-o";
    return path;
  }
  // ExtractDescription, which must not fail here, with what it showed on
  // the console (never a terminal here).
  DescLines Extract(std::string* console_text = nullptr) {
    // Takes and drops the text shown so far, so that the second call below returns only what this
    // extraction showed.
    t_->NewConsoleText();
    Result<DescLines> lines = ExtractDescription(t_->run, limits_, tic_, area_);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(lines.ok()) << lines.status().message();
    if (console_text) *console_text = t_->NewConsoleText();
    // A failure gives a line rather than an empty list, so tests that expect no description fail
    // too instead of passing by accident.
    return lines.ok() ? *lines : DescLines{"failed"};
  }
  // A fresh run (log, archiver table) for one row of a table test.
  void ResetRow() {
    // The old run is destroyed before its log is removed and before the new one starts on the same
    // home directory. Files in the area and work directories are kept.
    t_.reset();
    std::remove((home_ / "LUMREN.LOG").c_str());
    t_ = std::make_unique<testing::TestRun>(home_.path());
  }
  // The debug lines of the description search, without the trace lines of
  // opens and closes.
  std::vector<std::string> SearchLines() {
    std::vector<std::string> out;
    // Taking the lines empties the store, so a second call sees only later lines. The 7 characters
    // cut off are "DEBUG: ".
    for (const std::string& line : t_->TakeLogLines())
      if (line.rfind("DEBUG: ", 0) == 0 && line.find(" S/R: ") == std::string::npos &&
          line.find(" B/R: ") == std::string::npos && line.find(" CLS: ") == std::string::npos)
        out.push_back(line.substr(7));
    return out;
  }

  // Declared before t_, so they are destroyed after it: the run is gone before the directories it
  // works in.
  TempDir home_, outside_;
  std::unique_ptr<testing::TestRun> t_;
  UnpackLimits limits_;
  AreaDef area_;
  TicRecord tic_;
};

TEST_F(DescriptionTest, RunsTheProgramQuietlyAndReadsWhatItLeft) {
  // Noise goes to both standard output and standard error, and neither may reach the console. The
  // two CR LF lines come back joined with a blank as one line.
  std::string tool = Tool(
      "echo unpacking noise; echo more noise >&2\n"
      "printf 'Fine tool\\r\\nfor all\\r\\n' > \"$3FILE_ID.DIZ\"");
  std::string console;
  EXPECT_EQ(Extract(&console), DescLines{"Fine tool for all"});
  EXPECT_EQ(console, "");
  std::string archive = area_.directory + "TOOL.ZIP";
  EXPECT_EQ(ReadFile(outside_ / "args"),
            "-o " + archive + " " + workDir() + " FILE_ID.DIZ DESC.SDI\n");
  // The whole list is compared, so a missing, extra or reordered debug line fails the test.
  EXPECT_EQ(SearchLines(),
            (std::vector<std::string>{
                "Video memory at $B000.", "Looking for archive signature of TOOL.ZIP",
                "Signature detected.",
                tool + " -o " + archive + " " + workDir() + " FILE_ID.DIZ DESC.SDI",
                "DOS Error returned: 0", "Found FILE_ID.DIZ", "Description: Fine tool for all"}));
  // The description file is deleted once it has been read, leaving nothing for the next archive to
  // pick up.
  EXPECT_TRUE(ListDir(workDir()).empty());
}

TEST_F(DescriptionTest, StaleDescriptionsAreDeletedBeforeTheRun) {
  // The script writes "seen" if any old spelling is still there when it starts. The closing true
  // makes it end with code 0 either way, and it leaves no description, so any line returned could
  // only come from an old file.
  Tool("test -e \"$3FILE_ID.DIZ\" -o -e \"$3file_id.diz\" -o -e \"$3Desc.Sdi\" && echo stale > " +
       outside_.path() + "seen\ntrue");
  WriteFile(workDir() + "FILE_ID.DIZ", "Describes an older file\r\n");
  WriteFile(workDir() + "file_id.diz", "Also old\r\n");
  WriteFile(workDir() + "Desc.Sdi", "Old too\r\n");
  EXPECT_TRUE(Extract().empty());
  EXPECT_FALSE(Exists(outside_ / "seen"));
  EXPECT_TRUE(ListDir(workDir()).empty());
}

TEST_F(DescriptionTest, NoProgramRunsWithoutAMatchingTypeOrAProgram) {
  struct Row {
    const char* name;
    std::string bytes;
    size_t without_program;  // the entry left without a program
    bool detected;
  } rows[] = {
      {"SQZ, which has no program", "HLSQZ1\x01 squeezed", kSqz, true},
      {"ZIP whose program is missing", "PK\x03\x04", kZip, true},
      {"no signature", "MZ\x90\x00 an executable", kSqz, false},
      {"shorter than a signature", "Z", kSqz, false},
  };
  for (const Row& r : rows) {
    ResetRow();
    // Every other type has a program, which must not run.
    std::string tool = Tool("true");
    for (ArchiverEntry& entry : t_->run.archivers) entry.toolPath = tool;
    // Must follow the loop, which fills every entry. In the rows without a signature the ZIP entry
    // keeps its program, so a false match on it would leave an "args" file.
    t_->run.archivers[r.without_program].toolPath = "";
    WriteFile(area_.directory + "TOOL.ZIP", r.bytes);
    EXPECT_TRUE(Extract().empty()) << r.name;
    EXPECT_FALSE(Exists(outside_ / "args")) << r.name;
    std::vector<std::string> expected = {"Video memory at $B000.",
                                         "Looking for archive signature of TOOL.ZIP"};
    // Detection is logged even when the type has no program; the log then ends there, with no
    // command line and no return code.
    if (r.detected) expected.push_back("Signature detected.");
    EXPECT_EQ(SearchLines(), expected) << r.name;
  }
}

TEST_F(DescriptionTest, NoWorkDirectoryOrNoArchiveGivesNothing) {
  Tool("printf 'x\\r\\n' > \"$3FILE_ID.DIZ\"");
  // Without a work directory the search stops before it looks at the archive, which is why this
  // call adds one debug line and the next one adds two.
  t_->run.config.workDir = "";
  EXPECT_TRUE(Extract().empty());
  t_->run.config.workDir = home_.path() + "WORK/";
  tic_.File = "ABSENT.ZIP";
  EXPECT_TRUE(Extract().empty());
  // Checked once for both calls, since nothing deletes the file between them.
  EXPECT_FALSE(Exists(outside_ / "args"));
  std::vector<std::string> lines = SearchLines();
  EXPECT_EQ(lines, (std::vector<std::string>{"Video memory at $B000.", "Video memory at $B000.",
                                             "Looking for archive signature of ABSENT.ZIP"}));
}

// A read error of the archive ends the run before any program runs.
TEST_F(DescriptionTest, AReadErrorOfTheArchiveIsReturned) {
  Tool("printf 'x\\r\\n' > \"$3FILE_ID.DIZ\"");
  t_->fs.InjectIoFault(FaultyFileSystem::Io::kRead, "TOOL.ZIP", 2, 100);
  // Called directly, since Extract treats a failed result as a test failure. The injected code 100
  // must come back unchanged.
  Result<DescLines> lines = ExtractDescription(t_->run, limits_, tic_, area_);
  EXPECT_EQ(lines.code(), 100);
  EXPECT_EQ(lines.status().message(),
            "Unable to read " + area_.directory + "TOOL.ZIP.  Disk Read Error.");
  EXPECT_FALSE(Exists(outside_ / "args"));
}

TEST_F(DescriptionTest, ProgramThatCannotStartGivesItsCode) {
  t_->run.archivers[kZip].toolPath = outside_ / "no-such-unzip";
  t_->run.archivers[kZip].switches = "-o";
  // The old file must neither be returned as the description nor stay behind, even though no
  // program ever ran.
  WriteFile(workDir() + "FILE_ID.DIZ", "stale\r\n");
  EXPECT_TRUE(Extract().empty());
  std::vector<std::string> lines = SearchLines();
  // ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "DOS Error returned: 2");
  EXPECT_TRUE(ListDir(workDir()).empty());
}

TEST_F(DescriptionTest, TimeLimitStopsAHangingProgram) {
  limits_.timeoutSeconds = 1;
  // A complete description is written before the hang, yet the result must be empty: what a
  // stopped program left is deleted unread. With exec, sleep takes the place of the shell, so the
  // process stopped is the one that hangs.
  Tool("printf 'Hang\\r\\n' > \"$3FILE_ID.DIZ\"\nexec sleep 30");
  EXPECT_TRUE(Extract().empty());
  std::vector<std::string> lines = SearchLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Unpacking program stopped after 1 seconds."),
            lines.end());
  EXPECT_TRUE(ListDir(workDir()).empty());
}

TEST_F(DescriptionTest, FileSizeLimitStopsAHugeDescription) {
  // Text, not NUL bytes, so that only the limit keeps it out.
  Tool("exec awk 'BEGIN { for (;;) print \"endless hostile text\" }' > \"$3FILE_ID.DIZ\"");
  EXPECT_TRUE(Extract().empty());
  std::vector<std::string> lines = SearchLines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Unpacking program stopped at the file size limit."),
      lines.end());
  EXPECT_TRUE(ListDir(workDir()).empty());
}

// FILE_ID.DIZ wins whenever it exists in any letter case, even empty, and the debug line gives the
// upper-case name whatever the spelling on disk. With two spellings present, the upper-case file
// is the one read.
TEST_F(DescriptionTest, ReadDescriptionFilesPrefersFileIdAndDeletesEverySpelling) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    DescLines lines;
    const char* found;  // the "Found" debug line, or ""
  } rows[] = {
      {"both",
       {{"FILE_ID.DIZ", "From diz\r\n"}, {"DESC.SDI", "From sdi\r\n"}},
       {"From diz"},
       "Found FILE_ID.DIZ"},
      {"DESC.SDI only", {{"DESC.SDI", "From sdi\r\n"}}, {"From sdi"}, "Found DESC.SDI"},
      {"lower case",
       {{"file_id.diz", "lower diz\n"}, {"desc.sdi", "lower sdi\n"}},
       {"lower diz"},
       "Found FILE_ID.DIZ"},
      {"an empty FILE_ID.DIZ keeps DESC.SDI unread",
       {{"File_Id.Diz", ""}, {"DESC.SDI", "From sdi\r\n"}},
       {},
       "Found FILE_ID.DIZ"},
      {"two spellings",
       {{"FILE_ID.DIZ", "upper\r\n"},
        {"file_id.diz", "lower\r\n"},
        {"DESC.SDI", "a\r\n"},
        {"Desc.sdi", "b\r\n"}},
       {"upper"},
       "Found FILE_ID.DIZ"},
      {"neither", {{"README.TXT", "not a description\r\n"}}, {}, ""},
  };
  for (const Row& r : rows) {
    ResetRow();
    TempDir dir;
    for (const auto& [name, text] : r.files) WriteFile(dir / name, text);
    Result<DescLines> lines = ReadDescriptionFiles(t_->run, dir.path());
    // ASSERT, because the result is dereferenced next; a failure ends the test without trying the
    // remaining rows.
    ASSERT_TRUE(lines.ok()) << r.name;
    EXPECT_EQ(*lines, r.lines) << r.name;
    std::vector<std::string> left = ListDir(dir.path());
    // Files that were not read must go as well, such as DESC.SDI beside a FILE_ID.DIZ. Only the
    // README.TXT row keeps its file, since that name is not a description's.
    EXPECT_EQ(left, r.files[0].first == "README.TXT" ? std::vector<std::string>{"README.TXT"}
                                                     : std::vector<std::string>{})
        << r.name;
    std::vector<std::string> debug = SearchLines();
    bool found = std::find(debug.begin(), debug.end(), std::string(r.found)) != debug.end();
    EXPECT_EQ(found, *r.found != '\0') << r.name;
  }
}

// The plain file DESC.SDI shows that the removal did its work, while the directory named
// FILE_ID.DIZ stays.
TEST_F(DescriptionTest, ADirectoryOfTheNameIsLeftAlone) {
  testing::MakeDirs(workDir() + "FILE_ID.DIZ");
  WriteFile(workDir() + "DESC.SDI", "x\r\n");
  RemoveDescriptionFiles(t_->run, workDir());
  EXPECT_EQ(ListDir(workDir()), std::vector<std::string>{"FILE_ID.DIZ"});
}

}  // namespace
}  // namespace lumren
