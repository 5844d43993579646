// --check and the paths of the configuration from the outside: the table,
// what it leaves untouched, mixed-case paths reaching the disk unchanged,
// and the shipped sample node.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"

namespace lumren::testing {
namespace {

bool HasLine(const std::string& output, const std::string& line) {
  std::vector<std::string> lines = Lines(output);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A node in mixed case: Mailer/Setup/BINKLEY.CFG, In/Bound, Out/Going,
// Files/Dir1 and an area directory Files/NewArea that does not exist yet.
class MixedCaseNode {
 public:
  MixedCaseNode() {
    for (const char* d : {"Mailer/Setup", "In/Bound", "Out/Going", "Files"}) MakeDirs(dir_ / d);
    WriteFile(dir_ / "Files/Dir1", "");
    WriteFile(dir_ / "Mailer/Setup/BINKLEY.CFG",
              Crlf("Address 2:250/10\nHold Out/Going\nNetFile In/Bound/\n"
                   "StatusLog Mailer/Setup/Binkley.Log\n"));
    WriteFile(dir_ / "LUMREN.CFG",
              Crlf("Config Mailer/Setup\nTime 0,-1,5 SUN MAR-5 SUN OCT\nDupeCheck on\nLimit 32\n"
                   "Area Utils\nFiles/Dir1\nFiles/NewArea\nFrom 2:250/1 Secret\n"
                   "To 2:250/20 Down20 notic\nTo 2:250/21.3 Down21 HOLD\n"
                   "Area News\nPassThru\nFrom 2:250/1 Secret\nTo 2:250/20 Down20 crash\n"));
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

TEST(ConfigCheck, ShowsTheTableAndTouchesNothing) {
  MixedCaseNode node;
  const std::string& home = node.path();
  RunResult r = RunLumren(home, {"--check"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const std::string& line : {
           "WARNING: Area: UTILS.  Unable to find directory `" + home + "Files/NewArea/'",
           std::string("         It will be created by the next run."),
           "Home directory " + home +
               " (relative paths of LUMREN.CFG and the mailer set-up start here)",
           std::string("  DUPECHECK   ON   CHANGEDATE  OFF  REPLACE  OFF"),
           std::string("  LIMIT       32768 bytes kept free"),
           std::string("Areas: 2"),
           "  UTILS                 directory " + home + "Files/NewArea/",
           "                        DIR list  " + home + "Files/Dir1",
           std::string("    FROM 2:250/1            password set"),
           std::string("    TO   2:250/20           password set   NOTIC  normal"),
           std::string("    TO   2:250/21.3         password set   TIC    hold"),
           std::string("  NEWS                  PASSTHRU"),
           std::string("    TO   2:250/20           password set   TIC    crash"),
           "Mailer BINKLEY, set-up in " + home + "Mailer/Setup/",
           std::string("  Address     2:250/10"),
           "  Inbound     " + home + "In/Bound/",
           "  Outbound    " + home + "Out/Going/",
           "  Mailer log  " + home + "Mailer/Setup/Binkley.Log",
           std::string("Check found nothing wrong."),
           std::string("Normal Program Termination."),
       }) {
    EXPECT_TRUE(HasLine(r.output, line)) << line << "\n" << r.output;
  }
  EXPECT_EQ(r.output.find("SECRET"), std::string::npos);
  EXPECT_EQ(r.output.find("DOWN2"), std::string::npos);
  // No directory made, no log, no report, no work directory.
  EXPECT_EQ(ListDir(home + "Files"), std::vector<std::string>{"Dir1"});
  EXPECT_EQ(ListDir(home),
            (std::vector<std::string>{"Files", "In", "LUMREN.CFG", "Mailer", "Out", "lumren"}));
}

// What a run would fail on, found as the user who runs the check: each
// finding with its level, and an inbound listed twice only warned of.
TEST(ConfigCheck, FindsWhatARunWouldFailOn) {
  if (!CanMount()) GTEST_SKIP() << MountSkipReason();
  MixedCaseNode node;
  const std::string& home = node.path();
  {
    ReadOnlyBind outbound(home + "Out/Going");
    ASSERT_TRUE(outbound.ok());
    RunResult r = RunLumren(home, {"--check"});
    EXPECT_EQ(r.exit_code, 43) << r.output;
    EXPECT_TRUE(HasLine(r.output, "ERROR: Outbound: " + home + "Out/Going cannot be written."))
        << r.output;
    // The point directory of the downlink 2:250/21.3 would be made there.
    EXPECT_TRUE(HasLine(r.output, "ERROR: Outbound of downlinks: " + home +
                                      "Out/Going/00fa0015.pnt does not exist and cannot be made (" +
                                      home + "Out/Going/ cannot be written)."))
        << r.output;
    EXPECT_TRUE(HasLine(r.output, "Check found 2 errors and 0 warnings.")) << r.output;
  }
  {
    ReadOnlyBind files(home + "Files");
    ASSERT_TRUE(files.ok());
    RunResult r = RunLumren(home, {"--check"});
    EXPECT_EQ(r.exit_code, 43) << r.output;
    EXPECT_TRUE(HasLine(r.output, "ERROR: Area UTILS directory: " + home +
                                      "Files/NewArea does not exist and cannot be made (" + home +
                                      "Files/ cannot be written)."))
        << r.output;
    EXPECT_TRUE(HasLine(
        r.output, "ERROR: Area UTILS DIR list directory: " + home + "Files cannot be written."))
        << r.output;
  }
  WriteFile(home + "Mailer/Setup/BINKLEY.CFG",
            Crlf("Address 2:250/10\nHold Out/Going\nNetFile In/Bound/\nKnownInbound In/Bound\n"));
  RunResult r = RunLumren(home, {"--check"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(HasLine(
      r.output, "WARNING: Inbound " + home + "In/Bound/ is listed twice in the mailer set-up."))
      << r.output;
  EXPECT_TRUE(HasLine(r.output, "Check found 0 errors and 1 warning.")) << r.output;
}

// Tags are kept whole; one longer than the column keeps the table's
// columns in place.
TEST(ConfigCheck, ALongAreaTagStandsOnALineOfItsOwn) {
  MixedCaseNode node;
  WriteFile(node.path() + "LUMREN.CFG",
            Crlf("Config Mailer/Setup\nTime GMT\nArea Linux-Utilities-And-Tools-For-All\n"
                 "Files/Dir1\nFiles/\nFrom 2:250/1 Secret\n"
                 "Area Linux-News-Of-The-Week-And-More\nPassThru\nFrom 2:250/1 Secret\n"));
  RunResult r = RunLumren(node.path(), {"--check"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const std::string& line : {
           std::string("  LINUX-UTILITIES-AND-TOOLS-FOR-ALL"),
           "                        directory " + node.path() + "Files/",
           "                        DIR list  " + node.path() + "Files/Dir1",
           std::string("  LINUX-NEWS-OF-THE-WEEK-AND-MORE"),
           std::string("                        PASSTHRU"),
       }) {
    EXPECT_TRUE(HasLine(r.output, line)) << line << "\n" << r.output;
  }
}

TEST(ConfigCheck, MixedCasePathsReachTheDiskUnchanged) {
  MixedCaseNode node;
  RunResult r = RunLumren(node.path(), {});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(HasLine(r.output, "         Directory created.")) << r.output;
  EXPECT_EQ(ListDir(node.path() + "Files"), (std::vector<std::string>{"Dir1", "NewArea"}));
}

// The shipped sample node, run as scripts/demo.sh runs it: the program in
// lumren/, started from the node's top directory; and from elsewhere with
// --home, since its relative paths start at the home directory.
TEST(ConfigCheck, SampleNodeIsClean) {
  TempDir copy;
  RunResult cp =
      RunCommand({"cp", "-a", std::string(LUMREN_SOURCE_DIR) + "/examples/node/.", copy.path()});
  ASSERT_EQ(cp.exit_code, 0) << cp.output;
  RunOptions options;
  options.cwd = copy.path();
  RunResult r = RunLumren(copy / "lumren/", {"--check"}, options);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  options.cwd = "/";
  RunResult elsewhere =
      RunLumren(copy / "lumren/", {"--home", copy / "lumren", "--check"}, options);
  EXPECT_EQ(elsewhere.output, r.output);
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_TRUE(HasLine(r.output, "Areas: 3")) << r.output;
  for (const char* area : {"  LINUX ", "  NODEDIFF ", "  FIDONEWS "})
    EXPECT_NE(r.output.find(area), std::string::npos) << area;
  EXPECT_TRUE(HasLine(r.output, "  Address     2:250/10")) << r.output;
}

}  // namespace
}  // namespace lumren::testing
