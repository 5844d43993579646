// The older versions of an incoming file.
//
// The steps of an import that replaces files, each announced in the import
// journal first (import_journal.cc), and what a crash after each leaves:
//   1. Moving: the file of the incoming name, if any, is renamed to a
//      hidden name in its directory (".lumren-<pid>-<n>.old"), and the
//      incoming file is moved to its final name. Until the move is done
//      every older version is still there; one that was put aside gets
//      its name back when the move fails, or when the next run finds the
//      move not done.
//   2. Replacing: with the incoming file in place, the older versions
//      (the one put aside too) are deleted and their DIR list entries
//      taken out; the next run does it again for what is left.
//   3. Finishing: the rest of the import (import_finish.h), the DIR list
//      entry of the incoming file last but one.
// So an area holds at every moment the old version, the new one, or both,
// and never neither.
#include "import/old_versions.h"

#include "base/file_ops.h"
#include "import/dir_list.h"
#include "import/tic_reader.h"
#include "platform/file_system.h"

namespace lumren {
namespace {

bool Present(RunContext& run, const std::string& path) {
  platform::DirEntry entry;
  return run.fs.FindFirst(path, &entry) == platform::kDosOk;
}

// An older version in `dir`, unless it is the area's DIR list.
bool IsOlderVersion(RunContext& run, const std::string& path, const AreaDef& area) {
  if (!Present(run, path)) return false;
  if (!IsTheDirList(run.fs, path, area)) return true;
  run.log.Warning(path + " is the DIR list of area " + area.name + ".  Not deleted.");
  return false;
}

// A hidden name in `dir` that no file has.
std::string AsideName(RunContext& run, const std::string& dir) {
  std::string name;
  for (int n = 1;; ++n) {
    name =
        dir + ".lumren-" + std::to_string(platform::ProcessId()) + "-" + std::to_string(n) + ".old";
    if (!Present(run, name)) return name;
  }
}

}  // namespace

OldVersions FindOldVersions(RunContext& run, const ImportIntent& in) {
  OldVersions olds;
  if (in.passthru) return olds;
  const std::string& dir = in.area.directory;
  const std::string& replaces = in.tic.Replaces;
  bool sameName = run.config.replaceFiles;
  if (!replaces.empty() && !IsPlainFileName(replaces)) {
    run.log.Warning("Replaces " + replaces + " is not a plain file name.  Ignored.");
  } else if (!replaces.empty() && EqualsNoCase(replaces, in.tic.File)) {
    sameName = true;
  } else if (!replaces.empty() && IsOlderVersion(run, dir + replaces, in.area)) {
    run.log.Debug("About to replace older version.", 6);
    olds.others.push_back(dir + replaces);
  }
  if (sameName && IsOlderVersion(run, dir + in.tic.File, in.area)) {
    run.log.Debug("Incoming filename matches an existing file.  Deleting old file.", 6);
    olds.aside = AsideName(run, dir);
  }
  return olds;
}

bool PutAside(RunContext& run, const ImportIntent& in, const OldVersions& olds) {
  if (olds.aside.empty()) return true;
  const std::string target = run.fs.ResolveName(in.area.directory + in.tic.File);
  if (run.files.Rename(target, olds.aside).ok()) return true;
  run.log.Warning("Unable to rename " + target + " as " + olds.aside + ".");
  run.log.Warning(in.ticName + " is left for the next run.", MessageLine::kContinued);
  return false;
}

void PutBack(RunContext& run, const std::string& target, const OldVersions& olds) {
  if (olds.aside.empty() || !Present(run, olds.aside)) return;
  if (!run.files.Rename(olds.aside, target).ok())
    run.log.Warning("Unable to rename " + olds.aside + " back as " + target + ".");
}

Status RemoveOldVersions(RunContext& run, const AreaDef& area, const std::string& fileName,
                         const OldVersions& olds) {
  for (const std::string& old : olds.others) {
    Status s = Present(run, old) ? RemoveOldFile(run, old, area) : RemoveDirEntries(run, old, area);
    if (!s.ok()) return s;
  }
  if (olds.aside.empty()) return Status::Ok();
  if (Present(run, olds.aside) && !run.files.Delete(olds.aside).ok()) {
    run.log.Warning("Unable to delete older version (" + olds.aside + ") of incoming file.");
    return Status::Ok();
  }
  run.log.Debug("Old file (" + fileName + ") was deleted.", 1);
  return RemoveDirEntries(run, area.directory + fileName, area);
}

}  // namespace lumren
