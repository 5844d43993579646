// The configured file areas: each with the nodes that may send files into
// it (FROM entries) and the nodes it forwards them to (TO entries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fido_address.h"

namespace lumren {

enum FlowKind : uint8_t {
  kFlowNormal = 0,
  kFlowHold = 1,
  kFlowCrash = 2,
};

struct AreaLink {
  FidoAddress address;
  std::string password;  // upper case, at most 8 characters
  bool sendTic = true;   // TO entries: false with NOTIC
  uint8_t flow = kFlowNormal;  // TO entries: a FlowKind
};

using LinkList = std::vector<AreaLink>;

struct AreaDef {
  std::string name;         // upper case, at most 20 characters
  std::string dirListPath;  // the DIR list file, or "PASSTHRU"
  std::string directory;    // ending in "/", or "PASSTHRU"
  bool dirReady = false;
  bool allNoTic = true;
  int64_t goodBytes = 0;
  uint32_t goodFiles = 0;
  int64_t badBytes = 0;
  uint32_t badFiles = 0;
  int64_t dupeBytes = 0;
  uint32_t dupeFiles = 0;
  LinkList fromLinks;
  LinkList toLinks;
};

// The accepted areas in the order of their AREA lines. Built once by the
// configuration reader; entries are not added or removed afterwards, so a
// reference to an area stays valid for the whole run.
extern std::vector<AreaDef> gAreaList;
// Counts the TIC files whose area is not configured: "* undefined *".
extern AreaDef gUndefinedArea;

inline bool IsPassthru(const AreaDef& area) { return area.directory == "PASSTHRU"; }

void AppendLink(LinkList& head, const AreaLink& entry);
void AppendArea(std::vector<AreaDef>& head, const AreaDef& area);
void FreeLinks(LinkList& head);

}  // namespace lumren
