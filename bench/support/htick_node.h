// An htick node for the benchmarks that compare with the peer: the area,
// uplink and downlinks of layout.h, unzip configured with the program's
// arguments, and the batch linked into its protected inbound.
//
//   root/htick.cfg
//   root/inbound/ (ProtInbound), root/files/bench/ (the area),
//   root/ticout/ (its TICs for the downlinks), root/outbound/ (flow files),
//   and the other directories it wants: inbound-ns, local, tmp, log, pass,
//   busy, netmail, bad, dupe
#pragma once

#include <string>

#include "support/child.h"
#include "support/trash.h"

namespace lumren::bench {

// htick's path: LUMREN_BENCH_HTICK, else htick on PATH, else the peer in
// shared/peers/htick/ beside a parent of the source tree; empty when none
// can be run.
std::string HtickProgram();

class HtickNode {
 public:
  HtickNode(const std::string& root, const std::string& program, int downlinks);
  ~HtickNode();  // disposes of the node (DisposeOfTree) unless LUMREN_BENCH_KEEP=1
  HtickNode(const HtickNode&) = delete;
  HtickNode& operator=(const HtickNode&) = delete;

  // Moves what the last toss left into the trash (trash.h), and links the
  // files of `batch` into the inbound.
  void Reset(const std::string& batch);
  // Runs htick's toss until its log's last line, "End", is written, and
  // ends it there: htick names its TICs at most 36 a second, running ahead
  // of the clock, and at its exit sleeps until the clock has caught up
  // (for 1,000 TICs to two downlinks, about 55 seconds of doing nothing).
  // `seconds` is the time to that line; exitCode 0 when it was reached.
  ChildRun Toss() const;
  // What the last toss of `tics` TICs left undone; empty when nothing.
  std::string Unfinished(const ChildRun& run, long tics) const;

 private:
  void WriteConfig() const;
  bool LogEnded() const;

  std::string root_, program_;
  int downlinks_;
  Trash trash_;
};

}  // namespace lumren::bench
