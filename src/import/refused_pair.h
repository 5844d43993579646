// Refused TICs and their payloads, kept apart from new arrivals: the
// directory bad/ below each inbound, and the way back (--retry-bad). The
// format of the reason text is written up in refused_pair.cc.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"

namespace lumren {

struct RunContext;

// The new extension of a refused TIC.
enum class RejectKind {
  kBad,  // .BAD: counted as bad in its area
  kDup,  // .DUP: counted as a duplicate
};

// One refusal to carry out.
struct RefusedPair {
  std::string dir;      // the inbound, ending in "/"
  std::string ticName;  // the TIC's name in it
  std::string payload;  // the payload's name in it that goes along; "" for none
  int64_t payloadSize = 0, payloadTime = 0;  // its size and mtime, to know it again
  RejectKind kind = RejectKind::kBad;
  // For the reason text, each shown as it is (control bytes escaped):
  std::string reason, file, area, from;
};

// Moves the TIC (and its payload) into dir + "bad/", made when missing,
// beside its reason text, under names no earlier refusal holds there.
// Returns the TIC's new name in bad/, or the failure (its DOS code and a
// message naming what could not be made or moved), when nothing is moved:
// the TIC then stays in the inbound as it was. A payload that cannot be
// moved stays in the inbound with a warning; the TIC is moved all the same.
Result<std::string> MoveRefusedPair(RunContext& run, const RefusedPair& pair);
// Finishes the moves into dir + "bad/" that a killed run left half done, so
// that a refused pair ends as an uninterrupted run leaves it. Before the
// scan of each inbound.
void FinishRefusedPairs(RunContext& run, const std::string& dir);

// --retry-bad: puts every refused pair of every inbound's bad/ back into the
// inbound, for the scan to import again: the payload under its name in the
// inbound (or, when that is taken, a renamed copy NAME.1, NAME.2, ... which
// the scan finds by its CRC), the TIC as NAME.TIC (or NAME-1.TIC, ...) with
// the current time, so that it waits the full TICWAIT again for a file that
// is missing. TICs named .BAD or .DUP in an inbound itself (left by earlier
// versions) become .TIC again too. Shows and logs each pair and a count;
// a pair that cannot be put back is an error, and the failure returned
// (level 11) tells that some stayed.
Status RetryRefused(RunContext& run);

// The payload and inbound names of a reason text, for tests and fuzzers;
// names that are no plain file names are left empty.
struct RefusalNote {
  std::string payload;  // the payload's name in bad/, or ""
  std::string inbound;  // its name in the inbound when it was refused, or ""
  int64_t size = -1;    // its size and mtime then; -1 when the note has none
  int64_t mtime = 0;
};
RefusalNote ParseRefusalNote(const std::string& text);

}  // namespace lumren
