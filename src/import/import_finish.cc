/*
 * Completes an import whose file is already placed, whether it was moved just now or by a run that
 * died. FinishImport goes through the steps one after the other and leaves at the first failed
 * write; the steps not reached are made up by the journal's recovery, which calls it again with an
 * EarlierRun. ListFile does the DIR list and report part, and OutcomeLine words the log line.
 */
#include "import/import_finish.h"

#include "distribute/outbound.h"
#include "import/dir_list.h"
#include "import/import_run.h"

namespace lumren {
namespace {

// The DIR list entry (unless the earlier run wrote it) and the report
// block from its description lines.
Status ListFile(ImportRun& im, const ImportIntent& in, const platform::DirEntry& file,
                EarlierRun* earlier) {
  RunContext& run = im.run;
  std::optional<DescLines> lines;
  Status listed;
  if (earlier != nullptr) lines = earlier->WrittenDirEntry();
  if (!lines) {
    Result<DescLines> description =
        im.unpackAhead.Describe(run, im.unpackLimits, in.dir, in.ticName, in.tic, in.area, in.head);
    if (!description.ok()) return description.status();
    DirEntryWritten written =
        AppendDirEntry(run, std::move(*description), in.tic, file, in.listDate, in.area);
    listed = std::move(written.status);
    lines = std::move(written.lines);
  }
  // A failed write of the list ends the run after the report's block.
  if (im.report.is_open()) {
    // `lines` is set on both roads, even when the list could not be written; a failure here is
    // returned in place of `listed`.
    if (Status s = im.report.AddEntry(run.log, in.area, in.tic, file.size, *lines); !s.ok())
      return s;
  }
  return listed;
}

// "FOO.ZIP added to UTILS." (or "passed through"), in one allocation.
std::string OutcomeLine(const ImportIntent& in, const AreaDef& area) {
  const std::string_view how = in.passthru ? " passed through " : " added to ";
  const std::string_view ending = in.crcOk ? "." : ".  CORRUPT OVERRIDE!";
  std::string line;
  line.reserve(in.tic.File.size() + how.size() + area.name.size() + ending.size());
  line.append(in.tic.File).append(how).append(area.name).append(ending);
  return line;
}

}  // namespace

Status FinishImport(ImportRun& im, const ImportIntent& in, const platform::DirEntry& file,
                    EarlierRun* earlier) {
  RunContext& run = im.run;
  AreaDef& area = in.area;
  area.goodBytes += file.size;
  area.goodFiles += 1;
  if (earlier == nullptr || !earlier->WroteIndexLine()) {
    // Must come before the TIC is deleted: when this write fails, the TIC is still in the inbound.
    if (Status s = im.dupes.Add(run, in.tic.File, area.name, in.tic.Crc); !s.ok()) return s;
  }
  if (earlier == nullptr || earlier->TicIsTheImported()) {
    if (!run.files.Delete(in.dir + in.ticName).ok())
      run.log.Warning("Unable to delete " + in.ticName);
  }
  if (!in.passthru) {
    std::string placed = in.destDir + in.tic.File;
    if (Status s = im.afterBat.Add(placed); !s.ok()) return s;
    // Moves the string away, so the AFTER.BAT line has to be added first.
    im.placed.push_back(std::move(placed));
    if (Status s = ListFile(im, in, file, earlier); !s.ok()) return s;
  }
  run.log.Line(OutcomeLine(in, area));
  return EchoImportedFile(im.dist, in.tic, area, in.destDir, file.IsFile() ? file.size : -1);
}

}  // namespace lumren
