// A node on disk for the distribution tests: the program's home with
// LUMREN.CFG, the mailer's set-up (BinkleyTerm or FrontDoor), an inbound,
// an outbound, a netmail directory and file areas; runs the built program
// with the clock frozen at Monday 21 December 2026, 14:03:07 UTC.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace lumren::testing {

class DistNode {
 public:
  // The frozen clock gives the first TIC of a run this name; the next ones
  // count on from it.
  static constexpr const char* kFirstTic = "PT17608C.TIC";
  static constexpr const char* kSecondTic = "PT17608D.TIC";
  static constexpr const char* kStamp = "1797861787 Mon Dec 21 14:03:07 2026 UTC";

  DistNode() {
    home = root_ / "home/";
    in = root_ / "in/";
    out = root_ / "out/";
    mail = root_ / "mail/";
    files = root_ / "files/";
    setup = root_ / "mailer/";
    for (const std::string& d : {home, in, out, mail, files, setup}) MakeDirs(d);
  }

  void Binkley(const std::string& address) {
    WriteFile(setup + "BINKLEY.CFG",
              Crlf("ADDRESS " + address + "\nHOLD " + out + "\nNETFILE " + in + "\n"));
  }

  // A SETUP.FD of the size the reader needs, with the directories and the
  // address at their offsets.
  void FrontDoor(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
    const uint16_t numbers[] = {zone, net, node, point};
    WriteFile(setup + "SETUP.FD", SetupFdBytes(mail, in, out, numbers));
  }

  // LUMREN.CFG: the mailer's directory, the given globals and area blocks.
  void Config(const std::string& text) {
    WriteFile(home + "LUMREN.CFG", Crlf("CONFIG " + setup + "\nTIME GMT\nLIMIT 16\n" + text));
  }

  RunResult Run(const std::vector<std::string>& args = {}, const std::string& cwd = "",
                const std::string& stdin_text = "") {
    std::string program = home + "lumren";
    if (!Exists(program)) {
      WriteFile(program, ReadFile(LumrenBinary()));
      chmod(program.c_str(), 0755);
    }
    std::vector<std::string> words = {"faketime", "-f", "2026-12-21 14:03:07", program};
    words.insert(words.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd.empty() ? home : cwd;
    options.stdin_text = stdin_text;
    options.env = {"TZ=UTC"};
    result = RunCommand(words, options);
    return result;
  }

  // The outcome lines (no debug lines) of the last run's log block.
  std::vector<std::string> Outcomes() const {
    return LastRunOutcomes(ReadFile(home + "LUMREN.LOG"));
  }
  bool LogHas(const std::string& line) const {
    std::vector<std::string> log = Outcomes();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  const std::string& Root() const { return root_.path(); }

  std::string home, in, out, mail, files, setup;
  RunResult result;

 private:
  TempDir root_;
};

// "hello world\n": 12 bytes, CRC-32 AF083B2D.
inline constexpr const char* kPayload = "hello world\n";
inline constexpr const char* kPayloadCrc = "AF083B2D";

}  // namespace lumren::testing
