// The information switches a Linux user expects: --help, -h, /? and
// --version. They print and end the program before any run starts.
#pragma once

#include <string>
#include <vector>

namespace lumren {

std::string UsageText();
// Exits 0 after printing when one of the switches is among the words.
void HandleInformationSwitches(const std::vector<std::string>& words);

}  // namespace lumren
