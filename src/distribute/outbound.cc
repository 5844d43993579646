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
// A file attached with FLAGS KFS is deleted by the mailer after its first
// send, so when several downlinks get the outbound copy, all but the last
// get one of their own in outPath/<net><node>[p<point>].pas/.
//
// BinkleyTerm: lines appended to the downlink's flow file (flow_file.cc):
// the data file's path (kept after sending), then "^" + the TIC's path.
// Paths in flow files are absolute, since binkd reads them from its own
// directory. A PASSTHRU area's file lies in outPath and has no home of its
// own: the last downlink that gets it is given that file with "^" (deleted
// after sending); every other downlink gets its own copy in
// <flow directory>/<node base>.pas/ with "^", so no send deletes a file
// another downlink still needs.
#include "distribute/outbound.h"

#include <utility>
#include <vector>

#include "base/file_ops.h"
#include "base/program.h"
#include "base/text.h"
#include "distribute/distribution.h"
#include "distribute/flow_file.h"
#include "distribute/netmail.h"
#include "distribute/pending_flow.h"
#include "distribute/tic_writer.h"
#include "platform/file_system.h"

namespace lumren {
namespace {

const char kFlagsKfs[] =
    "\x01"
    "FLAGS KFS\r";

std::string Kludge(const std::string& text) { return "\x01" + text + "\r"; }

std::string U16(int16_t n) { return IntStr(static_cast<uint16_t>(n)); }

std::string Addr3(const FidoAddress& a) {
  return U16(a.zone) + ":" + U16(a.net) + "/" + U16(a.node);
}

ForwardResult Sent() { return {ForwardOutcome::kSent}; }
ForwardResult Failed(int code) { return {ForwardOutcome::kFailed, code}; }

// WriteTic's failure: a TIC that cannot be created (shown already, no
// message) fails this downlink; one whose content cannot be written ends
// the run.
Result<ForwardResult> TicFailure(const Status& status) {
  if (!status.message().empty()) return status;
  return Failed(status.code());
}

// ---- Shared by both routes ---------------------------------------------

// The last downlink of the area that is not in the TIC's Seenby lines.
const AreaLink* LastReceiver(const TicRecord& tic, const AreaDef& area) {
  for (auto it = area.toLinks.rbegin(); it != area.toLinks.rend(); ++it)
    if (!InSeenBy(it->address, tic.SeenBy)) return &*it;
  return nullptr;
}

bool TakesPassedFile(const TicRecord& tic, const AreaLink& link, const AreaDef& area) {
  const AreaLink* last = LastReceiver(tic, area);
  if (last == nullptr) return true;
  for (const AreaLink& l : area.toLinks)
    if (&l == &link) return &link == last;
  return link.address == last->address;  // a copy of an entry
}

// A copy of the passed file in a downlink's own directory: 0 or a DOS code.
int CopyToBox(RunContext& run, const std::string& source, const std::string& destination) {
  switch (run.files.Copy(source, destination, run.config.diskReserve)) {
    case CopyResult::kCopied:
      return 0;
    case CopyResult::kNoSource:
      return platform::kDosFileNotFound;
    case CopyResult::kDiskFull:
      return platform::kDosWriteError;
    case CopyResult::kNotWritten:
      break;
  }
  return platform::kDosAccessDenied;
}

// ---- Netmail route -------------------------------------------------------

std::string LowerHex4(int16_t n) { return LowerStr(HexStr(static_cast<uint16_t>(n)).substr(4)); }

// The file in outPath is attached with FLAGS KFS, so the mailer deletes it
// after its first send. Only the last downlink that gets it is given that
// file; every other one gets its own copy in outPath/<net><node>[p<point>].pas/,
// so no send deletes a file another downlink still waits for.
int OwnOutboundCopy(RunContext& run, const TicRecord& tic, const AreaLink& link,
                    const AreaDef& area, std::string* attach) {
  if (TakesPassedFile(tic, link, area)) return 0;
  const FidoAddress& a = link.address;
  std::string box = run.mailer.outPath + LowerHex4(a.net) + LowerHex4(a.node) +
                    (a.point != 0 ? "p" + LowerHex4(a.point) : "") + ".pas/";
  if (!run.files.MakeDir(box)) return platform::kDosPathNotFound;
  int code = CopyToBox(run, *attach, box + tic.File);
  *attach = box + tic.File;
  return code;
}

// One attach message under the next free number: 0 or a DOS code.
int SendAttach(Distribution& dist, const AttachMessage& message) {
  Files& files = dist.run.files;
  Result<std::string> written = WriteAttachMsg(
      files, dist.messages, NextMsgName(files, dist.messages, dist.run.mailer.MSGpath), message);
  return written.ok() ? 0 : written.code();
}

Result<ForwardResult> NetmailRoute(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                   const AreaDef& area, Forwarding how) {
  RunContext& run = dist.run;
  const MailerSetup& mailer = run.mailer;
  const std::string kludges = AttachKludges(mailer, link);
  std::string attach = mailer.outPath + tic.File;
  bool kill = true;
  if (how == Forwarding::kHatch) {
    attach = tic.File;
    kill = false;
  } else if (!area.passthru && area.allNoTic) {
    attach = area.directory + tic.File;
    kill = false;
  } else if (int copied = OwnOutboundCopy(run, tic, link, area, &attach); copied != 0) {
    return Failed(copied);
  }
  AttachMessage message{platform::FullPath(attach),
                        mailer.address,
                        link.address,
                        AttachAttribute(link, how),
                        kill ? kludges + kFlagsKfs : kludges,
                        run.clock.Now()};
  if (int code = SendAttach(dist, message); code != 0) return Failed(code);
  if (!link.sendTic) return Sent();
  Result<std::string> ticPath = WriteTic(dist, tic, mailer.outPath, link, area, how);
  if (!ticPath.ok()) return TicFailure(ticPath.status());
  message.attachPath = platform::FullPath(*ticPath);
  message.kludges = kludges + kFlagsKfs;
  message.date = run.clock.Now();
  if (int code = SendAttach(dist, message); code != 0) {
    (void)run.files.Delete(*ticPath);
    return Failed(code);
  }
  return Sent();
}

// ---- Flow-file route -----------------------------------------------------

// The flow line of a passed-through file for this downlink: 0 or a DOS code.
int PassthruLine(RunContext& run, const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                 const FlowTarget& t, std::string* line) {
  const std::string passed = run.mailer.outPath + tic.File;
  if (TakesPassedFile(tic, link, area)) {
    *line = FlowLine(passed, SendMode::kDeleteAfterSend);
    return 0;
  }
  const std::string box = t.dir + t.busyName.substr(0, t.busyName.size() - 4) + ".pas/";
  if (!run.files.MakeDir(box)) return platform::kDosPathNotFound;
  int code = CopyToBox(run, passed, box + tic.File);
  *line = FlowLine(box + tic.File, SendMode::kDeleteAfterSend);
  return code;
}

int DataLine(RunContext& run, const TicRecord& tic, const AreaLink& link, const AreaDef& area,
             Forwarding how, const FlowTarget& t, std::string* line) {
  if (how == Forwarding::kHatch) {
    *line = FlowLine(tic.File, SendMode::kKeep);
    return 0;
  }
  if (area.passthru) return PassthruLine(run, tic, link, area, t, line);
  *line = FlowLine(area.directory + tic.File, SendMode::kKeep);
  return 0;
}

// The node stayed busy: the lines go to the pending list (the TIC is gone
// again when they cannot).
Result<ForwardResult> KeepForNextRun(Distribution& dist, const FlowTarget& t,
                                     const std::vector<std::string>& lines,
                                     const std::string& ticPath) {
  Result<bool> kept = KeepPendingLines(dist.run, t.FlowPath(), lines);
  if (!kept.ok()) return kept.status();
  if (*kept) return ForwardResult{ForwardOutcome::kPending};
  if (!ticPath.empty()) (void)dist.run.files.Delete(ticPath);
  return Failed(platform::kDosAccessDenied);
}

// Under the node's busy flag (or after the wait for it): the flow file is
// opened, the TIC written and both lines appended. While binkd keeps the
// flag, the TIC is written and the lines go to the pending list instead.
Result<ForwardResult> WriteForLink(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                   const AreaDef& area, Forwarding how, const FlowTarget& t,
                                   BusyState busy, std::vector<std::string> lines) {
  TextWriter flow;
  if (busy == BusyState::kTaken) {
    Result<TextWriter> opened = OpenFlowFile(dist, t);
    if (!opened.ok()) return Failed(opened.code());
    flow = std::move(*opened);
  }
  std::string ticPath;
  if (link.sendTic) {
    Result<std::string> written = WriteTic(dist, tic, t.dir, link, area, how);
    if (!written.ok()) {
      if (busy == BusyState::kTaken) {
        Status closed = WriteFlowLines(dist, t, flow, {});  // no line names a missing TIC
        if (!closed.ok()) return closed;
      }
      return TicFailure(written.status());
    }
    ticPath = *written;
    lines.push_back(FlowLine(ticPath, SendMode::kDeleteAfterSend));
  }
  if (busy == BusyState::kHeld) return KeepForNextRun(dist, t, lines, ticPath);
  Status appended = WriteFlowLines(dist, t, flow, lines);
  if (!appended.ok()) return appended;
  return Sent();
}

Result<ForwardResult> FlowRoute(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                const AreaDef& area, Forwarding how) {
  FlowTarget t = PrepareFlowTarget(dist.run, link);
  std::vector<std::string> lines(1);
  if (int code = DataLine(dist.run, tic, link, area, how, t, &lines[0]); code != 0)
    return Failed(code);
  Result<BusyResult> busy = dist.busy.Take(t);
  if (!busy.ok()) return busy.status();
  if (busy->state == BusyState::kFailed) return Failed(busy->code);
  return WriteForLink(dist, tic, link, area, how, t, busy->state, std::move(lines));
}

}  // namespace

std::string AttachKludges(const MailerSetup& mailer, const AreaLink& link) {
  const FidoAddress& own = mailer.address;
  const FidoAddress& to = link.address;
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

Result<ForwardResult> ForwardToLink(Distribution& dist, const TicRecord& tic, const AreaLink& link,
                                    const AreaDef& area, Forwarding how) {
  if (InSeenBy(link.address, tic.SeenBy)) return ForwardResult{ForwardOutcome::kInSeenBy};
  if (UsesNetmail(dist.run.mailer.mailer)) return NetmailRoute(dist, tic, link, area, how);
  return FlowRoute(dist, tic, link, area, how);
}

Status EchoImportedFile(Distribution& dist, const TicRecord& tic, const AreaDef& area) {
  RunContext& run = dist.run;
  if (area.toLinks.empty()) return Status::Ok();
  run.log.Debug("Echoing file " + tic.File + " in area " + tic.Area, 2);
  if (UsesNetmail(run.mailer.mailer) && !area.passthru && !area.allNoTic &&
      run.files.Copy(area.directory + tic.File, run.mailer.outPath + tic.File,
                     run.config.diskReserve) != CopyResult::kCopied) {
    run.log.Error("Unable to create outbound file " + run.mailer.outPath + tic.File);
    return Status::Ok();
  }
  platform::Console& console = run.console;
  console.SaveCursor();
  for (const AreaLink& link : area.toLinks) {
    console.RestoreCursor();
    console.ClearToEol();
    console.Write("to " + AddressTextFull(link.address));
    Result<ForwardResult> result = ForwardToLink(dist, tic, link, area, Forwarding::kEcho);
    if (!result.ok()) return result.status();
    LogForwardResult(run.log, *result, link);
  }
  console.RestoreCursor();
  console.ClearToEol();
  return Status::Ok();
}

std::string LinkAddressText(const AreaLink& link) {
  return AddressTextFull(link.address) + (link.sendTic ? "" : " NOTIC");
}

void LogForwardResult(Log& log, const ForwardResult& result, const AreaLink& link) {
  const std::string who = LinkAddressText(link);
  switch (result.outcome) {
    case ForwardOutcome::kSent:
      log.Line(" Sent to " + who);
      return;
    case ForwardOutcome::kInSeenBy:
      log.Line(" Duplicate node " + who);
      return;
    case ForwardOutcome::kPending:
      log.Line(" Pending for " + who + ": node busy, lines kept in " + kPendingListName);
      return;
    case ForwardOutcome::kFailed:
      break;
  }
  log.Line(" Error " + DosErrorText(result.code) + " sending to " + who);
}

}  // namespace lumren
