// The pending list, homeDir + "LUMREN.PND": lines that could not be
// appended to a flow file because binkd held the node's busy flag for the
// whole wait. A text file, CR LF, made of entries:
//   =<full path of the flow file>
//   +<flow-file line>            one or more, in order ("^" marks kept)
// Entries are appended as they arise. At the start of the next run every
// entry is written to its flow file; entries whose node is still busy are
// kept, and the list is rewritten through a temporary file (or removed
// when nothing is left), so that no crash loses a line.
#include "distribute/pending_flow.h"

#include <utility>

#include "base/file_ops.h"
#include "distribute/flow_file.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

struct PendingEntry {
  std::string flowPath;
  std::vector<std::string> lines;
};

const char* kListName = "LUMREN.PND";

void WriteEntry(TextFile& file, const PendingEntry& e) {
  file.WriteLine("=" + e.flowPath);
  for (const std::string& line : e.lines) file.WriteLine("+" + line);
}

// The entries of the list, those of one flow file joined in their order.
std::vector<PendingEntry> ReadEntries(const std::string& path) {
  std::vector<PendingEntry> entries;
  PendingEntry* current = nullptr;
  TextFile file;
  if (OpenTextRead(file, path) != 0) return entries;
  std::string line;
  while (file.ReadLine(&line)) {
    if (!line.empty() && line[0] == '=') {
      current = nullptr;
      for (PendingEntry& e : entries)
        if (e.flowPath == line.substr(1)) current = &e;
      if (current == nullptr) current = &entries.emplace_back(PendingEntry{line.substr(1), {}});
    } else if (!line.empty() && line[0] == '+' && current != nullptr) {
      current->lines.push_back(line.substr(1));
    }
  }
  CloseTextFile(file);
  return entries;
}

// Replaces the list by `kept` (removes it when empty).
void RewriteList(const std::vector<PendingEntry>& kept) {
  const std::string path = PendingListPath();
  if (kept.empty()) {
    (void)DeleteFile(path);
    return;
  }
  const std::string temp = gRun.homeDir + "LUMREN.PN$";
  TextFile file;
  if (OpenTextWrite(file, temp) != 0) return;  // the old list stays whole
  for (const PendingEntry& e : kept) WriteEntry(file, e);
  CloseTextFile(file);
  if (platform::RenameReplace(temp, path) != 0) (void)DeleteFile(temp);
}

}  // namespace

std::string PendingListPath() { return gRun.homeDir + kListName; }

bool KeepPendingLines(const std::string& flowPath, const std::vector<std::string>& lines) {
  TextFile file;
  if (OpenTextAppend(file, PendingListPath()) == 2) {
    ErrorMessageHandler("Unable to keep flow lines for " + flowPath + " in " + PendingListPath() +
                        ".");
    return false;
  }
  WriteEntry(file, {flowPath, lines});
  CloseTextFile(file);
  return true;
}

void WritePendingFlowLines() {
  const std::string path = PendingListPath();
  platform::DirEntry entry;
  if (platform::StatEntry(path, &entry) != platform::kDosOk) return;
  std::vector<PendingEntry> kept;
  for (PendingEntry& e : ReadEntries(path)) {
    if (e.lines.empty()) continue;
    int code = AppendFlowLines(FlowTargetOfPath(e.flowPath), e.lines);
    if (code == 0) {
      LogLine("Pending flow lines written to " + e.flowPath + ".");
    } else if (code == kFlowBusy) {
      LogLine("Node busy: pending flow lines for " + e.flowPath + " kept in " + kListName + ".");
      kept.push_back(std::move(e));
    } else {
      LogLine("Error " + DosErrorText(code) + " writing pending flow lines to " + e.flowPath +
              "; kept in " + kListName + ".");
      kept.push_back(std::move(e));
    }
  }
  RewriteList(kept);
}

}  // namespace lumren
