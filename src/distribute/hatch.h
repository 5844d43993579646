// Sending a local file into an area, from a hatch parameter file or a
// dialogue on the console.
#pragma once

#include <string>

namespace lumren {

// What the operator gave: area, file, description, replaced file.
struct HatchRequest {
  std::string area;
  std::string path;
  std::string desc;
  std::string replaces;
};

// Reads hatchFile (or asks on the console when it is empty) and hatches.
void HatchFile();
// The parameter file: ends the run with 40 when it cannot be opened and
// with 39 when it has fewer than 3 lines.
HatchRequest ReadHatchParameters(const std::string& name);
// The dialogue; the end of input is an empty answer.
HatchRequest AskHatchQuestions();
// Checks the request and hands the file to the area's downlinks.
void HatchRequested(const HatchRequest& request);

}  // namespace lumren
