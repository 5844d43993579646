/*
 * Sets finished directories aside by renaming them into a newly numbered directory for each call,
 * then empties their files.
 */
#include "support/trash.h"

#include <unistd.h>

#include <cstdio>

#include "support/bench_util.h"

namespace lumren::bench {

void Trash::Take(const std::vector<std::string>& dirs) {
  std::string into = dir_ + std::to_string(++taken_) + "/";
  MakeDirs(into);
  for (size_t i = 0; i < dirs.size(); ++i) {
    std::string from = dirs[i];
    while (from.size() > 1 && from.back() == '/') from.pop_back();
    if (access(from.c_str(), F_OK) != 0) continue;
    // Named by position, so that two directories with the same last name cannot collide.
    if (rename(from.c_str(), (into + std::to_string(i)).c_str()) != 0)
      Die("cannot move " + from + " aside");
  }
  TruncateOwnFiles(into);
}

}  // namespace lumren::bench
