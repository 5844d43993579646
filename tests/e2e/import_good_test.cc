// Imports that succeed, run by the real program on a node on disk: every
// record a placed file leaves, and the settings and TIC lines that change
// where it goes and what it replaces.
#include <gtest/gtest.h>

#include "import_node.h"

namespace lumren::testing {
namespace {

// The CRC that matches kPayload, which AddFile writes when a test gives no text of its own. The
// index lines below show it as AF083B2D.
const std::string kCrc = kPayloadCrc;

// Returns the tail of `lines` from the first one exactly equal to `first`. When no line matches it
// returns an empty vector, so a comparison against the expected tail fails instead of reading past
// the end.
std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first) {
  auto at = std::find(lines.begin(), lines.end(), first);
  return std::vector<std::string>(at, lines.end());
}

// One import checked against everything it writes: area, list, CRC index, AFTER.BAT, report, log
// and console. The TIC names the area in lower case, while the records show UTILS.
TEST(ImportGood, AFileLeavesEveryRecordOfItsImport) {
  TestNode node = ImportNode({"DUPECHECK ON\n"});
  // Has to be there before the run, because AFTER.BAT is written only beside a FIXFILE.BAT.
  WriteFile(node.home + "FIXFILE.BAT", "rem the operator's script\r\n");
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("utils", "FOO.ZIP", kCrc));
  node.AddFile(node.in, "FOO.ZIP");
  RunResult run = node.Run();
  ASSERT_EQ(run.exit_code, 0) << run.output;

  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(node.files + "FOO.ZIP"), kPayload);
  // The 12 is the payload's size in bytes; the same figure comes back in the report and in the
  // console totals.
  EXPECT_EQ(ReadFile(node.files + "DIR1"), "FOO.ZIP            12  06-15-94  A fine tool\r\n");
  // The area is registered as UTILS, not as the TIC spelled it. The index also exists so that
  // DUPECHECK can find this CRC again under another file name.
  EXPECT_EQ(ReadFile(node.home + "LUMREN-A.CRC"), "FOO.ZIP AF083B2D UTILS 6B29319B\r\n");
  EXPECT_EQ(ReadFile(node.home + "AFTER.BAT"),
            "call " + node.home + "FIXFILE " + node.files + "FOO.ZIP\r\n");
  // The heading holds the date and time of the run, so the whole report can be compared only
  // because this node runs on a fixed clock, unlike one set to RunClock::kReal.
  EXPECT_EQ(Lines(ReadFile(node.home + "LUMREN.RPT")),
            (std::vector<std::string>{"Files processed by LUMREN 0.991 on Mon 21 Dec 26 at 14:03.",
                                      "", "File: FOO.ZIP               A fine tool",
                                      "Size:      12", "Area: UTILS", "", "End of report."}));
  // Only the last three lines of the block are compared, the closing empty one included; what the
  // run logs before the outcome is left open.
  std::vector<std::string> log = node.LastBlock();
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"FOO.ZIP added to UTILS.", "1 files added.", ""}));

  // The width of the area name column, blank in the heading and in the rule above the totals.
  std::string blank20(20, ' ');
  std::vector<std::string> console = {
      "ABCD0001.TIC (FOO.ZIP)         Area: UTILS ",
      "1 TIC files processed.",
      "",
      "Import Report",
      blank20 + "      Good          " + "      Bad      " + "        Duplicate   ",
      "Area Name           Files     Bytes     Files     Bytes     Files     Bytes     ",
      "",
      "UTILS                   1        12         0         0         0         0",
      blank20 + "----- ---------     ----- ---------     ----- ---------     ",
      "Total                   1        12         0         0         0         0",
      "Normal Program Termination.",
  };
  // Compares from the TIC's own line to the end of the output. Start-up lines may vary, but an
  // extra, missing or reordered line after that point fails the test.
  EXPECT_EQ(From(Lines(run.output), console[0]), console) << run.output;
}

// Two TICs announce one content under two names. They are handled in name order, so FOO.ZIP is
// registered first and BAR.ZIP is the one that meets an existing CRC.
TEST(ImportGood, DupecheckRefusesTheSameContentUnderAnotherName) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "DUPECHECK ON" : "DUPECHECK OFF");
    TestNode node = ImportNode({on ? "DUPECHECK ON\n" : "DUPECHECK OFF\n"});
    node.AddTic(node.in, "A0000001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kCrc));
    node.AddTic(node.in, "A0000002.TIC", TestNode::Tic("UTILS", "BAR.ZIP", kCrc));
    node.AddFile(node.in, "FOO.ZIP");
    node.AddFile(node.in, "BAR.ZIP");
    RunResult run = node.Run();
    std::string index = ReadFile(node.home + "LUMREN-A.CRC");
    if (on) {
      // The console reports the duplicate in two lines. The first starts with the TIC's name; the
      // second has 13 blanks in its place, 12 for A0000002.TIC and one space, so the reason lines
      // up below it.
      EXPECT_TRUE(node.ConsoleHas("A0000002.TIC WARNING: BAR.ZIP duplicates FOO.ZIP"))
          << run.output;
      EXPECT_TRUE(node.ConsoleHas(
          "             (BAR.ZIP)         CRC is already registered.  Area UTILS from 1:2/3."))
          << run.output;
      // A duplicate goes to bad/ like a refused TIC but gets the ending .DUP, not .BAD.
      EXPECT_TRUE(node.LogHas(node.in +
                              "bad/A0000002.DUP (BAR.ZIP) : CRC is already registered.  Area "
                              "UTILS from 1:2/3."));
      EXPECT_EQ(ListDir(node.in), std::vector<std::string>{"bad"});
      // The payload moves along with its TIC, so nothing of the refused pair stays in the inbound
      // to be met again by the next run.
      EXPECT_EQ(ListDir(node.in + "bad/"),
                (std::vector<std::string>{"A0000002.DUP", "A0000002.WHY", "BAR.ZIP"}));
      // The refused file adds no entry of its own: the index still has only the line of FOO.ZIP.
      EXPECT_EQ(index, "FOO.ZIP AF083B2D UTILS 6B29319B\r\n");
      // The 12 bytes of BAR.ZIP count in the Duplicate columns, not in the Bad ones.
      EXPECT_TRUE(node.ConsoleHas(
          "UTILS                   1        12         0         0         1        12"));
    } else {
      EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
      // With the check off both files are registered, so the index may hold one CRC under several
      // names.
      EXPECT_EQ(index, "FOO.ZIP AF083B2D UTILS 6B29319B\r\nBAR.ZIP AF083B2D UTILS 6B29319B\r\n");
    }
  }
}

// Each row starts from a prepared area and list, imports FOO.ZIP and compares the whole directory
// and DIR1. KEEP.ZIP is the bystander that has to survive every row.
TEST(ImportGood, ReplacesAndReplaceRemoveTheOlderFileAndItsEntries) {
  // An entry of two lines: the second, indented by 31 blanks, belongs to OLD.ZIP. Removing the
  // entry has to take both, or the description would hang on to the entry before it.
  const std::string oldEntry = "OLD.ZIP            5  01-01-90  The old one\r\n" +
                               std::string(31, ' ') + "| second line\r\n";
  const std::string keep = "KEEP.ZIP           4  01-01-90  Stays\r\n";
  const std::string fooEntry = "FOO.ZIP            5  01-01-90  Older FOO\r\n";
  const std::string newEntry = "FOO.ZIP" + std::string(12, ' ') + "12  06-15-94  A fine tool\r\n";
  // `globals` also decides the starting state: where it is not empty, an older FOO.ZIP and its
  // entry are already in the area. `extra` is added to the TIC.
  struct Row {
    const char* label;
    std::string globals, extra;
    std::vector<std::string> files;  // in the area afterwards
    std::string list;                // DIR1 afterwards
    std::string warning;
  } rows[] = {
      {"Replaces", "", "Replaces old.zip\n", {"DIR1", "FOO.ZIP", "KEEP.ZIP"}, keep + newEntry, ""},
      {"REPLACE ON",
       "REPLACE ON\n",
       "",
       {"DIR1", "FOO.ZIP", "KEEP.ZIP", "OLD.ZIP"},
       oldEntry + keep + newEntry,
       ""},
      {"Replaces a wildcard",
       "REPLACE ON\n",
       "Replaces *\n",
       {"DIR1", "FOO.ZIP", "KEEP.ZIP", "OLD.ZIP"},
       oldEntry + keep + newEntry,
       "WARNING: Replaces * is not a plain file name.  Ignored."},
      {"Replaces outside the area",
       "REPLACE ON\n",
       "Replaces ../../home/LUMREN.CFG\n",
       {"DIR1", "FOO.ZIP", "KEEP.ZIP", "OLD.ZIP"},
       oldEntry + keep + newEntry,
       ""},
  };
  // In the first row the TIC's Replaces line removes old.zip, matched in any case, without REPLACE
  // ON. In the other three OLD.ZIP stays, since a wildcard or a path outside the area removes
  // nothing, while REPLACE ON still swaps FOO.ZIP.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    TestNode node = ImportNode({r.globals});
    for (const char* name : {"OLD.ZIP", "KEEP.ZIP"}) WriteFile(node.files + name, "old");
    if (!r.globals.empty()) WriteFile(node.files + "FOO.ZIP", "older");
    // The older FOO.ZIP entry comes last, and the new one is expected last as well, so a list that
    // kept both would show two FOO.ZIP lines.
    WriteFile(node.files + "DIR1", oldEntry + keep + (r.globals.empty() ? "" : fooEntry));
    node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kCrc, r.extra));
    node.AddFile(node.in, "FOO.ZIP");
    RunResult run = node.Run();
    EXPECT_TRUE(node.LogHas("FOO.ZIP added to UTILS.")) << run.output;
    EXPECT_EQ(ListDir(node.files), r.files);
    EXPECT_EQ(ReadFile(node.files + "FOO.ZIP"), kPayload);
    EXPECT_EQ(ReadFile(node.files + "DIR1"), r.list);
    EXPECT_FALSE(Exists(node.files + "DIR1.!@#"));
    // The last row's Replaces line points at a LUMREN.CFG by a path that climbs out of the area;
    // the node's own configuration has to outlive every row.
    EXPECT_TRUE(Exists(node.home + "LUMREN.CFG"));
    if (!r.warning.empty()) {
      EXPECT_TRUE(node.LogHas(r.warning));
    }
  }
}

// NEWS has no directory of its own here: the file goes on to the downlink and is neither listed in
// DIR1 nor handed to the batch file.
TEST(ImportGood, PassThroughGoesToTheOutboundWithoutListOrBatchLine) {
  TestNode node = ImportNode();
  WriteFile(node.home + "FIXFILE.BAT", "");
  // Left over from an earlier run, so the test can tell an AFTER.BAT that was cleared from one
  // that was never written.
  WriteFile(node.home + "AFTER.BAT", "call from an earlier run\r\n");
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("NEWS", "FOO.ZIP", kCrc));
  node.AddFile(node.in, "FOO.ZIP");
  RunResult run = node.Run();
  EXPECT_TRUE(node.LogHas("FOO.ZIP passed through NEWS.")) << run.output;
  // In a directory of its own, never in the outbound root (pass_through.cc).
  EXPECT_EQ(ReadFile(node.out + "00020004.pas/6b29319c/FOO.ZIP"), kPayload);
  EXPECT_FALSE(Exists(node.out + "FOO.ZIP"));
  // The lumren-pass/ directory has to end empty, with the only copy in the outbound being the one
  // under 00020004.pas/.
  EXPECT_EQ(ListDir(node.out + "lumren-pass/"), std::vector<std::string>{});
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
  EXPECT_FALSE(Exists(node.files + "DIR1"));
  EXPECT_FALSE(Exists(node.home + "AFTER.BAT"));  // emptied and removed: nothing placed
  // A file passed through is still registered by its CRC and, as the totals show, counted as Good
  // with its 12 bytes.
  EXPECT_EQ(ReadFile(node.home + "LUMREN-A.CRC"), "FOO.ZIP AF083B2D NEWS 6B29319B\r\n");
  EXPECT_TRUE(node.ConsoleHas(
      "NEWS                    1        12         0         0         0         0"));
}

// FOO.ZIP comes without a CRC and BAR.ZIP with one that its content does not have. /NOCRC lets
// both in, and each log line carries the override mark so the sysop can tell them from checked
// files.
TEST(ImportGood, NoCrcLetsAMissingOrWrongCrcThroughAsCorruptOverride) {
  TestNode node = ImportNode();
  node.AddTic(node.in, "A0000001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", ""));
  node.AddTic(node.in, "A0000002.TIC", TestNode::Tic("UTILS", "BAR.ZIP", "DEADBEEF"));
  node.AddFile(node.in, "FOO.ZIP");
  node.AddFile(node.in, "BAR.ZIP");
  RunResult run = node.Run({"/NOCRC"});
  EXPECT_TRUE(node.ConsoleHas("Corrupt files will be imported.")) << run.output;
  EXPECT_TRUE(node.LogHas("FOO.ZIP added to UTILS.  CORRUPT OVERRIDE!"));
  EXPECT_TRUE(node.LogHas("BAR.ZIP added to UTILS.  CORRUPT OVERRIDE!"));
  EXPECT_TRUE(node.ConsoleHas("A0000001.TIC (FOO.ZIP)         Area: UTILS ")) << run.output;
  EXPECT_EQ(ListDir(node.files), (std::vector<std::string>{"BAR.ZIP", "DIR1", "FOO.ZIP"}));
  // BAR.ZIP is indexed under the CRC its TIC announced, DEADBEEF, not the AF083B2D of its content.
  // The index file follows the first digit of that value: D here, A for AF083B2D.
  EXPECT_EQ(ReadFile(node.home + "LUMREN-D.CRC"), "BAR.ZIP DEADBEEF UTILS 6B29319B\r\n");
}

// Without a FIXFILE.BAT the old AFTER.BAT is left untouched even though a file is placed. With one
// it is rewritten, and removed when the run placed nothing.
TEST(ImportGood, AfterBatIsWrittenOnlyBesideAFixfileBat) {
  struct Row {
    const char* label;
    bool fixfile;
    bool importing;
    std::string after;  // AFTER.BAT afterwards, "-" for none
  } rows[] = {
      {"no FIXFILE.BAT: an old AFTER.BAT stays", false, true, "old\r\n"},
      {"FIXFILE.BAT and nothing placed", true, false, "-"},
      {"FIXFILE.BAT and a file placed", true, true, "@LINE@"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    TestNode node = ImportNode();
    WriteFile(node.home + "AFTER.BAT", "old\r\n");
    if (r.fixfile) WriteFile(node.home + "fixfile.bat", "");  // found in any case
    // The TIC is there in every row; without its file it only waits, which gives a run that places
    // nothing.
    node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kCrc));
    if (r.importing) node.AddFile(node.in, "FOO.ZIP");
    node.Run();
    // @LINE@ stands for the call line, which holds the node's own paths and so can be built only
    // once the node exists.
    std::string want = r.after == "@LINE@"
                           ? "call " + node.home + "FIXFILE " + node.files + "FOO.ZIP\r\n"
                           : r.after;
    if (want == "-") {
      EXPECT_FALSE(Exists(node.home + "AFTER.BAT"));
    } else {
      EXPECT_EQ(ReadFile(node.home + "AFTER.BAT"), want);
    }
  }
}

// A name that a shell would act on stays one quoted word in AFTER.BAT.
TEST(ImportGood, AfterBatQuotesANameWithShellCharacters) {
  TestNode node = ImportNode();
  WriteFile(node.home + "FIXFILE.BAT", "");
  // Holds a command substitution, which a shell would run inside double quotes, and a single
  // quote, which would end a single-quoted word early.
  const std::string name = "A$(X)'B.ZIP";
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", name, kCrc));
  node.AddFile(node.in, name);
  node.Run();
  // The path is put in single quotes, and the quote within the name becomes '\'' : close the word,
  // add an escaped quote, open it again. The shell reads the three pieces as one argument,
  // A$(X)'B.ZIP at its end.
  EXPECT_EQ(ReadFile(node.home + "AFTER.BAT"),
            "call " + node.home + "FIXFILE '" + node.files + "A$(X)'\\''B.ZIP'\r\n");
}

TEST(ImportGood, TwoInboundDirectoriesInTheMailersOrder) {
  TestNode node = ImportNode();
  node.AddTic(node.in, "A0000001.TIC", TestNode::Tic("UTILS", "ONE.ZIP", kCrc));
  // An empty file is a valid payload: its CRC of 00000000 has to be taken as a real value, not as
  // a TIC without a CRC.
  node.AddTic(node.in, "A0000002.TIC", TestNode::Tic("UTILS", "TWO.ZIP", "00000000"));
  node.AddTic(node.in2, "B0000001.TIC", TestNode::Tic("UTILS", "SECOND.ZIP", kCrc));
  node.AddFile(node.in, "ONE.ZIP");
  node.AddFile(node.in, "TWO.ZIP", "");  // CRC-32 of nothing: 00000000
  node.AddFile(node.in2, "SECOND.ZIP");
  // A decoy under the announced name in the other inbound. Its content does not match the CRC, so
  // only the copy in in2 can be the right one.
  WriteFile(node.in + "SECOND.ZIP", "not this one");  // the CRC is taken in in2
  RunResult run = node.Run();
  std::vector<std::string> lines = Lines(run.output);
  // The index of the first output line that begins with `prefix`, or -1; rfind with position 0
  // tests the start of the line only.
  auto pos = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(pos("A0000001.TIC"), pos("A0000002.TIC")) << run.output;
  EXPECT_LT(pos("A0000002.TIC"), pos("B0000001.TIC")) << run.output;
  EXPECT_TRUE(node.ConsoleHas("3 TIC files processed.")) << run.output;
  EXPECT_EQ(ListDir(node.files),
            (std::vector<std::string>{"DIR1", "ONE.ZIP", "SECOND.ZIP", "TWO.ZIP"}));
  // The decoy is neither imported nor moved nor deleted.
  EXPECT_EQ(ReadFile(node.in + "SECOND.ZIP"), "not this one");
}

// Both the TIC and its payload have lower-case names on disk. The payload is found in any case,
// and the area gets the spelling of the TIC's File line.
TEST(ImportGood, ALowerCasePayloadIsPlacedUnderTheAnnouncedName) {
  TestNode node = ImportNode();
  node.AddTic(node.in, "abcd0001.tic", TestNode::Tic("UTILS", "FOO.ZIP", kCrc));
  node.AddFile(node.in, "foo.zip");
  RunResult run = node.Run();
  EXPECT_TRUE(node.LogHas("FOO.ZIP added to UTILS.")) << run.output;
  EXPECT_EQ(ListDir(node.files), (std::vector<std::string>{"DIR1", "FOO.ZIP"}));
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
}

// A TIC beyond a cap (tic_reader.h) is refused with the cap it passed, and
// the run goes on with the next; a long line or a NUL within the caps is
// harmless.
TEST(ImportGood, ATicBeyondItsCapsIsRefusedAndTheNextImported) {
  // 10001 Seenby and 1001 Path lines are each one past the cap. Their text stays well below
  // 1048576 bytes, so these two TICs are refused for their line count and not for their size.
  TestNode node = ImportNode();
  std::string seenby, path;
  for (int i = 0; i < 10001; ++i) seenby += "Seenby 1:2/" + std::to_string(i) + "\n";
  for (int i = 0; i < 1001; ++i) path += "Path 1:2/" + std::to_string(i) + " 1797861787\n";
  // 1 << 20 is 1048576, so this line's text alone fills the size cap and the rest of the TIC takes
  // it over.
  std::string huge = "Ldesc " + std::string(1 << 20, 'x') + "\n";
  node.AddTic(node.in, "A0000001.TIC", TestNode::Tic("UTILS", "ONE.ZIP", kCrc, seenby));
  node.AddTic(node.in, "A0000002.TIC", TestNode::Tic("UTILS", "TWO.ZIP", kCrc, path));
  node.AddTic(node.in, "A0000003.TIC", TestNode::Tic("UTILS", "THREE.ZIP", kCrc, huge));
  // The fourth TIC stays within the caps. Its Magic line is built with an explicit length of 10,
  // because a plain literal would end at the NUL and the byte would never reach the file.
  node.AddTic(
      node.in, "A0000004.TIC",
      TestNode::Tic("UTILS", "FOUR.ZIP", kCrc,
                    "Ldesc " + std::string(5000, 'y') + "\n" + std::string("Magic A\0B\n", 10)));
  for (const char* file : {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP", "FOUR.ZIP"})
    node.AddFile(node.in, file);
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string utils = "  Area UTILS from 1:2/3.";
  EXPECT_TRUE(
      node.ConsoleHas("A0000001.TIC (ONE.ZIP)         More than 10000 Seenby lines in TIC "
                      "file." +
                      utils))
      << run.output;
  EXPECT_TRUE(node.LogHas(node.in +
                          "bad/A0000002.BAD (TWO.ZIP) : More than 1000 Path lines in "
                          "TIC file." +
                          utils));
  // The size in the message is compared with the refused TIC as it lies in bad/, which also shows
  // that it was moved there whole and not cut at the cap.
  EXPECT_TRUE(node.LogHas(node.in + "bad/A0000003.BAD (THREE.ZIP) : TIC file of " +
                          std::to_string(ReadFile(node.in + "bad/A0000003.BAD").size()) +
                          " bytes, more than 1048576." + utils))
      << node.Log();
  EXPECT_TRUE(node.LogHas("FOUR.ZIP added to UTILS.")) << node.Log();
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{"bad"});
}

TEST(ImportGood, NoTicFilesSaysSo) {
  TestNode node = ImportNode();
  RunResult run = node.Run();
  // The message follows an empty line and comes straight before the closing line, so no import
  // report may be printed between them.
  EXPECT_NE(run.output.find("\n\nNo TIC files found.\nNormal Program Termination.\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(node.LogHas("No TIC files found."));
  // A run that places nothing leaves no report of its own.
  EXPECT_FALSE(Exists(node.home + "LUMREN.RPT"));
  EXPECT_FALSE(Exists(node.home + "LUMREN.RP$"));
}

// Under cron most runs find nothing: the report of the last import stays,
// and the one before it is kept as LUMREN.RPT.1.
TEST(ImportGood, TheReportOfTheLastImportSurvivesEmptyRuns) {
  TestNode node = ImportNode();
  node.AddFile(node.in, "FOO.ZIP");
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kPayloadCrc));
  ASSERT_EQ(node.Run().exit_code, 0);
  const std::string first = ReadFile(node.home + "LUMREN.RPT");
  ASSERT_NE(first.find("File: FOO.ZIP"), std::string::npos) << first;
  // The empty run in the middle must neither overwrite the report nor push it to LUMREN.RPT.1;
  // otherwise the last comparison would find something other than `first`.
  ASSERT_EQ(node.Run().exit_code, 0);  // nothing to do
  EXPECT_EQ(ReadFile(node.home + "LUMREN.RPT"), first);
  node.AddFile(node.in, "BAR.ZIP");
  node.AddTic(node.in, "ABCD0002.TIC", TestNode::Tic("UTILS", "BAR.ZIP", kPayloadCrc));
  ASSERT_EQ(node.Run({"/NOCRC"}).exit_code, 0);
  EXPECT_NE(ReadFile(node.home + "LUMREN.RPT").find("File: BAR.ZIP"), std::string::npos);
  EXPECT_EQ(ReadFile(node.home + "LUMREN.RPT.1"), first);
}

// An executable "fixfile" in the home runs once for each file placed in an
// area, with its full path as one argument, and its exit status is logged.
TEST(ImportGood, FixfileRunsForEachPlacedFile) {
  TestNode node = ImportNode();
  // The script appends its first argument to fixfile.out beside itself. It ends with 3 so that the
  // logged status cannot be mistaken for a default of 0.
  WriteFile(node.home + "fixfile",
            "#!/bin/sh\necho \"$1\" >>\"$(dirname \"$0\")/fixfile.out\"\nexit 3\n");
  chmod((node.home + "fixfile").c_str(), 0755);
  node.AddFile(node.in, "FOO.ZIP");
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kCrc));
  node.AddFile(node.in, "NEWS.ZIP");
  node.AddTic(node.in, "ABCD0002.TIC", TestNode::Tic("NEWS", "NEWS.ZIP", kCrc));
  // The script's status of 3 does not become the program's: the run still ends with 0.
  ASSERT_EQ(node.Run({"/NOCRC"}).exit_code, 0) << node.result.output;
  // The pass-through file is not placed in an area: no command for it.
  EXPECT_EQ(ReadFile(node.home + "fixfile.out"), node.files + "FOO.ZIP\n");
  // The failure shows only in the log, with the file's full path and the status.
  EXPECT_TRUE(node.LogHas("fixfile " + node.files + "FOO.ZIP ended with 3.")) << node.Log().back();
}

// A TIC refused for a password the sysop then corrects: --retry-bad puts
// the pair back into the inbound, and the same run imports it.
TEST(ImportGood, RetryBadPutsARefusedPairBackAndImportsIt) {
  TestNode node = ImportNode();
  node.AddFile(node.in, "FOO.ZIP");
  std::string tic = TestNode::Tic("UTILS", "FOO.ZIP", kCrc);
  // "Pw secret" is nine characters long. The TIC now carries a password that the configuration
  // does not have yet, so the first run refuses it.
  tic.replace(tic.find("Pw secret"), 9, "Pw newpass");
  node.AddTic(node.in, "ABCD0001.TIC", tic);
  // A refused TIC is a normal outcome with level 0; that it was refused shows in bad/.
  ASSERT_EQ(node.Run().exit_code, 0) << node.result.output;
  ASSERT_EQ(ListDir(node.in + "bad/"),
            (std::vector<std::string>{"ABCD0001.BAD", "ABCD0001.WHY", "FOO.ZIP"}));
  std::string config = ReadFile(node.home + "LUMREN.CFG");
  // Replaces every SECRET in the configuration. Searching again from the start is sure to end,
  // since NEWPASS does not contain SECRET. The TIC has newpass in lower case, so the import also
  // relies on passwords matching in any case.
  for (size_t at = config.find("SECRET"); at != std::string::npos; at = config.find("SECRET"))
    config.replace(at, 6, "NEWPASS");
  WriteFile(node.home + "LUMREN.CFG", config);
  ASSERT_EQ(node.Run({"--retry-bad"}).exit_code, 0) << node.result.output;
  EXPECT_TRUE(node.LogHas("FOO.ZIP added to UTILS.")) << node.Log().back();
  EXPECT_TRUE(Exists(node.files + "FOO.ZIP"));
  // The .WHY note has to go as well, not only the TIC and its file, or bad/ would keep the reason
  // for a refusal that no longer stands.
  EXPECT_EQ(ListDir(node.in + "bad/"), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumren::testing
