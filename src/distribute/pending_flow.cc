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
#include "distribute/distribution.h"
#include "distribute/flow_file.h"

namespace lumren {
namespace {

struct PendingEntry {
  std::string flowPath;
  std::vector<std::string> lines;
};

void WriteEntry(TextWriter& file, const PendingEntry& e) {
  file.WriteLine("=" + e.flowPath);
  for (const std::string& line : e.lines) file.WriteLine("+" + line);
}

// The entries of the list, those of one flow file joined in their order;
// none when it cannot be opened, a failure when it cannot be read.
Result<std::vector<PendingEntry>> ReadEntries(Files& files, const std::string& path) {
  std::vector<PendingEntry> entries;
  Result<TextReader> file = files.OpenTextRead(path);
  if (!file.ok()) return entries;
  PendingEntry* current = nullptr;
  std::string line;
  while (file->ReadLine(&line)) {
    if (!line.empty() && line[0] == '=') {
      current = nullptr;
      for (PendingEntry& e : entries)
        if (e.flowPath == line.substr(1)) current = &e;
      if (current == nullptr) current = &entries.emplace_back(PendingEntry{line.substr(1), {}});
    } else if (!line.empty() && line[0] == '+' && current != nullptr) {
      current->lines.push_back(line.substr(1));
    }
  }
  if (!file->status().ok()) return file->status();
  return entries;
}

// Replaces the list by `kept` (removes it when empty).
Status RewriteList(RunContext& run, const std::vector<PendingEntry>& kept) {
  const std::string path = PendingListPath(run.config);
  if (kept.empty()) {
    (void)run.files.Delete(path);
    return Status::Ok();
  }
  const std::string temp = run.config.homeDir + "LUMREN.PN$";
  Result<TextWriter> file = run.files.OpenTextWrite(temp);
  if (!file.ok()) return Status::Ok();  // the old list stays whole
  for (const PendingEntry& e : kept) WriteEntry(*file, e);
  Status written = file->Close();
  if (!written.ok()) return written;
  if (run.fs.RenameReplace(temp, path) != platform::kDosOk) (void)run.files.Delete(temp);
  return Status::Ok();
}

// Appends one entry's lines to its flow file; true when they are written.
Result<bool> WriteEntryLines(Distribution& dist, const PendingEntry& e) {
  Result<AppendResult> appended = AppendFlowLines(dist, FlowTargetOfPath(e.flowPath), e.lines);
  if (!appended.ok()) return appended.status();
  Log& log = dist.run.log;
  switch (appended->outcome) {
    case AppendOutcome::kWritten:
      log.Line("Pending flow lines written to " + e.flowPath + ".");
      return true;
    case AppendOutcome::kBusy:
      log.Line("Node busy: pending flow lines for " + e.flowPath + " kept in " + kPendingListName +
               ".");
      return false;
    case AppendOutcome::kFailed:
      break;
  }
  log.Line("Error " + DosErrorText(appended->code) + " writing pending flow lines to " +
           e.flowPath + "; kept in " + kPendingListName + ".");
  return false;
}

}  // namespace

std::string PendingListPath(const RunConfig& config) { return config.homeDir + kPendingListName; }

Result<bool> KeepPendingLines(RunContext& run, const std::string& flowPath,
                              const std::vector<std::string>& lines) {
  const std::string path = PendingListPath(run.config);
  Result<TextWriter> file = run.files.OpenTextAppend(path);
  if (!file.ok()) {
    run.log.Error("Unable to keep flow lines for " + flowPath + " in " + path + ".");
    return false;
  }
  WriteEntry(*file, {flowPath, lines});
  Status written = file->Close();
  if (!written.ok()) return written;
  return true;
}

Status WritePendingFlowLines(Distribution& dist) {
  RunContext& run = dist.run;
  const std::string path = PendingListPath(run.config);
  platform::DirEntry entry;
  if (run.fs.StatEntry(path, &entry) != platform::kDosOk) return Status::Ok();
  Result<std::vector<PendingEntry>> entries = ReadEntries(run.files, path);
  if (!entries.ok()) return entries.status();
  std::vector<PendingEntry> kept;
  for (PendingEntry& e : *entries) {
    if (e.lines.empty()) continue;
    Result<bool> written = WriteEntryLines(dist, e);
    if (!written.ok()) return written.status();
    if (!*written) kept.push_back(std::move(e));
  }
  return RewriteList(run, kept);
}

}  // namespace lumren
