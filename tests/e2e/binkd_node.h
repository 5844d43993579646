// A LUMREN node with its own binkd, for the tests that carry files between
// nodes on loopback: the area TESTFILE in files/area/, its DIR list
// files/DIRLIST, binkd's configuration, log and temporary inbound beside
// the node's directories (binkd's inbounds are the node's in/). Runs of
// LUMREN start in the node's top directory (a hatch file names its payload
// relative to it) with the machine's clock and the test's own environment.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/binkd.h"
#include "support/test_node.h"

namespace lumren::testing {

class BinkdNode : public TestNode {
 public:
  BinkdNode(const std::string& root, const std::string& address)
      : TestNode(root + "node" + address.substr(address.rfind('/') + 1) + "/",
                 {.clock = RunClock::kReal, .env = {}}),
        address_(address) {
    area = files + "area/";
    MakeDirs(area);
    MakeDirs(Root() + "tmp/");
    WriteFile(files + "DIRLIST", "");
    Binkley(address);
    port = FreePort();
  }

  // LUMREN.CFG with one area TESTFILE and the given FROM and TO lines.
  void Configure(const std::string& links) {
    Config("DUPECHECK ON\nAREA TESTFILE\n" + files + "DIRLIST\n" + area + "\n" + links);
  }

  BinkdSetup Setup() const {
    return {.address = address_,
            .port = port,
            .outbound = out,
            .inbound = in,
            .inbound_nonsecure = in,
            .temp_inbound = Root() + "tmp/",
            .dir = Root()};
  }
  // This node as a peer of another binkd, with the pair's session password.
  BinkdPeer Peer(const std::string& password) const { return {address_, port, password}; }

  void BinkdConfig(const std::vector<BinkdPeer>& peers) const { WriteBinkdConfig(Setup(), peers); }
  void BinkdConfig(const std::vector<std::pair<const BinkdNode*, std::string>>& peers) const {
    std::vector<BinkdPeer> list;
    for (const auto& [peer, password] : peers) list.push_back(peer->Peer(password));
    BinkdConfig(list);
  }

  std::unique_ptr<Binkd> StartServer() const { return StartBinkdServer(Setup()); }

  // One client run: calls the nodes, sends what the outbound holds, quits.
  bool PollAddresses(const std::vector<std::string>& addresses) const {
    return PollWithBinkd(Setup(), addresses);
  }
  bool Poll(const std::vector<const BinkdNode*>& nodes) const {
    std::vector<std::string> addresses;
    for (const BinkdNode* n : nodes) addresses.push_back(n->address_);
    return PollAddresses(addresses);
  }

  RunResult Run(const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {}) {
    return TestNode::Run(args, {.cwd = Root(), .env = env});
  }

  // Waits until the inbound holds a TIC and `file`.
  bool Received(const std::string& file) const {
    for (int i = 0; i < 250; ++i) {
      std::vector<std::string> names = ListDir(in);
      bool tic = std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.size() > 4 && n.substr(n.size() - 4) == ".TIC";
      });
      if (tic && std::count(names.begin(), names.end(), file)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // In the inbound, or in its bad/ (`dir` "bad/"), where refused TICs go.
  std::vector<std::string> InboundWithSuffix(const std::string& suffix,
                                             const std::string& dir = "") const {
    std::vector<std::string> found;
    for (const std::string& n : ListDir(in + dir))
      if (n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix)
        found.push_back(n);
    return found;
  }

  const std::string& address() const { return address_; }

  std::string area;
  int port = 0;

 private:
  std::string address_;
};

}  // namespace lumren::testing
