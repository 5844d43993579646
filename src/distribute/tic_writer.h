// Outgoing TIC files, one per downlink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fido_address.h"
#include "base/status.h"
#include "base/tic_record.h"
#include "config/area_def.h"
#include "distribute/forwarding.h"
#include "platform/clock.h"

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

// The lines of the TIC for `link` (without their ends), stamped with the
// time `at`. A hatched file's TIC names only the file's name. `tic.Size`
// is the size of the file as it is sent.
std::vector<std::string> TicLines(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                                  const FidoAddress& ownAddress, const platform::ClockReading& at);
// Writes `lines` as a TIC under a free name in outDir (ending in "/") and
// returns its full path. A failure (the DOS code) is shown already and
// leaves no file behind: the TIC could not be created or written whole.
Result<std::string> WriteTicFile(Distribution& dist, const std::string& outDir,
                                 const std::vector<std::string>& lines);
// TicLines for the clock's time, written by WriteTicFile.
Result<std::string> WriteTic(Distribution& dist, const TicRecord& tic, const std::string& outDir,
                             const AreaLink& link, const AreaDef& area, Forwarding how);

// "PT" + the last six hex digits of v + ".TIC".
std::string TicName(uint32_t v);

}  // namespace lumren
