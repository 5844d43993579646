// The configured file areas: each with the nodes that may send files into
// it (FROM entries) and the nodes it forwards them to (TO entries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fido_address.h"

namespace lumren {

// How the mailer is to send a downlink's files.
enum class FlowKind : uint8_t {
  kNormal,  // .FLO; no attribute bit
  kHold,    // .HLO; the attach is held
  kCrash,   // .CLO; the attach is crash
};

struct AreaLink {
  FidoAddress address;
  std::string password;               // as written in LUMREN.CFG, whole
  bool sendTic = true;                // TO entries: false with NOTIC
  FlowKind flow = FlowKind::kNormal;  // TO entries
};

using LinkList = std::vector<AreaLink>;

struct AreaDef {
  std::string name;         // upper case, whole
  bool passthru = false;    // PASSTHRU: files only pass through the outbound
  std::string dirListPath;  // the DIR list file; empty for a pass-through area
  std::string directory;    // ending in "/"; empty for a pass-through area
  bool dirReady = false;
  bool dirListReady = false;  // the DIR list was found or made in this run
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

inline bool IsPassthru(const AreaDef& area) { return area.passthru; }

// The area of that name, ignoring case, or nullptr.
AreaDef* FindArea(std::vector<AreaDef>& areas, const std::string& name);
const AreaDef* FindArea(const std::vector<AreaDef>& areas, const std::string& name);

bool InLinkList(const FidoAddress& address, const LinkList& links);
// Whether a link of that address has the password, compared ignoring case
// (peers write the case they like; the configured case is what goes out).
bool LinkPasswordMatches(const FidoAddress& address, const LinkList& links,
                         const std::string& password);

}  // namespace lumren
