// Outgoing TIC files, one per downlink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Room for the texts of DownlinkTics, kept from one file to the next so
// that a file's TICs are put together without allocating; it also keeps
// the Path stamp of the last second, which the TICs of many files share.
struct TicRoom {
  std::string head;            // Area to From
  std::string body;            // File to the Path lines received
  std::string seenBy;          // the Seenby lines
  std::vector<uint64_t> seen;  // the Seenby addresses written, as keys
  std::string stampLine;       // the own Path line; empty until the first TIC
  int64_t stampEpoch = 0;      // the second that stampLine is for
  FidoAddress stampOwn;        // the own address it names
};

// The TICs of one file for the downlinks of an area. What is the same for
// every downlink (all but To, the Path stamp and Pw) is put together once,
// for the first TIC asked for, and the Path stamp once for each second of
// the clock, so a hub's hundred TICs of one file cost little more than
// one. It refers to `tic`, `area`, `ownAddress` and `room`, which must
// outlive it. `size` is the Size line's value: the size of the file as it
// is sent. A hatched file's TIC names only the file's name.
class DownlinkTics {
 public:
  DownlinkTics(const TicRecord& tic, const AreaDef& area, const FidoAddress& ownAddress,
               std::string size);
  // The same in room kept by the caller (Distribution::ticRoom).
  DownlinkTics(const TicRecord& tic, const AreaDef& area, const FidoAddress& ownAddress,
               std::string size, TicRoom& room);
  DownlinkTics(const DownlinkTics&) = delete;
  DownlinkTics& operator=(const DownlinkTics&) = delete;
  // The TIC for `link`, stamped with the time `at`: its lines, each ended
  // by CR LF.
  std::string For(const AreaLink& link, const platform::ClockReading& at);
  // The same into `*text`, whose room is kept.
  void For(const AreaLink& link, const platform::ClockReading& at, std::string* text);

 private:
  void BuildShared();
  const std::string& PathStampLine(int64_t epoch);

  const TicRecord& tic_;
  const AreaDef& area_;
  const FidoAddress& own_;
  std::string size_;
  TicRoom ownRoom_;  // the room when the caller keeps none
  TicRoom& room_;
  bool built_ = false;
};

// The TIC of one downlink (DownlinkTics of `tic.Size`, for one TIC).
std::string TicText(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                    const FidoAddress& ownAddress, const platform::ClockReading& at);
// Writes `text` (TicText's) as a TIC under a free name in outDir (ending
// in "/") and returns its path (outDir + the name). A failure (the DOS
// code) is shown already and leaves no file behind: the TIC could not be
// created or written whole.
Result<std::string> WriteTicFile(Distribution& dist, const std::string& outDir,
                                 std::string_view text);
// The same, the path left in `*path` (whose room is kept).
Status WriteTicFile(Distribution& dist, const std::string& outDir, std::string_view text,
                    std::string* path);
// TicText for the clock's time, written by WriteTicFile.
Result<std::string> WriteTic(Distribution& dist, const TicRecord& tic, const std::string& outDir,
                             const AreaLink& link, const AreaDef& area, Forwarding how);

// "PT" + the last six hex digits of v + ".TIC".
std::string TicName(uint32_t v);
void AppendTicName(std::string& out, uint32_t v);

}  // namespace lumren
