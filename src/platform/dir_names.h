// Looking a given name up in a directory ignoring letter case, without
// reading the whole directory on every look-up.
//
// A file that is not there under its exact name has to be looked for among
// all the names of its directory; an area directory of 10,000 files read
// once per imported file made an import run grow with the square of its
// files. So the first such look-up in a directory reads it once into a
// table of its names by their lower-case form and has the kernel watch it
// (inotify); every later look-up first applies the changes the kernel
// reported since (names created, deleted, renamed in or out, by this
// program or any other) and then answers from the table. The kernel queues
// a change before the call that made it returns, so a look-up never misses
// a change made before it began. Where watching is not possible (no
// inotify, the watch limit reached, the event queue overflowed, a
// directory replaced under its name) the directory is read as before.
#pragma once

#include <memory>
#include <string>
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

  struct Watcher;  // the tables and the inotify descriptor (dir_names.cc)

 private:
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace lumren::platform
