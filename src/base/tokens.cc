/*
 * Turns the physical lines of a TextReader into meaningful ones, parts such a line into keyword
 * and rest, and masks passwords in lines meant for display. ReadConfigLine comes first, since it
 * turns tabs into blanks and SplitKeyword divides at blanks only. No state is kept between calls:
 * the caller owns the line counter and passes it in again each time.
 */
#include "base/tokens.h"

#include "base/text.h"

namespace lumren {

bool ReadConfigLine(TextReader& file, std::string& line, uint16_t& lineNo, Log* trace,
                    Comments comments) {
  for (;;) {
    std::string raw;
    if (!file.ReadLine(&raw)) return false;
    // Counted before the line is judged, so skipped lines count too. The counter is never reset
    // here; the caller sets its start.
    ++lineNo;
    if (trace != nullptr && file.last_line_cut())
      trace->Warning("Line " + std::to_string(lineNo) + " of " + file.name() +
                     " is longer than 255 characters.  The rest is ignored.");
    if (trace != nullptr && trace->debug_level() >= 9) {
      trace->Debug("ReadLine: line " + std::to_string(lineNo) + " from " + file.name(), 9);
      trace->Debug("Contents: " + EchoWithoutPassword(raw), 9);
    }
    // The first semicolon cuts the line wherever it stands, even inside a value; there is no
    // quoting.
    size_t semi = comments == Comments::kSemicolon ? raw.find(';') : std::string::npos;
    if (semi != std::string::npos) raw.erase(semi);
    // A tab separates words as a blank does (editors and binkd's own
    // configuration put tabs between words, and so do some TIC writers).
    for (char& c : raw)
      if (c == '\t') c = ' ';
    TrimBlanks(raw);
    if (!raw.empty()) {
      line = raw;
      return true;
    }
  }
}

SplitLine SplitKeyword(const std::string& line) {
  SplitLine split;
  std::string copy = line;
  TrimBlanks(copy);
  if (copy.empty()) return split;
  size_t blank = copy.find(' ');
  // The copy is trimmed, so a blank found here has a word on both sides and a kKeyword result
  // never has an empty rest.
  if (blank == std::string::npos) {
    split.status = SplitStatus::kOneWord;
    split.rest = UpperStr(copy);
    return split;
  }
  split.status = SplitStatus::kKeyword;
  split.keyword = UpperStr(copy.substr(0, blank));
  split.rest = copy.substr(blank + 1);
  TrimBlanks(split.rest);
  return split;
}

// Not cut at 255: the lines it is given were cut when they were read.
std::string EchoWithoutPassword(const std::string& line) {
  size_t keywordStart = line.find_first_not_of(' ');
  if (keywordStart == std::string::npos) return line;
  size_t keywordEnd = line.find(' ', keywordStart);
  if (keywordEnd == std::string::npos) return line;
  std::string keyword = line.substr(keywordStart, keywordEnd - keywordStart);
  size_t valueStart = line.find_first_not_of(' ', keywordEnd);
  if (valueStart == std::string::npos) return line;
  if (EqualsNoCase(keyword, "PW")) return line.substr(0, valueStart) + "********";
  bool isTo = EqualsNoCase(keyword, "TO");
  if (!isTo && !EqualsNoCase(keyword, "FROM")) return line;
  size_t addressEnd = line.find(' ', valueStart);
  if (addressEnd == std::string::npos) return line;
  size_t passwordStart = line.find_first_not_of(' ', addressEnd);
  if (passwordStart == std::string::npos) return line;
  // On a TO line only one word is the password, and the flags behind it stay visible: "TO 1:2/3 pw
  // HOLD" becomes "TO 1:2/3 ******** HOLD". On a FROM line everything after the address is hidden.
  size_t passwordEnd = isTo ? line.find(' ', passwordStart) : std::string::npos;
  std::string shown = line.substr(0, passwordStart) + "********";
  if (passwordEnd != std::string::npos) shown += line.substr(passwordEnd);
  return shown;
}

}  // namespace lumren
