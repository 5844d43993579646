/*
 * Turns the words of a command line into settings, or into a text to print. The parser offers each
 * word to the DOS switches first, then compares it with the Unix options in exact case; the first
 * word that neither knows ends the parse with an error. Help and version words are looked for
 * separately and the parser itself refuses them, so a caller has to ask for that text before
 * parsing.
 */
#include "run/command_line.h"

#include "base/program.h"
#include "base/text.h"
#include "platform/file_system.h"

namespace lumren {

namespace {

Status UnknownOption(const std::string& word) {
  return Status::Error(kLevelUsage, "Unknown option " + word + ".  " + std::string(kProgramName) +
                                        " --help shows the options.");
}

// The DOS-style switches, in any case; false when `word` is none of them.
bool DosSwitch(const std::string& word, CommandLine& line) {
  std::string upper = UpperStr(word);
  if (upper.compare(0, 7, "/DEBUG:") == 0) {
    // Only the character after the colon counts: "/DEBUG:12" gives 1, while "/DEBUG:" and
    // "/DEBUG:X" give 0.
    char c = upper.size() >= 8 ? upper[7] : '\0';
    line.debugLevel = (c >= '0' && c <= '9') ? c - '0' : 0;
  } else if (upper == "/NOCRC") {
    line.noCrc = true;
  } else if (upper.compare(0, 6, "/HATCH") == 0) {
    line.hatchMode = true;
    if (upper.size() == 6) {
      // A plain /HATCH after "/HATCH=A.TXT" takes the file back, so the last one counts.
      line.hatchFile.clear();
    } else if (upper.size() == 7 || upper[6] != '=') {
      // "/HATCH=" and "/HATCHES" are only noted here; returning false would make them unknown
      // options.
      line.hatchFileMissing = true;
    } else {
      // Cut from `word`, not from `upper`, so that the file name keeps its case.
      line.hatchFile = platform::FullPath(word.substr(7));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& words) {
  CommandLine line;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (DosSwitch(word, line)) continue;
    if (word == "--check") {
      line.checkOnly = true;
    } else if (word == "--retry-bad") {
      line.retryBad = true;
    } else if (word == "-q" || word == "--quiet") {
      line.quiet = true;
    } else if (word == "--home" && i + 1 < words.size() && !words[i + 1].empty()) {
      // The next word is the directory whatever it looks like: "--home --check" sets home to
      // "--check" and the loop skips that word. A missing or empty one falls through to the
      // unknown option error.
      line.home = words[++i];
    } else if (word.rfind("--home=", 0) == 0 && word.size() > 7) {
      line.home = word.substr(7);
    } else {
      return UnknownOption(word);
    }
  }
  return line;
}

// Looks at the raw words without parsing them, so it answers even for a command line that
// ParseCommandLine refuses.
bool IsCheckRun(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (word == "--check") return true;
  return false;
}

std::string UsageText() {
  return std::string(kProgramName) + " " + kVersion +
         " - Imports Fido TIC files to PCBoard file format.\n"
         "\n"
         "Usage: lumren [--home DIR] [-q] [/DEBUG:n] [/NOCRC] [/HATCH[=file]] [--check]\n"
         "              [--retry-bad]\n"
         "\n"
         "  (no switch)    import every TIC file in the mailer's inbound directories\n"
         "  /DEBUG:n       write debug lines up to level n (0-9) to LUMREN.LOG\n"
         "  /NOCRC         import files without a CRC or with a wrong one\n"
         "  /HATCH         hatch a local file into an area, asking on the console\n"
         "  /HATCH=file    hatch from a parameter file (area, path, description,\n"
         "                 replaced file name: one a line)\n"
         "  --check        read and check LUMREN.CFG and the mailer set-up, show the\n"
         "                 areas, links and directories, import nothing, change no file\n"
         "  --retry-bad    put the TICs refused earlier back into the inbound, then import\n"
         "  --home DIR     the home directory (default: $LUMREN_HOME, else the directory\n"
         "                 of the program file)\n"
         "  -q, --quiet    print only errors and a one-line summary\n"
         "  -h, --help, /? show this text\n"
         "  --version      show the version\n"
         "\n"
         "LUMREN.CFG, LUMREN.LOG, LUMREN.RPT, the duplicate index and WORK/ live in\n"
         "the home directory; relative paths in LUMREN.CFG and the mailer set-up are\n"
         "taken relative to it.\n";
}

// The first such word decides: "--version --help" gives the version. Other words are passed over
// unchecked, so an unknown option beside --help does not matter.
std::optional<std::string> InformationText(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "-h" || word == "--help" || word == "/?") return UsageText();
    if (word == "--version") return std::string(kProgramName) + " " + kVersion + "\n";
  }
  return std::nullopt;
}

}  // namespace lumren
