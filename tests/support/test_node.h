// A FidoNet node on the real disk for the tests that run the built program,
// all under one directory:
//
//   home/    the program's home: LUMREN.CFG, the program itself (copied in
//            by the first run), the log, the report, the indexes
//   mailer/  the mailer's set-up directory (CONFIG): BINKLEY.CFG, SETUP.FD
//            or DBRIDGE.PRM
//   in/ in2/ the mailer's inbounds (in2/ only when the set-up names it)
//   out/     the outbound (other zones' outbounds are its siblings)
//   mail/    the netmail directory of FrontDoor and D'Bridge
//   files/   the file areas and their DIR lists
//
// A run starts the program in home/ with the node's clock and environment
// and keeps its exit code and console output in `result`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace lumren::testing {

// "hello world\n": 12 bytes, CRC-32 AF083B2D.
inline constexpr const char* kPayload = "hello world\n";
inline constexpr const char* kPayloadCrc = "AF083B2D";

// The moment the faked clocks show: Monday 21 December 2026, 14:03:07 UTC.
inline constexpr const char* kTestTime = "2026-12-21 14:03:07";

// The CRC-32 of `bytes` as a TIC gives it: 8 upper-case hex digits.
std::string CrcText(const std::string& bytes);
// `n` bytes that differ by seed; `zip` starts them with a ZIP signature, so
// that the import asks the unpacking program for a description.
std::string Bytes(size_t n, uint32_t seed, bool zip = false);

enum class RunClock {
  kFrozen,   // stands at kTestTime for the whole run
  kRunning,  // starts at kTestTime and runs on
  kReal,     // the machine's clock, no faketime: for runs that are timed,
             // killed, or that wait for another process
};

// What every run of a node shares.
struct NodeOptions {
  RunClock clock = RunClock::kFrozen;
  std::vector<std::string> env = {"TZ=UTC"};  // NAME=VALUE entries for each run
  int limit_kb = 16;                          // the LIMIT line Config() writes
};

// What one run adds to the node's options. Every member has an initializer,
// so that a designated initializer may leave any of them out unwarned.
struct RunSpec {
  std::string cwd{};               // where the run starts; "" for the home
  std::string stdin_text{};        // its standard input
  std::vector<std::string> env{};  // NAME=VALUE entries after the node's own
  bool split_stderr = false;       // standard error apart, in result.error
};

class TestNode {
 public:
  // Under the frozen clock the first TIC a run writes has this name, the
  // next one counts on from it, and a Path line gets this stamp.
  static constexpr const char* kFirstTic = "PT17608C.TIC";
  static constexpr const char* kSecondTic = "PT17608D.TIC";
  static constexpr const char* kStamp = "1797861787 Mon Dec 21 14:03:07 2026 UTC";

  // A node in a temporary directory of its own, removed with the node.
  explicit TestNode(const NodeOptions& options = {});
  // A node in `dir` (ending in "/", made when missing), for several nodes
  // under one root that the caller owns.
  explicit TestNode(const std::string& dir, const NodeOptions& options = {});
  TestNode(TestNode&&) = default;
  TestNode& operator=(TestNode&&) = default;

  // The mailer's set-up, naming the node's inbound, outbound and netmail
  // directories. BINKLEY.CFG gets `more_lines` after ADDRESS, HOLD and
  // NETFILE (for example "PROTINBOUND " + in2).
  void Binkley(const std::string& address = "1:2/1", const std::string& more_lines = "");
  void FrontDoor(uint16_t zone = 1, uint16_t net = 2, uint16_t node = 1, uint16_t point = 0);
  // A D'Bridge 1.51 DBRIDGE.PRM with netmail in Fido mode.
  void DBridge(const std::string& address = "1:2/1");

  // LUMREN.CFG: CONFIG naming the set-up directory, TIME GMT, the LIMIT of
  // the options, then `text` (globals and area blocks).
  void Config(const std::string& text);
  // An area block: directory files/<name>/ (made here), DIR list
  // files/<name>.DIR, uplink 1:2/3 with password SECRET, then `to_lines`.
  std::string Area(const std::string& name, const std::string& to_lines = "");
  std::string AreaDir(const std::string& name) const { return files + name + "/"; }
  std::string DirList(const std::string& name) const { return files + name + ".DIR"; }

  // A TIC for `file` in `area` from 1:2/3 with password SECRET, then the
  // `extra` lines; an empty `crc` leaves the Crc line out.
  static std::string Tic(const std::string& area, const std::string& file, const std::string& crc,
                         const std::string& extra = "");
  void AddTic(const std::string& dir, const std::string& name, const std::string& text);
  // A payload stamped 15 June 1994, 12:00 UTC (the DIR lists show 06-15-94).
  void AddFile(const std::string& dir, const std::string& name,
               const std::string& content = kPayload);
  // A payload and its TIC, with the payload's CRC, into the inbound.
  void Announce(const std::string& tic_name, const std::string& area, const std::string& file,
                const std::string& bytes, const std::string& extra = "");

  // The program in the home, copied there when it is missing.
  std::string Program();
  // The words that start the program with `args` under the node's clock.
  std::vector<std::string> Command(const std::vector<std::string>& args);
  const NodeOptions& options() const { return options_; }
  // Runs the program to its end; the result is also kept in `result`.
  RunResult Run(const std::vector<std::string>& args = {}, const RunSpec& run_spec = {});

  // LUMREN.LOG as it is on the disk.
  std::string Log() const;
  // The last run's block of the log, from its start line, stamps removed.
  std::vector<std::string> LastBlock() const;
  // Its outcome lines: no start line, no debug lines, no empty lines.
  std::vector<std::string> Outcomes() const;
  bool LogHas(const std::string& line) const;  // one of Outcomes()
  // The last run's console output holds `line` as a whole line.
  bool ConsoleHas(const std::string& line) const;

  // The node's directory, ending in "/".
  const std::string& Root() const { return root_; }

  std::string home, setup, in, in2, out, mail, files;  // each ends in "/"
  RunResult result;

 private:
  TestNode(std::unique_ptr<TempDir> owned, const std::string& dir, const NodeOptions& options);

  std::unique_ptr<TempDir> owned_;
  std::string root_;
  NodeOptions options_;
};

}  // namespace lumren::testing
