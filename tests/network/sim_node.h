// One node of the simulated network: a TestNode (home, mailer set-up,
// inbound, outbound, file areas) with the area NETFILES, binkd's
// configuration beside it, and binkd itself, started and stopped by the
// simulation.
//
//   <root>/nodeNN/home/          LUMREN's home (--home): LUMREN.CFG, the log, the index
//   <root>/nodeNN/mailer/        BINKLEY.CFG
//   <root>/nodeNN/in/ out/       binkd's inbound (both kinds) and outbound
//   <root>/nodeNN/files/NETFILES/      the area, NETFILES.DIR its DIR list
//   <root>/nodeNN/binkd.cfg binkd.log binkd.out tmp/
//
// Every node runs the one built program, as a system runs the installed
// one: binkd's exec hook starts "lumren -q --home <home>" after a session
// that brought TICs, as the README has it.
//
// binkd runs as a daemon (server and client in one), in a process group of
// its own, so that its sessions and the LUMREN runs its exec hook starts
// can be found and stopped with it. Stopping a node is what a sysop does:
// SIGTERM to binkd, which quits at once; the sessions in progress and
// their LUMREN runs finish by themselves (the node counts as down only
// when the group is empty).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/test_node.h"

namespace lumren::network {

inline constexpr const char* kArea = "NETFILES";

struct Peer {
  std::string address;
  int port = 0;
  std::string sessionPassword, ticPassword;
};

struct BinkdTiming {
  int rescanSeconds = 1;  // binkd's rescan-delay and call-delay
};

class SimNode {
 public:
  SimNode(const std::string& dir, const std::string& address, int port);
  SimNode(SimNode&&) = default;

  // LUMREN.CFG, BINKLEY.CFG and binkd.cfg for the node and its peers.
  void Configure(const std::vector<Peer>& peers, const BinkdTiming& timing);

  // Starts binkd; false (with the reason) when it could not be started.
  bool Start(std::string* why);
  // SIGTERM to binkd; the rest of its group may still run.
  void RequestStop();
  // Reaps what ended in the group; true when no process of it is left.
  bool Stopped();
  // SIGTERM, then SIGKILL after `graceMs`, to the whole group; waits.
  void Kill(int graceMs);
  // binkd's own process ended while the node was to be up.
  bool DiedUnexpectedly() const { return died_; }
  pid_t group() const { return group_; }
  bool Running() const { return group_ > 0; }

  // Hatches `path` (a file in the area) with the program's /HATCH=file.
  testing::RunResult Hatch(const std::string& path, const std::string& description);

  std::string AreaDir() const { return node_.files + kArea + "/"; }
  std::string DirList() const { return node_.files + std::string(kArea) + ".DIR"; }
  const testing::TestNode& node() const { return node_; }
  testing::TestNode& node() { return node_; }
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  std::string BinkdLog() const { return node_.Root() + "binkd.log"; }

 private:
  testing::TestNode node_;
  std::string address_;
  int port_ = 0;
  pid_t binkd_ = -1;  // binkd's own process while it runs
  pid_t group_ = -1;  // its process group, while any process of it is left
  bool died_ = false;
  bool stopping_ = false;
};

// binkd's program is testing::BinkdProgram() (support/binkd.h). Its
// FreePort and Listening do not serve here: a port the kernel hands out
// may be taken by a client's socket while its node is down, and a test
// connection is a failed session in binkd's log.
//
// `count` TCP ports on 127.0.0.1 that are free now, below the range the
// kernel hands out for outgoing connections (so that no client's socket
// takes one while its node is down).
std::vector<int> FreePorts(int count, uint64_t seed);
// True when something listens on 127.0.0.1:port (read from /proc/net/tcp,
// without connecting: a connection would be a session in binkd's log).
bool IsListening(int port);
// What runs in a binkd's process group, zombies not counted.
struct GroupActivity {
  int live = 0;      // processes: binkd's two managers when it is idle
  int sessions = 0;  // sessions this binkd answers ("binkd: i ..."; each session has one)
  int runs = 0;      // LUMREN runs
};
std::vector<GroupActivity> Activity(const std::vector<pid_t>& groups);

}  // namespace lumren::network
