// What an import run keeps: the run context and distribution below it, the
// report, the import journal, the duplicate index, AFTER.BAT and the limits
// on the unpacking programs. One instance, owned by the run sequence, is
// passed to every function of the import.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"
#include "config/run_context.h"
#include "distribute/distribution.h"
#include "import/after_bat.h"
#include "import/description.h"
#include "import/dupe_index.h"
#include "import/import_journal.h"
#include "import/payload_lookup.h"
#include "import/read_ahead.h"
#include "import/report.h"
#include "import/unpack_ahead.h"

namespace lumren {

// The levels of failures that let the inbound scan go on and end the run
// when it is done (ImportRun::scanFailure).
inline constexpr int kLevelInboundNotWritable = 11;  // a refused TIC could not be moved to bad/
inline constexpr int kLevelTicNotRead = 12;          // a TIC is left for the next run: it, its
                                                     // payload or its inbound could not be
                                                     // opened or read

struct ImportRun {
  ImportRun(RunContext& run, Distribution& dist) : run(run), dist(dist) {
    journal.UseIndexSizes(dupes);
  }
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  RunContext& run;
  Distribution& dist;
  Report report;              // report.h: LUMREN.RPT
  ImportJournal journal;      // import_journal.h: LUMREN.JNL
  DupeIndex dupes;            // dupe_index.h: what the look-ups have read of the index
  AfterBat afterBat;          // after_bat.h: AFTER.BAT
  UnpackLimits unpackLimits;  // description.h: limits on one unpacking program
  UnpackAhead unpackAhead;    // unpack_ahead.h: unpacking programs run ahead of the import
  ReadAhead readAhead;        // read_ahead.h: the next TICs and their CRCs read on a thread
  // The first failure that let the scan go on (a TIC left in the inbound
  // that could not be read or moved); the run ends with it after the scan.
  Status scanFailure;
  Announcements announcements;  // payload_lookup.h: what the inbound's TICs announce
  // The files placed in areas by this run, for the post-import command.
  std::vector<std::string> placed;
  // Free bytes of each area directory as last asked, less the bytes of
  // the files placed there since (import_checks.cc CheckFreeSpace).
  std::map<std::string, int64_t> freeBytes;
};

}  // namespace lumren
