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

#include <vector>

#include "base/file_ops.h"
#include "base/text.h"
#include "config/mailer_setup.h"
#include "distribute/flow_file.h"
#include "distribute/netmail.h"
#include "distribute/pending_flow.h"
#include "distribute/tic_writer.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"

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

bool IsNetmailMailer() {
  return gMailer.mailer == kMailerFrontDoor || gMailer.mailer == kMailerDBridge;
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

int CopyCodeToDos(int copy_code) {
  switch (copy_code) {
    case 0:
      return 0;
    case 1:
      return platform::kDosFileNotFound;
    case 4:
      return platform::kDosWriteError;
    default:
      return platform::kDosAccessDenied;
  }
}

// ---- Netmail route -------------------------------------------------------

std::string LowerHex4(int16_t n) {
  std::string h = HexStr(static_cast<uint16_t>(n)).substr(4);
  for (char& c : h) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return h;
}

// The file in outPath is attached with FLAGS KFS, so the mailer deletes it
// after its first send. Only the last downlink that gets it is given that
// file; every other one gets its own copy in outPath/<net><node>[p<point>].pas/,
// so no send deletes a file another downlink still waits for.
int OwnOutboundCopy(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                    std::string* attach) {
  if (TakesPassedFile(tic, link, area)) return 0;
  const FidoAddress& a = link.address;
  std::string box = gMailer.outPath + LowerHex4(a.net) + LowerHex4(a.node) +
                    (a.point != 0 ? "p" + LowerHex4(a.point) : "") + ".pas/";
  if (!MakeDir(box)) return platform::kDosPathNotFound;
  int code = CopyCodeToDos(CopyFile(*attach, box + tic.File));
  *attach = box + tic.File;
  return code;
}

int NetmailRoute(const TicRecord& tic, const AreaLink& link, const AreaDef& area, Forwarding how) {
  const std::string kludges = AttachKludges(link);
  std::string attach = gMailer.outPath + tic.File;
  bool kill = true;
  if (how == Forwarding::kHatch) {
    attach = tic.File;
    kill = false;
  } else if (!IsPassthru(area) && area.allNoTic) {
    attach = area.directory + tic.File;
    kill = false;
  } else {
    int copied = OwnOutboundCopy(tic, link, area, &attach);
    if (copied != 0) return copied;
  }
  const uint16_t attribute = AttachAttribute(link, how);
  int code = WriteAttachMsg(NextMsgName(gMailer.MSGpath), platform::FullPath(attach), link.address,
                            attribute, kill ? kludges + kFlagsKfs : kludges);
  if (code != 0 || !link.sendTic) return code;
  std::string ticPath = WriteTic(tic, gMailer.outPath, link, area, how);
  code = WriteAttachMsg(NextMsgName(gMailer.MSGpath), platform::FullPath(ticPath), link.address,
                        attribute, kludges + kFlagsKfs);
  if (code != 0) (void)DeleteFile(ticPath);
  return code;
}

// ---- Flow-file route -----------------------------------------------------

// The flow line of a passed-through file for this downlink.
int PassthruLine(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                 const FlowTarget& t, std::string* line) {
  const std::string passed = gMailer.outPath + tic.File;
  if (TakesPassedFile(tic, link, area)) {
    *line = "^" + platform::FullPath(passed);
    return 0;
  }
  const std::string box = t.dir + t.busyName.substr(0, t.busyName.size() - 4) + ".pas/";
  if (!MakeDir(box)) return platform::kDosPathNotFound;
  int code = CopyCodeToDos(CopyFile(passed, box + tic.File));
  *line = "^" + platform::FullPath(box + tic.File);
  return code;
}

int DataLine(const TicRecord& tic, const AreaLink& link, const AreaDef& area, Forwarding how,
             const FlowTarget& t, std::string* line) {
  if (how == Forwarding::kHatch) {
    *line = platform::FullPath(tic.File);
    return 0;
  }
  if (IsPassthru(area)) return PassthruLine(tic, link, area, t, line);
  *line = platform::FullPath(area.directory + tic.File);
  return 0;
}

// Under the node's busy flag: the flow file is opened, the TIC written and
// both lines appended. While binkd keeps the flag, the TIC is written and
// the lines go to the pending list instead.
int FlowRoute(const TicRecord& tic, const AreaLink& link, const AreaDef& area, Forwarding how) {
  FlowTarget t = PrepareFlowTarget(link);
  std::vector<std::string> lines(1);
  int code = DataLine(tic, link, area, how, t, &lines[0]);
  if (code != 0) return code;
  BusyResult busy = TakeBusyFlag(t, &code);
  if (busy == BusyResult::kError) return code;
  TextFile flow;
  if (busy == BusyResult::kTaken && (code = OpenFlowFile(t, flow)) != 0) return code;
  std::string ticPath;
  if (link.sendTic) {
    ticPath = WriteTic(tic, t.dir, link, area, how);
    lines.push_back("^" + platform::FullPath(ticPath));
  }
  if (busy == BusyResult::kHeld) {
    if (KeepPendingLines(t.FlowPath(), lines)) return kForwardPending;
    if (!ticPath.empty()) (void)DeleteFile(ticPath);
    return platform::kDosAccessDenied;
  }
  for (const std::string& line : lines) flow.WriteLine(line);
  CloseFlowFile(t, flow);
  return 0;
}

}  // namespace

std::string AttachKludges(const AreaLink& link) {
  const FidoAddress& own = gMailer.address;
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
  if (link.flow == kFlowHold) word |= 0x0200;
  if (link.flow == kFlowCrash) word |= 0x0002;
  return word;
}

int ForwardToLink(const TicRecord& tic, const AreaLink& link, const AreaDef& area, Forwarding how) {
  if (InSeenBy(link.address, tic.SeenBy)) return kForwardDuplicate;
  if (IsNetmailMailer()) return NetmailRoute(tic, link, area, how);
  return FlowRoute(tic, link, area, how);
}

void EchoImportedFile(const TicRecord& tic, const AreaDef& area) {
  if (area.toLinks.empty()) return;
  DebugLog("Echoing file " + tic.File + " in area " + tic.Area, 2);
  if (IsNetmailMailer() && !IsPassthru(area) && !area.allNoTic &&
      CopyFile(area.directory + tic.File, gMailer.outPath + tic.File) != 0) {
    ErrorMessageHandler("Unable to create outbound file " + gMailer.outPath + tic.File);
    return;
  }
  platform::ConsoleSaveCursor();
  for (const AreaLink& link : area.toLinks) {
    platform::ConsoleRestoreCursor();
    platform::ConsoleClearToEol();
    platform::ConsoleWrite("to " + AddressTextFull(link.address));
    LogForwardResult(ForwardToLink(tic, link, area, Forwarding::kEcho), link);
  }
  platform::ConsoleRestoreCursor();
  platform::ConsoleClearToEol();
}

std::string LinkAddressText(const AreaLink& link) {
  return AddressTextFull(link.address) + (link.sendTic ? "" : " NOTIC");
}

void LogForwardResult(int result, const AreaLink& link) {
  const std::string who = LinkAddressText(link);
  if (result == kForwardSent) {
    LogLine(" Sent to " + who);
  } else if (result == kForwardDuplicate) {
    LogLine(" Duplicate node " + who);
  } else if (result == kForwardPending) {
    LogLine(" Pending for " + who + ": node busy, lines kept in " + PathName(PendingListPath()));
  } else {
    LogLine(" Error " + DosErrorText(result) + " sending to " + who);
  }
}

bool InSeenBy(const FidoAddress& address, const SeenByList& seenBy) {
  for (const FidoAddress& a : seenBy)
    if (a == address) return true;
  return false;
}

bool InLinkList(const FidoAddress& address, const LinkList& links) {
  for (const AreaLink& l : links)
    if (l.address == address) return true;
  return false;
}

bool LinkPasswordMatches(const FidoAddress& address, const LinkList& links,
                         const std::string& password) {
  for (const AreaLink& l : links)
    if (l.address == address && l.password == password) return true;
  return false;
}

void AppendSeenBy(SeenByList& head, const FidoAddress& address) { head.push_back(address); }

}  // namespace lumren
