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

#include <utility>
#include <vector>

#include "base/crc32.h"
#include "base/crc_progress.h"
#include "base/program.h"
#include "base/text.h"
#include "base/tic_record.h"
#include "config/area_def.h"
#include "distribute/distribution.h"
#include "distribute/outbound.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/run_lock.h"

namespace lumren {
namespace {

std::string Ask(platform::Console& console, const std::string& prompt) {
  console.Write(prompt);
  std::string answer;
  if (!console.ReadLine(&answer)) answer.clear();
  return answer;
}

void ShowHatchAreas(platform::Console& console, const std::vector<AreaDef>& areas) {
  console.WriteLine("Valid Hatching Areas:");
  bool high = true;
  for (const AreaDef& area : areas) {
    if (area.toLinks.empty()) continue;
    console.SetCyan(high ? platform::Intensity::kHigh : platform::Intensity::kLow);
    console.Write(PadLeft(area.name, 10));
    high = !high;
  }
  console.SetCyan(platform::Intensity::kLow);
  console.EndLine();
  console.EndLine();
}

// The full path of a regular file, as it is named on disk; empty when the
// text names none (missing, empty, a directory, a device).
std::string RegularFilePath(platform::FileSystem& fs, const std::string& typed,
                            std::string* shown) {
  *shown = typed.empty() ? typed : platform::FullPath(typed);
  if (typed.empty()) return {};
  platform::DirEntry entry;
  if (fs.StatEntry(*shown, &entry) != platform::kDosOk) return {};
  if (!entry.IsFile()) return {};
  *shown = fs.ResolveName(*shown);
  return *shown;
}

TicRecord HatchRecord(const MailerSetup& mailer, const AreaDef& area, const std::string& path,
                      const HatchRequest& r) {
  TicRecord tic;
  tic.Area = area.name;
  tic.File = path;
  tic.Desc = r.desc;
  tic.Replaces = r.replaces;
  tic.Origin = mailer.address;
  tic.From = mailer.address;
  tic.Created = std::string("Created by ") + kProgramName + " " + kVersion + " " + kNoticeLine1;
  return tic;
}

Status SendToDownlinks(Distribution& dist, TicRecord& tic, const AreaDef& area) {
  RunContext& run = dist.run;
  platform::Console& console = run.console;
  console.Write("Hatching " + tic.File + ".  ");
  console.SaveCursor();
  ConsoleCrcProgress progress(console);
  tic.Crc = FileCrc32(run.files, tic.File, &progress);
  run.log.Line(tic.File + " hatched into " + area.name + ".");
  for (const AreaLink& link : area.toLinks) {
    console.RestoreCursor();
    console.Write(" Sending to " + LinkAddressText(link));
    console.ClearToEol();
    Result<ForwardResult> result = ForwardToLink(dist, tic, link, area, Forwarding::kHatch);
    if (!result.ok()) return result.status();
    LogForwardResult(run.log, *result, link);
  }
  console.ColumnOne();
  console.ClearToEol();
  return Status::Ok();
}

}  // namespace

Result<HatchRequest> ReadHatchParameters(Files& files, const std::string& name) {
  Result<TextReader> file = files.OpenTextRead(name);
  if (!file.ok()) return Status::Error(40, "Unable to open hatch parameter file " + name + ".");
  HatchRequest r;
  std::string* fields[] = {&r.area, &r.path, &r.desc, &r.replaces};
  int count = 0;
  std::string line;
  while (file->ReadLine(&line)) {
    TrimBlanks(line);
    if (count < 4) *fields[count] = line;
    ++count;
  }
  if (!file->status().ok()) return file->status();
  if (count < 3) return Status::Error(39, "Not enough data in hatch parameter file " + name + ".");
  return r;
}

HatchRequest AskHatchQuestions(Distribution& dist) {
  platform::Console& console = dist.run.console;
  ShowHatchAreas(console, dist.run.areas);
  HatchRequest r;
  r.area = Ask(console, "Hatch a file in which area? ");
  r.path = Ask(console, "Enter full path of file to send: ");
  r.desc = Ask(console, "Enter a description: ");
  r.replaces = Ask(console, "Replaces filename [<CR>=none]: ");
  return r;
}

Status HatchRequested(Distribution& dist, const HatchRequest& request) {
  RunContext& run = dist.run;
  if (request.area.empty()) {
    run.log.Error("No Hatching Area selected.");
    return Status::Ok();
  }
  std::string name = request.area;
  TrimBlanks(name);
  name = UpperStr(name);
  const AreaDef* area = FindArea(run.areas, name);
  if (area == nullptr) {
    run.log.Error("Undefined Hatching Area: " + name);
    return Status::Ok();
  }
  if (area->toLinks.empty()) {
    run.log.Error("Hatching Area " + name + " has no TO addresses.");
    return Status::Ok();
  }
  std::string shown;
  std::string path = RegularFilePath(run.fs, request.path, &shown);
  if (path.empty()) {
    run.console.WriteLine(" File \"" + shown + "\" does not exist.");
    return Status::Ok();
  }
  TicRecord tic = HatchRecord(run.mailer, *area, path, request);
  return SendToDownlinks(dist, tic, *area);
}

Status HatchFile(Distribution& dist) {
  RunContext& run = dist.run;
  HatchRequest request;
  if (run.config.hatchFile.empty()) {
    request = AskHatchQuestions(dist);
  } else {
    Result<HatchRequest> read = ReadHatchParameters(run.files, run.config.hatchFile);
    if (!read.ok()) return read.status();
    request = std::move(*read);
  }
  run.console.EndLine();
  // Stopped during the dialogue: nothing is in hand yet.
  if (platform::StopSignal() != 0) return Stopped();
  return HatchRequested(dist, request);
}

}  // namespace lumren
