// The BinkleyTerm-style outbound tree as binkd reads it: zone and point
// directories, flow files, the node's busy flag, and lines kept for a node
// that stayed busy.
#pragma once

#include <string>
#include <vector>

#include "base/fido_address.h"
#include "base/file_ops.h"
#include "config/area_def.h"

namespace lumren {

// Where one downlink's flow file lies.
struct FlowTarget {
  std::string dir;       // zone or point directory, ending in "/"
  std::string flowName;  // "00EA0005.HLO", "00000007.FLO"
  std::string busyName;  // "00ea0005.bsy", "00000007.bsy"
  std::string FlowPath() const { return dir + flowName; }
  std::string BusyPath() const { return dir + busyName; }
};

// The zone directory of an address: outPath for the own zone, else outPath
// without its "/" + "." + three lower-case hex digits ("out.002/").
std::string ZoneDirectory(const FidoAddress& address);
// Names the flow file of a downlink and makes its zone and point
// directories (failures are reported, and the open fails later).
FlowTarget PrepareFlowTarget(const AreaLink& link);
// The same naming for a flow file's path (the pending list stores paths).
FlowTarget FlowTargetOfPath(const std::string& flowPath);

enum class BusyResult {
  kTaken,  // this run holds the busy flag until ReleaseBusyFlag
  kHeld,   // binkd (or another program) kept it for the whole wait
  kError,  // it cannot be created; *code says why
};
// Creates the lower-case .bsy exclusively with our PID. While another
// program holds it, retries for up to 30 seconds, unless this flow file was
// already found busy in this run or a stop was asked for.
BusyResult TakeBusyFlag(const FlowTarget& target, int* code);
void ReleaseBusyFlag(const FlowTarget& target);
// At the end of a run that may have taken a busy flag: closes and removes
// homeDir + "LUMREN.BSY", the note of the flag held.
void CloseBusyFlagNote();

// Opens the flow file for appending while this run holds its busy flag
// (created when absent). 0, or a DOS code after which the flag is released.
int OpenFlowFile(const FlowTarget& target, TextFile& file);
// Closes it and releases the busy flag.
void CloseFlowFile(const FlowTarget& target, TextFile& file);

// Appends the lines to the flow file under its busy flag. 0 written; a DOS
// code when it cannot be opened; kFlowBusy when the node stayed busy (the
// caller keeps the lines).
inline constexpr int kFlowBusy = -1;
int AppendFlowLines(const FlowTarget& target, const std::vector<std::string>& lines);

// The wait for a busy flag (tests shorten it).
void SetBusyWaitForTest(int milliseconds);
// Forgets which flow files were found busy in this run (tests).
void ResetBusyMemory();

}  // namespace lumren
