/*
 * Moves refused TICs into bad/, settles interrupted moves and puts pairs back, on real files in a
 * temporary inbound, then compares directory listings, contents and log lines. Each fixture test
 * writes files first and has Pair describe them for MoveRefusedPair; FinishRefusedPairs and
 * RetryRefused then work only from the names and reason texts left on disk. The order of writes
 * and calls therefore decides which names are taken and what the results are called. The parser of
 * the reason text is tested apart, on plain strings.
 */
#include "import/refused_pair.h"

#include <gtest/gtest.h>

#include "config/run_context.h"
#include "import/import_run.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::Exists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Names = std::vector<std::string>;

class RefusedPairTest : public ::testing::Test {
 protected:
  // Only the inbound is made here; bad/ is left for MoveRefusedPair to make. RetryRefused finds
  // its directories through inPath, while the other calls are handed theirs.
  void SetUp() override {
    testing::MakeDirs(in);
    t.run.mailer.inPath = {in};
  }
  // The payload must already be in the inbound, because its size and mtime are read here and go
  // into the Stamp line by which a later run knows the file again.
  RefusedPair Pair(const std::string& tic, const std::string& payload) {
    RefusedPair p;
    p.dir = in;
    p.ticName = tic;
    p.payload = payload;
    if (!payload.empty()) {
      platform::DirEntry e;
      EXPECT_EQ(t.fs.StatEntry(in + payload, &e), 0);
      p.payloadSize = e.size;
      p.payloadTime = e.mtime;
    }
    p.reason = "File is corrupt.  Area UTILS from 1:2/3.";
    p.file = "FOO.ZIP";
    p.area = "UTILS";
    p.from = "1:2/3";
    return p;
  }

  // Members are initialised in this order and each builds on one above it, so home must stay
  // first; it is also destroyed last, after the run that works inside it.
  TempDir home;
  std::string in = home / "in/";
  std::string bad = in + "bad/";
  testing::TestRun t{home.path(), testing::NoDebug()};
};

// Two refusals of a TIC and a file of the same names keep both, each with
// its reason.
TEST_F(RefusedPairTest, RefusalsOfTheSameNamesKeepEachPairApart) {
  WriteFile(in + "ABCD0001.TIC", "first tic");
  WriteFile(in + "FOO.ZIP", "first file");
  Result<std::string> first = MoveRefusedPair(t.run, Pair("ABCD0001.TIC", "FOO.ZIP"));
  ASSERT_TRUE(first.ok()) << first.status().message();
  EXPECT_EQ(*first, "ABCD0001.BAD");
  WriteFile(in + "ABCD0001.TIC", "second tic");
  // The lower-case name still collides with FOO.ZIP in bad/, since names are looked up without
  // regard to case; hence foo.zip.1 below.
  WriteFile(in + "foo.zip", "second file");
  RefusedPair dup = Pair("ABCD0001.TIC", "foo.zip");
  dup.kind = RejectKind::kDup;
  Result<std::string> second = MoveRefusedPair(t.run, dup);
  ASSERT_TRUE(second.ok()) << second.status().message();
  // The new TIC is a .DUP, yet ABCD0001.BAD and ABCD0001.WHY already hold the stem, so TIC and
  // text move on to "-1" together.
  EXPECT_EQ(*second, "ABCD0001-1.DUP");
  EXPECT_EQ(ListDir(in), Names{"bad"});
  EXPECT_EQ(ListDir(bad), (Names{"ABCD0001-1.DUP", "ABCD0001-1.WHY", "ABCD0001.BAD", "ABCD0001.WHY",
                                 "FOO.ZIP", "foo.zip.1"}));
  EXPECT_EQ(ReadFile(bad + "ABCD0001-1.DUP"), "second tic");
  EXPECT_EQ(ReadFile(bad + "foo.zip.1"), "second file");
  // A rename keeps the mtime, so the moved file still shows the value the Stamp recorded. The 11
  // is the length of "second file".
  platform::DirEntry e;
  ASSERT_EQ(t.fs.StatEntry(bad + "foo.zip.1", &e), 0);
  EXPECT_EQ(
      ReadFile(bad + "ABCD0001-1.WHY"),
      "LUMREN refused a TIC\r\nReason File is corrupt.  Area UTILS from 1:2/3.\r\nKind DUP\r\n"
      "Tic ABCD0001.TIC\r\nFile FOO.ZIP\r\nArea UTILS\r\nFrom 1:2/3\r\n"
      "Refused 2026-12-21 14:03:07\r\nPayload foo.zip.1\r\nInbound foo.zip\r\nStamp 11 " +
          std::to_string(e.mtime) + "\r\n");
}

// A run killed inside a refusal leaves a .WH~; the next run settles it as
// an uninterrupted run would have, and leaves a new arrival of the
// payload's name alone.
TEST_F(RefusedPairTest, TheNextRunFinishesAHalfDoneRefusal) {
  enum class Killed { kBeforeTheTic, kBeforeThePayload, kBeforeTheText };
  struct Row {
    const char* label;
    Killed killed;
    bool newArrival;  // a file of the payload's name came since
    Names in, bad;
  } rows[] = {
      {"before the TIC moved", Killed::kBeforeTheTic, false, {"FOO.ZIP", "T1.TIC", "bad"}, {}},
      {"before the payload moved",
       Killed::kBeforeThePayload,
       false,
       {"bad"},
       {"FOO.ZIP", "T1.BAD", "T1.WHY"}},
      {"before the payload moved, a new one came",
       Killed::kBeforeThePayload,
       true,
       {"FOO.ZIP", "bad"},
       {"T1.BAD", "T1.WHY"}},
      {"before the text was renamed",
       Killed::kBeforeTheText,
       false,
       {"bad"},
       {"FOO.ZIP", "T1.BAD", "T1.WHY"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    testing::RemoveTree(in);
    testing::MakeDirs(in);
    WriteFile(in + "T1.TIC", "tic");
    WriteFile(in + "FOO.ZIP", "payload");
    // A whole refusal is run first and then taken back from its last step, so each row starts from
    // the names and the text that MoveRefusedPair itself produces.
    ASSERT_TRUE(MoveRefusedPair(t.run, Pair("T1.TIC", "FOO.ZIP")).ok());
    // Undo the steps the kill did not reach; the text goes back to .WH~.
    ASSERT_EQ(rename((bad + "T1.WHY").c_str(), (bad + "T1.WH~").c_str()), 0);
    // The undoing is cumulative: a kill before the TIC moved takes back payload and TIC, one
    // before the payload moved only the payload.
    if (r.killed != Killed::kBeforeTheText) {
      ASSERT_EQ(rename((bad + "FOO.ZIP").c_str(), (in + "FOO.ZIP").c_str()), 0);
    }
    if (r.killed == Killed::kBeforeTheTic) {
      ASSERT_EQ(rename((bad + "T1.BAD").c_str(), (in + "T1.TIC").c_str()), 0);
    }
    // This overwrites the payload just put back: 13 bytes against the 7 in the Stamp, so the size
    // alone tells them apart even when both mtimes fall in the same second.
    if (r.newArrival) WriteFile(in + "FOO.ZIP", "a new version");
    FinishRefusedPairs(t.run, in);
    EXPECT_EQ(ListDir(in), r.in);
    EXPECT_EQ(ListDir(bad), r.bad);
  }
}

// --retry-bad: every pair back into the inbound, the payload under a
// renamed copy when a new file of its name is there, the TIC stamped with
// the time of the retry so that it waits TICWAIT again; old-style .BAD
// files of the inbound itself too.
TEST_F(RefusedPairTest, RetryPutsEveryPairBackIntoItsInbound) {
  WriteFile(in + "T1.TIC", "tic one");
  WriteFile(in + "FOO.ZIP", "payload one");
  ASSERT_TRUE(MoveRefusedPair(t.run, Pair("T1.TIC", "FOO.ZIP")).ok());
  WriteFile(in + "T2.TIC", "tic two");
  // Without a payload the text has no Payload line, so the retry brings back the TIC alone and its
  // log line has no "with".
  ASSERT_TRUE(MoveRefusedPair(t.run, Pair("T2.TIC", "")).ok());
  // Both names are taken again before the retry, which forces FOO.ZIP.1 for the payload and
  // T1-1.TIC for the TIC.
  WriteFile(in + "FOO.ZIP", "a new arrival");
  WriteFile(in + "T1.TIC", "a new TIC");
  WriteFile(in + "OLD00001.BAD", "left by an earlier version");
  t.clock.Set(platform::LocalTime(1800000000));
  Status s = RetryRefused(t.run);
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(ListDir(in),
            (Names{"FOO.ZIP", "FOO.ZIP.1", "OLD00001.TIC", "T1-1.TIC", "T1.TIC", "T2.TIC", "bad"}));
  // The reason texts go once their TICs are back; the directory itself stays.
  EXPECT_EQ(ListDir(bad), Names{});
  EXPECT_EQ(ReadFile(in + "FOO.ZIP.1"), "payload one");
  EXPECT_EQ(ReadFile(in + "T1-1.TIC"), "tic one");
  platform::DirEntry e;
  ASSERT_EQ(t.fs.StatEntry(in + "T1-1.TIC", &e), 0);
  EXPECT_EQ(e.mtime, 1800000000);
  // bad/ is emptied before the inbound's own old files are looked at, which fixes the order of
  // these lines; the count is of TICs, not payloads.
  EXPECT_EQ(t.TakeLogLines(), (Names{"Put back " + bad + "T1.BAD as T1-1.TIC with FOO.ZIP.1.",
                                     "Put back " + bad + "T2.BAD as T2.TIC.",
                                     "Put back " + in + "OLD00001.BAD as OLD00001.TIC.",
                                     "3 refused TICs put back into the inbound."}));
}

// Both names are later joined to a directory and renamed, so a value with a path or a blank in it
// must come back empty. A negative size or a Stamp without two numbers gives size -1, and a text
// without the first line gives the defaults.
TEST(ParseRefusalNote, TakesOnlyPlainNamesAndAWholeStamp) {
  struct Row {
    std::string text;
    RefusalNote want;
  } rows[] = {
      {"LUMREN refused a TIC\r\nPayload FOO.ZIP.1\r\nInbound foo.zip\r\nStamp 12 99\r\n",
       {"FOO.ZIP.1", "foo.zip", 12, 99}},
      {"LUMREN refused a TIC\r\nPayload ../../LUMREN.CFG\r\nInbound /etc/passwd\r\n",
       {"", "", -1, 0}},
      {"LUMREN refused a TIC\r\nPayload A B\r\nStamp -1 5\r\nStamp x\r\n", {"", "", -1, 5}},
      {"Payload FOO.ZIP\r\n", {"", "", -1, 0}},
      {"", {"", "", -1, 0}},
  };
  for (const Row& r : rows) {
    RefusalNote note = ParseRefusalNote(r.text);
    EXPECT_EQ(note.payload, r.want.payload) << r.text;
    EXPECT_EQ(note.inbound, r.want.inbound) << r.text;
    EXPECT_EQ(note.size, r.want.size) << r.text;
  }
}

}  // namespace
}  // namespace lumren
