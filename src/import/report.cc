// The import report and the import summary.
//
// LUMREN.RPT in homeDir, the report of the last run that placed a file
// (CR LF); the one before it is kept as LUMREN.RPT.1, and the run in
// progress writes LUMREN.RP$:
//
//   Files processed by LUMREN 0.991 on Wed 5 Jan 05 at 09:07.
//   <empty line>
//   File: FOO.ZIP               First description line
//   Size:    1234               second description line
//   Area: UTILS                 third description line
//                               further lines, from column 29
//   <empty line>
//   ... one block per file placed in an area with a DIR list ...
//   End of report.
//
// The console summary (columns counted from 1): area name in 1-20, then
// three groups Good, Bad and Duplicate of files (5 columns) and bytes (10
// columns) with five blanks between the groups; "* undefined *" comes after
// the configured areas, then a dash line and the Total row.
#include "import/report.h"

#include "base/file_ops.h"
#include "base/program.h"
#include "base/text.h"
#include "config/mailer_setup.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace lumren {
namespace {

constexpr size_t kDescColumn = 28;  // the description starts in column 29

std::string Blanks(size_t n) { return std::string(n, ' '); }

// The next description line, when one is left, after `line` padded with
// blanks up to column 28 (at least one blank).
void AddDescription(std::string& line, const DescLines& lines, size_t& next) {
  if (next >= lines.size()) return;
  line.append(line.size() + 1 >= kDescColumn ? 1 : kDescColumn - line.size(), ' ');
  line += lines[next++];
}

struct Counts {
  uint64_t goodFiles = 0, badFiles = 0, dupeFiles = 0;
  int64_t goodBytes = 0, badBytes = 0, dupeBytes = 0;
};

Counts CountsOf(const AreaDef& area) {
  return Counts{area.goodFiles, area.badFiles, area.dupeFiles,
                area.goodBytes, area.badBytes, area.dupeBytes};
}

void Add(Counts& total, const Counts& c) {
  total.goodFiles += c.goodFiles;
  total.badFiles += c.badFiles;
  total.dupeFiles += c.dupeFiles;
  total.goodBytes += c.goodBytes;
  total.badBytes += c.badBytes;
  total.dupeBytes += c.dupeBytes;
}

std::string Group(uint64_t files, int64_t bytes) {
  return PadLeft(std::to_string(files), 5) + PadLeft(IntStr(bytes), 10);
}

std::string Row(const std::string& name, const Counts& c) {
  std::string label = name.size() >= 20 ? name + " " : PadRight(name, 20);
  return label + Group(c.goodFiles, c.goodBytes) + Blanks(5) + Group(c.badFiles, c.badBytes) +
         Blanks(5) + Group(c.dupeFiles, c.dupeBytes);
}

void WriteHeading(platform::Console& console) {
  console.WriteLine(Blanks(20) + "      Good     " + Blanks(5) + "      Bad      " + Blanks(5) +
                    "   Duplicate   ");
  std::string columns = "Area Name" + Blanks(11);
  for (int i = 0; i < 3; ++i) columns += "Files" + PadLeft("Bytes", 10) + Blanks(5);
  console.WriteLine(columns);
  console.EndLine();
}

void WriteTotal(platform::Console& console, const Counts& total) {
  std::string dashes = Blanks(20);
  for (int i = 0; i < 3; ++i) dashes += "-----" + PadLeft("---------", 10) + Blanks(5);
  console.WriteLine(dashes);
  console.WriteLine(Row("Total", total));
}

void AskFrontDoorToRescan(RunContext& run) {
  if (run.mailer.mailer != MailerKind::kFrontDoor) return;
  Result<BinFile> marker = run.files.OpenBinWrite(run.mailer.setupPath + "FDRESCAN.NOW");
  if (marker.ok()) (void)marker->Close();
}

}  // namespace

// The report of a run that ends early ends after its last whole block,
// without "End of report.".
namespace {

std::string ReportPath(const RunConfig& config) { return config.homeDir + kProgramName + ".RPT"; }
// The report of the run in progress.
std::string ReportInProgress(const RunConfig& config) {
  return config.homeDir + kProgramName + ".RP$";
}

// The report in progress becomes LUMREN.RPT; the one before is kept as
// LUMREN.RPT.1.
void KeepReport(RunContext& run) {
  const std::string path = ReportPath(run.config);
  platform::DirEntry entry;
  if (run.fs.StatEntry(path, &entry) == platform::kDosOk)
    (void)run.fs.RenameReplace(path, path + ".1");
  if (run.fs.RenameReplace(ReportInProgress(run.config), path) != platform::kDosOk)
    run.log.Warning("Unable to rename " + ReportInProgress(run.config) + " as " + path + ".");
}

}  // namespace

Report::~Report() { (void)Finish(); }

Status Report::Finish() {
  if (run_ == nullptr) return Status::Ok();
  Status closed = file_.Close();
  if (hasBlock_) {
    KeepReport(*run_);
  } else {
    (void)run_->fs.RemoveFile(ReportInProgress(run_->config));
  }
  run_ = nullptr;
  return closed;
}

// The report is written under a name of its own and takes the name
// LUMREN.RPT only when it holds a block, so that a run that imports nothing
// (cron starts many) leaves the last import's report alone. A report that
// a killed run left is kept first.
bool Report::Open(RunContext& run) {
  platform::ClockReading now = run.clock.Now();
  platform::DirEntry left;
  if (run.fs.StatEntry(ReportInProgress(run.config), &left) == platform::kDosOk && left.size > 0)
    KeepReport(run);
  Result<TextWriter> file = run.files.OpenTextWrite(ReportInProgress(run.config));
  if (!file.ok()) return false;
  file_ = std::move(*file);
  run_ = &run;
  hasBlock_ = false;
  file_.WriteLine(std::string("Files processed by ") + kProgramName + " " + kVersion + " on " +
                  DayNames[static_cast<size_t>(now.weekday)] + " " + std::to_string(now.day) + " " +
                  MonthNames[static_cast<size_t>(now.month)] + " " + TwoDigits(now.year % 100) +
                  " at " + TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ".");
  file_.WriteLine("");
  return true;
}

Status Report::AddEntry(Log& log, const AreaDef& area, const TicRecord& tic, int64_t size,
                        const DescLines& lines) {
  if (!is_open()) {
    log.Warning("Programming error.  Illegal attempt to write to report file.");
    log.Warning("Please advise author.", MessageLine::kContinued);
    return Status::Ok();
  }
  size_t next = 0;
  line_.clear();
  line_.append("File: ").append(tic.File);
  AddDescription(line_, lines, next);
  file_.WriteLine(line_);
  // The size right-aligned in 7 columns, and 15 blanks before its
  // description line however wide the size is.
  const std::string digits = IntStr(size);
  line_.clear();
  line_.append("Size: ").append(digits.size() < 7 ? 7 - digits.size() : 0, ' ').append(digits);
  if (next < lines.size()) line_.append(15, ' ').append(lines[next++]);
  file_.WriteLine(line_);
  line_.clear();
  line_.append("Area: ").append(area.name);
  AddDescription(line_, lines, next);
  file_.WriteLine(line_);
  while (next < lines.size()) {
    line_.clear();
    AddDescription(line_, lines, next);
    file_.WriteLine(line_);
  }
  file_.WriteLine("");
  hasBlock_ = true;
  return file_.Flush();  // each block reaches the disk whole, also before a crash
}

Status Report::Close() {
  if (!is_open()) return Finish();
  file_.WriteLine("End of report.");
  return Finish();
}

void ImportSummary(RunContext& run) {
  platform::Console& console = run.console;
  console.EndLine();
  console.WriteLine("Import Report");
  Counts total;
  bool any = false;
  auto show = [&](const AreaDef& area) {
    Counts c = CountsOf(area);
    if (c.goodFiles + c.badFiles + c.dupeFiles == 0) return;
    if (!any) WriteHeading(console);
    any = true;
    Add(total, c);
    console.WriteLine(Row(area.name, c));
  };
  for (const AreaDef& area : run.areas) show(area);
  show(run.undefinedArea);
  if (!any) {
    console.WriteLine("No files imported.");
  } else {
    WriteTotal(console, total);
    AskFrontDoorToRescan(run);
  }
  run.log.Line(std::to_string(total.goodFiles) + " files added.");
}

}  // namespace lumren
