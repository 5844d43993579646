#include "distribute/hatch.h"

namespace lumren {

void HatchFile() {}

}  // namespace lumren
