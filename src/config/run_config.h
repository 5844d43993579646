// The run's settings: the start-up and command-line fields are set by the
// run sequence, the settings by the configuration reader and the set-up
// check.
#pragma once

#include <cstdint>
#include <string>

namespace lumren {

// How long a TIC waits for its file when TICWAIT does not say.
inline constexpr int32_t kDefaultTicWaitDays = 7;

struct RunConfig {
  // Start-up and command line.
  std::string homeDir;  // directory of the program file, ending in "/"
  std::string workDir;  // homeDir + "WORK/"
  bool noCrc = false;
  bool hatchMode = false;
  std::string hatchFile;   // full path of the hatch parameter file, or empty
  bool checkOnly = false;  // --check: read and check the set-up, import nothing
  // Configuration settings.
  int64_t diskReserve = 0;  // bytes that must stay free (LIMIT)
  bool dupeCheck = false;
  bool changeDate = false;
  bool replaceFiles = false;
  std::string timeSpec;
  uint16_t timeSpecLine = 0;  // the line of LUMREN.CFG that holds it, 0 none
  double utcOffset = 0;
  int32_t ticWaitDays = kDefaultTicWaitDays;  // TICWAIT: days a TIC waits for its file
};

}  // namespace lumren
