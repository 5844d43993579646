// Reading one TIC file into a TicRecord and handing it to the import.
#pragma once

#include <string>

#include "base/file_ops.h"
#include "import/tic_record.h"

namespace lumren {

void ProcessTic(const std::string& dir, const std::string& name);
// false when the file could not be opened.
bool ReadTic(const std::string& path, TicRecord& tic);
// The line loop of ReadTic on an open file (tests and fuzzers).
void ReadTicLines(TextFile& file, TicRecord& tic);

}  // namespace lumren
