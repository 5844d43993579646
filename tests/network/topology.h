// The shape of a simulated network and the order of what happens in it,
// both drawn from one seed, so that a seed repeats a run on any machine
// and with any compiler (the generator is our own, not <random>'s
// distributions, whose results the standard leaves to the library).
//
// The network: node 0 is the top hub; every other hub hangs below an
// earlier hub, every leaf below a hub: a tree. Cross links then give some
// nodes a second uplink (a hub that is not already linked to them, one
// that closes a loop of four or more nodes where there is one), so that a
// file can reach them along two paths. Every link is used both
// ways: a file hatched at a leaf goes up to its hub and from there to the
// rest of the network.
//
// The plan: files hatched at random nodes a couple of seconds apart; for
// about half of them some other nodes are down (their binkd stopped) from
// just before the hatch until a few seconds after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumren::network {

// splitmix64: small, fast, and the same sequence everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // A number in [0, n); 0 when n is 0.
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
  uint64_t Between(uint64_t low, uint64_t high) { return low + Below(high - low + 1); }

 private:
  uint64_t state_;
};

struct Link {
  int a = 0, b = 0;    // node indexes, a < b
  bool cross = false;  // added to the tree: a second uplink of one end
  std::string sessionPassword, ticPassword;
};

struct Topology {
  int hubs = 0;                         // nodes 0 .. hubs-1
  std::vector<int> uplink;              // the tree parent of each node (-1 for node 0)
  std::vector<Link> links;              // the tree's links, then the cross links
  std::vector<std::vector<int>> peers;  // per node: indexes into `links`

  int size() const { return static_cast<int>(uplink.size()); }
  bool IsHub(int node) const { return node < hubs; }
  bool Linked(int a, int b) const;
  int Other(const Link& link, int node) const { return link.a == node ? link.b : link.a; }
  int CrossLinks() const;
};

// `crossLinks` < 0 picks about one for every six nodes; fewer are made when
// the hubs leave no room for more.
Topology MakeTopology(Random& random, int nodes, int crossLinks);

enum class EventKind {
  kHatch,  // a file hatched at `node`
  kDown,   // binkd of `node` stopped
  kUp,     // binkd of `node` started again
};

struct Event {
  double at = 0;  // seconds after the start
  EventKind kind = EventKind::kHatch;
  int node = 0;
  int file = 0;  // kHatch: index into the plan's files
};

struct PlannedFile {
  std::string name;  // 8.3, upper case
  size_t size = 0;
  uint32_t seed = 0;  // of its bytes
  int origin = 0;     // the node that hatches it
};

struct Plan {
  std::vector<PlannedFile> files;
  std::vector<Event> events;  // by time
  int outages = 0;            // node stops
};

Plan MakePlan(Random& random, const Topology& topology, int files);

}  // namespace lumren::network
