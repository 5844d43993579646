// Outgoing TIC files, one per downlink.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "base/tic_record.h"
#include "config/area_def.h"
#include "distribute/forwarding.h"

namespace lumren {

struct Distribution;

// The names of the TICs written in one run: a name value never goes back
// within the run.
class TicNaming {
 public:
  // The first value to try for the clock's value: that one, unless it has
  // not passed the last value used in this run.
  uint32_t FirstValue(uint32_t clockValue) const;
  // A TIC was created under the name of `value`.
  void Used(uint32_t value);

 private:
  bool have_last_ = false;
  uint32_t last_value_ = 0;
};

// Writes the TIC for `link` into outDir (ending in "/") and returns its full
// path. A hatched file's TIC names only the file's name and announces the
// file it replaces.
// A failure with an empty message: the TIC could not be created (the error
// is shown; the code is the DOS number), and the downlink gets nothing.
// A failure with a message: its content could not be written; it ends the
// run.
Result<std::string> WriteTic(Distribution& dist, const TicRecord& tic, const std::string& outDir,
                             const AreaLink& link, const AreaDef& area, Forwarding how);
std::string StripLeadingZeros(const std::string& text);

// "PT" + the last six hex digits of v + ".TIC".
std::string TicName(uint32_t v);

}  // namespace lumren
