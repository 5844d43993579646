// Unpacking programs that run ahead of the import (unpack_ahead.h), with
// the real unzip: a run that unpacks ahead writes what a run on the old
// road writes (the debug trace of level 2 keeps a run on that road), and
// unzip reads no payload that the import refuses for its TIC, its sender
// or its content.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "import_node.h"

namespace lumren::testing {
namespace {

const char kDiz[] = "Example Tool v1.0 - a test utility\r\nthat does nothing at all.\r\n";

// Every name of `text` that lies under `root` told apart from the node.
std::string Unrooted(std::string text, const std::string& root) {
  for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
    text.replace(at, root.size(), "ROOT/");
  return text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The console output without debug lines.
std::string Plain(const std::string& output) {
  std::string text;
  for (const std::string& line : Lines(output))
    if (line.find("DEBUG: ") == std::string::npos) text += line + "\n";
  return text;
}

struct Payload {
  std::string tic, file, bytes;
  std::string extra;  // TIC lines after the usual ones (a later line wins)
};

// A mixed inbound: descriptions of each kind, hostile archives, refusals
// among them (a wrong password, a corrupt file, a duplicate), a file that
// is no archive and an archive for the pass-through area.
std::vector<Payload> MixedInbound(const std::string& secret) {
  std::string good = StoredZip({{"FILE_ID.DIZ", kDiz}, {"README.TXT", "Not this.\r\n"}});
  std::string huge;
  while (huge.size() < 2 * 1024 * 1024) huge += "A bomb of a description line\r\n";
  std::string cut = good.substr(0, good.size() / 2);
  return {
      {"A0000001.TIC", "GOOD.ZIP", good, ""},
      {"A0000002.TIC", "SDI.ZIP", StoredZip({{"DESC.SDI", "Single-line SDI\r\n"}}), ""},
      {"A0000003.TIC", "NONE.ZIP", StoredZip({{"README.TXT", "No description\r\n"}}), ""},
      {"A0000004.TIC", "LINK.ZIP", StoredZip({{"FILE_ID.DIZ", secret, true}}), ""},
      {"A0000005.TIC", "NUL.ZIP", StoredZip({{"FILE_ID.DIZ", std::string("a\0b\r\n", 5)}}), ""},
      {"A0000006.TIC", "CUT.ZIP", cut, ""},
      {"A0000007.TIC", "BOMB.ZIP", StoredZip({{"FILE_ID.DIZ", huge}}), ""},
      {"A0000008.TIC", "PW.ZIP", StoredZip({{"FILE_ID.DIZ", "Wrong password\r\n"}}),
       "Pw WRONG\r\n"},
      {"A0000009.TIC", "CRC.ZIP", StoredZip({{"FILE_ID.DIZ", "Bad CRC\r\n"}}), "Crc 12345678\r\n"},
      {"A0000010.TIC", "LOWER.ZIP", StoredZip({{"file_id.diz", "Lower case name\r\n"}}), ""},
      {"A0000011.TIC", "PLAIN.TXT", "No archive at all\r\n", ""},
      {"A0000012.TIC", "AGAIN.ZIP", good, ""},  // GOOD.ZIP's CRC: a duplicate
      {"A0000013.TIC", "PASS.ZIP", StoredZip({{"FILE_ID.DIZ", "Passes through\r\n"}}), ""},
      {"A0000014.TIC", "LAST.ZIP", StoredZip({{"FILE_ID.DIZ", "The last one\r\n"}}), ""},
  };
}

TestNode MixedNode(const std::vector<Payload>& payloads) {
  TestNode node({.clock = RunClock::kFrozen, .env = {"TZ=UTC", "NO_FAKE_STAT=1"}});
  node.Binkley("1:2/1", "PROTINBOUND " + node.in2 + "\n");
  WriteImportConfig(node, {.globals = "DUPECHECK ON\n"});
  for (const Payload& p : payloads)
    node.Announce(p.tic, p.file == "PASS.ZIP" ? "NEWS" : "UTILS", p.file, p.bytes, p.extra);
  return node;
}

// An unzip that notes each archive it is given (the path, then the cksum of
// what it reads there) before it runs the real one.
std::string NotingUnzip(const TempDir& bin, const std::string& notes) {
  std::string real;
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (real.empty() && Exists(std::string(dir) + "unzip")) real = std::string(dir) + "unzip";
  std::string script = bin / "unzip";
  WriteFile(script, "#!/bin/sh\necho \"$7 $(cksum < \"$7\")\" >> " + notes + "\nexec " + real +
                        " \"$@\"\n");
  chmod(script.c_str(), 0755);
  return bin.path() + ":" + getenv("PATH");
}

std::string Cksum(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "f", bytes);
  RunResult sum = RunCommand({"sh", "-c", "cksum < " + dir / "f"});
  std::string text = sum.output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(UnpackAhead, WritesWhatTheImportOfOldWrites) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  TempDir outside;
  std::string secret = outside / "secret.txt";
  WriteFile(secret, "SECRET PASSWORD TEXT\r\n");
  std::vector<Payload> payloads = MixedInbound(secret);
  TestNode ahead = MixedNode(payloads), old = MixedNode(payloads);
  RunResult fast = ahead.Run();
  RunResult slow = old.Run({"/DEBUG:2"});  // a trace of the extraction: the road of old
  EXPECT_EQ(fast.exit_code, slow.exit_code);
  EXPECT_EQ(Unrooted(Plain(fast.output), ahead.Root()), Unrooted(Plain(slow.output), old.Root()));
  EXPECT_EQ(Unrooted(Joined(ahead.Outcomes()), ahead.Root()),
            Unrooted(Joined(old.Outcomes()), old.Root()));
  EXPECT_EQ(ReadFile(ahead.files + "DIR1"), ReadFile(old.files + "DIR1"));
  EXPECT_EQ(Unrooted(ReadFile(ahead.home + "LUMREN.RPT"), ahead.Root()),
            Unrooted(ReadFile(old.home + "LUMREN.RPT"), old.Root()));
  EXPECT_EQ(ListDir(ahead.out), ListDir(old.out));
  EXPECT_EQ(ListDir(ahead.in + "bad/"), ListDir(old.in + "bad/"));
  EXPECT_EQ(ListDir(ahead.home + "WORK/"), std::vector<std::string>{});
  // The good ones and the hostile ones each in their way.
  std::string list = ReadFile(ahead.files + "DIR1");
  EXPECT_NE(list.find("GOOD.ZIP"), std::string::npos) << list;
  EXPECT_NE(list.find("Example Tool v1.0"), std::string::npos) << list;
  EXPECT_NE(list.find("The last one"), std::string::npos) << list;
  EXPECT_EQ(list.find("SECRET"), std::string::npos) << list;
}

TEST(UnpackAhead, UnzipReadsOnlyWhatTheImportTakesAndEachOnce) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  TempDir outside, bin;
  std::string secret = outside / "secret.txt";
  WriteFile(secret, "SECRET PASSWORD TEXT\r\n");
  std::vector<Payload> payloads = MixedInbound(secret);
  TestNode node = MixedNode(payloads);
  std::string notes = outside / "notes";
  RunResult run = node.Run({}, {.env = {"PATH=" + NotingUnzip(bin, notes)}});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // What the import placed in the area and unpacked, each once: every ZIP
  // payload but the refused ones and the pass-through one. The duplicate
  // (GOOD.ZIP's bytes under another name) passes every check that reads no
  // index, and may be unpacked ahead before its refusal (unless the refusal
  // comes first and ends that unzip before it reads): its bytes may be
  // read a second time, and nothing of it is used.
  std::map<std::string, int> expected, seen;
  std::string duplicate;
  for (const Payload& p : payloads) {
    if (p.file == "AGAIN.ZIP") duplicate = Cksum(p.bytes);
    if (p.file.find(".ZIP") == std::string::npos || p.file == "PW.ZIP" || p.file == "CRC.ZIP" ||
        p.file == "PASS.ZIP" || p.file == "AGAIN.ZIP")
      continue;
    ++expected[Cksum(p.bytes)];
  }
  int ahead = 0;
  for (const std::string& line : Lines(ReadFile(notes))) {
    size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    ++seen[line.substr(blank + 1)];
    if (line.rfind("/dev/fd/3 ", 0) == 0) ++ahead;
  }
  EXPECT_TRUE(seen[duplicate] == expected[duplicate] || seen[duplicate] == expected[duplicate] + 1)
      << seen[duplicate];
  seen[duplicate] = expected[duplicate];
  EXPECT_EQ(seen, expected);
  EXPECT_GT(ahead, 0) << "nothing ran ahead";
  EXPECT_EQ(ListDir(node.home + "WORK/"), std::vector<std::string>{});
}

// The other unpacking programs never run ahead: a run that unpacks ahead
// has them unpack into a directory of their own in WORK, and lists what a
// run on the road of old lists.
struct Kind {
  ArchiveKind kind;
  const char* ext;
  const char* program;
};

class UnpackAheadKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(UnpackAheadKinds, OtherProgramsListWhatTheyListedBefore) {
  const Kind& k = GetParam();
  if (std::string why = CannotMake(k.kind); !why.empty()) GTEST_SKIP() << why;
  if (!HaveProgram(k.program)) GTEST_SKIP() << k.program << " is not installed";
  std::vector<Payload> payloads;
  TempDir stage;
  const std::vector<std::vector<Member>> archives = {
      {{"FILE_ID.DIZ", kDiz}, {"README.TXT", "Not this.\r\n"}},
      {{"README.TXT", "Not this.\r\n"}, {"DESC.SDI", "Single-line SDI\r\n"}},
      {{"README.TXT", "Not this.\r\n"}},
      {{"file_id.diz", kDiz}}};
  for (size_t i = 0; i < archives.size(); ++i) {
    std::string name = "ARC" + std::to_string(i) + k.ext;
    ASSERT_EQ(MakeArchive(k.kind, stage / name, archives[i]), "") << name;
    payloads.push_back({"A000000" + std::to_string(i) + ".TIC", name, ReadFile(stage / name), ""});
  }
  TestNode ahead = MixedNode(payloads), old = MixedNode(payloads);
  RunResult fast = ahead.Run();
  RunResult slow = old.Run({"/DEBUG:2"});
  EXPECT_EQ(fast.exit_code, 0) << fast.output;
  EXPECT_EQ(ReadFile(ahead.files + "DIR1"), ReadFile(old.files + "DIR1"));
  EXPECT_NE(ReadFile(ahead.files + "DIR1").find("Example Tool"), std::string::npos);
  EXPECT_EQ(Unrooted(Joined(ahead.Outcomes()), ahead.Root()),
            Unrooted(Joined(old.Outcomes()), old.Root()));
  EXPECT_EQ(ListDir(ahead.home + "WORK/"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, UnpackAheadKinds,
                         ::testing::Values(Kind{ArchiveKind::kArc, ".ARC", "arc"},
                                           Kind{ArchiveKind::kArj, ".ARJ", "arj"},
                                           Kind{ArchiveKind::kLzh, ".LZH", "lhasa"},
                                           Kind{ArchiveKind::kZoo, ".ZOO", "unar"}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.ext + 1);
                         });

// Directories a killed run left in WORK are removed; what the operator
// keeps there (anything not named with digits) stays.
TEST(UnpackAhead, ClearsWhatAKilledRunLeftInWork) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  TestNode node = ImportNode();
  MakeDirs(node.home + "WORK/3/sub/");
  WriteFile(node.home + "WORK/3/FILE_ID.DIZ", "Left by a killed run\r\n");
  WriteFile(node.home + "WORK/3/sub/FILE_ID.DIZ", "Left by a killed run\r\n");
  MakeDirs(node.home + "WORK/notes/");
  std::string zip = StoredZip({{"FILE_ID.DIZ", kDiz}});
  node.Announce("A0000001.TIC", "UTILS", "ONE.ZIP", zip);
  node.Announce("A0000002.TIC", "UTILS", "TWO.ZIP", StoredZip({{"README.TXT", "none\r\n"}}));
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ListDir(node.home + "WORK/"), std::vector<std::string>{"notes"});
  std::string list = ReadFile(node.files + "DIR1");
  EXPECT_EQ(list.find("killed run"), std::string::npos) << list;
  EXPECT_NE(list.find("Example Tool"), std::string::npos) << list;
}

}  // namespace
}  // namespace lumren::testing
