// A run context for unit tests: the real file system (or a wrapper of it),
// a clock fixed at a chosen time, a console that writes into a temporary
// file, the log in the test's home directory, and the file operations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/file_ops.h"
#include "base/log.h"
#include "config/run_context.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"

namespace lumren::testing {

// Monday 21 December 2026, 14:03:07.00 (the reading the end-to-end tests'
// frozen clock gives under TZ=UTC).
platform::ClockReading DefaultTestTime();

struct TestRunOptions {
  bool openLog = true;  // LUMREN.LOG in the home directory, opened at once
  int debugLevel = 9;
  platform::ClockReading at = DefaultTestTime();
};

// A run that writes no debug lines to its log (tests that compare the log).
inline TestRunOptions NoDebug() {
  TestRunOptions options;
  options.debugLevel = 0;
  return options;
}

class TestRun {
 public:
  // `home` ends in "/"; config.homeDir and config.workDir point into it.
  explicit TestRun(const std::string& home, const TestRunOptions& options = {});
  ~TestRun();
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  // What the console received so far (the plain renderer's finished lines).
  std::string ConsoleText();
  // What the console received since the last call of this (or since the
  // start): the lines one step of a test showed.
  std::string NewConsoleText();
  // Closes the log and returns LUMREN.LOG's content.
  std::string TakeLog();
  // Closes the log and returns the lines of this run's block after its
  // start line, time stamps removed, without the empty line that ends it.
  std::vector<std::string> TakeLogLines();

  platform::PosixFileSystem posix;
  FaultyFileSystem fs{posix};  // passes every call through until a fault is planned
  platform::FixedClock clock;

 private:
  std::string consoleFile_;
  int consoleFd_ = -1;
  std::string home_;
  size_t consoleSeen_ = 0;  // bytes of the console file NewConsoleText has given

 public:
  platform::Console console;
  Log log;
  Files files;
  RunContext run;
};

}  // namespace lumren::testing
