// The run's settings: one global instance for the whole run. The start-up
// and command-line fields are set by the run sequence, the settings by the
// configuration reader and the set-up check.
#pragma once

#include <cstdint>
#include <string>

namespace lumren {

inline constexpr const char* kProgramName = "LUMREN";
inline constexpr const char* kVersion = "0.991";
// The two lines of the program's notice, shown under the banner. The TIC
// writer's "Created by" line uses the first one.
inline constexpr const char* kNoticeLine1 = "FidoNet TIC processor for PCBoard file areas";
inline constexpr const char* kNoticeLine2 = "Free software, run at your own risk";

struct RunConfig {
  // Start-up and command line.
  std::string homeDir;     // directory of the program file, ending in "/"
  std::string startDrive;  // empty on POSIX
  std::string workDir;     // homeDir + "WORK/"
  int debugLevel = 0;      // 0..9
  bool noCrc = false;
  bool hatchMode = false;
  std::string hatchFile;   // full path of the hatch parameter file, or empty
  bool checkOnly = false;  // --check: read and check the set-up, import nothing
  bool logOpen = false;
  bool reportOpen = false;
  // Configuration settings.
  int64_t diskReserve = 0;  // bytes that must stay free (LIMIT)
  bool dupeCheck = false;
  bool changeDate = false;
  bool replaceFiles = false;
  std::string timeSpec;
  double utcOffset = 0;
};

extern RunConfig gRun;

}  // namespace lumren
