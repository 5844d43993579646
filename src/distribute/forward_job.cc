// Carrying out one downlink's forward: copies of its own, its TIC, then
// the flow-file lines (under the node's busy flag) or the attach messages.
// Each step that fails leaves the job holding what is left, so the caller
// keeps exactly that for the next run; a step never fails silently.
#include "distribute/forward_job.h"

#include <string_view>
#include <utility>

#include "base/file_ops.h"
#include "base/text.h"
#include "distribute/distribution.h"
#include "distribute/flow_file.h"
#include "distribute/netmail.h"
#include "distribute/outbound.h"
#include "distribute/pass_through.h"
#include "distribute/tic_writer.h"
#include "platform/file_system.h"

namespace lumren {
namespace {

const char kFlagsKfs[] =
    "\x01"
    "FLAGS KFS\r";

JobResult Done() { return {JobOutcome::kDone, {}}; }
JobResult Failed(int code) { return {JobOutcome::kFailed, DosErrorText(code)}; }
JobResult Failed(std::string why) { return {JobOutcome::kFailed, std::move(why)}; }

std::string LowerHex4(int16_t n) { return LowerStr(HexStr(static_cast<uint16_t>(n)).substr(4)); }

bool DeletedAfterSending(const std::string& line) { return !line.empty() && line[0] == '^'; }
std::string PathOfLine(const std::string& line) {
  return DeletedAfterSending(line) ? line.substr(1) : line;
}

// The zone and point directories of a flow file that a failed run could not
// make; looked for once a run (again after a job in it failed).
void MakeFlowDirectories(Distribution& dist, const FlowTarget& t) {
  RunContext& run = dist.run;
  if (dist.flowDirs.count(t.dir)) return;
  platform::DirEntry entry;
  if (run.fs.StatEntry(StripBackslash(t.dir), &entry) != platform::kDosOk) {
    (void)run.files.MakeDir(PathDir(StripBackslash(t.dir)));
    if (!run.files.MakeDir(t.dir)) return;
  }
  dist.flowDirs.insert(t.dir);
}

// ---- Flow files ---------------------------------------------------------------

// Copies and the TIC first, so that every line names a file that exists.
// An item's text becomes its line in the room it had.
JobResult MakeFlowFiles(Distribution& dist, ForwardJob& job, const FlowTarget& t) {
  for (JobItem& item : job.items) {
    if (item.kind == JobItem::Kind::kBox) {
      Result<std::string> box = PlaceInBox(dist, item.text, FlowBoxParent(t));
      if (!box.ok()) return Failed(box.code());
      item.kind = JobItem::Kind::kLine;
      item.text = FlowLine(*box, SendMode::kDeleteAfterSend);
    } else if (item.kind == JobItem::Kind::kTic) {
      std::string& tic = dist.ticPath;
      Status written = WriteTicFile(dist, t.dir, item.text, &tic);
      if (!written.ok()) return Failed(written.code());
      item.kind = JobItem::Kind::kLine;
      AssignFlowLine(&item.text, t.dir, std::string_view(tic).substr(t.dir.size()), t.dirIsFull,
                     SendMode::kDeleteAfterSend);
    }
  }
  return Done();
}

// The flow-file lines of the job's items, each ended by CR LF.
void PutFlowLines(const std::vector<JobItem>& items, std::string* lines) {
  lines->clear();
  for (const JobItem& item : items) {
    *lines += item.text;
    *lines += "\r\n";
  }
}

JobResult RunFlowJob(Distribution& dist, ForwardJob& job) {
  const FlowTarget& t = job.flow;
  MakeFlowDirectories(dist, t);
  if (JobResult made = MakeFlowFiles(dist, job, t); made.outcome != JobOutcome::kDone) {
    dist.flowDirs.erase(t.dir);
    return made;
  }
  Result<BusyResult> busy = dist.busy.Take(t);
  if (!busy.ok()) {
    dist.run.log.Error(busy.status().message());
    return Failed(busy.code());
  }
  if (busy->state == BusyState::kHeld) return {JobOutcome::kBusy, {}};
  if (busy->state == BusyState::kFailed) {
    dist.run.log.Error("Unable to create busy flag " + t.BusyPath() + ".");
    return Failed(busy->code);
  }
  Result<TextWriter*> flow = OpenFlowFile(dist, t);
  if (!flow.ok()) {
    dist.run.log.Error("Unable to open flow file " + t.FlowPath() + ".");
    return Failed(flow.code());
  }
  PutFlowLines(job.items, &dist.flowLines);
  Status written = WriteFlowLines(dist, t, **flow, dist.flowLines);
  if (!written.ok()) {
    // The writer took its lines back: none of them is in the flow file.
    dist.run.log.Error(written.message());
    return Failed(written.code());
  }
  return Done();  // the items stay, spent: their room serves the next job
}

// ---- Netmail ----------------------------------------------------------------

const std::string kPathTooLong = "attach path longer than " + IntStr(kMaxSubject) + " bytes";

void ShowPathTooLong(RunContext& run, const std::string& path) {
  run.log.Error("Unable to attach " + path + ": the path is longer than " + IntStr(kMaxSubject) +
                " bytes.");
}

// One attach message for `path`: deleted by the mailer after sending or not.
JobResult Attach(Distribution& dist, const ForwardJob& job, const std::string& path, bool kill) {
  RunContext& run = dist.run;
  if (path.size() > kMaxSubject) {
    ShowPathTooLong(run, path);
    return Failed(kPathTooLong);
  }
  std::string kludges = AttachKludges(run.mailer, job.to);
  AttachMessage message{path,
                        run.mailer.address,
                        job.to,
                        job.attribute,
                        kill ? kludges + kFlagsKfs : kludges,
                        run.clock.Now()};
  Files& files = run.files;
  std::string name = NextMsgName(files, dist.messages, run.mailer.MSGpath);
  if (name.empty()) {
    run.log.Error("No message number is free in " + run.mailer.MSGpath + ".");
    return Failed(platform::kDosAccessDenied);
  }
  Result<std::string> written = WriteAttachMsg(files, dist.messages, name, message);
  if (!written.ok()) {
    run.log.Error("Unable to write " + name + ".  " + DosErrorText(written.code()));
    return Failed(written.code());
  }
  return Done();
}

// A copy of the downlink's own for a netmail attach, whose path must fit
// the subject: one that does not is removed again (the job keeps the item
// it came from, so a later run tries again, perhaps with a shorter
// outbound path).
Result<std::string> NetmailBox(Distribution& dist, const ForwardJob& job,
                               const std::string& source) {
  RunContext& run = dist.run;
  Result<std::string> box = PlaceInBox(dist, source, NetmailBoxParent(run.mailer.outPath, job.to));
  if (!box.ok() || box->size() <= kMaxSubject) return box;
  ShowPathTooLong(run, *box);
  (void)run.files.Delete(*box);
  (void)run.fs.RemoveDirectory(StripBackslash(PathDir(*box)));
  return Status::Error(platform::kDosAccessDenied, kPathTooLong);
}

JobResult BoxFailure(const Status& status) {
  return status.message().empty() ? Failed(status.code()) : Failed(status.message());
}

JobResult RunNetmailItem(Distribution& dist, const ForwardJob& job, JobItem& item) {
  RunContext& run = dist.run;
  if (item.kind == JobItem::Kind::kBox) {
    Result<std::string> box = NetmailBox(dist, job, item.text);
    if (!box.ok()) return BoxFailure(box.status());
    item = JobItem{JobItem::Kind::kLine, "^" + *box};
  }
  if (item.kind == JobItem::Kind::kLine) {
    // A file kept where it lies whose path does not fit is sent from a
    // copy of the downlink's own, whose path is shorter.
    if (item.text.size() > kMaxSubject && !DeletedAfterSending(item.text)) {
      Result<std::string> box = NetmailBox(dist, job, item.text);
      if (!box.ok()) return BoxFailure(box.status());
      item.text = "^" + *box;
    }
    return Attach(dist, job, PathOfLine(item.text), DeletedAfterSending(item.text));
  }
  Result<std::string> tic = WriteTicFile(dist, run.mailer.outPath, item.text);
  if (!tic.ok()) return Failed(tic.code());
  JobResult attached = Attach(dist, job, platform::FullPath(*tic), true);
  if (attached.outcome != JobOutcome::kDone) (void)run.files.Delete(*tic);  // written again later
  return attached;
}

JobResult RunNetmailJob(Distribution& dist, ForwardJob& job) {
  while (!job.items.empty()) {
    JobResult r = RunNetmailItem(dist, job, job.items.front());
    if (r.outcome != JobOutcome::kDone) return r;
    job.items.erase(job.items.begin());
  }
  return Done();
}

}  // namespace

std::string NetmailBoxParent(const std::string& outPath, const FidoAddress& a) {
  return outPath + LowerHex4(a.net) + LowerHex4(a.node) +
         (a.point != 0 ? "p" + LowerHex4(a.point) : "") + ".pas/";
}

std::string FlowBoxParent(const FlowTarget& t) {
  return t.dir + t.busyName.substr(0, t.busyName.size() - 4) + ".pas/";
}

JobResult RunJob(Distribution& dist, ForwardJob& job) {
  return job.Netmail() ? RunNetmailJob(dist, job) : RunFlowJob(dist, job);
}

}  // namespace lumren
