/*
 * Runs the whole simulation from one polling loop: a seed gives a topology and a timed plan, a
 * node is created and started for each address, the plan is played until nothing moves, and then
 * everything is stopped and judged by what the disks and logs show. Run calls SetUp, Drive,
 * StopAll and Evaluate in that order, so that the checks come after the daemons have ended. The
 * steps share vectors indexed by node or by planned file, which SetUp sizes once. A problem met on
 * the way is kept in failures_ and fails the run even when the final checks find nothing.
 */
#include "network/simulation.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "network/binkd_log.h"
#include "network/network_checks.h"
#include "network/sim_node.h"
#include "network/topology.h"
#include "support/binkd.h"
#include "support/test_node.h"

namespace lumren::network {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Exists;
using testing::ListDir;

// A node goes from kUp to kStopping in Handle, and to kDown and back to kUp in TendNodes. It stays
// in kStopping while sessions or LUMREN runs of its group are left.
enum class NodeState { kUp, kStopping, kDown };

// Nodes are counted from 0 inside and from 1 outside: index 4 is 1:100/5, in directory node05.
std::string Address(int node) { return "1:100/" + std::to_string(node + 1); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Fixed(double value, int decimals = 1) {
  char text[32];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

class Network {
 public:
  Network(const Options& options, std::ostream& out) : options_(options), out_(out) {}
  // Covers a scope left early. Once Run has stopped the network, this finds no group left and
  // returns at once.
  ~Network() { StopAll(); }
  Outcome Run();

 private:
  bool SetUp();
  void ShowTopology();
  bool Drive();
  bool RetryHatches(double now);
  bool TendNodes();
  bool Handle(const Event& event);
  bool HatchNow(int file);
  void Watch();
  void Sample();
  bool Quiet();
  bool Interrupted() const { return options_.interrupted && *options_.interrupted; }
  double Now() const { return Seconds(Clock::now() - start_); }
  void StopAll();
  bool Evaluate();
  void ShowFiles(const BinkdLogFigures& binkd);
  void ShowFigures(const Findings& found);
  double LastArrival(size_t file) const;
  void Fail(const std::string& text);

  Options options_;
  std::ostream& out_;
  std::string root_;
  Topology topology_;
  Plan plan_;
  std::vector<std::unique_ptr<SimNode>> nodes_;
  std::vector<NodeState> state_;
  // Set when a node is due back, even while it is still stopping; TendNodes starts it once it is
  // down.
  std::vector<bool> wantUp_;
  std::vector<std::string> bytes_;            // of each planned file
  std::vector<double> hatchedAt_;             // -1 until hatched
  std::vector<std::vector<double>> arrived_;  // [file][node], -1 until seen
  std::vector<int> hatchRetries_;
  std::vector<std::pair<double, int>> retries_;  // hatches to try again: (at, file)
  Clock::time_point start_;
  // When Quiet last saw work or a changed signature; the quiet period is counted from here.
  Clock::time_point lastChange_;
  std::string lastSignature_;
  double quietAt_ = -1;
  std::vector<GroupActivity> activity_;  // of each node's binkd group, sampled
  int peakSessions_ = 0, peakRuns_ = 0, peakRunsAtOneNode_ = 0;
  std::vector<std::string> failures_;
};

Outcome Network::Run() {
  // Every process the simulation starts, and every process those start,
  // stays below it: orphans of a stopped binkd are reaped here.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (testing::BinkdProgram().empty()) {
    out_ << "SKIPPED: binkd is not installed (apt-get install binkd); no network to simulate.\n";
    return Outcome::kSkipped;
  }
  if (!SetUp()) {
    StopAll();
    if (!root_.empty()) out_ << "The nodes' directories are kept in " << root_ << "\n";
    return Outcome::kNotRun;
  }
  bool driven = Drive();
  StopAll();
  if (Interrupted()) {
    out_ << "Interrupted: every binkd and LUMREN run of the network is stopped.\n";
    if (!options_.keep) testing::RemoveTree(root_);
    return Outcome::kInterrupted;
  }
  // Evaluate stands first so that the checks and figures are printed even when Drive gave up.
  bool passed = Evaluate() && driven;
  if (passed && !options_.keep)
    testing::RemoveTree(root_);
  else
    out_ << "The nodes' directories are kept in " << root_ << "\n";
  return passed ? Outcome::kPassed : Outcome::kFailed;
}

bool Network::SetUp() {
  const int n = options_.nodes;
  Random random(options_.seed);
  // Topology and plan draw from one generator, one after the other. Swapping these calls, or
  // changing the number of nodes or cross links, can therefore give another plan for the same
  // seed.
  topology_ = MakeTopology(random, n, options_.crossLinks);
  // A negative setting asks for the default: 30 nodes give 6 files, 10 nodes give 4. An explicit 0
  // is kept.
  int files = options_.files >= 0 ? options_.files : std::max(4, n / 5);
  plan_ = MakePlan(random, topology_, files);

  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumren-network.XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    out_ << "Cannot make a directory for the network under " << templ << "\n";
    return false;
  }
  // Set only once the directory exists, as Run takes an empty root_ to mean that there is nothing
  // to keep.
  root_ = std::string(buf.data()) + "/";

  std::vector<int> ports = FreePorts(n, options_.seed);
  if (static_cast<int>(ports.size()) < n) {
    out_ << "Only " << ports.size() << " free ports on 127.0.0.1 for " << n << " nodes.\n";
    return false;
  }
  for (int i = 0; i < n; ++i) {
    char dir[32];
    snprintf(dir, sizeof dir, "node%02d/", i + 1);
    nodes_.push_back(std::make_unique<SimNode>(root_ + dir, Address(i), ports[i]));
  }
  for (int i = 0; i < n; ++i) {
    std::vector<Peer> peers;
    // peers holds indexes into links, not node numbers. Both ends of a link read the same entry,
    // so their passwords agree.
    for (int index : topology_.peers[i]) {
      const Link& link = topology_.links[index];
      int other = topology_.Other(link, i);
      peers.push_back({Address(other), ports[other], link.sessionPassword, link.ticPassword});
    }
    nodes_[i]->Configure(peers, {});
  }
  for (const PlannedFile& f : plan_.files) bytes_.push_back(testing::Bytes(f.size, f.seed));
  hatchedAt_.assign(plan_.files.size(), -1);
  hatchRetries_.assign(plan_.files.size(), 0);
  arrived_.assign(plan_.files.size(), std::vector<double>(n, -1));
  state_.assign(n, NodeState::kDown);
  wantUp_.assign(n, false);

  ShowTopology();
  for (int i = 0; i < n; ++i) {
    std::string why;
    if (!nodes_[i]->Start(&why)) {
      out_ << "Node " << Address(i) << ": " << why << "\n";
      return false;
    }
    state_[i] = NodeState::kUp;
  }
  return true;
}

void Network::ShowTopology() {
  const int n = topology_.size();
  out_ << "LUMREN network: " << n << " nodes (" << topology_.hubs << " hubs, " << n - topology_.hubs
       << " leaves), " << topology_.CrossLinks() << " cross links, " << plan_.files.size()
       << " files, " << plan_.outages << " node stops; seed " << options_.seed << "\n"
       << "  repeat with LUMREN_NETWORK_SEED=" << options_.seed << " LUMREN_NETWORK_NODES=" << n
       << "\n"
       << "  nodes in " << root_ << "\n";
  for (int hub = 0; hub < topology_.hubs; ++hub) {
    out_ << "  hub " << Address(hub) << " links:";
    for (int index : topology_.peers[hub]) {
      const Link& link = topology_.links[index];
      out_ << " " << Address(topology_.Other(link, hub)) << (link.cross ? "(x)" : "");
    }
    out_ << "\n";
  }
  out_ << "  (x): a cross link, a second uplink of the node below\n";
}

// One pass plays the events that are due, retries hatches, tends the nodes and samples them, then
// sleeps 50 ms. Returns true only when the network fell quiet, and false on an interrupt, a failed
// step or the timeout.
bool Network::Drive() {
  start_ = Clock::now();
  lastChange_ = start_;
  size_t next = 0;
  for (;;) {
    if (Interrupted()) return false;
    const double now = Now();
    // The events must be sorted by time: the loop halts at the first one not yet due, and
    // everything behind it waits.
    while (next < plan_.events.size() && plan_.events[next].at <= now)
      if (!Handle(plan_.events[next++])) return false;
    if (!RetryHatches(now) || !TendNodes()) return false;
    Watch();
    Sample();
    // Quiet is asked only once no event and no retry is outstanding. It reads what Sample stored
    // in this pass, so Sample has to come first.
    if (next == plan_.events.size() && retries_.empty() && Quiet()) {
      // Quiet answers true only after quietSeconds without a change, so that wait is taken off:
      // true at 42 s with quietSeconds 5 gives 37 s.
      quietAt_ = Now() - options_.quietSeconds;
      out_ << "  +" << Fixed(quietAt_) << "s the network is quiet\n";
      return true;
    }
    if (now > options_.timeoutSeconds) {
      Fail("the network is not quiet after " + std::to_string(options_.timeoutSeconds) +
           " seconds (LUMREN_NETWORK_TIMEOUT)");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool Network::RetryHatches(double now) {
  for (size_t i = 0; i < retries_.size();) {
    if (retries_[i].first > now) {
      ++i;
      continue;
    }
    int file = retries_[i].second;
    // Erasing moves the next entry to index i, so i stays as it is. HatchNow may append the same
    // file again, but due 0.2 s after a later clock reading than `now`, so this loop passes over
    // it.
    retries_.erase(retries_.begin() + static_cast<long>(i));
    if (!HatchNow(file)) return false;
  }
  return true;
}

// A stopped node is down when its last session and run have ended, and
// starts again when it is due back; binkd must not end by itself.
bool Network::TendNodes() {
  // The three steps follow one another without else, so a node can be found down and be started
  // again in one pass.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    SimNode& node = *nodes_[i];
    if (state_[i] == NodeState::kStopping && node.Stopped()) {
      state_[i] = NodeState::kDown;
      out_ << "  +" << Fixed(Now()) << "s " << node.address() << " is down\n";
    }
    if (state_[i] == NodeState::kDown && wantUp_[i]) {
      std::string why;
      if (!node.Start(&why)) {
        Fail(node.address() + " does not start again: " + why);
        return false;
      }
      state_[i] = NodeState::kUp;
      wantUp_[i] = false;
      out_ << "  +" << Fixed(Now()) << "s " << node.address() << " is up again\n";
    }
    if (state_[i] == NodeState::kUp) {
      // Only Stopped notices that binkd has ended, so it has to run before DiedUnexpectedly is
      // asked.
      node.Stopped();  // reaps what ended
      if (node.DiedUnexpectedly()) {
        Fail("binkd of " + node.address() + " ended by itself; see " + node.BinkdLog());
        return false;
      }
    }
  }
  return true;
}

bool Network::Handle(const Event& event) {
  SimNode& node = *nodes_[event.node];
  switch (event.kind) {
    case EventKind::kHatch:
      return HatchNow(event.file);
    case EventKind::kDown:
      out_ << "  +" << Fixed(Now()) << "s " << node.address() << " stops its binkd\n";
      node.RequestStop();
      state_[event.node] = NodeState::kStopping;
      return true;
    case EventKind::kUp:
      wantUp_[event.node] = true;
      return true;
  }
  return true;
}

// The sysop puts the file into the area and hatches it. A run that finds
// another one active (level 35) is what a sysop would retry.
bool Network::HatchNow(int file) {
  const PlannedFile& f = plan_.files[file];
  SimNode& node = *nodes_[f.origin];
  const std::string path = node.AreaDir() + f.name;
  if (!Exists(path)) testing::WriteFile(path, bytes_[file]);
  // Read before the run, so travel times include the hatch itself. A retry reads it anew, so
  // earlier tries are not counted.
  const double at = Now();
  testing::RunResult result = node.Hatch(path, "Travelling file " + f.name);
  // A level 35 is retried up to 100 times, each at least 0.2 s after the last, so 20 seconds or
  // more pass before one more is taken as a failure.
  if (result.exit_code == 35 && hatchRetries_[file] < 100) {
    ++hatchRetries_[file];
    retries_.push_back({Now() + 0.2, file});
    return true;
  }
  if (result.exit_code != 0) {
    Fail("hatching " + f.name + " at " + node.address() + " ended with level " +
         std::to_string(result.exit_code) + ":\n" + result.output);
    return false;
  }
  hatchedAt_[file] = at;
  arrived_[file][f.origin] = at;
  out_ << "  +" << Fixed(at) << "s " << f.name << " (" << f.size << " bytes) hatched at "
       << node.address();
  if (hatchRetries_[file] > 0) out_ << " after " << hatchRetries_[file] << " level-35 tries";
  out_ << "\n";
  return true;
}

// Notes when each file first shows in each area.
void Network::Watch() {
  const double now = Now();
  for (size_t i = 0; i < nodes_.size(); ++i) {
    std::vector<std::string> names = ListDir(nodes_[i]->AreaDir());
    for (size_t f = 0; f < plan_.files.size(); ++f) {
      if (arrived_[f][i] >= 0 || hatchedAt_[f] < 0) continue;
      // binary_search needs ListDir to return its names sorted. The name alone counts as arrival;
      // what the file holds is left to CheckNetwork.
      if (!std::binary_search(names.begin(), names.end(), plan_.files[f].name)) continue;
      arrived_[f][i] = now;
      // -1 is stored as it is and not computed, so comparing doubles for equality holds here.
      if (std::count(arrived_[f].begin(), arrived_[f].end(), -1.0) == 0)
        out_ << "  +" << Fixed(now) << "s " << plan_.files[f].name << " has reached all "
             << nodes_.size() << " nodes, " << Fixed(now - hatchedAt_[f]) << " s after its hatch\n";
    }
  }
}

// What runs in the network now, and the most seen at once.
void Network::Sample() {
  std::vector<pid_t> groups;
  for (const auto& node : nodes_) groups.push_back(node->group());
  activity_ = Activity(groups);
  int sessions = 0, runs = 0;
  for (const GroupActivity& a : activity_) {
    sessions += a.sessions;
    runs += a.runs;
    // With 2, 0 and 1 runs at three nodes, the peak at one node is 2 and that of the network 3.
    peakRunsAtOneNode_ = std::max(peakRunsAtOneNode_, a.runs);
  }
  peakSessions_ = std::max(peakSessions_, sessions);
  peakRuns_ = std::max(peakRuns_, runs);
}

// Quiet: every node up, no session or LUMREN run in progress (binkd's two
// managers are all its group holds), no mail waiting in any outbound, and
// no file or log changed for quietSeconds.
bool Network::Quiet() {
  bool busy = false;
  std::string signature;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const SimNode& node = *nodes_[i];
    // No early return on busy: the signature has to cover every node, or the next comparison would
    // be with a partial one.
    if (state_[i] != NodeState::kUp || wantUp_[i] || activity_[i].live > 2) busy = true;
    if (!OutboundWork(node.node().out).empty()) busy = true;
    struct stat st;
    // Log sizes and the number of inbound entries stand for activity: logs of 1200 and 3400 bytes
    // and an empty inbound add "1200 3400 0;". A log that is not there yet counts as -1.
    for (const std::string& path : {node.node().home + "LUMREN.LOG", node.BinkdLog()})
      signature += std::to_string(stat(path.c_str(), &st) == 0 ? st.st_size : -1) + " ";
    signature += std::to_string(ListDir(node.node().in).size()) + ";";
  }
  // Being busy restarts the period even with an unchanged signature. On the first call
  // lastSignature_ is still empty, so that call only records a starting point and returns false.
  if (busy || signature != lastSignature_) {
    lastSignature_ = signature;
    lastChange_ = Clock::now();
    return false;
  }
  return Seconds(Clock::now() - lastChange_) >= options_.quietSeconds;
}

void Network::StopAll() {
  // All are asked before any is waited for, so that they wind down side by side.
  for (auto& node : nodes_)
    if (node->Running()) node->RequestStop();
  // Sessions in progress and the runs they started end by themselves;
  // whatever is left after that is stopped.
  auto until = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    bool all = true;
    // Stopped stands before `all`, or && would skip it for the nodes after the first that still
    // runs and leave their ended processes unreaped.
    for (auto& node : nodes_) all = node->Stopped() && all;
    if (all || Clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Returns at once for an empty group. The others get up to 2 seconds each between SIGTERM and
  // SIGKILL, one node after another.
  for (auto& node : nodes_) node->Kill(2000);
}

void Network::Fail(const std::string& text) {
  failures_.push_back(text);
  out_ << "FAIL: " << text << "\n";
}

bool Network::Evaluate() {
  std::vector<bool> hatched;
  for (double at : hatchedAt_) hatched.push_back(at >= 0);
  const Findings found = CheckNetwork(nodes_, plan_, bytes_, hatched);
  ShowFiles(found.binkd);
  ShowFigures(found);
  out_ << "\nChecks:\n";
  bool ok = failures_.empty();
  auto check = [&](const std::string& what, const std::vector<std::string>& faults) {
    out_ << (faults.empty() ? "  PASS " : "  FAIL ") << what << "\n";
    // Prints 40 faults at most: 45 give 40 lines and "... and 5 more".
    for (size_t k = 0; k < faults.size() && k < 40; ++k) out_ << "       " << faults[k] << "\n";
    if (faults.size() > 40) out_ << "       ... and " << faults.size() - 40 << " more\n";
    ok = ok && faults.empty();
  };
  check("every node holds each hatched file once (CRC checked), listed once", found.placement);
  check(
      "every second copy refused as a duplicate (DUPECHECK), none placed twice or refused "
      "as bad",
      found.copies);
  check(
      "nothing left: no TIC in any inbound; no flow file, TIC or busy flag in any outbound; "
      "nothing kept in LUMREN.PND or LUMREN.JNL",
      found.leftovers);
  for (const std::string& f : failures_) out_ << "  FAIL " << f << "\n";
  out_ << (ok ? "NETWORK PASSED\n" : "NETWORK FAILED\n");
  return ok;
}

void Network::ShowFiles(const BinkdLogFigures& binkd) {
  const int n = static_cast<int>(nodes_.size());
  out_ << "\nFiles (time from the hatch to the last node):\n";
  for (size_t f = 0; f < plan_.files.size(); ++f) {
    const PlannedFile& file = plan_.files[f];
    out_ << "  " << file.name << "  " << file.size << " bytes, hatched at " << Address(file.origin)
         << ": ";
    const int reached = static_cast<int>(
        std::count_if(arrived_[f].begin(), arrived_[f].end(), [](double t) { return t >= 0; }));
    const Received got = binkd.ReceivedOf(file.name);
    // The order of the branches matters: LastArrival is asked only when every node has the file,
    // so its -1 is not printed as a time.
    if (hatchedAt_[f] < 0)
      out_ << "never hatched";
    else if (reached < n)
      out_ << "reached " << reached << " of " << n << " nodes";
    else
      out_ << Fixed(LastArrival(f)) << " s";
    out_ << "; " << got.count << " copies received, " << got.skipped
         << " skipped by binkd (in the inbound already)\n";
  }
}

// Seconds from the hatch of file `f` to its arrival at the last node, or
// -1 when some node never got it.
double Network::LastArrival(size_t f) const {
  if (hatchedAt_[f] < 0 || std::count(arrived_[f].begin(), arrived_[f].end(), -1.0) > 0) return -1;
  return *std::max_element(arrived_[f].begin(), arrived_[f].end()) - hatchedAt_[f];
}

void Network::ShowFigures(const Findings& found) {
  const BinkdLogFigures& binkd = found.binkd;
  const int n = static_cast<int>(nodes_.size());
  double longest = 0, sum = 0;
  int reachedAll = 0, dropped = 0;
  uint64_t needed = 0, moved = 0;
  for (size_t f = 0; f < plan_.files.size(); ++f) {
    // The origin already has the file, so n - 1 copies are needed: 1000 bytes among 30 nodes make
    // 29000, and 30000 bytes moved would print as 1.034 times. Both factors are widened first, so
    // the product is not computed as an int.
    needed += static_cast<uint64_t>(plan_.files[f].size) * static_cast<uint64_t>(n - 1);
    moved += binkd.ReceivedOf(plan_.files[f].name).bytes;
    dropped += binkd.ReceivedOf(plan_.files[f].name).ticDropped;
    const double last = LastArrival(f);
    // Files that missed a node are left out of both the longest and the mean time.
    if (last < 0) continue;
    longest = std::max(longest, last);
    sum += last;
    ++reachedAll;
  }
  out_ << "\nFigures (seed " << options_.seed << ", " << n << " nodes, " << topology_.CrossLinks()
       << " cross links, " << plan_.files.size() << " files):\n"
       << "  time from hatch to the last node: longest " << Fixed(longest) << " s, mean "
       << Fixed(reachedAll ? sum / reachedAll : 0) << " s (" << reachedAll << " of "
       << plan_.files.size() << " files reached every node); quiet " << Fixed(quietAt_)
       << " s after the start\n"
       << "  binkd sessions: " << binkd.sessions << " (" << binkd.sessionsOk << " OK); "
       << binkd.calls - binkd.sessions << " more calls found the node down\n"
       << "  most at once (sampled every 50 ms): " << peakSessions_ << " sessions, " << peakRuns_
       << " LUMREN runs in the network, " << peakRunsAtOneNode_ << " at one node\n"
       << "  LUMREN runs from binkd's exec hook: " << binkd.execs;
  for (const auto& [level, count] : binkd.execLevels)
    out_ << ", " << count << " ended with level " << level;
  out_ << "\n  duplicates refused (DUPECHECK): " << found.duplicates
       << "; refused as bad: " << found.refusedBad << "; TICs left in inbounds: " << found.ticsLeft
       << "; second copies binkd dropped with their TIC: " << dropped << "\n"
       << "  bytes moved: " << moved << " bytes of files against " << needed << " needed ("
       << Fixed(needed ? static_cast<double>(moved) / static_cast<double>(needed) : 0, 3)
       << " times), plus " << binkd.ticBytes << " bytes in " << binkd.ticCount << " TICs\n";
}

}  // namespace

Outcome RunNetwork(const Options& options, std::ostream& out) {
  Network network(options, out);
  return network.Run();
}

}  // namespace lumren::network
