#include "distribute/tic_writer.h"

namespace lumren {

std::string WriteTic(const TicRecord&, const std::string& outDir, const AreaLink&,
                     const AreaDef&) {
  return outDir;
}
std::string StripLeadingZeros(const std::string& text) { return text; }

}  // namespace lumren
