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
// placed in the area, described or recorded in the duplicate index. Only a
// regular file is hatched, and none of /proc, /sys or /dev (whose "files"
// are the machine's state: /proc/self/environ would send the environment).
// The console shows what was hatched and what each downlink got.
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

// The full path of a regular file, as it is named on disk, and its entry;
// empty when the text names none (missing, a directory, a device, a
// kernel file). `why` then says what it is.
std::string RegularFilePath(platform::FileSystem& fs, const std::string& typed, std::string* shown,
                            platform::DirEntry* entry, std::string* why) {
  *shown = typed.empty() ? typed : platform::FullPath(typed);
  *why = "does not exist";
  if (typed.empty()) return {};
  if (fs.StatEntry(*shown, entry) != platform::kDosOk) return {};
  *why = "is not a regular file";
  if (!entry->IsFile()) return {};
  *shown = fs.ResolveName(*shown);
  *why = "is a view of the system (/proc, /sys, /dev), never hatched";
  if (platform::IsKernelFile(*shown)) return {};
  return *shown;
}

TicRecord HatchRecord(const MailerSetup& mailer, const AreaDef& area, const std::string& path,
                      const platform::DirEntry& entry, const HatchRequest& r) {
  TicRecord tic;
  tic.Area = area.name;
  tic.File = path;
  tic.Desc = r.desc;
  tic.Replaces = r.replaces;
  tic.Size = IntStr(entry.size);
  tic.Date = IntStr(entry.mtime);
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
  if (tic.Crc.size() != 8) {
    console.EndLine();
    run.log.Error("Unable to read " + tic.File + ".  Not hatched.");
    return Status::Ok();
  }
  run.log.Line(tic.File + " hatched into " + area.name + ".");
  const Outgoing file{tic.File, false, Forwarding::kHatch};
  DownlinkTics tics(tic, area, run.mailer.address, tic.Size);
  std::vector<std::string> shown;
  for (const AreaLink& link : area.toLinks) {
    console.RestoreCursor();
    console.Write(" Sending to " + LinkAddressText(link));
    console.ClearToEol();
    Result<ForwardResult> result = ForwardToLink(dist, tic, link, file, tics);
    if (!result.ok()) return result.status();
    LogForwardResult(run.log, *result, link);
    shown.push_back(ForwardResultText(*result, link));
  }
  console.ColumnOne();
  console.ClearToEol();
  console.WriteLine("Hatched " + tic.File + " into " + area.name + ":");
  for (const std::string& line : shown) console.WriteLine(line);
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
  // A hatch that sends nothing ends with its level, its message shown here.
  if (request.area.empty()) return Status::Error(kLevelHatchRefused, "No Hatching Area selected.");
  std::string name = request.area;
  TrimBlanks(name);
  name = UpperStr(name);
  const AreaDef* area = FindArea(run.areas, name);
  if (area == nullptr)
    return Status::Error(kLevelHatchRefused, "Undefined Hatching Area: " + EscapeControls(name));
  if (area->toLinks.empty())
    return Status::Error(kLevelHatchRefused, "Hatching Area " + name + " has no TO addresses.");
  std::string shown, why;
  platform::DirEntry entry;
  std::string path = RegularFilePath(run.fs, request.path, &shown, &entry, &why);
  if (path.empty()) return Status::Error(kLevelHatchRefused, "File \"" + shown + "\" " + why + ".");
  TicRecord tic = HatchRecord(run.mailer, *area, path, entry, request);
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
