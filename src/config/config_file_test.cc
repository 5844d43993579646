// LUMREN.CFG: a table of small configuration files with the messages, the
// settings and the areas each gives; then the archiver keywords on real
// files, the debug lines and the file itself.
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/archiver_table.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "support/faulty_file_system.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::FaultyFileSystem;
using testing::TempDir;
using testing::TestRun;
using testing::TestRunOptions;

// Gives one entry as text, with NOTIC standing for a false sendTic. The flags come out in a fixed
// order, NOTIC before the flow, whatever order the configuration line had. AddressTextFull writes
// the point even when it is 0, so "FROM 2:250/1 secret" is expected as "  FROM 2:250/1.0 secret".
std::string LinkText(const char* kind, const AreaLink& link, bool to) {
  std::string text =
      std::string("  ") + kind + " " + AddressTextFull(link.address) + " " + link.password;
  // Only TO entries show flags. For a FROM entry they are left out even if set, so a test that
  // cares about them there has to look at the AreaLink itself.
  if (to && !link.sendTic) text += " NOTIC";
  if (to && link.flow == FlowKind::kHold) text += " HOLD";
  if (to && link.flow == FlowKind::kCrash) text += " CRASH";
  return text;
}

// The area list as text: "NAME|dir list|directory[|passthru][|allNoTic]",
// then one line per FROM and TO entry.
// Paths as written: the home directory that relative ones are anchored at
// is left out.
std::string Written(const RunContext& run, const std::string& path) {
  // The home directory ends in "/", so cutting it off leaves a relative path without a leading
  // slash: home + "files/a/" becomes "files/a/".
  const std::string& home = run.config.homeDir;
  // A path shorter than the home directory is no problem: compare clips its range, finds the texts
  // unequal and the path is returned whole. An empty setting therefore stays empty, but a path
  // equal to the home directory also comes out as "".
  return path.compare(0, home.size(), home) == 0 ? path.substr(home.size()) : path;
}

// Flattens the areas so that one vector comparison covers names, paths, flags and entries, and a
// failure prints readable lines.
std::vector<std::string> AreasText(const RunContext& run) {
  std::vector<std::string> out;
  for (const AreaDef& area : run.areas) {
    // The two path fields are written even when empty, which is why a passthru area reads
    // "NEWS|||passthru". In the table allNoTic stays set until a valid TO entry without NOTIC is
    // read, so an area with no TO entry at all shows it as well.
    out.push_back(area.name + "|" + Written(run, area.dirListPath) + "|" +
                  Written(run, area.directory) + (area.passthru ? "|passthru" : "") +
                  (area.allNoTic ? "|allNoTic" : ""));
    // FROM entries are put before TO entries whatever their order in the file. The expected texts
    // of a block that starts with a TO line are therefore still listed FROM first.
    for (const AreaLink& link : area.fromLinks) out.push_back(LinkText("FROM", link, false));
    for (const AreaLink& link : area.toLinks) out.push_back(LinkText("TO", link, true));
  }
  return out;
}

// One line for the global settings. The switches print as 0 or 1, and diskReserve is in bytes
// while LIMIT is written in kilobytes: "LIMIT 32" gives 32 * 1024 = 32768.
std::string SettingsText(const RunContext& run) {
  const RunConfig& c = run.config;
  // TICWAIT is added only when it differs from the default, so rows about other keywords need not
  // mention it. The row with 3651 days expects plain kDefaults for that reason, and its warning is
  // what shows that the value was refused.
  return "LIMIT=" + std::to_string(c.diskReserve) + " DUPE=" + std::to_string(c.dupeCheck) +
         " DATE=" + std::to_string(c.changeDate) + " REPLACE=" + std::to_string(c.replaceFiles) +
         " TIME=" + c.timeSpec + " CONFIG=" + Written(run, run.mailer.setupPath) +
         (c.ticWaitDays == kDefaultTicWaitDays ? "" : " TICWAIT=" + std::to_string(c.ticWaitDays));
}

// What SettingsText gives when no setting was read. It has to change together with the format
// there, since many rows compare against it.
const char* const kDefaults = "LIMIT=0 DUPE=0 DATE=0 REPLACE=0 TIME= CONFIG=";

class ConfigFileTest : public ::testing::Test {
 protected:
  // The archiver table must be filled before the first load: the reader keeps the table and only
  // changes the program entries it finds in it.
  ConfigFileTest() { t_.run.archivers = FindArchivers(); }

  // The console lines of reading `text`, the trailing empty line removed.
  std::vector<std::string> Load(const std::string& text) {
    // The console text keeps growing over several loads of one test, so its length beforehand
    // marks where the output of this load begins.
    size_t before = t_.ConsoleText().size();
    TextReader file = TextReader::FromString("LUMREN.CFG", text);
    LoadConfigFrom(t_.run, file);
    std::vector<std::string> lines = testing::Lines(t_.ConsoleText().substr(before));
    // The closing count line is followed by a blank line on the console. Dropping it here spares
    // the expected lists an empty last element.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  // The order of these members matters: t_ is built from home_.path(), and run_ refers into t_.
  // Destruction runs the other way, so the run is gone before its directory is.
  TempDir home_;
  TestRun t_{home_.path(), testing::NoDebug()};
  RunContext& run_ = t_.run;
};

// One row of the table: the text of a configuration file and what it must lead to. `settings` is
// compared with SettingsText and `areas` with AreasText, so a change to either format means
// changing the rows too.
struct ConfigCase {
  const char* name;
  const char* text;
  std::vector<std::string> console;  // up to and with the "CFG file contains" line
  std::string settings;
  std::vector<std::string> areas;
};

// The rows are read one after another into the same run. A row thus also checks that nothing of
// the row before it is left over, and its expectations must not build on an earlier row.
TEST_F(ConfigFileTest, TableOfFiles) {
  const std::vector<ConfigCase> cases = {
      {"empty file", "", {"CFG file contains 0 lines.  0 areas processed."}, kDefaults, {}},
      {"only comments and blanks",
       "; a comment\n\n   ; another\n",
       {"CFG file contains 3 lines.  0 areas processed."},
       kDefaults,
       {}},
      {"one area, paths keep their case",
       "area my files\nFiles/Dir1\nFiles/MyArea\nFROM 2:250/1 secret\nto 2:250/20 down\n",
       {"CFG file contains 5 lines.  1 areas processed."},
       kDefaults,
       {"MY FILES|Files/Dir1|Files/MyArea/", "  FROM 2:250/1.0 secret", "  TO 2:250/20.0 down"}},
      {"a directory with its slash keeps one",
       "AREA A\nlist\ndir/\nFROM 1:2/3 p\n",
       {"CFG file contains 4 lines.  1 areas processed."},
       kDefaults,
       {"A|list|dir/|allNoTic", "  FROM 1:2/3.0 p"}},
      {"lines of several words give the text after the first blank",
       "AREA A\nthe list\nmy dir\nFROM 1:2/3 p\n",
       {"CFG file contains 4 lines.  1 areas processed."},
       kDefaults,
       {"A|list|dir/|allNoTic", "  FROM 1:2/3.0 p"}},
      {"name upper case and whole",
       "AREA a very long area name here, longer than forty\nl\nd\nFROM 1:2/3 p\n",
       {"CFG file contains 4 lines.  1 areas processed."},
       kDefaults,
       {"A VERY LONG AREA NAME HERE, LONGER THAN FORTY|l|d/|allNoTic", "  FROM 1:2/3.0 p"}},
      {"premature area",
       "AREA ONE\nd1\ndir1\nTO 1:2/3 pw\n\nAREA TWO\nd2\ndir2\nFROM 1:2/4 pw\n",
       {"WARNING: Premature area declaration at line 6.", "         Previous area, ONE, discarded.",
        "CFG file contains 9 lines.  1 areas processed."},
       kDefaults,
       {"TWO|d2|dir2/|allNoTic", "  FROM 1:2/4.0 pw"}},
      {"block without FROM at the end vanishes silently",
       "AREA ONE\nd1\ndir1\nTO 1:2/3 pw\n",
       {"CFG file contains 4 lines.  0 areas processed."},
       kDefaults,
       {}},
      {"passthru in any case, next line is a link line",
       "AREA NEWS\npassthru\nFROM 1:2/3 pw\nTO 1:2/4 pw2\n",
       {"CFG file contains 4 lines.  1 areas processed."},
       kDefaults,
       {"NEWS|||passthru", "  FROM 1:2/3.0 pw", "  TO 1:2/4.0 pw2"}},
      {"TO flags",
       "AREA A\nl\nd\nFROM 1:2/1 p\n"
       "TO 1:2/10 pw notic hold\nTO 1:2/11 pw NOTIC HOLD\nTO 1:2/12 pw CRASH HOLD\n"
       "TO 1:2/13 pw crash\nTO 1:2/14 pw hold crash\nTO 1:2/15 pw\nTO 1:2/16 pw bogus\n"
       "TO 1:2/17 pw hold\nTO 1:2/18 pw NOTIC HOLD CRASH\n",
       {"WARNING: CRASH and HOLD on line 7.  Flow set to HOLD.",
        "CFG file contains 13 lines.  1 areas processed."},
       kDefaults,
       {"A|l|d/", "  FROM 1:2/1.0 p", "  TO 1:2/10.0 pw NOTIC", "  TO 1:2/11.0 pw NOTIC HOLD",
        "  TO 1:2/12.0 pw HOLD", "  TO 1:2/13.0 pw CRASH", "  TO 1:2/14.0 pw HOLD",
        "  TO 1:2/15.0 pw", "  TO 1:2/16.0 pw", "  TO 1:2/17.0 pw HOLD", "  TO 1:2/18.0 pw NOTIC"}},
      {"every TO with NOTIC keeps allNoTic",
       "AREA A\nl\nd\nTO 1:2/10 pw NOTIC\nFROM 1:2/1 p\nTO 1:2/11 pw notic HOLD\n",
       {"CFG file contains 6 lines.  1 areas processed."},
       kDefaults,
       {"A|l|d/|allNoTic", "  FROM 1:2/1.0 p", "  TO 1:2/10.0 pw NOTIC",
        "  TO 1:2/11.0 pw NOTIC HOLD"}},
      {"passwords whole and as written: two words in FROM, one word in TO",
       "AREA A\nl\nd\nFROM 1:2/1 two Words\nTO 1:2/2 LongPassword1\nTO 1:2/3.4@fidonet x HOLD\n"
       "TO 1:2/5 Pass-Word-Of-24-Chars notic\n",
       {"CFG file contains 7 lines.  1 areas processed."},
       kDefaults,
       {"A|l|d/", "  FROM 1:2/1.0 two Words", "  TO 1:2/2.0 LongPassword1", "  TO 1:2/3.4 x HOLD",
        "  TO 1:2/5.0 Pass-Word-Of-24-Chars NOTIC"}},
      {"invalid links",
       "AREA A\nl\nd\nTO 1:2/3\nTO 2/3 pw\nFROM 1:2/3\nFROM x:2/3 pw\nBOGUS 1:2/3\nFROM\n"
       "FROM 1:2/9 ok\n",
       {"WARNING: Invalid spawn address at line 4.  Ignored.",
        "WARNING: Invalid spawn address at line 5.  Ignored.",
        "WARNING: Invalid from address in CFG file at line 6.  A ignored.",
        "WARNING: Invalid from address in CFG file at line 7.  A ignored.",
        "WARNING: Invalid address in CFG file at line 8.  A ignored.",
        "WARNING: Invalid address in CFG file at line 9.  A ignored.",
        "CFG file contains 10 lines.  1 areas processed."},
       kDefaults,
       {"A|l|d/|allNoTic", "  FROM 1:2/9.0 ok"}},
      {"a global keyword drops the block; its later lines stand outside",
       "AREA ONE\nd\ndir\nFROM 1:2/3 pw\nTO 1:2/4 pw\nLIMIT 5\nTO 1:2/5 secret hold\n"
       "AREA TWO\nd\ndir\nFROM 1:2/3 pw\n",
       {"ERROR: Illegal data within area ONE declaration on line 6 of CFG file.",
        "       > LIMIT 5", "WARNING: Invalid information on line 7 of CFG file.  Ignored.",
        "         > TO 1:2/5 ******** hold", "CFG file contains 11 lines.  1 areas processed."},
       kDefaults,
       {"TWO|d|dir/|allNoTic", "  FROM 1:2/3.0 pw"}},
      {"links and one-word lines before the first AREA",
       "FROM 1:2/3 secret word\nDUPECHECK\n",
       {"WARNING: Invalid information on line 1 of CFG file.  Ignored.",
        "         > FROM 1:2/3 ********",
        "WARNING: Invalid information on line 2 of CFG file.  Ignored.", "         > DUPECHECK",
        "CFG file contains 2 lines.  0 areas processed."},
       kDefaults,
       {}},
      {"a tab separates words as a blank does",
       "DUPECHECK\tON\nTIME\tUTC\nAREA\tTabbed\tArea\n\tl\t\nd\nFROM\t1:2/3\tpw\n"
       "TO 1:2/4\tpw4\tnotic\n",
       {"CFG file contains 7 lines.  1 areas processed."},
       "LIMIT=0 DUPE=1 DATE=0 REPLACE=0 TIME=UTC CONFIG=",
       {"TABBED AREA|l|d/|allNoTic", "  FROM 1:2/3.0 pw", "  TO 1:2/4.0 pw4 NOTIC"}},
      {"LIMIT in kilobytes, a second one ignored",
       "LIMIT 32\nlimit 64\n",
       {"WARNING: Duplicate LIMIT found at line 2.  Ignored.",
        "CFG file contains 2 lines.  0 areas processed."},
       "LIMIT=32768 DUPE=0 DATE=0 REPLACE=0 TIME= CONFIG=",
       {}},
      {"LIMIT not a number",
       "LIMIT abc\n",
       {"ERROR: Illegal LIMIT at line 1.  Set to 16 KB default.",
        "CFG file contains 1 lines.  0 areas processed."},
       "LIMIT=16384 DUPE=0 DATE=0 REPLACE=0 TIME= CONFIG=",
       {}},
      {"LIMIT 0, then a duplicate",
       "LIMIT 0\nLIMIT 5\n",
       {"WARNING: 0 KB LIMIT has been changed to 16384 bytes",
        "WARNING: Duplicate LIMIT found at line 2.  Ignored.",
        "CFG file contains 2 lines.  0 areas processed."},
       "LIMIT=16384 DUPE=0 DATE=0 REPLACE=0 TIME= CONFIG=",
       {}},
      {"switches: OFF after ON leaves ON",
       "DUPECHECK ON\nDUPECHECK OFF\nCHANGEDATE yes\nREPLACE maybe\nREPLACE y\n",
       {"CFG file contains 5 lines.  0 areas processed."},
       "LIMIT=0 DUPE=1 DATE=1 REPLACE=1 TIME= CONFIG=",
       {}},
      {"CONFIG and TIME keep their case, repeats ignored",
       "CONFIG Mailer/Set Up\nTIME 5,4,1 Sun Apr-5 Sun Oct\nconfig other/\nTIME GMT\n",
       {"WARNING: Duplicate CONFIG path found at line 3.  Ignored.",
        "WARNING: Duplicate TIME found at line 4.  Ignored.",
        "CFG file contains 4 lines.  0 areas processed."},
       "LIMIT=0 DUPE=0 DATE=0 REPLACE=0 TIME=5,4,1 Sun Apr-5 Sun Oct CONFIG=Mailer/Set Up/",
       {}},
      {"TICWAIT in days, a second one ignored",
       "TICWAIT 0\nticwait 3\n",
       {"WARNING: Duplicate TICWAIT found at line 2.  Ignored.",
        "CFG file contains 2 lines.  0 areas processed."},
       "LIMIT=0 DUPE=0 DATE=0 REPLACE=0 TIME= CONFIG= TICWAIT=0",
       {}},
      {"TICWAIT out of range or not a number",
       "TICWAIT 3651\n",
       {"WARNING: Illegal TICWAIT at line 1.  Set to 7 days.",
        "CFG file contains 1 lines.  0 areas processed."},
       kDefaults,
       {}},
      {"TICWAIT inside an area block drops the block",
       "AREA A\nl\nd\nFROM 1:2/3 p\nTICWAIT 2\n",
       {"ERROR: Illegal data within area A declaration on line 5 of CFG file.",
        "       > TICWAIT 2", "CFG file contains 5 lines.  0 areas processed."},
       kDefaults,
       {}},
      {"comments cut a value, CR LF lines",
       "AREA A ; the area\r\nl\r\nd\r\nFROM 1:2/3 pass;word\r\n",
       {"CFG file contains 4 lines.  1 areas processed."},
       kDefaults,
       {"A|l|d/|allNoTic", "  FROM 1:2/3.0 pass"}},
  };
  for (const ConfigCase& c : cases) {
    // Names the row in a failure message, which would otherwise point only at the loop.
    SCOPED_TRACE(c.name);
    // Load has to come first, because it fills the run that the next two checks look at. These are
    // EXPECTs so that one wrong row does not hide the results of the others.
    EXPECT_EQ(Load(c.text), c.console);
    EXPECT_EQ(SettingsText(run_), c.settings);
    EXPECT_EQ(AreasText(run_), c.areas);
  }
}

// A run started by cron or by the mailer has another current directory:
// relative paths are the home directory's, "." and ".." resolved, so that
// every message names a path in full.
TEST_F(ConfigFileTest, RelativePathsAreTakenFromTheHomeDirectory) {
  // Here the full paths are compared, not those shortened by Written, since the anchoring itself
  // is under test.
  const std::string home = home_.path();
  // The search starts at size - 2 to step over the closing slash, and the + 1 keeps the slash it
  // finds. For "/tmp/x/" of 7 characters it starts at index 5, finds the slash at 4 and gives
  // "/tmp/".
  const std::string parent = home.substr(0, home.rfind('/', home.size() - 2) + 1);
  Load(
      "CONFIG Mailer/./Set\nAREA A\nfiles/DIR1\nfiles/a\nFROM 1:2/3 p\n"
      "AREA B\n/srv/lists/B\n../up/b\nFROM 1:2/3 p\n");
  EXPECT_EQ(run_.mailer.setupPath, home + "Mailer/Set/");
  // An ASSERT, because the lines below index the list and would read past its end if an area were
  // missing.
  ASSERT_EQ(run_.areas.size(), 2u);
  // The directory list path gets no slash at its end, while the area directory below it does.
  EXPECT_EQ(run_.areas[0].dirListPath, home + "files/DIR1");
  EXPECT_EQ(run_.areas[0].directory, home + "files/a/");
  EXPECT_EQ(run_.areas[1].dirListPath, "/srv/lists/B");
  // "../up/b" climbs out of the home directory, so the result starts at its parent and has no ".."
  // left in it.
  EXPECT_EQ(run_.areas[1].directory, parent + "up/b/");
}

// The archiver table is FindArchivers' work and stays as it is.
TEST_F(ConfigFileTest, StateIsResetAndUndefinedAreaPrepared) {
  // Values that differ from the defaults are planted first. Without them the checks below would
  // pass even if nothing were reset.
  run_.config.dupeCheck = true;
  run_.config.diskReserve = 5;
  run_.mailer.inPath = {"old/"};
  run_.areas.push_back(AreaDef{});
  run_.undefinedArea.allNoTic = true;
  run_.undefinedArea.badFiles = 3;
  run_.archivers[1].toolPath = "/found/arc";
  // An empty text has no line that could set anything, so whatever changed was changed by the
  // reset.
  Load("");
  EXPECT_FALSE(run_.config.dupeCheck);
  EXPECT_EQ(run_.config.diskReserve, 0);
  EXPECT_TRUE(run_.mailer.inPath.empty());
  EXPECT_TRUE(run_.areas.empty());
  EXPECT_EQ(run_.undefinedArea.name, "* undefined *");
  EXPECT_FALSE(run_.undefinedArea.allNoTic);
  EXPECT_EQ(run_.undefinedArea.badFiles, 0u);
  // The planted program path must survive, as must the extension that FindArchivers gave the
  // entry.
  EXPECT_EQ(run_.archivers[1].toolPath, "/found/arc");
  EXPECT_EQ(run_.archivers[1].extension, ".ARC");
}

// The archiver keywords act on real files: an executable regular file
// replaces the searched program, anything else that exists is refused, a
// missing name empties the entry. A relative name is the home directory's.
TEST_F(ConfigFileTest, ArchiverKeywords) {
  std::string tools = home_.path() + "Tools/";
  testing::MakeDirs(tools);
  testing::WriteFile(tools + "MyUnzip", "#!/bin/sh\n");
  // The execute permission is what sets this file apart from plain.txt, which is refused for
  // lacking it.
  chmod((tools + "MyUnzip").c_str(), 0755);
  testing::WriteFile(tools + "plain.txt", "x");
  // A directory normally has execute bits too, so this entry checks that a regular file is
  // demanded and not just the permission.
  testing::MakeDirs(tools + "adir");
  // Made-up search results, so that an entry left alone can be told from one that was emptied.
  run_.archivers[1].toolPath = "/searched/arc";
  run_.archivers[2].toolPath = "/searched/arj";
  run_.archivers[3].toolPath = "/searched/lhasa";
  std::vector<std::string> console =
      Load("UNZIP " + tools + "MyUnzip\nUNARC Tools/plain.txt\nUNARJ " + tools + "adir\nUNLZH " +
           tools + "gone\nUNZIP " + tools + "plain.txt\nUNZOO " + tools + "myunzip\n");
  std::vector<std::string> expected = {
      "WARNING: UNARC: " + tools + "plain.txt is not executable.  Ignored.",
      "WARNING: UNARJ: " + tools + "adir is not executable.  Ignored.",
      "WARNING: UNLZH: " + tools + "gone does not exist.  No .LZH checking will be done.",
      "WARNING: Duplicate UNZIP found at line 5.  Ignored.",
      "CFG file contains 6 lines.  0 areas processed."};
  EXPECT_EQ(console, expected);
  EXPECT_EQ(run_.archivers[0].toolPath, tools + "MyUnzip");
  // A refused program leaves the searched one in use, while the missing one two lines down empties
  // its entry and so turns off the checking of that archive type.
  EXPECT_EQ(run_.archivers[1].toolPath, "/searched/arc");
  EXPECT_EQ(run_.archivers[2].toolPath, "/searched/arj");
  EXPECT_EQ(run_.archivers[3].toolPath, "");
  // The configuration says "myunzip"; the entry takes the spelling found on the disk, which
  // matters where file names are case-sensitive.
  EXPECT_EQ(run_.archivers[4].toolPath, tools + "MyUnzip");  // found ignoring case
  // The flag records that the keyword was given, not that its program was accepted: entries 1 to 3
  // have it although their programs were refused or missing. Entry 5 had no keyword.
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(run_.archivers[i].setByConfig) << i;
  EXPECT_FALSE(run_.archivers[5].setByConfig);
}

TEST_F(ConfigFileTest, DebugLines) {
  t_.log.set_debug_level(8);
  Load(
      "DUPECHECK no\nREPLACE on\nAREA Mixed Case\nl\nd\nFROM 1:2/3 p\nTO 1:2/4 p NOTIC\n"
      "TO 1:2/5 p HOLD\nTO 1:2/6 p CRASH\nTO 1:2/7 p\n");
  std::vector<std::string> log = testing::LogTexts(t_.TakeLog());
  std::vector<std::string> debug;
  // rfind with position 0 tests for a prefix. The 7 characters of "DEBUG: " are then cut off, and
  // the heap lines are left out here because only their presence is checked, further down.
  for (const std::string& line : log)
    if (line.rfind("DEBUG: ", 0) == 0 && line.rfind("DEBUG: Heap: ", 0) != 0)
      debug.push_back(line.substr(7));
  std::vector<std::string> expected = {"Dupe checking is OFF.",
                                       "File replacing is ON.",
                                       "Area Mixed Case found.",
                                       "Prefixing l",
                                       "Prefixing d",
                                       "Password and more on line 7",
                                       "NOTIC on line 7",
                                       "Password and more on line 8",
                                       "HOLD on line 8",
                                       "Password and more on line 9",
                                       "CRASH on line 9",
                                       "Password only on line 10"};
  EXPECT_EQ(debug, expected);
  bool heap = false;
  for (const std::string& line : log) heap = heap || line.rfind("DEBUG: Heap: ", 0) == 0;
  EXPECT_TRUE(heap);
}

// Goes through LoadConfig and a real file, where the table feeds strings to LoadConfigFrom. The
// opening messages about noCrc and the debug level are checked here.
TEST_F(ConfigFileTest, LoadConfigReadsTheHomeFileAndWarnsOfNoCrc) {
  testing::WriteFile(home_.path() + "LUMREN.CFG",
                     "LIMIT 1\r\nAREA A\r\nl\r\nd\r\nFROM 1:2/3 p\r\n");
  // noCrc is set by the caller before loading and not by a line of the file.
  run_.config.noCrc = true;
  t_.log.set_debug_level(1);
  ASSERT_TRUE(LoadConfig(run_).ok());
  // Taken straight from the console, not through Load, so the blank line at the end is part of the
  // expected text.
  EXPECT_EQ(t_.ConsoleText(),
            "Corrupt files will be imported.\nCFG file contains 5 lines.  1 areas processed.\n\n");
  EXPECT_EQ(run_.config.diskReserve, 1024);
  std::vector<std::string> log = testing::LogTexts(t_.TakeLog());
  // Guards the two indexed reads below; the first log line is not compared.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "Corrupt files will be imported.");
  EXPECT_EQ(log[2], "DEBUG: Debug Level 1.");
}

// The failure carries the level and the message; the run's top level shows
// them, so nothing is shown here.
TEST_F(ConfigFileTest, MissingFileFailsWithLevel1) {
  // The home directory is new and empty, so there is no LUMREN.CFG to open.
  Status s = LoadConfig(run_);
  EXPECT_EQ(s.code(), 1);
  EXPECT_EQ(s.message(), "Unable to open CFG file.");
  EXPECT_EQ(t_.ConsoleText(), "");
  std::vector<std::string> log = testing::LogTexts(t_.TakeLog());
  // The log may hold other lines, but none with ERROR, or the message would appear twice once the
  // top level shows it.
  for (const std::string& line : log) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

TEST_F(ConfigFileTest, ReadErrorFailsWithItsCode) {
  std::string name = home_.path() + "LUMREN.CFG";
  testing::WriteFile(name, "LIMIT 1\r\nAREA A\r\nl\r\nd\r\nFROM 1:2/3 p\r\n");
  // "LIMIT 1" with its CR LF is 9 bytes, so the fault strikes right after the first line; 100 is
  // the code that the read then fails with.
  t_.fs.InjectIoFault(FaultyFileSystem::Io::kRead, "LUMREN.CFG", 9, 100);
  Status s = LoadConfig(run_);
  // The code of the read error is passed on unchanged, unlike the level 1 of a file that cannot be
  // opened.
  EXPECT_EQ(s.code(), 100);
  EXPECT_EQ(s.message(), "Unable to read " + name + ".  Disk Read Error.");
  EXPECT_EQ(run_.config.diskReserve, 1024);  // the lines before the fault count
  // The AREA line lies behind the fault, so no area was begun.
  EXPECT_TRUE(run_.areas.empty());
}

}  // namespace
}  // namespace lumren
