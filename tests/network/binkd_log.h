// What a node's binkd log tells of its sessions, read at loglevel 4:
//
//   + 22 Dec 12:04:01 [2938] call to 1:100/2@fidonet          a call begins
//   + 22 Dec 12:04:01 [2938] done (to 1:100/2@fidonet, OK, S/R: 2/0 (10/0 bytes))
//   + 22 Dec 12:04:01 [2939] rcvd: NET00001.DAT (6, 6.00 CPS, 1:100/1@fidonet)
//   + 22 Dec 12:04:01 [2939] already have NET00001.DAT (/x/in/NET00001.DAT, 6 byte(s))
//                            the inbound holds a file of that name and size: binkd
//                            tells the sender it has it, and nothing is sent
//
// Each forward of LUMREN sends a file and then its TIC, so a TIC belongs
// to the file the same session carried last. binkd also skips a TIC when
// the inbound holds a TIC of that name and size not yet imported: two
// nodes that forwarded the same file in the same hundredth of a second
// wrote TICs of one name. That copy never reaches LUMREN.
//   - 22 Dec 12:04:01 [2939] executing `/x/home/lumren -q --home /x/home'
//   - 22 Dec 12:04:04 [2939] rc=8960                           the wait status (level 35)
//
// Every session has one caller, so the sessions of a network are the
// "done (to" lines of all its logs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lumren::network {

struct Received {
  int count = 0;       // received whole
  int skipped = 0;     // "already have": the inbound held it
  int ticDropped = 0;  // its TIC skipped as "already have"
  uint64_t bytes = 0;
};

struct BinkdLogFigures {
  int calls = 0;
  int sessions = 0;  // calls that came to a session, whatever its end
  int sessionsOk = 0;
  int execs = 0;
  int lastExecLevel = -1;                // of the run started last, -1 before any
  std::map<int, int> execLevels;         // level (128 + signal) -> runs that ended with it
  std::map<std::string, Received> rcvd;  // by the name the sender gave
  int ticCount = 0;
  uint64_t ticBytes = 0;

  Received ReceivedOf(const std::string& name) const;
  void Add(const BinkdLogFigures& other);
};

BinkdLogFigures ReadBinkdLog(const std::string& path);

}  // namespace lumren::network
