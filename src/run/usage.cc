/*
 * Answers the help and version switches on standard output and then ends the process with exit
 * code 0, so the caller gets control back only when none of them is among the words.
 */
#include "run/usage.h"

#include <cstdio>
#include <cstdlib>

#include "run/run_config.h"

namespace lumren {

std::string UsageText() {
  return std::string(kProgramName) + " " + kVersion +
         " - Imports Fido TIC files to PCBoard file format.\n"
         "\n"
         "Usage: lumren [/DEBUG:n] [/NOCRC] [/HATCH[=file]] [--check]\n"
         "\n"
         "  (no switch)    import every TIC file in the mailer's inbound directories\n"
         "  /DEBUG:n       write debug lines up to level n (0-9) to LUMREN.LOG\n"
         "  /NOCRC         import files without a CRC or with a wrong one\n"
         "  /HATCH         hatch a local file into an area, asking on the console\n"
         "  /HATCH=file    hatch from a parameter file (area, path, description,\n"
         "                 replaced file name: one a line)\n"
         "  --check        read and check LUMREN.CFG and the mailer set-up, show the\n"
         "                 areas, links and directories, import nothing\n"
         "  -h, --help, /? show this text\n"
         "  --version      show the version\n"
         "\n"
         "LUMREN.CFG, LUMREN.LOG, LUMREN.RPT and the duplicate index live in the\n"
         "directory of the program file.\n";
}

// Words are taken in order and the first match wins, so "--version" before "-h" prints the version
// alone. Matching is exact and case-sensitive; other words are passed over without a message.
void HandleInformationSwitches(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "-h" || word == "--help" || word == "/?") {
      std::fputs(UsageText().c_str(), stdout);
      // std::exit flushes stdout, so the buffered text still gets out, but it does not destroy the
      // callers' local objects.
      std::exit(0);
    }
    if (word == "--version") {
      std::printf("%s %s\n", kProgramName, kVersion);
      std::exit(0);
    }
  }
}

}  // namespace lumren
