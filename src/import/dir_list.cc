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
// Any line that begins with a blank belongs to the entry above it when
// entries are removed. Entries are appended at the end of the list; removing
// one rewrites the list into a temporary list (the list's name with the
// extension ".!@#") that then takes the list's name in one rename, so there
// is never a moment without a list.
#include "import/dir_list.h"

#include "base/file_ops.h"
#include "import/report.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

constexpr size_t kDescWidth = 45;
const std::string kContinuation = std::string(31, ' ') + "| ";

std::string ListDate(const DateTimeRec& d) {
  return TwoDigits(d.month) + "-" + TwoDigits(d.day) + "-" + TwoDigits(d.year % 100);
}

std::string NameColumn(const std::string& name) {
  return name.size() >= 13 ? name + " " : PadRight(name, 13);
}

// When the archive gave no description: the TIC's, else the placeholder.
void FallBackDescription(const TicRecord& tic, DescLines& lines) {
  if (!lines.empty()) return;
  if (!tic.Desc.empty()) {
    DebugLog("Using TIC description.", 2);
    AppendPath(lines, tic.Desc);
  } else {
    DebugLog("No decription provided.", 6);
    AppendPath(lines, "** Description not available **");
  }
}

void WriteEntryLines(TextFile& list, const std::string& first, const DescLines& wrapped) {
  for (size_t i = 0; i < wrapped.size(); ++i)
    list.WriteLine(Cut255((i == 0 ? first : kContinuation) + wrapped[i]));
  if (wrapped.empty()) list.WriteLine(Cut255(first));
}

// Takes the next wrapped line off the front of `pending` (trimmed first).
std::string CutWrappedLine(std::string& pending) {
  if (pending.size() <= kDescWidth) {
    std::string line = pending;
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
void CopyWithoutEntries(TextFile& list, TextFile& temp, const std::string& key) {
  std::string line;
  bool skipping = false;
  while (list.ReadLine(&line)) {
    if (skipping && !line.empty() && line[0] == ' ') continue;
    skipping = StartsEntryOf(line, key);
    if (skipping) {
      DebugLog("Old description of " + key + " deleted.", 1);
      continue;
    }
    temp.WriteLine(line);
  }
}

}  // namespace

DescLines WrapDescription(DescLines& lines) {
  DescLines out;
  std::string pending;
  size_t next = 0;
  while (next < lines.size()) {
    while (pending.size() < kDescWidth && next < lines.size())
      pending = Cut255(pending + " " + lines[next++]);
    while (!pending.empty()) {
      TrimBlanks(pending);
      AppendPath(out, CutWrappedLine(pending));
    }
  }
  FreePaths(lines);
  return out;
}

void WriteDirEntry(const TicRecord& tic, const platform::DirEntry& fileEntry,
                   const DateTimeRec& listDate, const AreaDef& area) {
  DescLines lines = ExtractDescription(tic, area);
  TextFile list;
  DescLines wrapped;
  if (OpenTextAppend(list, area.dirListPath) == 2) {
    ShowWarning("Unable to open DIRFL " + area.dirListPath + ".  Description not written.");
    FreePaths(lines);
  } else {
    FallBackDescription(tic, lines);
    wrapped = WrapDescription(lines);
    std::string first = NameColumn(tic.File) + PadLeft(IntStr(fileEntry.size), 8) + "  " +
                        ListDate(listDate) + "  ";
    WriteEntryLines(list, first, wrapped);
  }
  if (gRun.reportOpen) ReportFileEntry(area, tic, fileEntry.size, wrapped);
  FreePaths(wrapped);
  if (list.is_open()) CloseTextFile(list);
}

// true when `path` names the area's DIR list itself (a list kept in the
// area directory, named by a TIC's Replaces or File).
static bool IsTheDirList(const std::string& path, const AreaDef& area) {
  return platform::FullPath(platform::ResolveName(path)) ==
         platform::FullPath(platform::ResolveName(area.dirListPath));
}

void RemoveOldFile(const std::string& path, const AreaDef& area) {
  platform::DirEntry entry;
  if (platform::FindFirst(path, &entry) != platform::kDosOk) return;
  if (IsTheDirList(path, area)) {
    ShowWarning(path + " is the DIR list of area " + area.name + ".  Not deleted.");
    return;
  }
  if (DeleteFile(path) != 0) {
    ShowWarning("Unable to delete older version (" + path + ") of incoming file.");
    return;
  }
  DebugLog("Old file (" + PathName(path) + ") was deleted.", 1);
  RemoveDirEntries(path, area);
}

void RemoveDirEntries(const std::string& path, const AreaDef& area) {
  std::string key = PathName(path);
  TextFile list;
  if (OpenTextRead(list, area.dirListPath) != 0) {
    ShowWarning("Unable to open DIRFL " + area.dirListPath + " to delete description for " + path);
    return;
  }
  std::string target = platform::ResolveName(area.dirListPath);
  std::string tempName = TemporaryListName(target);
  TextFile temp;
  if (OpenTextWrite(temp, tempName) != 0) {
    ShowWarning("Unable to create temporary DIRFL.");
    CloseTextFile(list);
    return;
  }
  CopyWithoutEntries(list, temp, key);
  temp.Sync();  // on the disk before it takes the list's name
  CloseTextFile(temp);
  CloseTextFile(list);
  DebugLog("Renaming " + tempName + " as " + target, 2);
  if (platform::RenameReplace(tempName, target) != 0) ShowWarning("Error renaming temporary file.");
}

}  // namespace lumren
