// The real binkd for the tests that carry files between nodes on loopback:
// free ports, a binkd process the test starts and stops itself, and the
// binkd.cfg of one node.
//
// binkd.cfg as written here, one node per file:
//   domain fidonet <outbound without "/"> <default zone>
//   address <own address>@fidonet
//   sysname, sysop, location, nodeinfo     fixed texts
//   listen 127.0.0.1:<port>
//   inbound <dir>, inbound-nonsecure <dir>, temp-inbound <dir>
//   log <dir>binkd.log, loglevel 6, conlog 0, pid-file <dir>binkd.pid
//   node <peer>@fidonet 127.0.0.1:<peer's port> <session password>
// Sessions with a password go to `inbound`, the others to
// `inbound-nonsecure`. binkd's BSO outbound is `outbound` for the default
// zone and its siblings "<outbound>.<zone in 3 hex digits>" for the others.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lumren::testing {

// The binkd program ("" when it is not installed).
std::string BinkdProgram();
// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();
// Whether something listens on 127.0.0.1:port.
bool Listening(int port);

// A binkd process in a process group of its own, its output appended to
// `log`; stopped (the whole group) when the object goes.
class Binkd {
 public:
  Binkd(const std::vector<std::string>& args, const std::string& log);
  ~Binkd();
  Binkd(const Binkd&) = delete;
  Binkd& operator=(const Binkd&) = delete;
  // Waits for the process to end by itself: true when it exited with 0;
  // false (and stopped) on timeout.
  bool Wait(std::chrono::seconds limit);
  void Stop();

 private:
  pid_t pid_ = -1;
};

// A node binkd calls or answers.
struct BinkdPeer {
  std::string address;   // zone:net/node[.point]
  int port = 0;          // where its binkd listens
  std::string password;  // the session password of the pair
};

// What one node's binkd.cfg names; every directory ends in "/".
struct BinkdSetup {
  std::string address;
  int port = 0;
  std::string outbound;
  std::string inbound;
  std::string inbound_nonsecure;
  std::string temp_inbound;
  std::string dir;       // for binkd.cfg, binkd.log, binkd.out and binkd.pid
  int default_zone = 1;  // the zone whose outbound is `outbound` itself
};

// Writes setup.dir + "binkd.cfg".
void WriteBinkdConfig(const BinkdSetup& setup, const std::vector<BinkdPeer>& peers);
// A binkd server on setup's binkd.cfg; returns once it listens (or after
// five seconds).
std::unique_ptr<Binkd> StartBinkdServer(const BinkdSetup& setup);
// One client run of binkd on setup's binkd.cfg: calls each of `addresses`,
// sends what the outbound holds for it, takes what it is given, and quits.
// True when binkd ended with 0 within 30 seconds.
bool PollWithBinkd(const BinkdSetup& setup, const std::vector<std::string>& addresses);

}  // namespace lumren::testing
