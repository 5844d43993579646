// The program's name and version, as every file it writes shows them.
#pragma once

namespace lumren {

inline constexpr const char* kProgramName = "LUMREN";
inline constexpr const char* kVersion = "0.991";
// The two lines of the program's notice, shown under the banner. The TIC
// writer's "Created by" line uses the first one.
inline constexpr const char* kNoticeLine1 = "FidoNet TIC processor for PCBoard file areas";
inline constexpr const char* kNoticeLine2 = "Free software, run at your own risk";

}  // namespace lumren
