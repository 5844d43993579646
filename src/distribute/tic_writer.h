// Outgoing TIC files, one per downlink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fido_address.h"
#include "base/status.h"
#include "base/text.h"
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
  // The seconds of the local clock's reading `r` as a Unix time
  // (UnixTime); the last one is remembered, since the TICs of one second
  // all ask for the same.
  uint32_t LocalSeconds(const platform::ClockReading& r);

 private:
  bool have_last_ = false;
  uint32_t last_value_ = 0;
  bool have_seconds_ = false;
  DateTimeRec secondsOf_;  // the reading that seconds_ is for
  uint32_t seconds_ = 0;
};

// The TICs of one file for the downlinks of an area. What is the same for
// every downlink (all but To, the Path stamp and Pw) is put together once,
// for the first TIC asked for, and the Path stamp once for each second of
// the clock, so a hub's hundred TICs of one file cost little more than
// one. It refers to `tic`, `area` and `ownAddress`, which must outlive it.
// `size` is the Size line's value: the size of the file as it is sent. A
// hatched file's TIC names only the file's name.
class DownlinkTics {
 public:
  DownlinkTics(const TicRecord& tic, const AreaDef& area, const FidoAddress& ownAddress,
               std::string size);
  // The TIC for `link`, stamped with the time `at`: its lines, each ended
  // by CR LF.
  std::string For(const AreaLink& link, const platform::ClockReading& at);

 private:
  void BuildShared();
  const std::string& PathStampLine(int64_t epoch);

  const TicRecord& tic_;
  const AreaDef& area_;
  const FidoAddress& own_;
  std::string size_;
  bool built_ = false;
  std::string head_;        // Area to From
  std::string body_;        // File to the Path lines received
  std::string seenBy_;      // the Seenby lines
  int64_t stampEpoch_ = 0;  // the second that stampLine_ is for
  std::string stampLine_;   // the own Path line; empty until the first TIC
};

// The TIC of one downlink (DownlinkTics of `tic.Size`, for one TIC).
std::string TicText(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                    const FidoAddress& ownAddress, const platform::ClockReading& at);
// Writes `text` (TicText's) as a TIC under a free name in outDir (ending
// in "/") and returns its full path. A failure (the DOS code) is shown
// already and leaves no file behind: the TIC could not be created or
// written whole.
Result<std::string> WriteTicFile(Distribution& dist, const std::string& outDir,
                                 std::string_view text);
// TicText for the clock's time, written by WriteTicFile.
Result<std::string> WriteTic(Distribution& dist, const TicRecord& tic, const std::string& outDir,
                             const AreaLink& link, const AreaDef& area, Forwarding how);

// "PT" + the last six hex digits of v + ".TIC".
std::string TicName(uint32_t v);

}  // namespace lumren
