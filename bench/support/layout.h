// The node every import benchmark lays out under its root, shared by the
// benchmarks (which set it up and run the program on it) and the bare
// loops (which do the same file work by hand):
//
//   root/home/         the program (a link to root/program/lumren, a copy
//                      of the built one: it finds its home from its own
//                      path), LUMREN.CFG, and what a run writes there
//   root/mailer/       BINKLEY.CFG: address 1:2/1, HOLD root/out, NETFILE root/in
//   root/in/           the inbound
//   root/out/          the outbound: flow files, busy flags, the TICs for
//                      the downlinks, a PASSTHRU area's files
//   root/files/BENCH/  the area's directory, root/files/BENCH.DIR its DIR list
//   root/batch/        the generated batch, hard-linked into in/ before
//                      each run so that every run sees the same files
//                      (or a cached batch elsewhere: BenchNode::UseBatch)
//   root/trash/        what the finished runs left (trash.h)
//
// The area BENCH takes files from 1:2/3 (password SECRET); downlink i
// (from 0) is 1:2/(100 + i) with password PW<i>, in the own zone, so its
// flow file is out/0002<node in hex>.FLO.
#pragma once

#include <cstdio>
#include <string>

namespace lumren::bench {

inline constexpr const char* kArea = "BENCH";
inline constexpr const char* kOwnAddress = "1:2/1";
inline constexpr const char* kUplink = "1:2/3";
inline constexpr const char* kUplinkPassword = "SECRET";

struct Layout {
  std::string root;  // ends in "/"

  std::string Home() const { return root + "home/"; }
  std::string Mailer() const { return root + "mailer/"; }
  std::string In() const { return root + "in/"; }
  std::string Out() const { return root + "out/"; }
  std::string Files() const { return root + "files/"; }
  std::string Area() const { return Files() + kArea + "/"; }
  std::string DirList() const { return Files() + kArea + ".DIR"; }
  std::string Batch() const { return root + "batch/"; }
  std::string Program() const { return Home() + "lumren"; }
};

struct Downlink {
  int node = 0;

  std::string Address() const { return "1:2/" + std::to_string(node); }
  std::string Password() const { return "PW" + std::to_string(node); }
  // The BinkleyTerm base name: net and node, four hex digits each.
  std::string FlowBase() const {
    char base[16];
    snprintf(base, sizeof base, "0002%04X", static_cast<unsigned>(node) & 0xFFFF);
    return base;
  }
};

inline Downlink DownlinkAt(int index) { return Downlink{100 + index}; }

}  // namespace lumren::bench
