// PCBoard DIR list entries.
//
// A DIR list is a text file (CR LF, lines of at most 255 characters). Each
// file has one entry, a first line and any number of continuation lines:
//
//   FOO.ZIP          1234  06-15-94  First line of the description
//                                  | further description lines
//
//   columns  1-13  the file name, then blanks up to column 13 (at least one)
//   columns 14-21  the size in bytes, right-aligned in 8 (wider if needed)
//   two blanks, the date MM-DD-YY, two blanks
//   column  34     the first description line (at most 45 characters)
//   continuation:  31 blanks, "|" in column 32, a blank, the line in 34
//
// A name longer than 12 characters (a long name, kept as the sender gave
// it) would push the size, the date and the description out of their
// columns, where a reader of PCBoard lists no longer finds them. It stands
// on a line of its own, and the entry's first line follows it with blanks
// in the name column:
//
//   Long_Mixed-Case.Name.tar.gz
//                    1234  06-15-94  First line of the description
//                                  | further description lines
//
// A reader that cuts the columns finds the size, date and description in
// place; one that takes a line beginning with a blank as part of the entry
// above (as the removal below does) keeps the three lines together; shown
// as text, the name stands above its columns. A name of 12 characters or
// fewer, 8.3 or not, fits the name column and is written as before.
//
// Any line that begins with a blank belongs to the entry above it when
// entries are removed. Entries are appended at the end of the list; removing
// one rewrites the list into a temporary list (the list's name with the
// extension ".!@#") that then takes the list's name in one rename, so there
// is never a moment without a list.
#include "import/dir_list.h"

#include <algorithm>

#include "base/file_ops.h"

namespace lumren {
namespace {

constexpr size_t kDescWidth = 45;
constexpr size_t kNameWidth = 12;  // a longer name stands on a line of its own
const std::string kContinuation = std::string(31, ' ') + "| ";

void AppendListDate(std::string& text, const DateTimeRec& d) {
  AppendTwoDigits(text, d.month);
  text.append(1, '-');
  AppendTwoDigits(text, d.day);
  text.append(1, '-');
  AppendTwoDigits(text, d.year % 100);
}

bool OnALineOfItsOwn(const std::string& name) { return name.size() > kNameWidth; }

// The name column of an entry's first line: the name padded to 13, or
// blanks when the name stands on the line above.
std::string NameColumn(const std::string& name) {
  return PadRight(OnALineOfItsOwn(name) ? std::string() : name, kNameWidth + 1);
}

std::string SizeColumn(int64_t size) { return PadLeft(IntStr(size), 8); }

// The width of the columns before the description on an entry's first line.
size_t LeadWidth(int64_t size) { return kNameWidth + 1 + SizeColumn(size).size() + 12; }

// When the archive gave no description: the TIC's Desc lines in their
// order, else the placeholder; the TIC's LDesc lines (its long
// description) follow as continuation lines of their own.
void FallBackDescription(Log& log, const TicRecord& tic, DescLines& lines) {
  if (!lines.empty()) return;
  if (!tic.Desc.empty() || !tic.DescMore.empty() || !tic.LDesc.empty()) {
    log.Debug("Using TIC description.", 2);
    if (!tic.Desc.empty()) lines.push_back(tic.Desc);
    lines.insert(lines.end(), tic.DescMore.begin(), tic.DescMore.end());
  } else {
    log.Debug("No decription provided.", 6);
    lines.push_back("** Description not available **");
  }
}

// Each line cut to 255 characters.
void WriteEntryLines(TextWriter& list, const std::string& first, const DescLines& wrapped) {
  auto cut = [](std::string_view line) { return line.substr(0, kMaxString); };
  std::string line;
  for (size_t i = 0; i < wrapped.size(); ++i) {
    line.assign(i == 0 ? first : kContinuation).append(wrapped[i]);
    list.WriteLine(cut(line));
  }
  if (wrapped.empty()) list.WriteLine(cut(first));
}

// Takes the next wrapped line off the front of `pending` (trimmed first).
std::string CutWrappedLine(std::string& pending) {
  if (pending.size() <= kDescWidth) {
    std::string line = std::move(pending);
    pending.clear();
    return line;
  }
  size_t cut = kDescWidth;  // no blank: a hard cut after 45 characters
  for (size_t k = kDescWidth + 1; k >= 1; --k) {
    if (pending[k - 1] == ' ') {
      cut = k;
      break;
    }
  }
  std::string line = pending.substr(0, cut);
  TrimBlanks(line);
  pending.erase(0, cut);
  return line;
}

// "C:/PCB/DIR5" and "C:/PCB/DIR5.LST" both give "C:/PCB/DIR5.!@#".
std::string TemporaryListName(const std::string& list) {
  std::string name = PathName(list);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return PathDir(list) + name + ".!@#";
}

bool StartsEntryOf(const std::string& line, const std::string& key) {
  return line == key || (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
                         line[key.size()] == ' ');
}

// Copies `list` into `temp` without the entries of `key`.
void CopyWithoutEntries(Log& log, TextReader& list, TextWriter& temp, const std::string& key) {
  std::string line;
  bool skipping = false;
  while (list.ReadLine(&line)) {
    if (skipping && !line.empty() && line[0] == ' ') continue;
    skipping = StartsEntryOf(line, key);
    if (skipping) {
      log.Debug("Old description of " + key + " deleted.", 1);
      continue;
    }
    temp.WriteLine(line);
  }
}

bool MakeDirList(RunContext& run, const AreaDef& area, const std::string& ticName) {
  const std::string& list = area.dirListPath;
  const std::string dir = StripBackslash(PathDir(list));
  platform::DirEntry entry;
  if (!dir.empty() && run.fs.FindFirst(dir, &entry) == platform::kDosNoMoreFiles &&
      run.files.MakeDir(dir))
    run.log.Line("Created directory " + dir + " for the DIR list of area " + area.name + ".");
  if (run.fs.FindFirst(list, &entry) == platform::kDosOk) return true;
  Result<TextWriter> opened = run.files.OpenTextAppend(list);
  if (opened.ok() && opened->Close().ok()) return true;
  int code = opened.ok() ? platform::kDosWriteError : opened.code();
  run.log.Error("Unable to open DIRFL " + list + ".  " + DosErrorText(code) + ".");
  run.log.Error(ticName + " is left for the next run.", MessageLine::kContinued);
  return false;
}

}  // namespace

DescLines WrapDescription(DescLines lines) {
  DescLines out;
  std::string pending;
  size_t next = 0;
  while (next < lines.size()) {
    while (pending.size() < kDescWidth && next < lines.size()) {
      pending.append(1, ' ').append(lines[next++]);
      if (pending.size() > kMaxString) pending.resize(kMaxString);
    }
    while (!pending.empty()) {
      TrimBlanks(pending);
      out.push_back(CutWrappedLine(pending));
    }
  }
  return out;
}

bool PrepareDirList(RunContext& run, AreaDef& area, const std::string& ticName) {
  if (area.dirListReady) return true;
  area.dirListReady = MakeDirList(run, area, ticName);
  return area.dirListReady;
}

DirEntryWritten AppendDirEntry(RunContext& run, DescLines description, const TicRecord& tic,
                               const platform::DirEntry& file, const DateTimeRec& listDate,
                               const AreaDef& area) {
  Result<TextWriter*> list = run.files.KeptAppend(area.dirListPath);
  if (!list.ok())
    return DirEntryWritten{{},
                           Status::Error(list.code(), "Unable to open DIRFL " + area.dirListPath +
                                                          ".  " + DosErrorText(list.code()) + ".")};
  const bool fromTic = description.empty();
  FallBackDescription(run.log, tic, description);
  for (std::string& line : description) line = BlankControls(std::move(line));
  DirEntryWritten written{WrapDescription(std::move(description)), Status::Ok()};
  if (fromTic) {
    for (const std::string& ldesc : tic.LDesc) {
      if (ldesc.empty()) continue;
      for (std::string& line : WrapDescription({BlankControls(ldesc)}))
        written.lines.push_back(std::move(line));
    }
  }
  TextWriter& writer = **list;
  if (OnALineOfItsOwn(tic.File)) writer.WriteLine(std::string_view(tic.File).substr(0, kMaxString));
  std::string first;
  first.reserve(kNameWidth + 1 + 20 + 12);
  if (!OnALineOfItsOwn(tic.File)) first.append(tic.File);  // NameColumn's, put in place
  first.append(kNameWidth + 1 - first.size(), ' ');
  const std::string size = IntStr(file.size);
  if (size.size() < 8) first.append(8 - size.size(), ' ');
  first.append(size).append("  ");
  AppendListDate(first, listDate);
  first.append("  ");
  WriteEntryLines(writer, first, written.lines);
  written.status = writer.Flush();
  return written;
}

Result<DescLines> WriteDirEntry(RunContext& run, DescLines description, const TicRecord& tic,
                                const platform::DirEntry& file, const DateTimeRec& listDate,
                                const AreaDef& area) {
  DirEntryWritten written = AppendDirEntry(run, std::move(description), tic, file, listDate, area);
  if (!written.status.ok()) return written.status;
  return std::move(written.lines);
}

std::optional<DescLines> EntryDescription(const std::vector<std::string>& lines, size_t first,
                                          const std::string& fileName, int64_t size) {
  if (first >= lines.size()) return std::nullopt;
  const std::string* line = &lines[first];
  if (OnALineOfItsOwn(fileName)) {
    // The name's own line, then the columns under blanks with this size.
    const std::string columns = NameColumn(fileName) + SizeColumn(size) + "  ";
    if (*line != fileName || ++first >= lines.size() || lines[first].rfind(columns, 0) != 0)
      return std::nullopt;
    line = &lines[first];
  } else if (line->size() <= fileName.size() || line->compare(0, fileName.size(), fileName) != 0 ||
             (*line)[fileName.size()] != ' ') {
    return std::nullopt;
  }
  DescLines desc;
  size_t lead = LeadWidth(size);
  if (line->size() > lead) desc.push_back(line->substr(lead));
  for (size_t i = first + 1; i < lines.size() && lines[i].rfind(kContinuation, 0) == 0; ++i)
    desc.push_back(lines[i].substr(kContinuation.size()));
  return desc;
}

namespace {

// The last part of a path, as FullPath leaves it: unchanged unless it is
// "", "." or ".." (then empty).
std::string_view PlainLastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string_view part = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return part == "." || part == ".." ? std::string_view() : part;
}

}  // namespace

// By identity, so that no second path (a symbolic link to the list, a
// linked directory, a hard link, another letter case) gets round it; a list
// not made yet is the name it will be made under.
bool IsTheDirList(platform::FileSystem& fs, const std::string& path, const AreaDef& area) {
  platform::FileIdentity file, list;
  if (fs.Identity(path, &file) == platform::kDosOk &&
      fs.Identity(area.dirListPath, &list) == platform::kDosOk)
    return file == list;
  // Names differ at least in their last part, ignoring case, unless both
  // resolve to one: most calls end here without a look-up of the list.
  std::string_view name = PlainLastPart(path), listName = PlainLastPart(area.dirListPath);
  const bool namesDiffer = !name.empty() && !listName.empty()
                               ? !EqualsNoCase(name, listName)
                               : !EqualsNoCase(PathName(platform::FullPath(path)),
                                               PathName(platform::FullPath(area.dirListPath)));
  if (namesDiffer) return false;
  return platform::FullPath(fs.ResolveName(path)) ==
         platform::FullPath(fs.ResolveName(area.dirListPath));
}

Status RemoveOldFile(RunContext& run, const std::string& path, const AreaDef& area) {
  platform::DirEntry entry;
  if (run.fs.FindFirst(path, &entry) != platform::kDosOk) return Status::Ok();
  if (IsTheDirList(run.fs, path, area)) {
    run.log.Warning(path + " is the DIR list of area " + area.name + ".  Not deleted.");
    return Status::Ok();
  }
  if (!run.files.Delete(path).ok()) {
    run.log.Warning("Unable to delete older version (" + path + ") of incoming file.");
    return Status::Ok();
  }
  run.log.Debug("Old file (" + PathName(path) + ") was deleted.", 1);
  return RemoveDirEntries(run, path, area);
}

Status RemoveDirEntries(RunContext& run, const std::string& path, const AreaDef& area) {
  std::string key = PathName(path);
  Result<TextReader> list = run.files.OpenTextRead(area.dirListPath);
  if (!list.ok()) {
    run.log.Warning("Unable to open DIRFL " + area.dirListPath + " to delete description for " +
                    path);
    return Status::Ok();
  }
  std::string target = run.fs.ResolveName(area.dirListPath);
  std::string tempName = TemporaryListName(target);
  Result<TextWriter> temp = run.files.OpenTextWrite(tempName);
  if (!temp.ok()) {
    run.log.Warning("Unable to create temporary DIRFL.");
    return Status::Ok();
  }
  CopyWithoutEntries(run.log, *list, *temp, key);
  if (!list->status().ok()) return list->status();
  if (Status s = temp->Sync(); !s.ok()) return s;  // on the disk before it takes the list's name
  if (Status s = temp->Close(); !s.ok()) return s;
  list->Close();
  // The list open for the run's entries would still be the old one (and
  // KeptSize's check may stand for this round): it is opened anew. Its
  // user flushed each entry, so its close has nothing left to fail.
  (void)run.files.CloseKept(area.dirListPath);
  run.log.Debug("Renaming " + tempName + " as " + target, 2);
  if (run.fs.RenameReplace(tempName, target) != 0)
    run.log.Warning("Error renaming temporary file.");
  return Status::Ok();
}

}  // namespace lumren
