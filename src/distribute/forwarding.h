// Why a file goes to a downlink: echoed after an import, or hatched here.
#pragma once

namespace lumren {

enum class Forwarding {
  kEcho,   // imported and placed (or passed through); TIC File is a bare name
  kHatch,  // hatched from this system; TIC File is the full path of the file
};

}  // namespace lumren
