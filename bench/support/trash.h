// Where the directories of finished runs go: moved aside whole and cut to
// nothing; they go with the node's tree (DisposeOfTree).
//
// Why not delete them before the next run: ext4 without a journal (the
// build directory's file system here) skips every inode freed in the last
// 30 seconds when it allocates one, with a scan that reads each skipped
// inode, so after the benchmark had freed the last run's 15,000 files the
// next run's file creations cost up to 0.6 ms each (the import of 5,000
// TICs measured 2.2 times slower). The files are cut to length 0 at once,
// while their data is still in memory only: deleting a file whose blocks
// reached the disk costs about a millisecond there (online discard), an
// empty one a hundredth of that.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumren::bench {

class Trash {
 public:
  explicit Trash(std::string dir) : dir_(std::move(dir)) {}
  // Moves each of `dirs` that exists into a directory of its own in the
  // trash, and cuts the files in it that have no other link.
  void Take(const std::vector<std::string>& dirs);

 private:
  std::string dir_;  // ends in "/"
  int taken_ = 0;
};

}  // namespace lumren::bench
