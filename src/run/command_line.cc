#include "run/command_line.h"

#include "base/program.h"
#include "base/text.h"
#include "platform/file_system.h"

namespace lumren {

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& words) {
  CommandLine line;
  line.checkOnly = IsCheckRun(words);
  for (const std::string& word : words) {
    std::string upper = UpperStr(word);
    if (upper.compare(0, 7, "/DEBUG:") == 0) {
      char c = upper.size() >= 8 ? upper[7] : '\0';
      line.debugLevel = (c >= '0' && c <= '9') ? c - '0' : 0;
    } else if (upper == "/NOCRC") {
      line.noCrc = true;
    } else if (upper.compare(0, 6, "/HATCH") == 0) {
      line.hatchMode = true;
      if (upper.size() == 6) {
        line.hatchFile.clear();
      } else if (upper.size() == 7 || upper[6] != '=') {
        return Status::Error(37, "Hatch parameter file expected on command line.");
      } else {
        line.hatchFile = platform::FullPath(word.substr(7));
      }
    }
  }
  return line;
}

bool IsCheckRun(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (word == "--check") return true;
  return false;
}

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

std::optional<std::string> InformationText(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "-h" || word == "--help" || word == "/?") return UsageText();
    if (word == "--version") return std::string(kProgramName) + " " + kVersion + "\n";
  }
  return std::nullopt;
}

}  // namespace lumren
