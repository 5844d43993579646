// Where a TIC's payload may lie in its inbound, and which names a payload
// may never have.
//
// A payload is looked for under the TIC's File, then its Lfile and its
// Fullname (a sender may send the file under its long name), each in any
// letter case. When a file of that name is already in the inbound, a mailer
// stores the new one under a renamed copy; binkd has two styles, and other
// mailers use one of them:
//   postfix (binkd's default)   NAME.1, NAME.2, ... NAME.10, ...
//   extension                   the last character replaced by 0-9 or a-z:
//                               FOO.ZI0 ... FOO.ZI9, FOO.ZIA ... FOO.ZIZ
// (binkd renames a TIC itself by its base name instead; those are TICs of
// their own to the scan.) A renamed copy is taken only when its CRC, and its
// size when the TIC gives one, are the TIC's: the copies may belong to other
// TICs of the same name.
#pragma once

#include <string>
#include <vector>

#include "base/tic_record.h"
#include "platform/file_system.h"

namespace lumren {

struct RunContext;

// The names the payload may have as the TIC gives them (File, Lfile,
// Fullname), without repeats or names that are no plain file names.
std::vector<std::string> AnnouncedNames(const TicRecord& tic);
// The entries of `dir` (ending in "/") found under those names, in their
// order. `failure` gets the DOS code of a search that failed for another
// reason than a missing name (no descriptor left, no permission), else 0.
std::vector<platform::DirEntry> FindNamedPayloads(platform::FileSystem& fs, const std::string& dir,
                                                  const TicRecord& tic, int* failure);
// Whether `name` is a renamed copy of `of`, in either style, in any case.
bool IsRenamedCopy(const std::string& name, const std::string& of);
// The regular files of `dir` that are renamed copies of an announced name,
// in name order.
std::vector<platform::DirEntry> FindRenamedCopies(platform::FileSystem& fs, const std::string& dir,
                                                  const TicRecord& tic);

// What the TICs of an inbound announce, for refusals: a payload that
// another TIC may own stays for it when its own TIC is refused. The TICs of
// a directory are read once, at the first question about it; a TIC gone
// since (imported or refused) no longer counts.
class Announcements {
 public:
  // Whether a TIC of `dir` other than `ticName` announces `name` (as its
  // File, Lfile or Fullname, or as a renamed copy of one).
  bool AnotherAnnounces(RunContext& run, const std::string& dir, const std::string& ticName,
                        const std::string& name);
  // Before each scan of a directory: TICs may have come since.
  void Forget() { dir_.clear(); }

 private:
  struct Tic {
    std::string name;
    std::vector<std::string> announced;
  };
  std::string dir_;  // the directory read, "" for none yet
  std::vector<Tic> tics_;
};

// Whether a mailer would take a file of this name in its outbound for a
// control file, or a downlink's mailer or tosser in its inbound: flow files
// (*.?LO), netmail packets (*.?UT), file requests (*.REQ) and their
// responses (*.SRF, *.RSP), busy, call and hold flags (*.BSY, *.CSY, *.HSY,
// *.HLD), try and status files (*.TRY, *.STC), point directories (*.PNT),
// the per-link copy directories (*.PAS), TICs (*.TIC), mail packets
// (*.PKT) and mail bundles (eight hex digits and .MO0 to .SUZ). In any
// case.
bool IsMailerControlName(const std::string& name);

}  // namespace lumren
