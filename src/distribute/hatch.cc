// Hatching: a local file sent into an area, to every downlink of it, as an
// echoed file is.
//
// Hatch parameter file (/HATCH=file), a text file read line by line, each
// line trimmed of blanks; blank lines count:
//   1  the area name
//   2  the path of the file to send (relative to the current directory)
//   3  the description
//   4  the name of the file it replaces (optional; announced in the TICs)
//   5  and after: ignored
// The hatched file is sent from where it lies and kept there; it is not
// placed in the area, described or recorded in the duplicate index.
#include "distribute/hatch.h"

#include "base/crc32.h"
#include "base/file_ops.h"
#include "base/text.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "distribute/outbound.h"
#include "import/tic_record.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"
#include "run/single_run.h"

namespace lumren {
namespace {

std::string Ask(const std::string& prompt) {
  platform::ConsoleWrite(prompt);
  std::string answer;
  if (!platform::ConsoleReadLine(&answer)) answer.clear();
  return answer;
}

void ShowHatchAreas() {
  platform::ConsoleWriteLine("Valid Hatching Areas:");
  bool high = true;
  for (const AreaDef& area : gAreaList) {
    if (area.toLinks.empty()) continue;
    platform::ConsoleSetCyan(high ? platform::Intensity::kHigh : platform::Intensity::kLow);
    platform::ConsoleWrite(PadLeft(area.name, 10));
    high = !high;
  }
  platform::ConsoleSetCyan(platform::Intensity::kLow);
  platform::ConsoleEndLine();
  platform::ConsoleEndLine();
}

const AreaDef* FindArea(const std::string& name) {
  for (const AreaDef& area : gAreaList)
    if (area.name == name) return &area;
  return nullptr;
}

// The full path of a regular file, as it is named on disk; empty when the
// text names none (missing, empty, a directory, a device).
std::string RegularFilePath(const std::string& typed, std::string* shown) {
  *shown = typed.empty() ? typed : platform::FullPath(typed);
  if (typed.empty()) return {};
  platform::DirEntry entry;
  if (platform::StatEntry(*shown, &entry) != platform::kDosOk) return {};
  if (entry.attr & (platform::kAttrDirectory | platform::kAttrVolume)) return {};
  *shown = platform::ResolveName(*shown);
  return *shown;
}

TicRecord HatchRecord(const AreaDef& area, const std::string& path, const HatchRequest& r) {
  TicRecord tic;
  tic.Area = area.name;
  tic.File = path;
  tic.Desc = r.desc;
  tic.Replaces = r.replaces;
  tic.Origin = gMailer.address;
  tic.From = gMailer.address;
  tic.Created = std::string("Created by ") + kProgramName + " " + kVersion + " " + kNoticeLine1;
  return tic;
}

void SendToDownlinks(TicRecord& tic, const AreaDef& area) {
  platform::ConsoleWrite("Hatching " + tic.File + ".  ");
  platform::ConsoleSaveCursor();
  tic.Crc = FileCrc32(tic.File);
  LogLine(tic.File + " hatched into " + area.name + ".");
  for (const AreaLink& link : area.toLinks) {
    platform::ConsoleRestoreCursor();
    platform::ConsoleWrite(" Sending to " + LinkAddressText(link));
    platform::ConsoleClearToEol();
    LogForwardResult(ForwardToLink(tic, link, area, Forwarding::kHatch), link);
  }
  platform::ConsoleColumnOne();
  platform::ConsoleClearToEol();
}

}  // namespace

HatchRequest ReadHatchParameters(const std::string& name) {
  TextFile file;
  if (OpenTextRead(file, name) != 0) {
    ErrorMessageHandler("Unable to open hatch parameter file " + name + ".");
    HaltWithLevel(40);
  }
  HatchRequest r;
  std::string* fields[] = {&r.area, &r.path, &r.desc, &r.replaces};
  int count = 0;
  std::string line;
  while (file.ReadLine(&line)) {
    TrimBlanks(line);
    if (count < 4) *fields[count] = line;
    ++count;
  }
  CloseTextFile(file);
  if (count < 3) {
    ErrorMessageHandler("Not enough data in hatch parameter file " + name + ".");
    HaltWithLevel(39);
  }
  return r;
}

HatchRequest AskHatchQuestions() {
  ShowHatchAreas();
  HatchRequest r;
  r.area = Ask("Hatch a file in which area? ");
  r.path = Ask("Enter full path of file to send: ");
  r.desc = Ask("Enter a description: ");
  r.replaces = Ask("Replaces filename [<CR>=none]: ");
  return r;
}

void HatchRequested(const HatchRequest& request) {
  if (request.area.empty()) {
    ErrorMessageHandler("No Hatching Area selected.");
    return;
  }
  std::string name = request.area;
  TrimBlanks(name);
  name = UpperStr(name);
  const AreaDef* area = FindArea(name);
  if (area == nullptr) {
    ErrorMessageHandler("Undefined Hatching Area: " + name);
    return;
  }
  if (area->toLinks.empty()) {
    ErrorMessageHandler("Hatching Area " + name + " has no TO addresses.");
    return;
  }
  std::string shown;
  std::string path = RegularFilePath(request.path, &shown);
  if (path.empty()) {
    platform::ConsoleWriteLine(" File \"" + shown + "\" does not exist.");
    return;
  }
  TicRecord tic = HatchRecord(*area, path, request);
  SendToDownlinks(tic, *area);
}

void HatchFile() {
  HatchRequest request =
      gRun.hatchFile.empty() ? AskHatchQuestions() : ReadHatchParameters(gRun.hatchFile);
  platform::ConsoleEndLine();
  if (StopRequested()) StopRun();  // stopped during the dialogue: nothing is in hand yet
  HatchRequested(request);
}

}  // namespace lumren
