// The archiver table: the program search along PATH on real directories,
// and the recognition of an archive by its first seven bytes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/archiver_table.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::TempDir;

// Sets PATH and the current directory for one test and puts both back.
class SearchEnvironment {
 public:
  // The old PATH and directory are read before either is changed, because the destructor can
  // restore only what was saved here.
  SearchEnvironment(const std::string& path, const std::string& cwd) {
    const char* old = getenv("PATH");
    // An unset PATH is kept apart from an empty one, so that the destructor can unset the variable
    // again instead of leaving it set to "".
    had_path_ = old != nullptr;
    // Copied into a string because the text getenv points to may change or go away at the setenv
    // below.
    if (old) old_path_ = old;
    char buf[4096];
    old_cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
    setenv("PATH", path.c_str(), 1);
    // ADD_FAILURE marks the test failed and goes on; the ASSERT macros return from the function,
    // which a constructor does not allow.
    if (chdir(cwd.c_str()) != 0) ADD_FAILURE() << "chdir " << cwd;
  }
  ~SearchEnvironment() {
    if (had_path_)
      setenv("PATH", old_path_.c_str(), 1);
    else
      unsetenv("PATH");
    if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }

 private:
  bool had_path_ = false;
  std::string old_path_, old_cwd_;
};

// The mode is what counts: the search asks only for a regular file that may be run, and the script
// itself is never started.
void Program(const std::string& path) {
  testing::WriteFile(path, "#!/bin/sh\n");
  chmod(path.c_str(), 0755);
}

std::vector<std::string> ToolPaths(const ArchiverTable& table) {
  std::vector<std::string> out;
  for (const ArchiverEntry& entry : table) out.push_back(entry.toolPath);
  return out;
}

TEST(FindArchivers, ProgramsInOrderAlongPath) {
  TempDir t;
  testing::MakeDirs(t / "a");
  testing::MakeDirs(t / "b");
  testing::MakeDirs(t / "cwd");
  // The order of programs outranks the order of directories: "a" comes first in PATH and holds 7z,
  // yet .ZIP gets b/unzip, because unzip is looked for in both directories before 7z is tried at
  // all.
  Program(t / "a/7z");
  testing::MakeDirs(t / "a/arj");                // a directory is no program
  testing::WriteFile(t / "a/lhasa", "not run");  // nor a file without an execute bit
  for (const char* name : {"unzip", "arj", "lhasa", "unar"}) Program(t / "b/" + name);
  Program(t / "cwd/arc");  // the current directory is not searched
  Program(t / "cwd/unzip");
  ArchiverTable table;
  {
    // The empty entry between the colons would mean the current directory, so arc in "cwd" must
    // stay unfound and .ARC falls back to b/unar. The slash that ends "b/" must not be doubled in
    // the paths found. The inner scope puts PATH and the directory back before the results are
    // compared.
    SearchEnvironment env(t / "a" + "::" + t / "b/", t / "cwd");
    table = FindArchivers();
  }
  EXPECT_EQ(ToolPaths(table), (std::vector<std::string>{t / "b/unzip", t / "b/unar", t / "b/arj",
                                                        t / "b/lhasa", t / "b/unar", ""}));
  for (const ArchiverEntry& entry : table) EXPECT_FALSE(entry.setByConfig) << entry.extension;
  std::vector<std::string> extensions, switches;
  for (const ArchiverEntry& entry : table) {
    extensions.push_back(entry.extension);
    switches.push_back(entry.switches);
  }
  EXPECT_EQ(extensions, (std::vector<std::string>{".ZIP", ".ARC", ".ARJ", ".LZH", ".ZOO", ".SQZ"}));
  EXPECT_EQ(switches, (std::vector<std::string>{"-o", "", "e", "e", "-e", "e -o1"}));
}

// With both names in one directory 7zz wins, being listed before 7z. The .ARC and .ZOO rows list
// neither and .SQZ lists no program, so those three paths stay empty.
TEST(FindArchivers, SevenZipStandsInForThreeTypes) {
  TempDir t;
  Program(t / "7z");
  Program(t / "7zz");
  ArchiverTable table;
  {
    SearchEnvironment env(t.path(), t.path());
    table = FindArchivers();
  }
  EXPECT_EQ(ToolPaths(table),
            (std::vector<std::string>{t / "7zz", "", t / "7zz", t / "7zz", "", ""}));
  {
    // An empty PATH gives no directories at all. Both programs lie in the current directory here,
    // so six empty paths also show that it is not used as a fallback.
    SearchEnvironment env("", t.path());
    table = FindArchivers();
  }
  EXPECT_EQ(ToolPaths(table), (std::vector<std::string>(6, "")));
}

TEST(MatchArchiver, FirstSevenBytes) {
  struct Row {
    std::string bytes;
    int entry;
  };
  // The entry is the table index plus one, and 0 means no match. A row with a zero byte inside
  // needs the explicit length, as a plain literal would end at that byte. "ZO" fails because its
  // third position needs a byte that is not there, while "PK" passes because positions three to
  // seven are all "?".
  const std::vector<Row> rows = {
      {std::string("PK\x03\x04\x14\x00\x00", 7), 1},
      {"PK", 1},  // missing positions match only "?"
      {"pk\x03\x04\x14\x00\x00", 0},
      {std::string("\x1A\x08xxxxx"), 2},
      {"\x1A", 2},
      {"`\xEAxxxxx", 3},
      {"\x01\x02-lh5-", 4},
      {"XY-lh0-data", 4},
      {"XY-lh0", 0},
      {"XY-LH5-", 0},
      {"ZOO 2.10 Archive", 5},
      {"ZO", 0},
      {"HLSQZ10", 6},
      {"Rar!\x1A\x07\x00", 0},
      {"", 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(MatchArchiver(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size()),
              r.entry)
        << r.bytes;
  }
}

}  // namespace
}  // namespace lumren
