// The command line of a run: the DOS-style switches, and the information
// switches a Linux user expects (--help, -h, /?, --version), which print
// and end the program before any run starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace lumren {

// Exit level of a command line with an unknown option (the usage text is
// shown), as Unix tools end on a usage error.
inline constexpr int kLevelUsage = 2;

struct CommandLine {
  int debugLevel = 0;      // /DEBUG:n, the first digit after the colon
  bool noCrc = false;      // /NOCRC
  bool hatchMode = false;  // /HATCH or /HATCH=file
  std::string hatchFile;   // the full path of /HATCH=file, or empty
  bool checkOnly = false;  // --check
  bool retryBad = false;   // --retry-bad: refused TICs go back to the inbound first
  bool quiet = false;      // -q, --quiet: only errors and a one-line summary
  std::string home;        // --home DIR (or --home=DIR), as given; empty: not given
  // /HATCH followed by something other than "=file": the run ends with
  // level 37 once its log is open.
  bool hatchFileMissing = false;
};

// The switches, word by word (the last of a kind counts). A word that is
// no option, or --home without a directory, ends the run with kLevelUsage
// before anything is touched.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& words);
// true when "--check" is among the words.
bool IsCheckRun(const std::vector<std::string>& words);

std::string UsageText();
// The text --help or --version prints, when one of them is among the
// words.
std::optional<std::string> InformationText(const std::vector<std::string>& words);

}  // namespace lumren
