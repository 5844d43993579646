// LUMREN.RPT, the console import summary and the FrontDoor rescan marker.
// The report's format is written up in report.cc.
#pragma once

#include <cstdint>

#include "base/log.h"
#include "base/status.h"
#include "base/text_file.h"
#include "base/tic_record.h"
#include "config/area_def.h"
#include "config/run_context.h"
#include "import/description.h"

namespace lumren {

// LUMREN.RPT of one run. A report that is not closed by Close (a run that
// ends early) is closed when it goes, after its last whole block and
// without "End of report.".
class Report {
 public:
  Report() = default;
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Creates homeDir's LUMREN.RPT anew with its heading; false when it
  // cannot be created.
  bool Open(RunContext& run);
  bool is_open() const { return file_.is_open(); }
  // One file's block, on the disk when this returns. Warns of a programming
  // error when the report is not open; a write failure is returned (it ends
  // the run).
  Status AddEntry(Log& log, const AreaDef& area, const TicRecord& tic, int64_t size,
                  const DescLines& lines);
  // "End of report." and the close; nothing when not open.
  Status Close();

 private:
  // The end of a report, closed or not: kept when it has a block.
  Status Finish();

  RunContext* run_ = nullptr;
  bool hasBlock_ = false;
  TextWriter file_;
  std::string line_;  // the line AddEntry is putting together, kept for the run
};

// The console's import summary of every area with files, the log line "N
// files added.", and for FrontDoor the rescan marker FDRESCAN.NOW when
// anything was imported.
void ImportSummary(RunContext& run);

}  // namespace lumren
