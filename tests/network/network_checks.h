// What the disk and the logs of a quiet network say, node by node: the
// checks of the simulation (simulation.h lists them) and the counts it
// prints.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "network/binkd_log.h"
#include "network/sim_node.h"
#include "network/topology.h"

namespace lumren::network {

struct Findings {
  // Each entry one fault, starting with the node's address.
  std::vector<std::string> placement;  // a file missing, changed, placed or listed twice
  std::vector<std::string> copies;     // a second copy not refused as a duplicate
  std::vector<std::string> leftovers;  // work left in an inbound, an outbound or a home
  int duplicates = 0;                  // .DUP TICs
  int refusedBad = 0;                  // .BAD TICs
  int ticsLeft = 0;                    // TICs in the inbounds
  BinkdLogFigures binkd;               // of all nodes
};

// A TIC binkd received under its own name, or under the name binkd gave
// it because that one was taken ("X.TIC.1"): both are TICs to import.
bool IsTicName(const std::string& name);
// The files below the outbound `dir` that a mailer still has to send (flow
// files, TICs, busy flags, pass-through copies), relative to `dir`.
std::vector<std::string> OutboundWork(const std::string& dir, const std::string& prefix = "");

// `bytes[f]` is what plan.files[f] holds; `hatched[f]` is false for a file
// whose hatch never happened.
Findings CheckNetwork(const std::vector<std::unique_ptr<SimNode>>& nodes, const Plan& plan,
                      const std::vector<std::string>& bytes, const std::vector<bool>& hatched);

}  // namespace lumren::network
