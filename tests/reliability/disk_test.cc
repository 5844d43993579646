// Full and read-only disks under the area directory, the outbound, the
// netmail directory and homeDir, each a tiny tmpfs: every case ends with its
// message and level, no payload is lost, and no list is left with half a
// line. Where a write failed after the file was placed, the next run (with
// room again) finishes the import from the journal.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include "reliability_node.h"

namespace lumren::testing {
namespace {

#define SKIP_WITHOUT_MOUNT() \
  if (!CanMount()) GTEST_SKIP() << MountSkipReason()

int64_t FreeBytes(const std::string& dir) {
  struct statvfs v;
  return statvfs(dir.c_str(), &v) == 0 ? static_cast<int64_t>(v.f_bavail) * v.f_frsize : -1;
}

// Fills the file system of `dir` up to `leave` free bytes.
void FillLeaving(const std::string& dir, int64_t leave) {
  int64_t fill = FreeBytes(dir) - leave;
  ASSERT_GE(fill, 0);
  WriteFile(dir + "FILLER", std::string(static_cast<size_t>(fill), 'x'));
  ASSERT_EQ(FreeBytes(dir), leave);
}

bool Remount(const std::string& dir, const std::string& options) {
  return mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

// Whole lines of 60 bytes up to `size` bytes (a list that ends a few bytes
// before a page boundary, so that the next entry is cut by a full disk).
std::string LinesOf(size_t size) {
  std::string text;
  for (int i = 0; text.size() + 60 <= size; ++i) {
    std::string line = "OLD" + std::to_string(1000 + i) + ".ZIP";
    text += line + std::string(58 - line.size(), ' ') + "\r\n";
  }
  return text + std::string(size - text.size() - 2, '-') + "\r\n";
}

// The console text holds `message` at the end of a line (the progress line
// of a TIC may stand before it).
bool Has(const std::string& text, const std::string& message) {
  return (text + "\n").find(message + "\n") != std::string::npos;
}

// The DIR list's disk (a file system of its own) has no room for the
// entry: its half line is taken back, the run ends with 101, and the next
// run, with room again, writes the entry once.
TEST(Disk, DirListDiskFullTheNextRunWritesTheEntry) {
  SKIP_WITHOUT_MOUNT();
  TestNode node = ReliabilityNode();
  const std::string lists = node.files + "lists/", dir = node.files + "AREA1/";
  MakeDirs(lists);
  MakeDirs(dir);
  TmpfsMount disk(lists, "16k");
  ASSERT_TRUE(disk.ok());
  node.Binkley();
  node.Config("AREA AREA1\n" + lists + "DIR1\n" + dir + "\nFROM 1:2/3 SECRET\n");
  const std::string list = LinesOf(4090), data = Bytes(3000, 1);
  WriteFile(lists + "DIR1", list);
  node.Announce("T0001.TIC", "AREA1", "FOO.ZIP", data);
  FillLeaving(lists, 0);

  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 101) << run.output;
  EXPECT_TRUE(Has(run.output, "ERROR: Unable to write " + lists + "DIR1.  Disk Write Error."))
      << run.output;
  EXPECT_EQ(ReadFile(lists + "DIR1"), list);
  EXPECT_TRUE(ReadFile(dir + "FOO.ZIP") == data);
  EXPECT_TRUE(Exists(node.home + "LUMREN.JNL"));
  // The halt closed the report and AFTER.BAT whole.
  EXPECT_EQ(ReadFile(node.home + "AFTER.BAT"),
            "call " + node.home + "FIXFILE " + dir + "FOO.ZIP\r\n");
  std::string report = ReadFile(node.home + "LUMREN.RPT");
  EXPECT_TRUE(WholeLines(report) && report.find("File: FOO.ZIP") != std::string::npos) << report;

  ASSERT_TRUE(Remount(lists, "size=1m"));
  run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::string after = ReadFile(lists + "DIR1");
  ASSERT_EQ(after.compare(0, list.size(), list), 0);
  EXPECT_EQ(after.substr(list.size()).rfind("FOO.ZIP          3000  ", 0), 0u)
      << after.substr(list.size());
  EXPECT_EQ(Lines(after.substr(list.size())).size(), 1u);
  std::vector<std::string> block = node.LastBlock();
  EXPECT_NE(std::find(block.begin(), block.end(),
                      "Finishing the import of T0001.TIC (FOO.ZIP), which an earlier run left "
                      "unfinished."),
            block.end())
      << node.Log();
  EXPECT_FALSE(Exists(node.home + "LUMREN.JNL"));
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
}

// The outbound holds the busy flag but not the whole flow-file line: the
// line is taken back, the forward kept and the run ends with 41; the next
// run, with room again, writes it once.
TEST(Disk, OutboundFullDuringTheEchoKeepsTheFlowFileWholeAndTheForward) {
  SKIP_WITHOUT_MOUNT();
  TestNode node = ReliabilityNode();
  TmpfsMount disk(node.out, "64k");
  ASSERT_TRUE(disk.ok());
  node.Binkley();
  node.Config(node.Area("AREA1", "TO 1:2/4 PASS4 NOTIC\n"));
  const std::string flow = LinesOf(4090), data = Bytes(500, 2);
  WriteFile(node.out + "00020004.FLO", flow);
  node.Announce("T0001.TIC", "AREA1", "FOO.ZIP", data);
  FillLeaving(node.out, 4096);  // one page: the busy flag

  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 41) << run.output;
  EXPECT_TRUE(
      Has(run.output, "ERROR: Unable to write " + node.out + "00020004.FLO.  Disk Write Error."))
      << run.output;
  EXPECT_TRUE(Has(run.output, "ERROR: 1 forward failed in this run; the next run tries again."))
      << run.output;
  EXPECT_EQ(ReadFile(node.out + "00020004.FLO"), flow);
  EXPECT_FALSE(Exists(node.out + "00020004.bsy"));
  EXPECT_TRUE(ReadFile(node.AreaDir("AREA1") + "FOO.ZIP") == data);
  EXPECT_TRUE(
      node.LogHas(" Error Disk Write Error sending to 1:2/4.0 NOTIC; kept in LUMREN.PND "
                  "for the next run"));

  ASSERT_TRUE(Remount(node.out, "size=1m"));
  run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(node.out + "00020004.FLO"), flow + node.AreaDir("AREA1") + "FOO.ZIP\r\n");
  EXPECT_EQ(Lines(ReadFile(node.DirList("AREA1"))).size(), 1u);
  EXPECT_FALSE(Exists(node.home + "LUMREN.PND"));
}

// A pass-through file that the outbound cannot take stays with its TIC in
// the inbound: postponed when the outbound is full, kept for a later run
// (level 41) when it is read-only. Nothing is left in the outbound.
TEST(Disk, PassThroughIntoAFullOrReadOnlyOutbound) {
  SKIP_WITHOUT_MOUNT();
  struct Row {
    bool read_only;
    int level;
    std::string line;
    std::vector<std::string> outbound;
  } rows[] = {
      {false, 0, "WARNING: Not enough drive space.", {"lumren-pass"}},
      {true, 41, "", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.read_only ? "read-only" : "full");
    TestNode node = ReliabilityNode();
    TmpfsMount disk(node.out, "64k", r.read_only);
    ASSERT_TRUE(disk.ok());
    node.Binkley();
    node.Config("AREA PASS\nPASSTHRU\nFROM 1:2/3 SECRET\nTO 1:2/4 PASS4\n");
    const std::string data = Bytes(100000, 3);
    node.Announce("T0001.TIC", "PASS", "FOO.ZIP", data);
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, r.level) << run.output;
    const std::string line = r.line.empty() ? "ERROR: T0001.TIC (FOO.ZIP) stays in " + node.in +
                                                  " for a later run: the outbound cannot take it."
                                            : r.line;
    std::vector<std::string> block = node.LastBlock();
    EXPECT_NE(std::find(block.begin(), block.end(), line), block.end()) << node.Log();
    EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"FOO.ZIP", "T0001.TIC"}));
    EXPECT_TRUE(ReadFile(node.in + "FOO.ZIP") == data);
    EXPECT_EQ(ListDir(node.out), r.outbound);
    if (!r.outbound.empty()) {
      EXPECT_EQ(ListDir(node.out + "lumren-pass/"), std::vector<std::string>{});
    }
  }
}

// A read-only outbound (a real read-only bind mount): the file is imported,
// its forward kept in LUMREN.PND and shown, every run ends with 41 while
// the outbound stays read-only, and the first run that can write it sends
// the file and its TIC once and ends with 0.
TEST(Disk, ReadOnlyOutboundKeepsTheForwardUntilItCanBeWritten) {
  SKIP_WITHOUT_MOUNT();
  for (bool netmail : {false, true}) {
    SCOPED_TRACE(netmail ? "FrontDoor" : "BinkleyTerm");
    TestNode node = ReliabilityNode();
    if (netmail) {
      node.FrontDoor();
    } else {
      node.Binkley();
    }
    node.Config(node.Area("AREA1", "TO 1:2/4 PASS4\n"));
    const std::string data = Bytes(700, 7), file = node.AreaDir("AREA1") + "FOO.ZIP";
    node.Announce("T0001.TIC", "AREA1", "FOO.ZIP", data);
    {
      ReadOnlyBind ro(node.out);
      ASSERT_TRUE(ro.ok());
      for (int run = 0; run < 2; ++run) {
        RunResult result = node.Run();
        EXPECT_EQ(result.exit_code, 41) << result.output;
        EXPECT_TRUE(
            Has(result.output, "ERROR: 1 forward failed in this run; the next run tries again."))
            << result.output;
        EXPECT_TRUE(Exists(node.home + "LUMREN.PND"));
      }
      EXPECT_NE(node.Log().find(" Error Disk is Write-Protected sending to 1:2/4.0; kept in "
                                "LUMREN.PND for the next run\n"),
                std::string::npos)
          << node.Log();
      const std::string what =
          netmail ? "attaches for 1:2/4.0" : "flow lines for " + node.out + "00020004.FLO";
      EXPECT_TRUE(node.ConsoleHas("ERROR: Pending " + what +
                                  " not written: Disk is Write-Protected.  Kept in LUMREN.PND."))
          << node.result.output;
      EXPECT_TRUE(ReadFile(file) == data);
      EXPECT_EQ(ListDir(node.out), std::vector<std::string>{});
      for (const std::string& name : ListDir(node.mail)) ADD_FAILURE() << name << " was written";
    }
    RunResult result = node.Run();
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_FALSE(Exists(node.home + "LUMREN.PND"));
    std::vector<std::string> tics;
    for (const std::string& name : ListDir(node.out))
      if (name.rfind("PT", 0) == 0) tics.push_back(node.out + name);
    ASSERT_EQ(tics.size(), 1u);
    EXPECT_NE(ReadFile(tics[0]).find("\r\nFile FOO.ZIP\r\n"), std::string::npos);
    EXPECT_NE(ReadFile(tics[0]).find("\r\nSize 700\r\n"), std::string::npos);
    if (!netmail) {
      EXPECT_EQ(ReadFile(node.out + "00020004.FLO"), Crlf(file + "\n^" + tics[0] + "\n"));
      continue;
    }
    ASSERT_EQ(ListDir(node.mail), (std::vector<std::string>{"2.msg", "3.msg"}));
    std::string first = ReadFile(node.mail + "2.msg"), second = ReadFile(node.mail + "3.msg");
    std::string box = first.substr(72, 72).c_str();
    EXPECT_EQ(box.rfind(node.out + "00020004.pas/", 0), 0u) << box;
    EXPECT_TRUE(ReadFile(box) == data);
    EXPECT_EQ(std::string(second.substr(72, 72).c_str()), tics[0]);
  }
}

// FrontDoor: the netmail directory cannot take the attach message. The
// import stays done, the downlink's line names the failure, the forward is
// kept (level 41), and no partial message is left.
TEST(Disk, NetmailDirectoryFullOrReadOnly) {
  SKIP_WITHOUT_MOUNT();
  struct Row {
    bool read_only;
    std::string line;
  } rows[] = {
      {false,
       " Error Disk Write Error sending to 1:2/4.0 NOTIC; kept in LUMREN.PND for the next run"},
      {true,
       " Error Disk is Write-Protected sending to 1:2/4.0 NOTIC; kept in LUMREN.PND for the "
       "next run"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.read_only ? "read-only" : "full");
    TestNode node = ReliabilityNode();
    TmpfsMount disk(node.mail, "16k", r.read_only);
    ASSERT_TRUE(disk.ok());
    if (!r.read_only) FillLeaving(node.mail, 0);
    node.FrontDoor();
    node.Config(node.Area("AREA1", "TO 1:2/4 PASS4 NOTIC\n"));
    const std::string data = Bytes(500, 4);
    node.Announce("T0001.TIC", "AREA1", "FOO.ZIP", data);
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, 41) << run.output;
    std::vector<std::string> block = node.LastBlock();
    EXPECT_NE(std::find(block.begin(), block.end(), r.line), block.end()) << node.Log();
    EXPECT_TRUE(ReadFile(node.AreaDir("AREA1") + "FOO.ZIP") == data);
    for (const std::string& name : ListDir(node.mail)) EXPECT_EQ(name, "FILLER");
  }
}

// homeDir on a tmpfs of its own (the program lives there): room for the
// journal, none for the duplicate index. The run ends with 101 after the
// file is placed; the next run adds the index line once and finishes.
TEST(Disk, HomeDiskFullAtTheIndexTheNextRunFinishes) {
  SKIP_WITHOUT_MOUNT();
  TestNode node = ReliabilityNode();  // the tmpfs below hides what its home holds
  struct stat st;
  ASSERT_EQ(stat(node.Program().c_str(), &st), 0);
  TmpfsMount disk(node.home, std::to_string(st.st_size / 1024 + 256) + "k");
  ASSERT_TRUE(disk.ok());
  node.Binkley();
  node.Config(node.Area("AREA1"));
  // The program is copied onto the tmpfs; the lock file, the log and WORK
  // exist from here on.
  ASSERT_EQ(node.Run().exit_code, 0);
  unlink((node.home + "LUMREN.RPT").c_str());
  const std::string data = Bytes(700, 5);
  node.Announce("T0001.TIC", "AREA1", "FOO.ZIP", data);
  FillLeaving(node.home, 4096);  // one page: the journal

  RunResult run = node.Run();
  const std::string index = node.home + "LUMREN-" + CrcText(data).substr(0, 1) + ".CRC";
  EXPECT_EQ(run.exit_code, 101) << run.output;
  EXPECT_TRUE(Has(run.output, "ERROR: Unable to write " + index + ".  Disk Write Error."))
      << run.output;
  EXPECT_TRUE(ReadFile(node.AreaDir("AREA1") + "FOO.ZIP") == data);
  EXPECT_EQ(ReadFile(index), "");
  EXPECT_TRUE(Exists(node.home + "LUMREN.JNL"));

  ASSERT_TRUE(Remount(node.home, "size=" + std::to_string(st.st_size / 1024 + 4096) + "k"));
  run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Lines(ReadFile(index)).size(), 1u);
  EXPECT_EQ(ReadFile(index).rfind("FOO.ZIP " + CrcText(data) + " AREA1 ", 0), 0u);
  EXPECT_EQ(Lines(ReadFile(node.DirList("AREA1"))).size(), 1u);
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
  EXPECT_FALSE(Exists(node.home + "LUMREN.JNL"));
}

// An import that replaces OLD.ZIP (Replaces) and FOO.ZIP (REPLACE ON) on
// an area disk too full for the new file: the move fails, the TIC waits,
// and the area keeps both older versions with their entries (the one put
// aside for the move has its name back). With room again, the next run
// places the new file and only then removes them.
TEST(Disk, AReplacingImportOnAFullAreaDiskKeepsTheOlderVersions) {
  SKIP_WITHOUT_MOUNT();
  TestNode node = ReliabilityNode();
  const std::string dir = node.AreaDir("AREA1");
  MakeDirs(dir);
  TmpfsMount disk(dir, "64k");
  ASSERT_TRUE(disk.ok());
  node.Binkley();
  node.Config("REPLACE ON\n" + node.Area("AREA1"));
  const std::string list =
      Crlf("FOO.ZIP          3  01-01-20  Old\nOLD.ZIP          5  01-01-20  Older\n");
  WriteFile(node.DirList("AREA1"), list);
  WriteFile(dir + "FOO.ZIP", "old");
  WriteFile(dir + "OLD.ZIP", "older");
  const std::string data = Bytes(200 * 1024, 7);
  node.Announce("T0001.TIC", "AREA1", "FOO.ZIP", data, "Replaces OLD.ZIP\n");

  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(node.LogHas("WARNING: Not enough drive space.")) << node.Log();
  EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"FOO.ZIP", "OLD.ZIP"}));
  EXPECT_EQ(ReadFile(dir + "FOO.ZIP"), "old");
  EXPECT_EQ(ReadFile(dir + "OLD.ZIP"), "older");
  EXPECT_EQ(ReadFile(node.DirList("AREA1")), list);
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"FOO.ZIP", "T0001.TIC"}));
  EXPECT_FALSE(Exists(node.home + "LUMREN.JNL"));

  ASSERT_TRUE(Remount(dir, "size=1m"));
  run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ListDir(dir), std::vector<std::string>{"FOO.ZIP"});
  EXPECT_TRUE(ReadFile(dir + "FOO.ZIP") == data);
  std::vector<std::string> entries = Lines(ReadFile(node.DirList("AREA1")));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].rfind("FOO.ZIP        204800  06-15-94  ", 0), 0u) << entries[0];
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
}

// A read-only homeDir cannot hold the run lock (nor the log, the journal
// or the index): the run ends before it touches anything, and every TIC
// stays for a run that can write there.
TEST(Disk, ReadOnlyHomeMovesNothing) {
  SKIP_WITHOUT_MOUNT();
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config(node.Area("AREA1"));
  ASSERT_EQ(node.Run().exit_code, 0);  // the lock file, the log and WORK exist from here on
  const std::string data = Bytes(700, 6);
  node.Announce("T0001.TIC", "AREA1", "FOO.ZIP", data);
  const std::string log = node.Log();
  ReadOnlyBind ro(node.home);
  ASSERT_TRUE(ro.ok());
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 38) << run.output;
  EXPECT_TRUE(Has(run.output, "ERROR: Unable to take the run lock " + node.home +
                                  "LUMREN.LCK (is it a directory, a symbolic link, or a file "
                                  "another user made?).  Run not started."))
      << run.output;
  EXPECT_TRUE(Has(run.output, "Program Halted.  ErrorLevel: 38")) << run.output;
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"FOO.ZIP", "T0001.TIC"}));
  EXPECT_EQ(ListDir(node.AreaDir("AREA1")), std::vector<std::string>{});
  EXPECT_EQ(node.Log(), log);
}

// The journal alone cannot be written (a read-only file bound over it):
// no record, so the file is not moved and the TIC stays for the next run.
TEST(Disk, AJournalThatCannotBeWrittenMovesNothing) {
  SKIP_WITHOUT_MOUNT();
  TestNode node = ReliabilityNode();
  node.Binkley();
  node.Config(node.Area("AREA1"));
  const std::string data = Bytes(700, 7);
  node.Announce("T0001.TIC", "AREA1", "FOO.ZIP", data);
  WriteFile(node.home + "LUMREN.JNL", "");  // an empty journal: nothing in flight
  {
    ReadOnlyBind ro(node.home + "LUMREN.JNL");
    ASSERT_TRUE(ro.ok());
    RunResult run = node.Run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "WARNING: Unable to write " + node.home +
                                    "LUMREN.JNL: Disk is Write-Protected."))
        << run.output;
    EXPECT_TRUE(Has(run.output, "         T0001.TIC is left for the next run.")) << run.output;
    EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"FOO.ZIP", "T0001.TIC"}));
    EXPECT_EQ(ListDir(node.AreaDir("AREA1")), std::vector<std::string>{});
  }
  RunResult next = node.Run();
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(ReadFile(node.AreaDir("AREA1") + "FOO.ZIP"), data);
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumren::testing
