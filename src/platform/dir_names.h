// Looking a given name up in a directory ignoring letter case, without
// reading the whole directory on every look-up.
//
// A file that is not there under its exact name has to be looked for among
// all the names of its directory; an area directory of 10,000 files read
// once per imported file made an import run grow with the square of its
// files. So the first such look-up in a directory reads it once into a
// table of its names by their lower-case form and has the kernel watch it
// (inotify). The tables are kept true in rounds: the program's own
// changes (files it creates, renames, links and deletes, directories it
// makes and removes) go into the table at once, and the first look-up in
// a round applies the changes the kernel reported since (names created,
// deleted, renamed in or out, by any program, and the directory itself
// renamed or removed). The import starts a round before each TIC, so
// another program's change made before it began is always seen, and
// within one TIC's import a look-up costs no system call: a name the table
// does not hold is not there (a rename never replaces a file, so a name
// another program makes in that instant is never lost either). What the
// kernel does not report (a directory further up renamed or replaced, a
// file system mounted over the directory) is seen within 100 ms: a look-up
// stat's the directory when it was last checked longer ago than that.
// Where watching is not possible (no inotify, the watch limit reached, the
// event queue overflowed, a directory replaced under its name) the
// directory is read as before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumren::platform {

class DirNames {
 public:
  DirNames();
  ~DirNames();
  DirNames(const DirNames&) = delete;
  DirNames& operator=(const DirNames&) = delete;

  // The names in `dir` ("" = the current directory, else ending in "/")
  // that equal `name` ignoring ASCII letter case, sorted. Returns 0, or 3
  // when the directory does not exist, 5 when it cannot be read.
  int FindNoCase(const std::string& dir, const std::string& name, std::vector<std::string>* names);
  // The same from a table that is already kept for `dir`, without reading
  // the directory or starting to watch it: false when there is none (the
  // caller then looks for itself).
  bool Known(const std::string& dir, const std::string& name, std::vector<std::string>* names);
  // What a kept table holds of `name`, as Known tells it, without a copy of
  // the names: kNotKnown where Known returns false.
  enum class Holding { kNotKnown, kNone, kExact, kOtherCase };
  Holding Holds(const std::string& dir, const std::string& name);

  // The program made or removed the entry `name` in `dir` (ending in "/").
  void Added(std::string_view dir, std::string_view name);
  void Removed(std::string_view dir, std::string_view name);
  // A new round: the next look-up applies what the kernel reported since.
  void NewRound();
  // The current round's number, 0 before the first NewRound.
  uint64_t Round();

  // Notes from now on whether `name` in `dir` is created, removed, renamed
  // in or out, or a file of that name closed after writing (by any
  // program): the directory's table is made, and its watch takes closes
  // after writing from here on. false when it cannot be watched.
  bool Track(const std::string& dir, const std::string& name);
  // true when the name is known unchanged since Track, up to the start of
  // this round (the round's changes are applied first); it is tracked no
  // longer. false too when its table was dropped meanwhile.
  bool UnchangedSinceTracked(const std::string& dir, const std::string& name);

  struct Watcher;  // the tables and the inotify descriptor (dir_names.cc)

 private:
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace lumren::platform
