/*
 * Keeps the request as a marker file in the home directory, which one run creates and another
 * finds and deletes.
 */
#include "import/rescan_request.h"

#include "base/program.h"

namespace lumren {

std::string RescanRequestPath(const RunConfig& config) {
  return config.homeDir + kProgramName + ".AGN";
}

bool LeaveRescanRequest(RunContext& run) {
  Result<BinFile> file = run.files.OpenBinWrite(RescanRequestPath(run.config));
  return file.ok() && file->Close().ok();
}

bool TakeRescanRequest(RunContext& run) {
  platform::DirEntry entry;
  const std::string path = RescanRequestPath(run.config);
  // Any failure to look at the entry counts as no request.
  if (run.fs.StatEntry(path, &entry) != platform::kDosOk) return false;
  (void)run.files.Delete(path);
  return true;
}

}  // namespace lumren
