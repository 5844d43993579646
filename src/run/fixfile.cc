/*
 * Runs the home directory's fixfile for one placed file after another and logs how each child
 * ended; a child that cannot be started ends the loop, while a non-zero exit status does not.
 */
#include "run/fixfile.h"

#include "platform/file_system.h"
#include "platform/process.h"

namespace lumren {

void RunFixfile(RunContext& run, const std::vector<std::string>& placed) {
  const std::string command = run.config.homeDir + "fixfile";
  if (placed.empty() || !platform::IsExecutableFile(command)) return;
  platform::ChildLimits limits;
  limits.quiet = run.console.quiet();
  for (const std::string& path : placed) {
    std::string full = platform::FullPath(path);
    run.console.Flush();  // before the program's own output
    platform::ChildResult child = platform::RunChild(command, {full}, limits);
    if (child.code != 0) {
      run.log.Error("Unable to start " + command + ": " + DosErrorText(child.code) + ".");
      return;
    }
    // A negative status is logged without its number; a status of 3 gives "ended with 3".
    std::string ended =
        child.exit_status < 0 ? "was killed" : "ended with " + std::to_string(child.exit_status);
    run.log.Line("fixfile " + full + " " + ended + ".");
  }
}

}  // namespace lumren
