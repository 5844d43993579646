// Crash consistency: a batch of 200 TICs (three areas, one of them on a file
// system of its own so that its files are copied, REPLACES of older files,
// a pass-through area, downlinks with BinkleyTerm flow files, refusals and
// duplicates) is imported by a run that gets SIGKILL at a random moment;
// sometimes the next run is killed too; then a run goes to the end. After
// the kill and after the last run:
//   - every payload exists exactly once with its bytes, in its area, in
//     the inbound, refused in the inbound's bad/ (a PASSTHRU file: in the outbound's pass-through
//     tree and the downlinks' hard links of it, each with its bytes); nothing under a final name is
//     shorter than its source;
//   - every DIR list, index file and flow file is whole lines;
// and after the last run the node is exactly as an uninterrupted run
// leaves it: every TIC imported, refused (.BAD) or a duplicate (.DUP) as
// it should be (the refused in bad/ with their payloads and reasons, the
// inbound itself empty), one DIR list entry and one index line per imported file,
// older files and their entries gone, every flow line naming a file that
// exists, no journal, busy flag or temporary copy left.
//
// `make test` runs a few trials; `make stress` (LUMREN_STRESS=1) runs
// LUMREN_STRESS_TRIALS (default 200). The seed is printed; LUMREN_STRESS_SEED
// repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "reliability_node.h"

namespace lumren::testing {
namespace {

enum class Fate { kImported, kPassed, kBad, kDup };

struct Item {
  std::string tic, area, file, data, replaces;
  Fate fate;
};

const char* const kAreas[] = {"AREA1", "AREA2", "AREA3"};

// The areas' TO lines: AREA3 goes to two downlinks, PASS to three.
std::string Config(TestNode& n) {
  return "DUPECHECK ON\n" + n.Area("AREA1") + n.Area("AREA2") +
         n.Area("AREA3", "TO 1:2/4 PASS4\nTO 1:2/5.1 PASS5 NOTIC HOLD\n") +
         "AREA PASS\nPASSTHRU\nFROM 1:2/3 SECRET\nTO 1:2/4 PASS4\nTO 2:3/4 PASS6\n"
         "TO 1:2/5.1 PASS5 NOTIC HOLD\n";
}

std::vector<Item> MakeBatch(uint32_t seed, size_t count) {
  std::mt19937 rng(seed);
  std::vector<Item> items;
  std::vector<size_t> good;  // items that will be imported, for duplicates
  for (size_t i = 0; i < count; ++i) {
    char name[16];
    snprintf(name, sizeof name, "T%04zu", i);
    Item it;
    it.tic = std::string(name) + ".TIC";
    it.file = std::string("F") + (name + 1) + ".ZIP";
    size_t size = rng() % 15 == 0 ? 300000 + rng() % 1000 : 1 + rng() % 4000;
    it.data = Bytes(size, seed * 7919u + static_cast<uint32_t>(i), rng() % 5 == 0);
    unsigned r = rng() % 20;
    it.fate = Fate::kImported;
    it.area = kAreas[rng() % 3];
    if (r == 0 || r == 1) {
      it.fate = Fate::kBad;  // a wrong CRC or password
    } else if (r == 2 && !good.empty()) {
      it.fate = Fate::kDup;
      it.data = items[good[rng() % good.size()]].data;
    } else if (r <= 5) {
      it.area = "PASS";
      it.fate = Fate::kPassed;
    } else if (r <= 8) {
      it.area = "AREA2";
      it.replaces = "OLD" + std::string(name + 1) + ".ZIP";
    }
    if (it.fate == Fate::kImported || it.fate == Fate::kPassed) good.push_back(i);
    items.push_back(std::move(it));
  }
  return items;
}

// Lays the batch and the older files that REPLACES names into the node.
void Lay(TestNode& node, const std::vector<Item>& items) {
  std::string dir2;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    std::string crc = CrcText(it.data);
    std::string extra;
    if (!it.replaces.empty()) {
      extra = "Replaces " + it.replaces + "\n";
      WriteFile(node.AreaDir("AREA2") + it.replaces, "old");
      dir2 += it.replaces + std::string(13 - it.replaces.size(), ' ') +
              "       3  01-01-20  Old\r\n" + std::string(31, ' ') + "| older version\r\n";
    }
    std::string tic = TestNode::Tic(it.area, it.file, crc, extra);
    if (it.fate == Fate::kBad && i % 2 == 0) tic = TestNode::Tic(it.area, it.file, "DEADBEEF");
    if (it.fate == Fate::kBad && i % 2 == 1) tic.replace(tic.find("Pw secret"), 9, "Pw wrong!");
    node.AddFile(node.in, it.file, it.data);
    node.AddTic(node.in, it.tic, tic);
  }
  WriteFile(node.DirList("AREA2"), dir2);
}

// The names of an entry's first lines in a DIR list, in order.
std::vector<std::string> EntryNames(const std::string& list) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(list))
    if (!line.empty() && line[0] != ' ') names.push_back(line.substr(0, line.find(' ')));
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class Checker {
 public:
  Checker(const TestNode& node, const std::vector<Item>& items, bool netmail)
      : node_(node), items_(items), netmail_(netmail) {}

  // The state after any run, killed or not. Returns what is wrong, or "".
  // A killed run may have left a file whole in both places (copied to
  // another file system, the source not yet deleted); the next run
  // finishes that move.
  std::string Anytime(bool killed = true) {
    const std::vector<std::string> outbound = OutboundFiles();
    for (const Item& it : items_) {
      std::vector<std::string> copies;
      if (it.fate == Fate::kPassed) {
        for (const std::string& p : outbound)
          if (PathName(p) == it.file) copies.push_back(p);
      } else if (it.fate == Fate::kImported && Exists(node_.AreaDir(it.area) + it.file)) {
        copies.push_back(node_.AreaDir(it.area) + it.file);
      } else if (it.fate != Fate::kImported && Exists(node_.in + "bad/" + it.file)) {
        copies.push_back(node_.in + "bad/" + it.file);  // refused with its TIC
      }
      bool waiting = Exists(node_.in + it.file);
      bool placed = !copies.empty();
      if (!placed && !waiting) return it.file + " is nowhere";
      if (placed && waiting && !killed) return it.file + " is in both places";
      if (waiting) copies.push_back(node_.in + it.file);
      for (const std::string& path : copies) {
        std::string bytes = ReadFile(path);
        if (bytes != it.data) return path + " has " + std::to_string(bytes.size()) + " bytes";
      }
    }
    for (const std::string& path : TextFiles())
      if (!WholeLines(ReadFile(path))) return path + " does not end in whole lines";
    return "";
  }

  // The state after a run that went to its end.
  std::string AtTheEnd() {
    if (std::string why = Anytime(/*killed=*/false); !why.empty()) return why;
    std::map<std::string, std::vector<std::string>> inArea;
    std::vector<std::string> refused;
    for (const Item& it : items_) {
      std::string stem = it.tic.substr(0, it.tic.size() - 4);
      switch (it.fate) {
        case Fate::kImported:
          inArea[it.area].push_back(it.file);
          break;
        case Fate::kPassed:
          break;
        case Fate::kBad:
          refused.insert(refused.end(), {stem + ".BAD", stem + ".WHY", it.file});
          break;
        case Fate::kDup:
          refused.insert(refused.end(), {stem + ".DUP", stem + ".WHY", it.file});
          break;
      }
    }
    std::vector<std::string> inbound;
    if (!refused.empty()) inbound.push_back("bad");
    if (ListDir(node_.in) != inbound) return "the inbound holds other files";
    if (!refused.empty() && ListDir(node_.in + "bad/") != Sorted(refused))
      return "the inbound's bad/ holds other files";
    for (const char* area : kAreas) {
      std::vector<std::string> files = Sorted(inArea[area]);
      if (ListDir(node_.AreaDir(area)) != files) return std::string(area) + " holds other files";
      if (Sorted(EntryNames(ReadFile(node_.DirList(area)))) != files)
        return std::string(area) + "'s DIR list does not list each file once";
    }
    // The downlinks' links hold the file; the file as imported is gone.
    for (const std::string& p : AllFiles(node_.out + "lumren-pass/"))
      return p + " is left in the pass-through tree";
    if (std::string why = IndexLines(); !why.empty()) return why;
    if (std::string why = netmail_ ? Messages() : FlowLines(); !why.empty()) return why;
    for (const char* left : {"LUMREN.JNL", "LUMREN.BSY", "LUMREN.PND"})
      if (Exists(node_.home + left)) return std::string(left) + " is left";
    for (const std::string& path : AllFiles(node_.Root()))
      if (path.find("/.lumren-") != std::string::npos || path.find(".bsy") != std::string::npos)
        return path + " is left";
    return "";
  }

 private:
  // Every file in the outbound and the other zones' outbounds beside it.
  std::vector<std::string> OutboundFiles() const {
    std::vector<std::string> out;
    for (const std::string& p : AllFiles(node_.Root()))
      if (p.rfind(node_.Root() + "out", 0) == 0) out.push_back(p);
    return out;
  }

  static std::vector<std::string> AllFiles(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& name : ListDir(dir)) {
      std::string path = dir + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        for (const std::string& p : AllFiles(path + "/")) out.push_back(p);
      } else {
        out.push_back(path);
      }
    }
    return out;
  }

  std::vector<std::string> TextFiles() const {
    std::vector<std::string> paths;
    for (const char* area : kAreas) paths.push_back(node_.DirList(area));
    for (const std::string& p : AllFiles(node_.home))
      if (p.find("LUMREN-") != std::string::npos || p.find("AFTER.BAT") != std::string::npos)
        paths.push_back(p);
    for (const std::string& p : AllFiles(node_.Root()))
      if (p.size() > 4 &&
          (p.compare(p.size() - 4, 4, ".FLO") == 0 || p.compare(p.size() - 4, 4, ".HLO") == 0))
        paths.push_back(p);
    return paths;
  }

  // One index line per imported or passed file, none for the others.
  std::string IndexLines() const {
    std::map<std::string, int> lines;
    for (const std::string& p : AllFiles(node_.home))
      if (p.find("LUMREN-") != std::string::npos)
        for (const std::string& l : Lines(ReadFile(p))) lines[l.substr(0, l.find(' '))]++;
    for (const Item& it : items_) {
      int want = it.fate == Fate::kImported || it.fate == Fate::kPassed ? 1 : 0;
      if (lines[it.file] != want)
        return it.file + " has " + std::to_string(lines[it.file]) + " index lines";
    }
    return "";
  }

  // Every flow line names a file that exists; every file of AREA3 and PASS
  // is in each downlink's flow file.
  std::string FlowLines() const {
    std::map<std::string, std::set<std::string>> sent;  // flow file -> file names
    for (const std::string& p : AllFiles(node_.Root())) {
      if (p.size() < 4 ||
          (p.compare(p.size() - 4, 4, ".FLO") && p.compare(p.size() - 4, 4, ".HLO")))
        continue;
      for (std::string line : Lines(ReadFile(p))) {
        if (!line.empty() && line[0] == '^') line.erase(0, 1);
        if (!Exists(line)) return p + " names " + line + ", which does not exist";
        sent[PathName(p)].insert(PathName(line));
      }
    }
    for (const Item& it : items_) {
      if (it.area != "AREA3" && it.area != "PASS") continue;
      if (it.fate != Fate::kImported && it.fate != Fate::kPassed) continue;
      std::vector<const char*> flows = {"00020004.FLO", "00000001.HLO"};
      if (it.area == "PASS") flows.push_back("00030004.FLO");
      for (const char* flow : flows)
        if (!sent[flow].count(it.file)) return it.file + " is not in " + flow;
    }
    return "";
  }

  // FrontDoor: every message is whole (header and kludges) and attaches a
  // file that exists; every file of AREA3 and PASS goes to each downlink.
  std::string Messages() const {
    std::map<int, std::set<std::string>> sent;  // destination node -> file names
    for (const std::string& name : ListDir(node_.mail)) {
      std::string msg = ReadFile(node_.mail + name);
      if (msg.size() < 190 + 10) return name + " has only " + std::to_string(msg.size()) + " bytes";
      std::string subject = msg.substr(72, 72);
      subject = subject.substr(0, subject.find('\0'));
      if (!Exists(subject)) return name + " attaches " + subject + ", which does not exist";
      int node = static_cast<uint8_t>(msg[166]) | static_cast<uint8_t>(msg[167]) << 8;
      sent[node].insert(PathName(subject));
    }
    for (const Item& it : items_) {
      if (it.area != "AREA3" && it.area != "PASS") continue;
      if (it.fate != Fate::kImported && it.fate != Fate::kPassed) continue;
      // 1:2/4 and 1:2/5.1 (and 2:3/4 for PASS: node 4 in another zone).
      std::vector<int> nodes = {4, 5};
      if (it.area == "PASS") nodes.push_back(4);
      for (int n : nodes)
        if (!sent[n].count(it.file))
          return it.file + " is not attached for node " + std::to_string(n);
    }
    return "";
  }

  static std::string PathName(const std::string& p) { return p.substr(p.rfind('/') + 1); }

  const TestNode& node_;
  const std::vector<Item>& items_;
  bool netmail_;
};

// One node with the batch laid, AREA1 on a file system of its own when
// mounting is permitted (so its files are copied, not renamed).
struct Trial {
  Trial(const std::vector<Item>& items, bool netmail) {
    if (netmail) {
      node.FrontDoor();
    } else {
      node.Binkley();
    }
    node.Config(Config(node));
    if (CanMount()) area1 = std::make_unique<TmpfsMount>(node.AreaDir("AREA1"), "64m");
    Lay(node, items);
  }
  TestNode node = ReliabilityNode();
  std::unique_ptr<TmpfsMount> area1;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

uint32_t EnvNumber(const char* name, uint32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? static_cast<uint32_t>(strtoul(v, nullptr, 10)) : fallback;
}

void KillAtRandomMoments(bool netmail, uint32_t short_trials) {
  const bool stress = getenv("LUMREN_STRESS") != nullptr;
  const uint32_t trials = EnvNumber("LUMREN_STRESS_TRIALS", stress ? 200 : short_trials);
  const uint32_t seed =
      EnvNumber("LUMREN_STRESS_SEED",
                static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  const char* mailer = netmail ? "FrontDoor" : "BinkleyTerm";
  std::cout << mailer << " crash trials: " << trials << ", seed " << seed
            << " (LUMREN_STRESS_SEED=" << seed << " repeats them)" << std::endl;
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);

  // An uninterrupted run: the state every trial must end in, and how long
  // a run takes, which bounds the moment of the kill.
  std::vector<Item> items = MakeBatch(seed, 200);
  double full;
  {
    Trial t(items, netmail);
    auto start = std::chrono::steady_clock::now();
    RunResult run = t.node.Run();
    full = Seconds(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::string why = Checker(t.node, items, netmail).AtTheEnd();
    ASSERT_EQ(why, "") << "uninterrupted run, seed " << seed << "\n" << t.node.Log();
  }

  uint32_t killed = 0, lost = 0, finished = 0;
  for (uint32_t trial = 0; trial < trials; ++trial) {
    items = MakeBatch(seed + trial + 1, 200);
    Trial t(items, netmail);
    Checker check(t.node, items, netmail);
    int kills = trial % 4 == 3 ? 2 : 1;
    std::string why;
    for (int k = 0; k < kills && why.empty(); ++k) {
      auto delay = std::chrono::microseconds(rng() % static_cast<uint32_t>(full * 1e6 + 1));
      std::unique_ptr<Background> run = Start(t.node);
      std::this_thread::sleep_for(delay);
      run->Signal(SIGKILL);
      if (run->Wait(60) == 128 + SIGKILL) ++killed;
      why = check.Anytime();
    }
    RunResult last = t.node.Run();
    if (why.empty() && last.exit_code != 0)
      why = "the last run ended with " + std::to_string(last.exit_code);
    if (why.empty()) why = check.AtTheEnd();
    if (t.node.Log().find("which an earlier run left unfinished") != std::string::npos) ++finished;
    if (!why.empty()) {
      ++lost;
      ADD_FAILURE() << "trial " << trial << " (seed " << seed << "): " << why << "\n"
                    << last.output << "\n"
                    << t.node.Log();
      break;
    }
  }
  std::cout << mailer << " crash trials run: " << trials << ", runs killed: " << killed
            << ", imports finished by the next run: " << finished
            << ", trials with a file lost or damaged: " << lost << std::endl;
}

// BinkleyTerm: flow files and busy flags.
TEST(Crash, KilledAtRandomMomentsNoFileIsLostAndTheNextRunFinishes) {
  KillAtRandomMoments(false, 4);
}

// FrontDoor: outbound copies and numbered attach messages.
TEST(Crash, FrontDoorKilledAtRandomMomentsNoMessageIsHalfWritten) { KillAtRandomMoments(true, 2); }

}  // namespace
}  // namespace lumren::testing
