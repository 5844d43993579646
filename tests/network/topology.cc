#include "network/topology.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace lumren::network {

uint64_t Random::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool Topology::Linked(int a, int b) const {
  for (int index : peers[a])
    if (Other(links[index], a) == b) return true;
  return false;
}

int Topology::CrossLinks() const {
  return static_cast<int>(
      std::count_if(links.begin(), links.end(), [](const Link& l) { return l.cross; }));
}

namespace {

std::string Password(Random& random, size_t length) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(kLetters[random.Below(sizeof kLetters - 1)]);
  return text;
}

void AddLink(Topology& t, Random& random, int a, int b, bool cross) {
  Link link;
  link.a = std::min(a, b);
  link.b = std::max(a, b);
  link.cross = cross;
  link.sessionPassword = Password(random, 12);
  link.ticPassword = Password(random, 8);  // LUMREN keeps 8 characters of a TIC password
  t.peers[a].push_back(static_cast<int>(t.links.size()));
  t.peers[b].push_back(static_cast<int>(t.links.size()));
  t.links.push_back(link);
}

// Links between a and b along the tree.
int TreeDistance(const Topology& t, int a, int b) {
  std::vector<int> up;  // a and its uplinks, up to the top hub
  for (int n = a; n >= 0; n = t.uplink[n]) up.push_back(n);
  int steps = 0;
  for (int n = b; n >= 0; n = t.uplink[n], ++steps) {
    auto it = std::find(up.begin(), up.end(), n);
    if (it != up.end()) return steps + static_cast<int>(it - up.begin());
  }
  return -1;
}

// A cross link: a node and a hub it is not linked to yet, or {-1, -1}.
// Pairs three or more tree links apart come first: they close a loop of
// four or more nodes, where a file arrives twice. In a triangle the Seenby
// lines stop the second copy before it is sent.
std::pair<int, int> CrossLink(const Topology& t, Random& random) {
  std::vector<std::pair<int, int>> far, near;
  for (int node = 1; node < t.size(); ++node)
    for (int hub = 0; hub < t.hubs; ++hub) {
      if (hub == node || t.Linked(hub, node)) continue;
      (TreeDistance(t, hub, node) >= 3 ? far : near).push_back({node, hub});
    }
  const std::vector<std::pair<int, int>>& choices = far.empty() ? near : far;
  if (choices.empty()) return {-1, -1};
  return choices[random.Below(choices.size())];
}

Topology Tree(Random& random, int nodes) {
  Topology t;
  t.hubs = std::min(nodes, std::max(3, (nodes + 3) / 6));
  t.uplink.assign(nodes, -1);
  t.peers.assign(nodes, {});
  for (int node = 1; node < nodes; ++node) {
    int parent = static_cast<int>(random.Below(node < t.hubs ? node : t.hubs));
    t.uplink[node] = parent;
    AddLink(t, random, parent, node, false);
  }
  return t;
}

bool HasRoomForALoopOfFour(const Topology& t) {
  for (int node = 1; node < t.size(); ++node)
    for (int hub = 0; hub < t.hubs; ++hub)
      if (hub != node && TreeDistance(t, hub, node) >= 3) return true;
  return false;
}

}  // namespace

Topology MakeTopology(Random& random, int nodes, int crossLinks) {
  if (crossLinks < 0) crossLinks = std::max(1, nodes / 6);
  // A small tree may leave no room for a loop of four (one hub with every
  // other node below it): another is drawn.
  Topology t = Tree(random, nodes);
  for (int tries = 0; crossLinks > 0 && !HasRoomForALoopOfFour(t) && tries < 100; ++tries)
    t = Tree(random, nodes);
  while (t.CrossLinks() < crossLinks) {
    auto [node, hub] = CrossLink(t, random);
    if (node < 0) break;
    AddLink(t, random, hub, node, true);
  }
  return t;
}

Plan MakePlan(Random& random, const Topology& topology, int files) {
  Plan plan;
  const int n = topology.size();
  std::vector<double> downUntil(n, -100);
  for (int i = 0; i < files; ++i) {
    const double at = 1.0 + 1.5 * i;
    std::vector<int> up;
    for (int node = 0; node < n; ++node)
      if (downUntil[node] < at - 1.0) up.push_back(node);
    PlannedFile file;
    char name[32];
    snprintf(name, sizeof name, "NET%05d.DAT", i + 1);
    file.name = name;
    file.size = random.Between(4 * 1024, 256 * 1024);
    file.seed = static_cast<uint32_t>(random.Next());
    file.origin = up[random.Below(up.size())];
    plan.files.push_back(file);
    plan.events.push_back({at, EventKind::kHatch, file.origin, i});
    if (random.Below(2) == 0 || up.size() < 2) continue;
    // Some other nodes go down just before the hatch and come back later.
    std::erase(up, file.origin);
    const uint64_t count = random.Between(1, std::max<uint64_t>(1, n / 10));
    for (uint64_t k = 0; k < count && !up.empty(); ++k) {
      size_t pick = random.Below(up.size());
      int node = up[pick];
      up.erase(up.begin() + static_cast<long>(pick));
      const double back = at + static_cast<double>(random.Between(30, 80)) / 10;
      downUntil[node] = back;
      plan.events.push_back({at - 0.5, EventKind::kDown, node, 0});
      plan.events.push_back({back, EventKind::kUp, node, 0});
      ++plan.outages;
    }
  }
  std::stable_sort(plan.events.begin(), plan.events.end(),
                   [](const Event& x, const Event& y) { return x.at < y.at; });
  return plan;
}

}  // namespace lumren::network
