// The pass-through tree: files this program hands to the mailer that do
// not lie in an area of their own.
//
//   outPath/lumren-pass/<id>/<name>        a PASSTHRU area's file as imported
//   outPath/lumren-pass/copies/<id>/<name> the outbound copy of an area's file
//                                          for netmail attaches
//   <flow dir>/<node>.pas/<id>/<name>      a downlink's own copy (flow files;
//                                          <node> as the flow file's name,
//                                          in lower case)
//   outPath/<net><node>[p<point>].pas/<id>/<name>
//                                          a downlink's own copy (netmail)
//
// No mailer reads control files (flow files, packets, requests, busy
// flags) from any of these directories, so a file named by a peer never
// becomes one. <id> is 8 lower-case hex digits, counted from the clock's
// seconds, and made by an exclusive mkdir: a directory is never shared, so
// no copy replaces another that a flow file or a message still names, and
// the name a downlink receives is still the file's own. A downlink's copy
// is a hard link of the file passing through, which costs no data; where no
// link can be made (the box is on another file system, or the file system
// has no hard links) it is a copy, written under a hidden temporary name
// and renamed, so that a killed run leaves no partial file under the real
// name. The mailer deletes a downlink's copy once it is sent (only that
// link goes); the file passing through is removed when every downlink has
// its copy (or waits in the pending list for one). At the start of a run,
// every <id> directory that is empty again, an emptied <node>.pas, and the
// temporary copies of runs that were killed are removed, and so is every
// outbound copy that no kept forward names (a killed run's: the import
// journal has its echo done again, from a new copy). A PASSTHRU file stays
// until its import is finished, whoever finishes it.
#include "distribute/pass_through.h"

#include <vector>

#include "base/file_ops.h"
#include "base/text.h"
#include "distribute/distribution.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace lumren {
namespace {

constexpr const char* kRootName = "lumren-pass/";
constexpr const char* kCopiesName = "copies/";

bool Exists(platform::FileSystem& fs, const std::string& path) {
  platform::DirEntry entry;
  return fs.StatEntry(path, &entry) == platform::kDosOk;
}

std::string IdName(uint32_t v) { return LowerStr(HexStrU(v)); }

std::vector<std::string> SubDirs(RunContext& run, const std::string& dir,
                                 const std::string& pattern) {
  std::vector<std::string> out;
  std::vector<platform::DirEntry> entries;
  if (run.fs.FindEntries(dir + pattern, &entries) != platform::kDosOk) return out;
  for (const platform::DirEntry& e : entries)
    if (e.IsDirectory() && !e.hidden) out.push_back(dir + e.name + "/");
  return out;
}

// Each <id> directory below `parent`, tidied and removed when empty (a
// directory that still holds a file stays).
void TidyBoxes(RunContext& run, const std::string& parent) {
  for (const std::string& box : SubDirs(run, parent, "*")) {
    run.files.RemoveDeadTemporaries(box);
    (void)run.fs.RemoveDirectory(StripBackslash(box));
  }
}

// The <node>.pas directories of a zone directory and of its point
// directories.
void TidyZone(RunContext& run, const std::string& zone) {
  std::vector<std::string> parents = SubDirs(run, zone, "*.pas");
  for (const std::string& point : SubDirs(run, zone, "*.pnt"))
    for (const std::string& pas : SubDirs(run, point, "*.pas")) parents.push_back(pas);
  for (const std::string& pas : parents) {
    TidyBoxes(run, pas);
    (void)run.fs.RemoveDirectory(StripBackslash(pas));
  }
}

// `dir` (no "/" at its end) exists as a directory, made with its missing
// parents: 0 or the DOS code (the error is shown).
int EnsureDirectory(RunContext& run, const std::string& dir, int depth = 0) {
  platform::DirEntry entry;
  int code = platform::kDosOk;
  if (run.fs.StatEntry(dir, &entry) == platform::kDosOk) {
    if (entry.IsDirectory()) return platform::kDosOk;
    code = platform::kDosAccessDenied;
  } else {
    code = run.fs.MakeDirectory(dir);
    const std::string parent = StripBackslash(PathDir(dir));
    if (code == platform::kDosFileNotFound && depth < 8 && !parent.empty() && parent != dir) {
      code = EnsureDirectory(run, parent, depth + 1);
      if (code == platform::kDosOk) code = run.fs.MakeDirectory(dir);
    }
    if (code == platform::kDosOk) return code;
  }
  if (depth == 0) run.log.Error("Unable to create directory " + dir + ".  " + DosErrorText(code));
  return code;
}

}  // namespace

uint32_t BoxNaming::FirstValue(uint32_t clockSeconds) const {
  if (have_last_ && static_cast<int32_t>(clockSeconds - last_value_) <= 0) return last_value_ + 1;
  return clockSeconds;
}

void BoxNaming::Used(uint32_t value) {
  have_last_ = true;
  last_value_ = value;
}

std::string PassThroughRoot(const MailerSetup& mailer) { return mailer.outPath + kRootName; }

bool InPassThroughRoot(const MailerSetup& mailer, const std::string& path) {
  const std::string root = PassThroughRoot(mailer);
  return !mailer.outPath.empty() && path.compare(0, root.size(), root) == 0 &&
         path.find("/../") == std::string::npos;
}

Result<std::string> MakeUniqueDir(Distribution& dist, const std::string& parent) {
  RunContext& run = dist.run;
  if (int code = EnsureDirectory(run, StripBackslash(parent)); code != platform::kDosOk)
    return Status::Error(code);
  uint32_t v = dist.boxNames.FirstValue(static_cast<uint32_t>(run.clock.Now().epoch));
  for (int tries = 0; tries < 100000; ++tries, ++v) {
    const std::string dir = parent + IdName(v);
    int code = run.fs.MakeDirectory(dir);
    if (code == platform::kDosOk) {
      dist.boxNames.Used(v);
      return dir + "/";
    }
    if (!Exists(run.fs, dir)) {
      run.log.Error("Unable to create directory " + dir + ".  " + DosErrorText(code));
      return Status::Error(code);
    }
  }
  run.log.Error("No free directory name in " + parent + ".");
  return Status::Error(platform::kDosAccessDenied);
}

Result<std::string> NewPassThroughDir(Distribution& dist) {
  return MakeUniqueDir(dist, PassThroughRoot(dist.run.mailer));
}

Result<std::string> NewOutboundCopyDir(Distribution& dist) {
  return MakeUniqueDir(dist, PassThroughRoot(dist.run.mailer) + kCopiesName);
}

void RemoveOutboundCopiesExcept(RunContext& run, const std::set<std::string>& keep) {
  if (run.mailer.outPath.empty()) return;
  for (const std::string& dir : SubDirs(run, PassThroughRoot(run.mailer) + kCopiesName, "*")) {
    std::vector<platform::DirEntry> files;
    (void)run.fs.FindEntries(dir + "*", &files);
    for (const platform::DirEntry& f : files)
      if (f.IsFile() && !keep.count(dir + f.name) && run.files.Delete(dir + f.name).ok())
        run.log.Line("Removed " + dir + f.name + ", an outbound copy of a run that ended.");
    (void)run.fs.RemoveDirectory(StripBackslash(dir));
  }
}

Result<std::string> PlaceInBox(Distribution& dist, const std::string& source,
                               const std::string& boxParent) {
  RunContext& run = dist.run;
  Result<std::string> box = MakeUniqueDir(dist, boxParent);
  if (!box.ok()) return box.status();
  const std::string target = *box + PathName(source);
  run.log.Debug("Linking " + source + " as " + target, 3);
  int code = run.fs.Link(source, target);
  if (code == platform::kDosOk) return target;
  if (code != platform::kDosFileNotFound) {
    switch (run.files.Copy(source, target, run.config.diskReserve)) {
      case CopyResult::kCopied:
        return target;
      case CopyResult::kNoSource:
        code = platform::kDosFileNotFound;
        break;
      case CopyResult::kDiskFull:
        code = platform::kDosWriteError;
        break;
      case CopyResult::kNotWritten:
        code = platform::kDosAccessDenied;
        break;
    }
  } else {
    run.log.Error("Unable to find " + source + ".");
  }
  (void)run.fs.RemoveDirectory(StripBackslash(*box));
  return Status::Error(code);
}

void RemovePassedFile(RunContext& run, const std::string& path) {
  if (!InPassThroughRoot(run.mailer, path)) return;
  if (!run.files.Delete(path).ok() && Exists(run.fs, path)) {
    run.log.Warning("Unable to delete " + path + ".");
    return;
  }
  (void)run.fs.RemoveDirectory(StripBackslash(PathDir(path)));
}

void TidyPassThroughTree(RunContext& run) {
  const std::string& out = run.mailer.outPath;
  if (out.empty()) return;
  TidyBoxes(run, PassThroughRoot(run.mailer));
  TidyBoxes(run, PassThroughRoot(run.mailer) + kCopiesName);
  TidyZone(run, out);
  const std::string base = StripBackslash(out);
  for (const std::string& zone : SubDirs(run, PathDir(base), PathName(base) + ".*"))
    if (zone != out) TidyZone(run, zone);
}

}  // namespace lumren
