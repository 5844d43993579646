/*
 * Wires a fixed clock, a console, a log and the file operations into one run context over a home
 * directory, and reads back what they wrote. The console writes to a temporary file, so its text
 * is flushed before it is read from there. Taking the log closes it first, so that belongs at the
 * end of a test.
 */
#include "support/test_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "support/test_support.h"

namespace lumren::testing {
namespace {

int OpenConsoleFile(std::string* path) {
  char templ[] = "/tmp/lumren-console.XXXXXX";
  int fd = mkstemp(templ);
  *path = templ;
  return fd;
}

}  // namespace

// The weekday and the epoch second are written out, not derived, so a change of the date must
// change them too.
platform::ClockReading DefaultTestTime() {
  platform::ClockReading r;
  r.year = 2026;
  r.month = 12;
  r.day = 21;
  r.hour = 14;
  r.minute = 3;
  r.second = 7;
  r.weekday = 1;
  r.epoch = 1797861787;
  return r;
}

// consoleFile_ is declared before consoleFd_, whose initializer fills it in; the console then
// needs the open descriptor.
TestRun::TestRun(const std::string& home, const TestRunOptions& options)
    : clock(options.at),
      consoleFd_(OpenConsoleFile(&consoleFile_)),
      home_(home),
      console(consoleFd_, 0, consoleFd_),  // standard error too: each line once, in order
      log(clock, console),
      files(fs, clock, log),
      run(fs, clock, console, log, files) {
  run.config.homeDir = home;
  run.config.workDir = home + "WORK/";
  if (options.openLog) {
    Result<TextWriter> file = files.OpenTextAppend(home + "LUMREN.LOG");
    if (file.ok()) log.Attach(std::move(*file));
    log.set_debug_level(options.debugLevel);
  }
}

TestRun::~TestRun() {
  log.Close();
  // Flushed while the descriptor is still open.
  console.Flush();
  if (consoleFd_ >= 0) close(consoleFd_);
  unlink(consoleFile_.c_str());
}

std::string TestRun::ConsoleText() {
  console.Flush();
  return ReadFile(consoleFile_);
}

std::string TestRun::NewConsoleText() {
  std::string all = ConsoleText();
  // The min keeps substr from throwing should the file be shorter than what was already given.
  std::string fresh = all.substr(std::min(consoleSeen_, all.size()));
  consoleSeen_ = all.size();
  return fresh;
}

std::string TestRun::TakeLog() {
  log.Close();
  return ReadFile(home_ + "LUMREN.LOG");
}

std::vector<std::string> TestRun::TakeLogLines() {
  std::vector<std::string> lines = LogTexts(TakeLog());
  // Drops one line, so the log must begin with this run's block.
  if (!lines.empty()) lines.erase(lines.begin());
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace lumren::testing
