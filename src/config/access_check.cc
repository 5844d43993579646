/*
 * Looks over the directories and unpacking programs a run depends on and collects what is wrong
 * with them. CheckAccess passes one AccessFindings through the separate checks, and each appends
 * to it without stopping the others, so a single call reports problems from all of them.
 * Directories that a run writes go through Require, which adds the caller's label to the problem
 * that WritableOrMakeable describes.
 */
#include "config/access_check.h"

#include <set>

#include "base/text.h"
#include "platform/process.h"

namespace lumren {
namespace {

// An empty path stays empty; a slash added to it would turn it into the root directory.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Empty when `dir` is a directory the run may write, or can be made in an
// existing directory it may write; else what is wrong.
std::string WritableOrMakeable(RunContext& run, const std::string& dir) {
  std::string path = StripBackslash(dir);
  platform::DirEntry entry;
  if (run.fs.StatEntry(path, &entry) == platform::kDosOk) {
    if (!entry.IsDirectory()) return path + " is not a directory";
    return platform::MayWriteDirectory(path) ? "" : path + " cannot be written";
  }
  std::string parent = PathDir(path);
  // Climbs to the nearest ancestor that exists, since that is where making the missing directories
  // would begin. The slash is stripped before each PathDir call so that the path gets shorter and
  // the loop ends.
  while (parent.size() > 1 && run.fs.StatEntry(StripBackslash(parent), &entry) != platform::kDosOk)
    parent = PathDir(StripBackslash(parent));
  // A relative name without a directory part lies in the current directory.
  if (parent.empty()) parent = "./";
  if (!platform::MayWriteDirectory(StripBackslash(parent)))
    return path + " does not exist and cannot be made (" + parent + " cannot be written)";
  return "";
}

void Require(RunContext& run, AccessFindings& found, const std::string& what,
             const std::string& dir) {
  std::string problem = WritableOrMakeable(run, dir);
  if (!problem.empty()) found.errors.push_back(what + ": " + problem + ".");
}

void CheckInbounds(RunContext& run, AccessFindings& found) {
  std::set<std::string> seen;
  for (const std::string& dir : run.mailer.inPath) {
    // Compared by full path, not as written. A repeated inbound is still checked below, so its
    // errors can appear twice as well.
    if (!seen.insert(platform::FullPath(dir)).second)
      found.warnings.push_back("Inbound " + dir + " is listed twice in the mailer set-up.");
    if (!platform::MayReadDirectory(StripBackslash(dir)))
      found.errors.push_back("Inbound " + dir + " cannot be read.");
    else if (!platform::MayWriteDirectory(StripBackslash(dir)))
      found.errors.push_back("Inbound " + dir +
                             " cannot be written: no TIC can be imported or refused.");
  }
}

// The outbound, and the zone and point directories of every downlink.
void CheckOutbound(RunContext& run, AccessFindings& found) {
  const MailerSetup& mailer = run.mailer;
  Require(run, found, "Outbound", mailer.outPath);
  if (UsesNetmail(mailer.mailer)) {
    Require(run, found, "Netmail directory", mailer.MSGpath);
    return;
  }
  // A set, because several areas may link to the same downlink and its directory should be
  // reported once.
  std::set<std::string> dirs;
  for (const AreaDef& area : run.areas) {
    for (const AreaLink& link : area.toLinks) {
      std::string dir = mailer.outPath;
      if (link.address.zone != mailer.address.zone) {
        // Another zone has its own directory beside the outbound, not inside it. With eight hex
        // digits from HexStrU the last three are kept: for "/out/" and zone 2 this gives
        // "/out.002/".
        std::string zone = LowerStr(HexStrU(static_cast<uint16_t>(link.address.zone)).substr(5));
        dir = StripBackslash(mailer.outPath) + "." + zone + "/";
      }
      // A point's directory is named after its node, four hex digits each for net and node:
      // 5020/1042 gives "139c0412.pnt/". The name is appended directly, so outPath has to end in a
      // slash.
      if (link.address.point != 0)
        dir += LowerStr(HexStrU(static_cast<uint16_t>(link.address.net)).substr(4) +
                        HexStrU(static_cast<uint16_t>(link.address.node)).substr(4)) +
               ".pnt/";
      dirs.insert(dir);
    }
  }
  for (const std::string& dir : dirs)
    if (dir != mailer.outPath) Require(run, found, "Outbound of downlinks", dir);
}

void CheckAreas(RunContext& run, AccessFindings& found) {
  for (const AreaDef& area : run.areas) {
    if (IsPassthru(area)) continue;
    Require(run, found, "Area " + area.name + " directory", area.directory);
    Require(run, found, "Area " + area.name + " DIR list directory",
            WithSlash(PathDir(area.dirListPath)));
  }
}

// Each unpacking program found or configured is started once with no
// arguments: only a program that cannot be started counts (a usage text
// and any exit status are fine).
void CheckUnpackers(RunContext& run, AccessFindings& found) {
  platform::ChildLimits limits;
  limits.quiet = true;
  limits.timeout_seconds = 5;
  for (const ArchiverEntry& entry : run.archivers) {
    if (entry.toolPath.empty()) continue;
    platform::ChildResult child = platform::RunChild(entry.toolPath, {}, limits);
    // 126 and 127 are the statuses by which a shell tells that a command could not be executed or
    // was not found, so they count as a failed start.
    if (child.code != 0 || child.exit_status == 126 || child.exit_status == 127)
      found.errors.push_back("The unpacking program " + entry.toolPath + " (" + entry.extension +
                             ") does not start.");
  }
}

}  // namespace

AccessFindings CheckAccess(RunContext& run) {
  AccessFindings found;
  Require(run, found, "Home directory", run.config.homeDir);
  Require(run, found, "Work directory", run.config.workDir);
  CheckInbounds(run, found);
  CheckOutbound(run, found);
  CheckAreas(run, found);
  CheckUnpackers(run, found);
  return found;
}

}  // namespace lumren
