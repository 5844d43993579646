// The line layer shared by every text file the program reads: the reader of
// meaningful lines, the keyword splitter, the address parser and the lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fido_address.h"
#include "base/file_ops.h"

namespace lumren {

enum SplitStatus : uint8_t {
  kSplitKeyword = 0,  // a keyword and a rest were found
  kSplitOneWord = 1,  // the line is a single word (no blank inside)
  kSplitEmpty = 10,   // the line is empty
  kSplitEof = 100,    // end of file: no further line
};

// A list of text lines in insertion order; appending never walks the list.
using PathList = std::vector<std::string>;

// Delivers the next meaningful line: ";" comments cut, blanks trimmed, every
// physical line counted in lineNo. status 100 at the end (line unchanged).
void ReadConfigLine(TextFile& file, std::string& line, uint16_t& lineNo, SplitStatus& status);
void SplitKeyword(const std::string& line, std::string& keyword, std::string& rest,
                  SplitStatus& status);
void ParseAddress(FidoAddress& address, const std::string& text, bool& failed);

// A line as the log or the console may show it: the password of a TO or
// FROM line (LUMREN.CFG) and the value of a PW line (a TIC file) are
// replaced by asterisks, so that no password is written in the clear.
std::string EchoWithoutPassword(const std::string& line);

void AppendPath(PathList& head, const std::string& text);
void FreePaths(PathList& head);
void FreeSeenBys(SeenByList& head);

}  // namespace lumren
