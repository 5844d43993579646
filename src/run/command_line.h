// The command line of a run: the DOS-style switches, and the information
// switches a Linux user expects (--help, -h, /?, --version), which print
// and end the program before any run starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace lumren {

struct CommandLine {
  int debugLevel = 0;     // /DEBUG:n, the first digit after the colon
  bool noCrc = false;     // /NOCRC
  bool hatchMode = false;  // /HATCH or /HATCH=file
  std::string hatchFile;   // the full path of /HATCH=file, or empty
  bool checkOnly = false;  // --check
};

// The switches, word by word (the last of a kind counts; anything else is
// ignored). /HATCH= without a name ends the run with level 37.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& words);
// true when "--check" is among the words.
bool IsCheckRun(const std::vector<std::string>& words);

std::string UsageText();
// The text --help or --version prints, when one of them is among the
// words.
std::optional<std::string> InformationText(const std::vector<std::string>& words);

}  // namespace lumren
