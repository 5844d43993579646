// AFTER.BAT in homeDir is written only when the operator keeps a
// FIXFILE.BAT there: one line per file placed in an area (not for
// pass-through areas), nothing else, CR LF:
//
//   call /home/lumren/FIXFILE /pcb/util/FOO.ZIP
//   call '/home/my lumren/FIXFILE' '/pcb/util/A $(B).ZIP'
//
// Both paths are words a POSIX shell takes as they are: a path of letters,
// digits and ._-+,@:/ only stands bare, any other is put in single quotes
// (a ' inside becomes '\''), so that a home directory or a file name with
// blanks, $(...), `...`, ;, ~ or a glob in it never runs or expands as a
// command when the operator's script sources the file (with its CRs
// removed: tr -d '\r').
//
// A run that places no file leaves no AFTER.BAT. Each line reaches the disk
// as soon as it is written, so a run that ends early still lists every file
// it placed.
#include "import/after_bat.h"

#include <string_view>

#include "config/run_context.h"

namespace lumren {
namespace {

// A path as one shell word that no shell acts on.
std::string CommandWord(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("._-+,@:/").find(c) != std::string_view::npos;
    if (!ok) plain = false;
  }
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

AfterBat::~AfterBat() { (void)Close(); }

void AfterBat::Prepare(RunContext& run) {
  (void)Close();
  Log& log = run.log;
  platform::DirEntry entry;
  if (run.fs.FindFirst(run.config.homeDir + "FIXFILE.BAT", &entry) != platform::kDosOk) {
    log.Debug("FIXFILE.BAT does not exist.", 2);
    return;
  }
  log.Debug("FIXFILE.BAT exists.", 2);
  Result<TextWriter> file = run.files.OpenTextWrite(run.config.homeDir + "AFTER.BAT");
  if (!file.ok()) {
    log.Debug("Unable to open AFTER.BAT", 2);
    return;
  }
  files_ = &run.files;
  homeDir_ = run.config.homeDir;
  file_ = std::move(*file);
  open_ = true;
}

Status AfterBat::Add(const std::string& placedPath) {
  if (!open_) return Status::Ok();
  file_.WriteLine("call " + CommandWord(homeDir_ + "FIXFILE") + " " + CommandWord(placedPath));
  return file_.Flush();
}

Status AfterBat::Close() {
  if (!open_) return Status::Ok();
  open_ = false;
  Status closed = file_.Close();
  std::string path = homeDir_ + "AFTER.BAT";
  platform::DirEntry entry;
  if (files_->fs().FindFirst(path, &entry) == platform::kDosOk && entry.size == 0)
    (void)files_->Delete(path);
  return closed;
}

}  // namespace lumren
