#include "import/after_bat.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class AfterBatTest : public ::testing::Test {
 protected:
  std::string Path() const { return home / "AFTER.BAT"; }

  TempDir home;
  testing::TestRun t{home.path()};
};

// Each line is on the disk as soon as it is added, with the name quoted
// where a shell would act on it.
TEST_F(AfterBatTest, EachLineReachesTheDiskAtOnce) {
  WriteFile(home / "fixfile.bat", "");  // found in any letter case
  AfterBat bat;
  bat.Prepare(t.run);
  ASSERT_TRUE(bat.is_open());
  struct Row {
    std::string path;
    std::string word;  // as the line holds it
  } rows[] = {
      {"/pcb/util/FOO.ZIP", "/pcb/util/FOO.ZIP"},
      {"/pcb/A-B_C+1,2@:.ZIP", "/pcb/A-B_C+1,2@:.ZIP"},
      {"/pcb/~A=%*.ZIP", "'/pcb/~A=%*.ZIP'"},
      {"/pcb/A B.ZIP", "'/pcb/A B.ZIP'"},
      {"/pcb/A$(X)'B.ZIP", "'/pcb/A$(X)'\\''B.ZIP'"},
      {"/pcb/A;B", "'/pcb/A;B'"},
  };
  std::string want;
  for (const Row& r : rows) {
    ASSERT_TRUE(bat.Add(r.path).ok()) << r.path;
    want += "call " + home / "FIXFILE " + r.word + "\r\n";
    EXPECT_EQ(ReadFile(Path()), want) << r.path;
  }
}

// The operator's script sources AFTER.BAT (its CRs removed) with a `call`
// of its own: a home directory and a file name that hold shell syntax reach
// it as the paths they are, and nothing in them runs.
TEST_F(AfterBatTest, AShellThatSourcesItGetsEveryPathAsOneWordAndRunsNothingInIt) {
  const std::string hostile = home / "a $(touch RAN1)`touch RAN2`;touch RAN3 'q' ~ *";
  testing::MakeDirs(hostile);
  WriteFile(hostile + "/FIXFILE.BAT", "");
  testing::TestRun run(hostile + "/");
  const std::string placed = home / "files/A $(touch RAN4).ZIP";
  {
    AfterBat bat;
    bat.Prepare(run.run);
    ASSERT_TRUE(bat.is_open());
    ASSERT_TRUE(bat.Add(placed).ok());
    ASSERT_TRUE(bat.Add("/pcb/util/FOO.ZIP").ok());
    ASSERT_TRUE(bat.Close().ok());
  }
  const std::string script =
      "out=\"$2\" && cd \"$3\" && tr -d '\\r' < \"$1\" > \"$out.sh\" && "
      "call() { for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"$out\"; } && "
      ". \"$out.sh\"";
  platform::ChildResult sh = platform::RunChild(
      "/bin/sh", {"-c", script, "sh", hostile + "/AFTER.BAT", home / "args", hostile}, {});
  ASSERT_EQ(sh.exit_status, 0);
  EXPECT_EQ(ReadFile(home / "args"), "[" + hostile + "/FIXFILE]\n[" + placed + "]\n[" + hostile +
                                         "/FIXFILE]\n[/pcb/util/FOO.ZIP]\n");
  for (const char* ran : {"RAN1", "RAN2", "RAN3", "RAN4"}) {
    EXPECT_FALSE(Exists(hostile + "/" + ran)) << ran;
    EXPECT_FALSE(Exists(home / ran)) << ran;
  }
}

// No FIXFILE.BAT: an AFTER.BAT already there is not touched. With one, an
// AFTER.BAT that gets no line is gone after the close, also when it goes
// with its owner (a run that ends early).
TEST_F(AfterBatTest, WrittenOnlyBesideAFixfileBatAndRemovedWhenEmpty) {
  WriteFile(Path(), "old\r\n");
  {
    AfterBat bat;
    bat.Prepare(t.run);
    EXPECT_FALSE(bat.is_open());
    ASSERT_TRUE(bat.Add("/pcb/FOO.ZIP").ok());
    ASSERT_TRUE(bat.Close().ok());
  }
  EXPECT_EQ(ReadFile(Path()), "old\r\n");

  WriteFile(home / "FIXFILE.BAT", "");
  {
    AfterBat bat;
    bat.Prepare(t.run);
    EXPECT_EQ(ReadFile(Path()), "");
    ASSERT_TRUE(bat.Close().ok());
    EXPECT_FALSE(Exists(Path()));
  }
  {
    AfterBat bat;
    bat.Prepare(t.run);
    ASSERT_TRUE(Exists(Path()));
  }
  EXPECT_FALSE(Exists(Path()));
}

// A line that cannot be written ends the run with the write message; the
// empty AFTER.BAT is still removed when it goes.
TEST_F(AfterBatTest, AFailedWriteIsReturnedAndTheEmptyFileGoes) {
  WriteFile(home / "FIXFILE.BAT", "");
  {
    AfterBat bat;
    t.fs.InjectIoFault(testing::FaultyFileSystem::Io::kWrite, "AFTER.BAT", 0,
                       platform::kDosWriteError);
    bat.Prepare(t.run);
    Status s = bat.Add("/pcb/FOO.ZIP");
    EXPECT_EQ(s.code(), platform::kDosWriteError);
    EXPECT_EQ(s.message(), "Unable to write " + Path() + ".  Disk Write Error.");
  }
  EXPECT_FALSE(Exists(Path()));
}

}  // namespace
}  // namespace lumren
