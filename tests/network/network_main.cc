// lumren_network: the network simulation (make network). Settings from the
// environment, so that a printed seed repeats a run:
//
//   LUMREN_NETWORK_NODES        nodes (default 30; at least 2)
//   LUMREN_NETWORK_SEED         the seed of the topology and the plan (default: the clock)
//   LUMREN_NETWORK_FILES        files hatched (default: a fifth of the nodes, at least 4)
//   LUMREN_NETWORK_CROSS_LINKS  second uplinks (default: a sixth of the nodes, at least 1)
//   LUMREN_NETWORK_TIMEOUT      seconds the network has to fall quiet (default 600)
//   LUMREN_NETWORK_KEEP=1       keep the nodes' directories (they are kept when a check fails)
//
// Exit status: 0 passed (or skipped without binkd), 1 a check failed,
// 2 the network could not be set up, 130 interrupted.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "network/simulation.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

// The variable's number, `fallback` when it is unset; false when it is
// set to something that is no number in [low, high].
bool Number(const char* name, long long low, long long high, long long fallback, long long* value) {
  const char* text = std::getenv(name);
  *value = fallback;
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || n < low || n > high) {
    std::cerr << name << "=" << text << ": a number from " << low << " to " << high
              << " is expected\n";
    return false;
  }
  *value = n;
  return true;
}

}  // namespace

int main() {
  long long nodes, seed, files, cross, timeout;
  long long clockSeed = std::chrono::system_clock::now().time_since_epoch().count() % 1000000007;
  if (!Number("LUMREN_NETWORK_NODES", 2, 500, 30, &nodes) ||
      !Number("LUMREN_NETWORK_SEED", 0, 9223372036854775807LL, clockSeed, &seed) ||
      !Number("LUMREN_NETWORK_FILES", 0, 1000, -1, &files) ||
      !Number("LUMREN_NETWORK_CROSS_LINKS", 0, 10000, -1, &cross) ||
      !Number("LUMREN_NETWORK_TIMEOUT", 10, 86400, 600, &timeout))
    return 2;
  lumren::network::Options options;
  options.nodes = static_cast<int>(nodes);
  options.seed = static_cast<uint64_t>(seed);
  options.files = static_cast<int>(files);
  options.crossLinks = static_cast<int>(cross);
  options.timeoutSeconds = static_cast<int>(timeout);
  const char* keep = std::getenv("LUMREN_NETWORK_KEEP");
  options.keep = keep != nullptr && std::string(keep) == "1";
  options.interrupted = &g_interrupted;

  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

  switch (lumren::network::RunNetwork(options, std::cout)) {
    case lumren::network::Outcome::kPassed:
      return 0;
    case lumren::network::Outcome::kFailed:
      return 1;
    case lumren::network::Outcome::kSkipped:
      return 0;
    case lumren::network::Outcome::kNotRun:
      return 2;
    case lumren::network::Outcome::kInterrupted:
      return 130;
  }
  return 2;
}
