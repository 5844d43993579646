// Everything one run owns, built in the order the layers depend on each
// other and taken down in the reverse order: the file system, the clock and
// the console; the log and the file operations; the run context; the
// distribution; the import. Whatever is open when the run ends early (the
// report, AFTER.BAT, the journal, a busy flag, the log) is closed whole by
// its owner's destructor.
#pragma once

#include "base/file_ops.h"
#include "base/log.h"
#include "config/run_context.h"
#include "distribute/distribution.h"
#include "import/import_run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "platform/run_lock.h"

namespace lumren {

struct Run {
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  platform::PosixFileSystem fs;
  platform::SystemClock clock;
  platform::Console console;
  platform::RunLock lock;
  Log log{clock, console};
  Files files{fs, clock, log};
  RunContext context{fs, clock, console, log, files};
  Distribution dist{context};
  ImportRun import{context, dist};
  bool retryBad = false;  // --retry-bad: the refused TICs go back to the inbound first
};

}  // namespace lumren
