// Forwarding a file to one downlink, as the mailer requires.
//
// FrontDoor and D'Bridge: netmail file-attach messages (netmail.cc). The
// text is kludge lines, each 0x01 + keyword and value + CR (no LF):
//   PID: LUMREN 0.991                    always
//   INTL <dz:dn/dd> <oz:on/od>           the downlink is in another zone
//   FMPT <own point>                     the own point is not 0
//   TOPT <downlink point>                the downlink's point is not 0
//   FLAGS KFS                            the attached file is deleted after sending
// Attribute word: 0x0191 (private, file attached, kill sent, local),
// + 0x0020 in transit (echoed, not hatched), + 0x0200 hold, + 0x0002 crash.
// The subject holds at most 71 bytes: a file kept where it lies whose path
// is longer is attached from a copy of the downlink's own (FLAGS KFS),
// and a forward whose path still does not fit is refused with an error
// and kept for a later run.
//
// BinkleyTerm: lines appended to the downlink's flow file (flow_file.cc):
// the data file's path, then "^" + the TIC's path. Paths in flow files are
// absolute, since binkd reads them from its own directory.
//
// What each downlink is sent (pass_through.cc has the directories):
//   hatched file                   the file where it lies, kept
//   area file, flow files          the area's file, kept
//   area file, netmail, NOTIC area the area's file, attached without FLAGS KFS
//   area file, netmail             a copy of its own, deleted after sending:
//                                  hard links of one outbound copy of the file
//   PASSTHRU area                  a copy of its own, deleted after sending:
//                                  hard links of the file as imported
// A file passing through is removed once every downlink has its copy, so
// no file is left behind that nobody is sent; one that a kept forward
// still needs stays until that forward is done.
//
// A downlink is never sent a file whose TIC names it in Seenby, or as its
// From or Origin address (the file came from there). Every forward that
// fails, at any step, is kept in the pending list (pending_flow.cc) with
// what is left of it, shown on the console, and counted for the run's exit
// level; it is never logged as sent.
#include "distribute/outbound.h"

#include <utility>
#include <vector>

#include "base/file_ops.h"
#include "base/program.h"
#include "base/text.h"
#include "distribute/distribution.h"
#include "distribute/flow_file.h"
#include "distribute/forward_job.h"
#include "distribute/pass_through.h"
#include "distribute/pending_flow.h"
#include "distribute/tic_writer.h"
#include "platform/file_system.h"

namespace lumren {
namespace {

std::string Kludge(const std::string& text) { return "\x01" + text + "\r"; }

std::string U16(int16_t n) { return IntStr(static_cast<uint16_t>(n)); }

std::string Addr3(const FidoAddress& a) {
  return U16(a.zone) + ":" + U16(a.net) + "/" + U16(a.node);
}

// The job for `link` in `*job`, whose texts keep their room.
void BuildJob(Distribution& dist, const AreaLink& link, const Outgoing& file, DownlinkTics& tics,
              ForwardJob* job) {
  RunContext& run = dist.run;
  if (UsesNetmail(run.mailer.mailer)) {
    job->flow = FlowTarget{};
    job->to = link.address;
    job->attribute = AttachAttribute(link, file.how);
  } else {
    dist.flowTargets.Prepare(run, link, &job->flow);
    job->to = FidoAddress{};
    job->attribute = 0;
  }
  job->items.resize(link.sendTic ? 2 : 1);
  JobItem& data = job->items[0];
  if (file.ownCopies) {
    data.kind = JobItem::Kind::kBox;
    data.text = file.path;
  } else {
    data.kind = JobItem::Kind::kLine;
    if (file.fullPath)
      data.text = file.path;
    else
      data.text = FlowLine(file.path, SendMode::kKeep);
  }
  if (link.sendTic) {
    job->items[1].kind = JobItem::Kind::kTic;
    tics.For(link, run.clock.Now(), &job->items[1].text);
  }
}

// A job that failed or waits for a busy node goes to the pending list.
Result<ForwardResult> Keep(Distribution& dist, const ForwardJob& job, const JobResult& done) {
  Result<bool> kept = KeepJob(dist.run, job);
  if (!kept.ok()) return kept.status();
  const bool busy = done.outcome == JobOutcome::kBusy;
  if (!busy || !*kept) ++dist.failedForwards;  // a node that stays busy is no failure
  if (*kept)
    return busy ? ForwardResult{ForwardOutcome::kPending, {}}
                : ForwardResult{ForwardOutcome::kKept, done.why};
  ++dist.lostForwards;
  return ForwardResult{ForwardOutcome::kFailed, busy ? "node busy" : done.why};
}

// The file that every downlink of a netmail echo gets a copy of: one copy
// in the pass-through tree, linked for each. When it cannot be made, each
// downlink's copy is made from the area's file (and fails, or is kept, on
// its own).
Outgoing NetmailOutboundCopy(Distribution& dist, const std::string& areaFile) {
  RunContext& run = dist.run;
  Outgoing file{areaFile, true, Forwarding::kEcho};
  Result<std::string> dir = NewOutboundCopyDir(dist);
  if (!dir.ok()) return file;
  const std::string copy = *dir + PathName(areaFile);
  if (run.files.Copy(areaFile, copy, run.config.diskReserve) != CopyResult::kCopied) {
    run.log.Error("Unable to create outbound file " + copy);
    (void)run.fs.RemoveDirectory(StripBackslash(*dir));
    return file;
  }
  file.path = copy;
  return file;
}

bool AnyReceiver(const TicRecord& tic, const AreaDef& area) {
  for (const AreaLink& link : area.toLinks)
    if (IsReceiver(tic, link)) return true;
  return false;
}

// The file each downlink is sent, for an imported file in `fileDir`.
Outgoing EchoedFile(Distribution& dist, const TicRecord& tic, const AreaDef& area,
                    const std::string& fileDir) {
  RunContext& run = dist.run;
  const std::string path = platform::FullPath(fileDir + tic.File);
  if (area.passthru) return Outgoing{path, true, Forwarding::kEcho};
  if (UsesNetmail(run.mailer.mailer) && !area.allNoTic && AnyReceiver(tic, area))
    return NetmailOutboundCopy(dist, path);
  return Outgoing{path, false, Forwarding::kEcho, true};
}

// The TIC's Size line gives the size of the file as it is sent (known
// to the caller that has just placed it).
std::string SentSize(RunContext& run, const TicRecord& tic, const std::string& path,
                     int64_t knownSize) {
  if (knownSize >= 0) return IntStr(knownSize);
  platform::DirEntry entry;
  if (run.fs.StatEntry(path, &entry) == platform::kDosOk && entry.IsFile())
    return IntStr(entry.size);
  return tic.Size;
}

}  // namespace

std::string AttachKludges(const MailerSetup& mailer, const FidoAddress& to) {
  const FidoAddress& own = mailer.address;
  std::string text = Kludge(std::string("PID: ") + kProgramName + " " + kVersion);
  if (to.zone != own.zone) text += Kludge("INTL " + Addr3(to) + " " + Addr3(own));
  if (own.point != 0) text += Kludge("FMPT " + U16(own.point));
  if (to.point != 0) text += Kludge("TOPT " + U16(to.point));
  return text;
}

uint16_t AttachAttribute(const AreaLink& link, Forwarding how) {
  uint16_t word = 0x0191;
  if (how == Forwarding::kEcho) word |= 0x0020;
  if (link.flow == FlowKind::kHold) word |= 0x0200;
  if (link.flow == FlowKind::kCrash) word |= 0x0002;
  return word;
}

bool IsReceiver(const TicRecord& tic, const AreaLink& link) {
  return !InSeenBy(link.address, tic.SeenBy) && link.address != tic.From &&
         link.address != tic.Origin;
}

Result<ForwardResult> ForwardToLink(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                    const AreaDef& area, const Outgoing& file) {
  DownlinkTics tics(tic, area, dist.run.mailer.address, tic.Size);
  return ForwardToLink(dist, tic, link, file, tics);
}

Result<ForwardResult> ForwardToLink(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                    const Outgoing& file, DownlinkTics& tics) {
  if (InSeenBy(link.address, tic.SeenBy)) return ForwardResult{ForwardOutcome::kInSeenBy, {}};
  if (!IsReceiver(tic, link)) return ForwardResult{ForwardOutcome::kSender, {}};
  ForwardJob& job = dist.job;
  BuildJob(dist, link, file, tics, &job);
  JobResult done = RunJob(dist, job);
  if (done.outcome == JobOutcome::kDone) return ForwardResult{ForwardOutcome::kSent, {}};
  return Keep(dist, job, done);
}

Status EchoImportedFile(Distribution& dist, const TicRecord& tic, const AreaDef& area,
                        const std::string& fileDir, int64_t knownSize) {
  RunContext& run = dist.run;
  if (run.log.debug_level() >= 2)
    run.log.Debug("Echoing file " + tic.File + " in area " + tic.Area, 2);
  const Outgoing file = EchoedFile(dist, tic, area, fileDir);
  DownlinkTics tics(tic, area, run.mailer.address, SentSize(run, tic, file.path, knownSize),
                    dist.ticRoom);
  platform::Console& console = run.console;
  console.SaveCursor();
  for (const AreaLink& link : area.toLinks) {
    console.RestoreCursor();
    console.ClearToEol();
    dist.line.assign("to ");
    AppendAddressTextFull(dist.line, link.address);
    console.Write(dist.line);
    Result<ForwardResult> result = ForwardToLink(dist, tic, link, file, tics);
    if (!result.ok()) return result.status();
    LogForwardResult(run.log, *result, link, &dist.line);
  }
  console.RestoreCursor();
  console.ClearToEol();
  // Every downlink has its copy now, or a kept forward that names the file.
  if (file.ownCopies && !PendingListNames(run, file.path)) RemovePassedFile(run, file.path);
  return Status::Ok();
}

std::string LinkAddressText(const AreaLink& link) {
  std::string text;
  AppendLinkAddressText(text, link);
  return text;
}

void AppendLinkAddressText(std::string& out, const AreaLink& link) {
  AppendAddressTextFull(out, link.address);
  if (!link.sendTic) out += " NOTIC";
}

std::string ForwardResultText(const ForwardResult& result, const AreaLink& link) {
  std::string text;
  AppendForwardResultText(text, result, link);
  return text;
}

void AppendForwardResultText(std::string& out, const ForwardResult& result, const AreaLink& link) {
  auto who = [&out, &link] { AppendLinkAddressText(out, link); };
  switch (result.outcome) {
    case ForwardOutcome::kSent:
      out += " Sent to ";
      who();
      return;
    case ForwardOutcome::kInSeenBy:
      out += " Duplicate node ";
      who();
      return;
    case ForwardOutcome::kSender:
      out += " Not sent back to ";
      who();
      out += ": the TIC's From or Origin address";
      return;
    case ForwardOutcome::kPending:
      out += " Pending for ";
      who();
      out += ": node busy, lines kept in ";
      out += kPendingListName;
      return;
    case ForwardOutcome::kKept:
      out += " Error " + result.why + " sending to ";
      who();
      out += "; kept in ";
      out += kPendingListName;
      out += " for the next run";
      return;
    case ForwardOutcome::kFailed:
      break;
  }
  out += " Error " + result.why + " sending to ";
  who();
}

void LogForwardResult(Log& log, const ForwardResult& result, const AreaLink& link) {
  std::string line;
  LogForwardResult(log, result, link, &line);
}

void LogForwardResult(Log& log, const ForwardResult& result, const AreaLink& link,
                      std::string* line) {
  line->clear();
  AppendForwardResultText(*line, result, link);
  log.Line(*line);
  if (result.outcome != ForwardOutcome::kKept && result.outcome != ForwardOutcome::kFailed) return;
  const std::string kept = result.outcome == ForwardOutcome::kKept
                               ? ": kept in " + std::string(kPendingListName) + " for the next run."
                               : ".";
  log.console().WriteLine("ERROR: Not sent to " + LinkAddressText(link) + " (" + result.why + ")" +
                          kept);
}

}  // namespace lumren
