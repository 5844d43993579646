// A network of LUMREN nodes on loopback, each with its own binkd, driven as
// a real network runs: every binkd is a daemon that calls its peers when
// its outbound holds mail and answers their calls, several sessions at
// once, and starts LUMREN from its exec hook after a session that brought
// TIC files. The simulation only hatches files at random nodes, stops and
// restarts some nodes' binkd, watches the file areas, and waits for the
// network to fall quiet. Then it checks, from the disk and the logs:
//
//   - every node holds each hatched file exactly once in its area, with
//     the hatched bytes (CRC-32), and its DIR list names it once;
//   - every copy that reached a node a second time was refused as a
//     duplicate (a .DUP TIC), none was placed twice or left unhandled;
//   - nothing is left to move: no flow file, TIC or busy flag in any
//     outbound, no TIC in any inbound, no lines kept in LUMREN.PND, no
//     import left unfinished in LUMREN.JNL, no refused (.BAD) TIC.
//
// and prints the time from each hatch to the last node, the binkd
// sessions, the LUMREN runs binkd started, the duplicates and the bytes
// moved against the bytes needed.
#pragma once

#include <csignal>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace lumren::network {

struct Options {
  int nodes = 30;
  uint64_t seed = 1;
  int files = -1;       // hatched files; < 0: about one for every five nodes, at least 4
  int crossLinks = -1;  // < 0: about one for every six nodes
  int timeoutSeconds = 600;
  int quietSeconds = 5;  // nothing moves for this long: the network is quiet
  bool keep = false;     // keep the nodes' directories (also kept when a check fails)
  const volatile std::sig_atomic_t* interrupted = nullptr;  // set by a signal handler
};

enum class Outcome {
  kPassed,
  kFailed,       // a check failed, or the network did not fall quiet in time
  kSkipped,      // binkd is not installed
  kNotRun,       // the network could not be set up (no ports, binkd does not start)
  kInterrupted,  // stopped by a signal; every process is stopped all the same
};

// Runs the whole simulation, printing as it goes.
Outcome RunNetwork(const Options& options, std::ostream& out);

}  // namespace lumren::network
