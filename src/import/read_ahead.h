// Reading ahead of the import. While TIC n is being imported, a thread of
// its own already reads the next TICs of the inbound listing and the
// payloads they name, and takes each payload's CRC; when TIC n+1's import
// gets there, it takes what was read instead of reading the files itself.
// Everything the import writes (log, console, DIR lists, report, TICs)
// stays as it is, in the same order: the thread writes nothing and tells
// nobody anything, and the import decides everything as before.
//
// What was read ahead is used only where it is what the import would have
// read itself:
//   - a TIC only when its name in the inbound was tracked before the
//     thread opened it (FileSystem::TrackName) and has seen no change
//     since, up to the start of its import's look-up round: not created,
//     removed or renamed, and no file of that name closed after writing;
//     it is read without following a symbolic link, as a regular file
//     within the TIC reader's cap, and parsed as the import parses;
//   - a payload's CRC only when the file the import finds under that name
//     is the version the thread read (device, inode, size, and the times
//     of its last write and change to the nanosecond), and it is at most
//     kReadAheadMaxBytes (a larger one is read by the import's own threads).
// Anything else, and anything the thread could not read, the import reads
// as it always has, with its own messages.
//
// Nothing is read ahead while the console is a terminal (the CRC's
// progress shows there), the debug trace shows the opens or the TIC's
// lines (level 2 and up), or there is one processor only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/tic_record.h"
#include "config/run_context.h"
#include "import/tic_reader.h"
#include "platform/file_system.h"
#include "platform/side_thread.h"

namespace lumren {

// The largest payload whose CRC is taken ahead.
inline constexpr int64_t kReadAheadMaxBytes = 1 << 20;

class ReadAhead {
 public:
  ReadAhead();
  ~ReadAhead();  // End()
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // At the start of the inbound scan: decides whether this run reads ahead.
  void Begin(RunContext& run);
  // Before the TIC entries[next] of one listing of the inbound `dir` is
  // imported: lets the thread read a few TICs beyond it.
  void Look(RunContext& run, const std::string& dir, const std::vector<platform::DirEntry>& entries,
            size_t next);
  // The TIC `name` of `dir`, the one of the last Look, as read ahead and
  // parsed (its bytes in tic->text), when it is still what its name holds;
  // waits for the thread if it is still at it. false: read it yourself.
  bool TakeTic(RunContext& run, const std::string& dir, const std::string& name, TicRecord* tic,
               TicOverflow* overflow);
  // The CRC (8 hex digits) and first bytes of `path` as read ahead for
  // the TIC last taken, when `version` is the version that was read.
  bool TakeCrc(const std::string& path, const platform::FileVersion& version, std::string* crc,
               std::string* head);
  // Stops the thread and drops what it read.
  void End();

  struct Shared;  // what the import and the thread share (read_ahead.cc)

 private:
  void NewListing(const std::string& dir, const std::vector<platform::DirEntry>& entries);

  bool active_ = false;
  std::unique_ptr<Shared> shared_;
  platform::SideThread thread_;
  size_t current_ = 0;       // the entry of the last Look
  size_t tracked_ = 0;       // entries below this had their names tracked
  bool looked_ = false;      // a Look since the last TakeTic
  std::string payloadPath_;  // the payload read ahead for the TIC last taken
  platform::FileVersion payloadVersion_;
  std::string payloadCrc_, payloadHead_;
};

}  // namespace lumren
