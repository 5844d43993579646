// The import run: every *.TIC in every inbound directory.
#pragma once

#include "base/status.h"

namespace lumren {

struct ImportRun;

// Prepares AFTER.BAT, finishes an import a killed run left in the journal,
// imports every TIC of the inbound directories in name order, closes the
// journal and AFTER.BAT, shows the summary and closes the report. Returns the
// failure that ends the run (a read or write error, at once, unchanged; a
// failed write of the log or the console, between TICs), Stopped() when a
// stop signal arrived (the TIC in hand is finished first), or, once the scan
// is done, ImportRun::scanFailure: a TIC or an inbound that could not be read
// (level 12) or a refused TIC that could not be moved out of an inbound
// (level 11). Refused TICs go to each inbound's bad/ (refused_pair.h).
Status ScanInbound(ImportRun& im);

}  // namespace lumren
