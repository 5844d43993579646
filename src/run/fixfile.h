// The post-import command of a Linux home: when the home directory holds
// an executable file named "fixfile", the run starts it once for every
// file it placed in an area, after the import, as
//   fixfile /absolute/path/of/FILE
// with no shell between (the path is one argument, whatever its bytes), in
// the home directory, its output on the console. Each exit status is
// logged. (A DOS set-up keeps FIXFILE.BAT, called from AFTER.BAT.)
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"

namespace lumren {

void RunFixfile(RunContext& run, const std::vector<std::string>& placed);

}  // namespace lumren
