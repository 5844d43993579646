// The import run: every *.TIC of every inbound directory, and AFTER.BAT.
//
// AFTER.BAT in homeDir is written only when the operator keeps a
// FIXFILE.BAT there: one line per file placed in an area (not for
// pass-through areas), nothing else, CR LF:
//
//   call /home/lumren/FIXFILE /pcb/util/FOO.ZIP
//
// A run that places no file leaves no AFTER.BAT. Each line reaches the disk
// as soon as it is written, so a run that ends early still lists every file
// it placed.
#include "import/inbound_scan.h"

#include <cstdint>
#include <vector>

#include "base/file_ops.h"
#include "config/mailer_setup.h"
#include "import/import_journal.h"
#include "import/report.h"
#include "import/tic_reader.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"
#include "run/single_run.h"

namespace lumren {
namespace {

TextFile& AfterBat() {
  static TextFile file;
  return file;
}

bool gAfterBatOpen = false;

void CloseAfterBat();

void PrepareAfterBat() {
  gAfterBatOpen = false;
  platform::DirEntry entry;
  if (platform::FindFirst(gRun.homeDir + "FIXFILE.BAT", &entry) != platform::kDosOk) {
    DebugLog("FIXFILE.BAT does not exist.", 2);
    return;
  }
  DebugLog("FIXFILE.BAT exists.", 2);
  gAfterBatOpen = OpenTextWrite(AfterBat(), gRun.homeDir + "AFTER.BAT") == 0;
  if (!gAfterBatOpen) DebugLog("Unable to open AFTER.BAT", 2);
  static bool hooked = false;  // a run that halts closes AFTER.BAT as the scan would
  if (gAfterBatOpen && !hooked) {
    AddHaltHook(CloseAfterBat);
    hooked = true;
  }
}

void CloseAfterBat() {
  if (!gAfterBatOpen) return;
  CloseTextFile(AfterBat());
  gAfterBatOpen = false;
  std::string path = gRun.homeDir + "AFTER.BAT";
  platform::DirEntry entry;
  if (platform::FindFirst(path, &entry) == platform::kDosOk && entry.size == 0)
    (void)DeleteFile(path);
}

bool IsNotAFile(uint8_t attr) {
  uint8_t kind = attr & 0x18;
  return kind == platform::kAttrVolume || kind == platform::kAttrDirectory;
}

// Every TIC of one inbound directory, from one directory listing taken
// before the first is processed. Returns how many entries matched.
uint32_t ScanDirectory(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  if (platform::FindEntries(dir + "*.TIC", &entries) != platform::kDosOk) return 0;
  for (const platform::DirEntry& entry : entries) {
    if (StopRequested()) StopRun();
    if (IsNotAFile(entry.attr)) {
      ShowWarning(entry.name + " is not a file.  Ignored.");
    } else {
      ProcessTic(dir, entry.name);
    }
  }
  return static_cast<uint32_t>(entries.size());
}

// A path from a TIC (the file's name) goes into a command line: a name
// with anything but letters, digits and ._-+,=@%:~/ is put in single
// quotes, so that it stays one word and no shell acts on it.
std::string CommandWord(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("._-+,=@%:~/").find(c) != std::string_view::npos;
    if (!ok) plain = false;
  }
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void ScanInbound() {
  PrepareAfterBat();
  // A TIC whose import an earlier run left unfinished counts as processed.
  uint32_t ticCount = static_cast<uint32_t>(FinishInterruptedImport());
  for (const std::string& dir : gMailer.inPath) ticCount += ScanDirectory(dir);
  CloseJournal();
  CloseAfterBat();
  if (ticCount > 0) {
    platform::ConsoleWriteLine(std::to_string(ticCount) + " TIC files processed.");
    ImportSummary();
  } else {
    platform::ConsoleEndLine();
    LogLine("No TIC files found.");
    platform::ConsoleWriteLine("No TIC files found.");
  }
  CloseReport();
}

void AddFixfileLine(const std::string& path) {
  if (!gAfterBatOpen) return;
  AfterBat().WriteLine("call " + gRun.homeDir + "FIXFILE " + CommandWord(path));
  AfterBat().Flush();
}

}  // namespace lumren
