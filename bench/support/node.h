// A LUMREN node for the import benchmarks (the layout of layout.h), with
// the program and the bare loop run on it.
#pragma once

#include <string>
#include <vector>

#include "support/child.h"
#include "support/layout.h"
#include "support/trash.h"

namespace lumren::bench {

struct NodeOptions {
  int downlinks = 2;      // BinkleyTerm downlinks that take TICs
  bool passthru = false;  // the area only passes its files through
  bool dupeCheck = true;
};

class BenchNode {
 public:
  // Lays out a fresh node under `root` (what is there is removed) with the
  // program copied into its home; the batch directory is left empty.
  BenchNode(const std::string& root, const NodeOptions& options);
  // Disposes of the node (DisposeOfTree) unless LUMREN_BENCH_KEEP=1.
  ~BenchNode();
  BenchNode(const BenchNode&) = delete;
  BenchNode& operator=(const BenchNode&) = delete;

  const Layout& layout() const { return layout_; }
  const NodeOptions& options() const { return options_; }
  // The directory whose files each run gets in its inbound: the node's own
  // batch directory (layout().Batch()) until another is named here, a
  // cached batch on the same file system (DiskCache).
  const std::string& batch() const { return batch_; }
  void UseBatch(const std::string& dir) { batch_ = dir; }

  // Makes the node ready for the next run: the inbound holds exactly the
  // batch (hard links), the outbound, the area and the DIR list are empty,
  // and the home holds the program, LUMREN.CFG and a fresh copy of every
  // file of `homeFiles` (a directory; none when empty). What the last run
  // left is moved into root/trash/ (trash.h). Then
  // the file system is flushed, so that the set-up's writes stay out of the
  // run.
  void Reset(const std::string& homeFiles = "");

  std::vector<std::string> ImportCommand() const;
  std::vector<std::string> LoopCommand() const;
  ChildRun Import() const { return RunMeasured(ImportCommand(), layout_.Home()); }
  ChildRun Loop() const { return RunMeasured(LoopCommand(), layout_.root); }

  // What the last run on a batch of `tics` TICs left undone, empty when it
  // did it all: TICs left in the inbound, files missing from the area (or,
  // PASSTHRU, from the outbound), TICs for the downlinks missing; then the
  // last lines of the program's log, when there is one.
  std::string Unfinished(const ChildRun& run, long tics) const;

 private:
  void WriteSetUp() const;
  std::string Undone(const ChildRun& run, long tics) const;
  // The program's copy that each run's home links to.
  std::string Master() const { return layout_.root + "program/"; }

  Layout layout_;
  NodeOptions options_;
  std::string batch_;
  Trash trash_;
};

}  // namespace lumren::bench
