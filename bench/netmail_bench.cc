// Distribution speed in one process: netmail attach messages written into
// a netmail directory, and TIC files named within one clock tick.
//
// Each case is the best of its rounds, in a fresh directory:
//   A   5,000 messages into an empty netmail directory
//   B  10,000 messages into an empty netmail directory
//   C   5,000 messages into a directory already holding 10,000 messages
//   D   5,000 TICs written within one clock tick
//   E  10,000 TICs written within one clock tick
// Targets: B at most 2.2 times A and E at most 2.2 times D (linear: the
// directory is searched once, not for every message or name); C at most
// 2 times A (the messages already there are read once).
//
// Usage: netmail_bench [ROUNDS]. Exit code 1 when a target fails.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/file_ops.h"
#include "base/log.h"
#include "config/area_def.h"
#include "config/run_context.h"
#include "distribute/distribution.h"
#include "distribute/netmail.h"
#include "distribute/tic_writer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string MakeTempDir() {
  char templ[] = "/tmp/lumren-bench.XXXXXX";
  char* made = mkdtemp(templ);
  return made ? std::string(made) + "/" : std::string();
}

void RemoveTree(const std::string& path) {
  if (path.size() < 6) return;
  std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path.c_str());
}

// Monday 21 December 2026, 14:03:07: every name is made within one tick.
lumren::platform::ClockReading Tick() {
  lumren::platform::ClockReading tick;
  tick.year = 2026, tick.month = 12, tick.day = 21, tick.hour = 14, tick.minute = 3;
  tick.second = 7, tick.weekday = 1;
  return tick;
}

// What the writers need of a run: no log file is open, so nothing is traced.
struct BenchRun {
  lumren::platform::PosixFileSystem fs;
  lumren::platform::FixedClock clock{Tick()};
  lumren::platform::Console console;
  lumren::Log log{clock, console};
  lumren::Files files{fs, clock, log};
  lumren::RunContext run{fs, clock, console, log, files};
};

double WriteMessages(BenchRun& bench, int existing, int count) {
  std::string dir = MakeTempDir();
  for (int i = 1; i <= existing; ++i) std::ofstream(dir + std::to_string(i) + ".MSG") << "old";
  lumren::MsgNumbering numbering;  // a run of its own
  lumren::AttachMessage message{"/srv/out/FOO.ZIP",
                                bench.run.mailer.address,
                                {1, 234, 5, 0},
                                0x01B1,
                                "\x01PID: LUMREN 0.991\r\x01"
                                "FLAGS KFS\r",
                                bench.clock.Now()};
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::string name = lumren::NextMsgName(bench.files, numbering, dir);
    if (!lumren::WriteAttachMsg(bench.files, numbering, name, message).ok())
      std::fprintf(stderr, "message %d not written\n", i);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  RemoveTree(dir);
  return seconds;
}

double WriteTics(BenchRun& bench, int count) {
  std::string dir = MakeTempDir();
  lumren::Distribution dist(bench.run);  // a run of its own: no TIC name used yet
  lumren::TicRecord tic;
  tic.Area = "UTILS";
  tic.File = "FOO.ZIP";
  tic.Crc = "AF083B2D";
  lumren::AreaDef area;
  area.toLinks.resize(2);
  auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    if (!lumren::WriteTic(dist, tic, dir, area.toLinks[0], area, lumren::Forwarding::kEcho).ok())
      std::fprintf(stderr, "TIC %d not written\n", i);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  RemoveTree(dir);
  return seconds;
}

template <typename F>
double Best(int rounds, F run) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) best = std::min(best, run());
  return best;
}

bool Check(const char* what, double ratio, double limit) {
  bool ok = ratio <= limit;
  std::printf("  %-34s %5.2f (at most %.1f)  %s\n", what, ratio, limit, ok ? "ok" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  BenchRun bench;
  bench.run.mailer.address = {1, 234, 1, 0};

  double a = Best(rounds, [&] { return WriteMessages(bench, 0, 5000); });
  double b = Best(rounds, [&] { return WriteMessages(bench, 0, 10000); });
  double c = Best(rounds, [&] { return WriteMessages(bench, 10000, 5000); });
  double d = Best(rounds, [&] { return WriteTics(bench, 5000); });
  double e = Best(rounds, [&] { return WriteTics(bench, 10000); });
  std::printf("netmail_bench (best of %d)\n", rounds);
  std::printf("  A  5,000 messages, empty directory     %7.3f s  %6.1f us/message\n", a,
              a / 5e3 * 1e6);
  std::printf("  B 10,000 messages, empty directory     %7.3f s  %6.1f us/message\n", b,
              b / 1e4 * 1e6);
  std::printf("  C  5,000 messages after 10,000 others  %7.3f s  %6.1f us/message\n", c,
              c / 5e3 * 1e6);
  std::printf("  D  5,000 TICs in one clock tick        %7.3f s  %6.1f us/TIC\n", d, d / 5e3 * 1e6);
  std::printf("  E 10,000 TICs in one clock tick        %7.3f s  %6.1f us/TIC\n", e, e / 1e4 * 1e6);
  bool ok = Check("B / A (messages stay linear)", b / a, 2.2);
  ok = Check("C / A (old messages read once)", c / a, 2.0) && ok;
  ok = Check("E / D (TIC names stay linear)", e / d, 2.2) && ok;
  return ok ? 0 : 1;
}
