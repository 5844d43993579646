// The line layer shared by the text files the program reads with comments
// (LUMREN.CFG, BINKLEY.CFG, DBRIDGE.PRM): the reader of meaningful lines
// and the keyword splitter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text_file.h"

namespace lumren {

// A list of text lines in insertion order.
using PathList = std::vector<std::string>;

enum class SplitStatus {
  kKeyword,  // a keyword and a rest were found
  kOneWord,  // the line is a single word (no blank inside)
  kEmpty,    // the line is empty
};

struct SplitLine {
  std::string keyword;  // upper case; empty for a one-word line
  std::string rest;     // blanks trimmed; a one-word line's word, in upper case
  SplitStatus status = SplitStatus::kEmpty;
};

// Where comments start: ";" in LUMREN.CFG and the mailer files. A TIC file
// has none.
enum class Comments { kSemicolon, kNone };

// Delivers the next meaningful line: comments cut, blanks trimmed, every
// physical line counted in lineNo; false at the end (line unchanged).
// `trace` logs each line read at debug level 9 (passwords masked).
bool ReadConfigLine(TextReader& file, std::string& line, uint16_t& lineNo, Log* trace,
                    Comments comments = Comments::kSemicolon);
SplitLine SplitKeyword(const std::string& line);

// A line as the log or the console may show it: the password of a TO or
// FROM line (LUMREN.CFG) and the value of a PW line (a TIC file) are
// replaced by asterisks, so that no password is written in the clear.
std::string EchoWithoutPassword(const std::string& line);

}  // namespace lumren
