// The node of the import tests: a BinkleyTerm set-up with two inbounds, one
// file area UTILS (its DIR list DIR1 inside the area directory files/) from
// uplinks 1:2/3 and 1:2/9 with password SECRET, and a pass-through area
// NEWS from 1:2/3 with one downlink.
#pragma once

#include <string>

#include "support/test_node.h"

namespace lumren::testing {

struct ImportOptions {
  std::string globals;                      // extra global lines (DUPECHECK ON, REPLACE ON, ...)
  std::string newsTo = "TO 1:2/4 PASS4\n";  // the NEWS area's TO lines
};

// Writes LUMREN.CFG again, for instance after `files` was pointed elsewhere.
inline void WriteImportConfig(TestNode& node, const ImportOptions& options) {
  node.Config(options.globals + "AREA UTILS\n" + node.files + "DIR1\n" + node.files +
              "\nFROM 1:2/3 SECRET\nFROM 1:2/9 SECRET\n"
              "AREA NEWS\nPASSTHRU\nFROM 1:2/3 SECRET\n" +
              options.newsTo);
}

// The clock starts at the test time and runs on; the file times are not
// faked, so the DIR lists show the payloads' own stamps.
inline TestNode ImportNode(const ImportOptions& options = {}) {
  TestNode node({.clock = RunClock::kRunning, .env = {"TZ=UTC", "NO_FAKE_STAT=1"}});
  node.Binkley("1:2/1", "PROTINBOUND " + node.in2 + "\n");
  WriteImportConfig(node, options);
  return node;
}

}  // namespace lumren::testing
