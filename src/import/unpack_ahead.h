// Unpacking programs that run ahead of the import. While TIC n is being
// imported, unzip already unpacks the descriptions of the next few TICs'
// archives, each into a directory of its own in the work directory
// (WORK/1/ ... WORK/<k>/); when TIC n+1's import needs its description, it
// waits for that program only if it still runs, and reads what it left.
// Everything the import writes (log, DIR lists, report, TICs) stays as it
// is, in the same order: a description is read, and any message about it
// written, only when its TIC's import gets there.
//
// What is unpacked ahead is only what the import will unpack itself:
//   - a TIC of the inbound listing, a regular file read without following
//     a symbolic link, within the TIC reader's caps, whose File is a plain
//     name and no mailer control file, whose area is defined and keeps
//     its files (no PASSTHRU), with a CRC, a Size if any that is a number,
//     a sender on the area's link list with its password;
//   - its payload under the File name in the inbound: a regular writable
//     file (no symbolic link followed), at most kAheadMaxBytes, with the
//     TIC's Size and CRC, on the file system of the area's directory (so
//     the import moves it by a rename and it stays the same file), an
//     archive of the ZIP type whose program is unzip, and no "*", "?" or
//     "[" in its name in the area (unzip takes those as a pattern).
// Checks that read the duplicate index or depend on the disk (a duplicate,
// no room, a destination that exists) are left to the import: a payload
// they refuse or postpone may have been unpacked ahead, by then known to
// be what its authenticated TIC announces, and what was unpacked is
// dropped unread. No refusal waits for a program that runs ahead.
//
// The payload stays open while unzip reads it through that descriptor
// (/dev/fd/3), so no name changed in the inbound meanwhile can give unzip
// another file; the description is used only when the file the import
// placed in the area is that same file (device, inode and size), and
// otherwise unpacked again as the import has always done. The limits of
// UnpackLimits apply to every program; each is killed by the kernel if the
// run ends before it.
//
// The look ahead starts with the first ZIP archive the run imports.
//
// Nothing runs ahead while the console is a terminal (the unpacking
// program shows there) or the debug trace would show the extraction
// (level 2 and up): there the import unpacks as before, into the work
// directory itself. Otherwise every extraction goes into a directory of
// its own, the import's own ones into WORK/0/, so that no program that
// keeps member paths can write into another's directory. The directories
// are removed at the end of the scan, when the run is stopped, and by the
// next run when a run was killed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/tic_record.h"
#include "config/area_def.h"
#include "config/run_context.h"
#include "import/description.h"
#include "platform/file_system.h"
#include "platform/pinned_file.h"
#include "platform/process.h"

namespace lumren {

// The largest payload unpacked ahead: its CRC is taken once more for the
// look ahead, which costs less than the unpacking program saves up to here.
inline constexpr int64_t kAheadMaxBytes = 4 << 20;

class UnpackAhead {
 public:
  UnpackAhead() = default;
  ~UnpackAhead();  // End()
  UnpackAhead(const UnpackAhead&) = delete;
  UnpackAhead& operator=(const UnpackAhead&) = delete;

  // At the start of the inbound scan: removes the directories a killed run
  // left in the work directory, and decides whether this run unpacks ahead.
  void Begin(RunContext& run);
  // Before the TIC entries[next] of one listing of the inbound `dir` is
  // imported: drops what was unpacked for TICs already done, and starts
  // unzip for those of the next few that qualify.
  void Look(RunContext& run, const UnpackLimits& limits, const std::string& dir,
            const std::vector<platform::DirEntry>& entries, size_t next);
  // The description of the file that the TIC `ticName` of the inbound `dir`
  // placed in `area`: what ran ahead for it, else extracted now
  // (ExtractDescription).
  Result<DescLines> Describe(RunContext& run, const UnpackLimits& limits, const std::string& dir,
                             const std::string& ticName, const TicRecord& tic, const AreaDef& area,
                             const std::string* head = nullptr);
  // Stops every program still running and removes the directories.
  void End();
  // An imported file was a ZIP archive (Describe sees it): from now on the
  // look ahead reads the next TICs.
  void ZipImported() { zipSeen_ = true; }
  // The programs started ahead whose description no import took yet.
  size_t pending() const { return jobs_.size(); }

 private:
  struct Job {
    std::string dir, ticName;  // the TIC it was started for
    size_t index = 0;          // the TIC's place in the listing
    size_t slot = 0;           // its directory
    platform::PinnedFile payload;
    platform::ChildProcess child;
  };
  struct Slot {
    std::string dir;      // ending in "/"
    bool made = false;    // the directory exists
    bool busy = false;    // a job writes or wrote there
    bool broken = false;  // could not be made or emptied: never used again
  };

  bool Ready(Slot& slot);
  void Drop(size_t job);
  bool Examine(RunContext& run, const UnpackLimits& limits, const std::string& dir,
               const platform::DirEntry& entry, size_t index);
  bool SameDevice(const AreaDef& area, const platform::FileStamp& payload);
  WorkPlace PlaceOf(const RunContext& run, size_t slot) const;

  bool active_ = false;
  // An imported file of this run was a ZIP archive: only then does the
  // look ahead read the next TICs and their payloads, so that a run
  // without archives costs nothing more.
  bool zipSeen_ = false;
  std::vector<Slot> slots_;  // [0] the import's own, [1..] the look ahead's
  std::vector<Job> jobs_;
  std::string dir_;                              // the inbound of the listing looked at
  size_t examined_ = 0;                          // entries of the listing looked at so far
  std::map<std::string, uint64_t> areaDevices_;  // by area directory
  std::vector<uint8_t> buffer_;                  // for the CRC of a payload
};

}  // namespace lumren
