// The pending list, homeDir + "LUMREN.PND": forwards that could not be
// handed to the mailer, kept for the next run. A text file, CR LF, made of
// entries, one per downlink and file, in the order they arose:
//   =<full path of the flow file>        a forward through a flow file, or
//   @<zone:net/node.point> <attribute>   one through netmail attaches (the
//                                        attribute word in decimal)
// then its items, in the order the downlink is sent them:
//   +<line>        a file to send: "^" + its path (deleted after sending)
//                  or its path (kept); a flow-file line as it is written
//   L<path>        a file of which the downlink gets a copy of its own
//                  first (pass_through.h), sent from there
//   T<line>        the lines of the downlink's TIC, still to be written
//                  (beside the flow file, or in the outbound for netmail)
// An entry of an earlier version holds "=" and "+" lines only. At the start
// of every run each entry is carried out (forward_job.h); what fails again,
// or waits for a node that is still busy, is kept, as what is left of it
// (a copy made or a TIC written is then named by a "+" line). The list is
// rewritten through a temporary file, or removed when nothing is left, so
// that no crash loses an entry. A file passing through that no entry names
// any more is then removed, and so is every outbound copy for netmail that
// no entry names (one a killed run made; its echo is done again from the
// import journal).
#include "distribute/pending_flow.h"

#include <set>
#include <string_view>
#include <utility>

#include "base/file_ops.h"
#include "base/text.h"
#include "distribute/distribution.h"
#include "distribute/pass_through.h"

namespace lumren {
namespace {

// A "T" line for each line of the TIC `text`.
void WriteTicLines(TextWriter& file, std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    file.Write("T");
    file.WriteLine(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
  }
}

void WriteEntry(TextWriter& file, const ForwardJob& job) {
  if (job.Netmail())
    file.WriteLine("@" + AddressTextFull(job.to) + " " + IntStr(job.attribute));
  else
    file.WriteLine("=" + job.flow.FlowPath());
  for (const JobItem& item : job.items) {
    switch (item.kind) {
      case JobItem::Kind::kLine:
        file.WriteLine("+" + item.text);
        break;
      case JobItem::Kind::kBox:
        file.WriteLine("L" + item.text);
        break;
      case JobItem::Kind::kTic:
        WriteTicLines(file, item.text);
        break;
    }
  }
}

// "@1:2/3.0 401": false when it does not read.
bool ParseNetmailHead(const std::string& text, ForwardJob* job) {
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return false;
  ParsedAddress to = ParseAddress(text.substr(0, blank));
  int32_t attribute = 0;
  if (!to.ok || !ParseInt32(text.substr(blank + 1), &attribute) || attribute < 0 ||
      attribute > 0xFFFF)
    return false;
  job->to = to.address;
  job->attribute = static_cast<uint16_t>(attribute);
  return true;
}

void AddItem(ForwardJob& job, char tag, const std::string& text) {
  if (tag == 'T') {
    if (job.items.empty() || job.items.back().kind != JobItem::Kind::kTic)
      job.items.push_back(JobItem{JobItem::Kind::kTic, {}});
    job.items.back().text += text;
    job.items.back().text += "\r\n";
    return;
  }
  job.items.push_back(JobItem{tag == 'L' ? JobItem::Kind::kBox : JobItem::Kind::kLine, text});
}

// The entries of the list in their order; none when it is missing or
// cannot be read (*opened tells which). The list is read whole, not line
// by line through the 255-byte reader: a TIC line may be longer. A line
// that belongs to no entry it can read is shown and dropped.
std::vector<ForwardJob> ReadJobs(RunContext& run, const std::string& path, bool* opened) {
  std::vector<ForwardJob> jobs;
  *opened = true;
  platform::DirEntry entry;
  if (run.fs.StatEntry(path, &entry) != platform::kDosOk) return jobs;
  std::string content;
  if (!run.fs.ReadWholeFile(path, &content)) {
    *opened = false;
    return jobs;
  }
  ForwardJob* current = nullptr;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const char tag = line[0];
    const std::string text = line.substr(1);
    if (tag == '=') {
      current = &jobs.emplace_back();
      current->flow = FlowTargetOfPath(text);
    } else if (tag == '@') {
      ForwardJob job;
      current = ParseNetmailHead(text, &job) ? &jobs.emplace_back(std::move(job)) : nullptr;
      if (current == nullptr) run.log.Warning(path + ": unreadable entry " + text + " dropped.");
    } else if ((tag == '+' || tag == 'L' || tag == 'T') && current != nullptr) {
      AddItem(*current, tag, text);
    }
  }
  return jobs;
}

// Replaces the list by `kept` (removes it when empty).
Status RewriteList(RunContext& run, const std::vector<ForwardJob>& kept) {
  const std::string path = PendingListPath(run.config);
  if (kept.empty()) {
    (void)run.files.Delete(path);
    return Status::Ok();
  }
  const std::string temp = run.config.homeDir + "LUMREN.PN$";
  Result<TextWriter> file = run.files.OpenTextWrite(temp);
  if (!file.ok()) return Status::Ok();  // the old list stays whole
  for (const ForwardJob& job : kept) WriteEntry(*file, job);
  Status written = file->Close();
  if (!written.ok()) return written;
  if (run.fs.RenameReplace(temp, path) != platform::kDosOk) (void)run.files.Delete(temp);
  return Status::Ok();
}

// "pending flow lines for <flow file>", "pending attaches for <address>".
std::string What(const ForwardJob& job) {
  return job.Netmail() ? "pending attaches for " + AddressTextFull(job.to)
                       : "pending flow lines for " + job.flow.FlowPath();
}

// Carries out one kept job; true when nothing of it is left.
bool RetryJob(Distribution& dist, ForwardJob& job) {
  Log& log = dist.run.log;
  JobResult result = RunJob(dist, job);
  switch (result.outcome) {
    case JobOutcome::kDone:
      log.Line("P" + What(job).substr(1) + " written.");
      return true;
    case JobOutcome::kBusy:
      log.Line("Node busy: " + What(job) + " kept in " + kPendingListName + ".");
      return false;
    case JobOutcome::kFailed:
      break;
  }
  ++dist.failedForwards;
  log.Error("P" + What(job).substr(1) + " not written: " + result.why + ".  Kept in " +
            kPendingListName + ".");
  return false;
}

std::set<std::string> BoxSources(const std::vector<ForwardJob>& jobs) {
  std::set<std::string> sources;
  for (const ForwardJob& job : jobs)
    for (const JobItem& item : job.items)
      if (item.kind == JobItem::Kind::kBox) sources.insert(item.text);
  return sources;
}

}  // namespace

std::string PendingListPath(const RunConfig& config) { return config.homeDir + kPendingListName; }

Result<bool> KeepJob(RunContext& run, const ForwardJob& job) {
  const std::string path = PendingListPath(run.config);
  Result<TextWriter> file = run.files.OpenTextAppend(path);
  if (!file.ok()) {
    run.log.Error("Unable to keep the " + What(job) + " in " + path + ".");
    return false;
  }
  WriteEntry(*file, job);
  Status written = file->Close();
  if (!written.ok()) return written;
  return true;
}

Status WritePendingFlowLines(Distribution& dist) {
  RunContext& run = dist.run;
  const std::string path = PendingListPath(run.config);
  bool opened = true;
  std::vector<ForwardJob> jobs = ReadJobs(run, path, &opened);
  if (!opened) {
    run.log.Error("Unable to read " + path + ".  Its forwards wait for a later run.");
    return Status::Ok();
  }
  const std::set<std::string> named = BoxSources(jobs);
  std::vector<ForwardJob> kept;
  for (ForwardJob& job : jobs) {
    if (job.items.empty()) continue;
    if (!RetryJob(dist, job)) kept.push_back(std::move(job));
  }
  if (!jobs.empty()) {
    if (Status s = RewriteList(run, kept); !s.ok()) return s;
  }
  const std::set<std::string> still = BoxSources(kept);
  for (const std::string& source : named)
    if (!still.count(source)) RemovePassedFile(run, source);
  RemoveOutboundCopiesExcept(run, still);
  return Status::Ok();
}

bool PendingListNames(RunContext& run, const std::string& path) {
  bool opened = true;
  std::vector<ForwardJob> jobs = ReadJobs(run, PendingListPath(run.config), &opened);
  // A list that cannot be read may name it: the file stays.
  return !opened || BoxSources(jobs).count(path) > 0;
}

Status KeptForwardsStatus(const Distribution& dist) {
  if (dist.failedForwards == 0) return Status::Ok();
  std::string text = IntStr(dist.failedForwards) +
                     (dist.failedForwards == 1 ? " forward" : " forwards") + " failed in this run";
  if (dist.lostForwards == 0)
    return Status::Error(kLevelForwardsKept, text + "; the next run tries again.");
  return Status::Error(kLevelForwardsKept, text + "; " + IntStr(dist.lostForwards) +
                                               " could not be kept in " + kPendingListName + ".");
}

}  // namespace lumren
