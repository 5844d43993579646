// Sending a local file into an area, from a hatch parameter file or a
// dialogue on the console.
#pragma once

#include <string>

#include "base/file_ops.h"
#include "base/status.h"

namespace lumren {

struct Distribution;

// What the operator gave: area, file, description, replaced file.
struct HatchRequest {
  std::string area;
  std::string path;
  std::string desc;
  std::string replaces;
};

// Reads the hatch parameter file (or asks on the console when none is
// given) and hatches. A failure ends the run: the parameter file's (40,
// 39), a stop during the dialogue (Stopped()), or one of ForwardToLink's.
Status HatchFile(Distribution& dist);
// The parameter file: fails with 40 when it cannot be opened and with 39
// when it has fewer than 3 lines (100 when it cannot be read).
Result<HatchRequest> ReadHatchParameters(Files& files, const std::string& name);
// The dialogue; the end of input is an empty answer.
HatchRequest AskHatchQuestions(Distribution& dist);
// Checks the request (a refusal is shown, and is no failure) and hands the
// file to the area's downlinks. A failure ends the run (ForwardToLink's).
// Exit level of a hatch that sends nothing: no area, an undefined area, an
// area without downlinks, no such regular file.
inline constexpr int kLevelHatchRefused = 42;
Status HatchRequested(Distribution& dist, const HatchRequest& request);

}  // namespace lumren
