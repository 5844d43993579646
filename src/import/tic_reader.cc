#include "import/tic_reader.h"

namespace lumren {

void ProcessTic(const std::string&, const std::string&) {}
bool ReadTic(const std::string&, TicRecord&) { return false; }
void ReadTicLines(TextFile&, TicRecord&) {}

}  // namespace lumren
