/*
 * Opens, copies, moves, renames and deletes files through the run's file system and gives failures
 * back as codes. Opens for reading try the exact name first and search the directory only when
 * that fails. Writers for repeated appends stay open in a map by name until they are closed,
 * dropped to make room or found to have lost their name. A move is a rename where possible; across
 * file systems it becomes a copy into a hidden temporary file, a rename of that file and a delete
 * of the source.
 */
#include "base/file_ops.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/text.h"
#include "platform/process.h"

namespace lumren {
namespace {

constexpr size_t kCopyBuffer = 8192;

std::string HandleText(int fd) { return PadLeft(std::to_string(fd), 3); }

}  // namespace

namespace {

// Where the name of `path` starts: after its last "/" (memrchr looks for
// it a word at a time, where rfind looks byte by byte).
size_t NameStart(const std::string& path) {
  const void* slash = memrchr(path.data(), '/', path.size());
  return slash == nullptr ? 0
                          : static_cast<size_t>(static_cast<const char*>(slash) - path.data()) + 1;
}

}  // namespace

std::string PathName(const std::string& path) { return path.substr(NameStart(path)); }

// Keeps the last "/", so PathDir and PathName put together give the path again. Without any "/"
// the result is empty, and a caller that needs a real directory must put "." in its place.
std::string PathDir(const std::string& path) { return path.substr(0, NameStart(path)); }

Files::Files(platform::FileSystem& fs, platform::Clock& clock, Log& log)
    : fs_(fs), clock_(clock), log_(log) {}

// The alignment must be the one ScratchBlock allocates with, as memory from an aligned new has to
// go back through the matching aligned delete.
void Files::AlignedFree::operator()(uint8_t* p) const {
  ::operator delete(p, std::align_val_t(4096));
}

// The buffer only grows. A call that needs more room replaces it without carrying the content
// over, so a pointer from an earlier call must not be used after that.
uint8_t* Files::ScratchBlock(size_t size) {
  if (size > scratchSize_) {
    scratch_.reset(static_cast<uint8_t*>(::operator new(size, std::align_val_t(4096))));
    scratchSize_ = size;
  }
  return scratch_.get();
}

int Files::SearchCode(const std::string& name) {
  platform::DirEntry entry;
  return fs_.FindFirst(name, &entry);
}

// ---- Opens --------------------------------------------------------------------

// An existing file: the common case in one open (the name as given, a
// regular file); otherwise a search first, so that every failure keeps its
// code and its trace text ("Not Found" with the search's code, or "Can't
// Open").
Result<int> Files::OpenExisting(const std::string& name, platform::OpenMode mode, const char* tag,
                                int64_t* size) {
  int fd = -1;
  int exact =
      size != nullptr ? fs_.OpenExactSized(name, &fd, size) : fs_.OpenExact(name, mode, &fd);
  if (exact == platform::kDosOk) {
    if (Tracing()) Trace(HandleText(fd) + " " + tag + ": " + name);
    return fd;
  }
  int search = SearchCode(name);
  if (search != platform::kDosOk) {
    if (Tracing()) Trace("[" + name + "] " + tag + ": Not Found: " + DosErrorText(search));
    return Status::Error(search);
  }
  int code = fs_.Open(name, mode, &fd);
  if (code != platform::kDosOk) {
    if (Tracing()) Trace("[" + name + "] " + tag + ": Can't Open: " + DosErrorText(code));
    return Status::Error(code);
  }
  if (Tracing()) Trace(HandleText(fd) + " " + tag + ": " + name);
  return fd;
}

Result<TextReader> Files::OpenTextRead(const std::string& name) {
  int64_t size = -1;
  Result<int> fd = OpenExisting(name, platform::OpenMode::kRead, "S/R", &size);
  if (!fd.ok()) return fd.status();
  TextReader reader(context(), *fd, name);
  reader.set_size_at_open(size);
  return reader;
}

Result<TextWriter> Files::OpenWriter(const std::string& name, platform::OpenMode mode) {
  int fd = -1;
  int code = fs_.Open(name, mode, &fd);
  if (code != platform::kDosOk) {
    if (Tracing()) Trace("[" + name + "] S/W: Can't Open: " + DosErrorText(code));
    return Status::Error(code);
  }
  if (Tracing()) Trace(HandleText(fd) + " S/W: " + name);
  return TextWriter(context(), fd, name);
}

Result<TextWriter> Files::OpenTextWrite(const std::string& name) {
  return OpenWriter(name, platform::OpenMode::kWriteTrunc);
}

Result<TextWriter> Files::OpenTextExclusive(const std::string& name) {
  return OpenWriter(name, platform::OpenMode::kCreateExcl);
}

TextWriter* Files::StillKept(const std::string& name) {
  auto kept = kept_.find(name);
  if (kept == kept_.end() || !kept->second.writer.is_open()) return nullptr;
  // Round 0 never counts as checked, because checkedRound is 0 in a new entry and after a failed
  // check in KeptSize. Only a KeptSize call in the same nonzero round saves the query below.
  const uint64_t round = fs_.LookupRound();
  if (round != 0 && kept->second.checkedRound == round) return &kept->second.writer;
  platform::OpenFileState state;
  // Asks about the open handle, not the name, so a new file under the old name does not hide that
  // this one was unlinked.
  if (fs_.StateOf(kept->second.writer.handle(), &state) != platform::kDosOk || state.unlinked)
    return nullptr;
  return &kept->second.writer;
}

// The pointer survives changes to other entries, as a std::map does not move its elements, but it
// ends with its own entry: through CloseKept, or when a later call here drops it. So ask again for
// each append instead of storing it.
Result<TextWriter*> Files::KeptAppend(const std::string& name, KeptLink links) {
  if (TextWriter* writer = StillKept(name)) return writer;
  kept_.erase(name);  // closed: a failure of its own, or gone
  // The entry dropped is the first by name, not the oldest. With 160 kept, one goes, and the new
  // one makes 160 again.
  if (kept_.size() >= kMaxKept) (void)kept_.begin()->second.writer.Close();  // a hub's flow files
  if (kept_.size() >= kMaxKept) kept_.erase(kept_.begin());
  Result<TextWriter> opened =
      links == KeptLink::kNoFollow ? OpenTextAppendNoFollow(name) : OpenTextAppend(name);
  if (!opened.ok()) return opened.status();
  // The entry is made only after the open succeeded, so a failure leaves none behind. Its
  // checkedRound of 0 makes the next call query the file.
  Kept& kept = kept_[name];
  kept.writer = std::move(*opened);
  return &kept.writer;
}

int64_t Files::KeptSize(const std::string& name) {
  auto kept = kept_.find(name);
  platform::OpenFileState state;
  if (kept == kept_.end() || !kept->second.writer.is_open()) return -1;
  if (fs_.StateOf(kept->second.writer.handle(), &state) != platform::kDosOk || state.unlinked) {
    kept->second.checkedRound = 0;
    return -1;
  }
  kept->second.checkedRound = fs_.LookupRound();
  return state.size;
}

// No file kept under the name counts as success. The entry goes even when the close fails, so the
// next KeptAppend opens the file anew.
Status Files::CloseKept(const std::string& name) {
  auto kept = kept_.find(name);
  if (kept == kept_.end()) return Status::Ok();
  Status closed = kept->second.writer.is_open() ? kept->second.writer.Close() : Status::Ok();
  kept_.erase(kept);
  return closed;
}

Status Files::CloseKept() {
  Status first;
  for (auto& [name, kept] : kept_) {
    if (!kept.writer.is_open()) continue;  // its failure went to its user
    Status closed = kept.writer.Close();
    if (first.ok()) first = closed;
  }
  kept_.clear();
  return first;
}

Result<TextWriter> Files::OpenTextAppend(const std::string& name) {
  int fd = -1;
  if (fs_.OpenExact(name, platform::OpenMode::kAppend, &fd) == platform::kDosOk) {
    if (Tracing()) Trace(HandleText(fd) + " S/A: " + name);
    return TextWriter(context(), fd, name);
  }
  // Tells a missing file, which is created, from one the exact open did not take, which is tried
  // once more below. Any other search code goes back without a trace line.
  int search = SearchCode(name);
  if (search == platform::kDosNoMoreFiles) return OpenTextWrite(name);
  if (search != platform::kDosOk) return Status::Error(search);
  int code = fs_.Open(name, platform::OpenMode::kAppend, &fd);
  if (code != platform::kDosOk) {
    if (Tracing()) Trace("[" + name + "] APPEND: ERROR: Not Opened: " + DosErrorText(code));
    return Status::Error(code);
  }
  if (Tracing()) Trace(HandleText(fd) + " S/A: " + name);
  return TextWriter(context(), fd, name);
}

Result<TextWriter> Files::OpenTextAppendNoFollow(const std::string& name) {
  int fd = -1;
  // There is no second try with the ordinary Open, as OpenTextAppend has, since that would lose
  // the refusal of links.
  int code = fs_.OpenNoFollow(name, platform::OpenMode::kAppend, &fd);
  if (code != platform::kDosOk) {
    if (Tracing()) Trace("[" + name + "] APPEND: ERROR: Not Opened: " + DosErrorText(code));
    return Status::Error(code);
  }
  if (Tracing()) Trace(HandleText(fd) + " S/A: " + name);
  return TextWriter(context(), fd, name);
}

Result<BinFile> Files::OpenBin(const std::string& name, platform::OpenMode mode, const char* tag) {
  int fd = -1;
  int code = fs_.Open(name, mode, &fd);
  if (code != platform::kDosOk) {
    if (Tracing()) Trace("[" + name + "] " + tag + ": Can't Open: " + DosErrorText(code));
    return Status::Error(code);
  }
  if (Tracing()) Trace(HandleText(fd) + " " + tag + ": " + name);
  return BinFile(context(), fd, name);
}

Result<BinFile> Files::OpenBinRead(const std::string& name) {
  int64_t size = -1;
  Result<int> fd = OpenExisting(name, platform::OpenMode::kRead, "B/R", &size);
  if (!fd.ok()) return fd.status();
  return BinFile(context(), *fd, name, size);
}

Result<BinFile> Files::OpenBinWrite(const std::string& name) {
  return OpenBin(name, platform::OpenMode::kWriteTrunc, "B/W");
}

Result<BinFile> Files::OpenBinExclusive(const std::string& name) {
  return OpenBin(name, platform::OpenMode::kCreateExcl, "B/W");
}

// ---- Names and directories -------------------------------------------------

bool Files::Exists(const std::string& name) { return SearchCode(name) == platform::kDosOk; }

Status Files::Rename(const std::string& from, const std::string& to) {
  if (Tracing()) Trace("Renaming " + from + " as " + to);
  int code = fs_.RenameNoReplace(from, to);
  return code == 0 ? Status::Ok() : Status::Error(code);
}

Status Files::Delete(const std::string& name) {
  int code = fs_.RemoveFile(name);
  return code == 0 ? Status::Ok() : Status::Error(code);
}

bool Files::MakeDir(const std::string& path) {
  log_.Debug("MakeDir started.", 8);
  std::string dir = StripBackslash(path);
  platform::DirEntry entry;
  int search = fs_.FindFirst(dir, &entry);
  bool ok;
  // Only a search that found nothing leads to a creation; any other search error gives false.
  if (search == platform::kDosNoMoreFiles) {
    ok = fs_.MakeDirectory(dir) == 0;
  } else if (search == platform::kDosOk) {
    ok = entry.IsDirectory();
  } else {
    ok = false;
  }
  log_.Debug("MakeDir ended.", 8);
  return ok;
}

// ---- Copy and move ------------------------------------------------------------

// A new hidden file beside `destination` for the copy in progress. Only a
// complete copy is renamed to the destination's name, so a copy that fails
// or is killed leaves at most such a hidden file behind, never a partial
// file under the final name.
Result<BinFile> Files::OpenCopyTemp(const std::string& destination, std::string* temp) {
  // The names differ by process and by a serial raised at each try: for out/a.zip, process 812
  // makes out/.lumren-812-3.tmp when the serial reaches 3. As the file lies in the destination's
  // own directory, it can be renamed into place without a second copy.
  Status last;
  for (int tries = 0; tries < 100; ++tries) {
    *temp = PathDir(destination) + ".lumren-" + std::to_string(platform::ProcessId()) + "-" +
            std::to_string(++copySerial_) + ".tmp";
    Result<BinFile> out = OpenBinExclusive(*temp);
    // Access denied can mean a taken name or a directory that cannot be written. Only when the
    // name exists is another one worth trying; any other result goes straight back.
    if (out.ok() || out.code() != platform::kDosAccessDenied || !Exists(*temp)) return out;
    last = out.status();
  }
  return last;
}

namespace {

enum class CopyFailure { kNone, kRead, kWrite };

// Copies every byte through one buffer and puts the copy on the disk.
CopyFailure PumpBytes(BinFile& in, BinFile& out, int* code) {
  char buf[kCopyBuffer];
  for (;;) {
    Result<size_t> got = in.Read(buf, sizeof buf);
    if (!got.ok()) {
      *code = got.code();
      return CopyFailure::kRead;
    }
    if (*got == 0) break;
    Status put = out.Write(buf, *got);
    if (!put.ok()) {
      *code = put.code();
      return CopyFailure::kWrite;
    }
  }
  // This comes before the caller's rename, so that the final name does not appear for data still
  // on its way to the disk. A failed sync counts as a failed write.
  Status synced = out.Sync();
  *code = synced.code();
  return synced.ok() ? CopyFailure::kNone : CopyFailure::kWrite;
}

}  // namespace

CopyResult Files::CopyThroughTemp(const std::string& source, const std::string& destination,
                                  bool replace, int64_t diskReserve) {
  log_.Debug("Copying " + source + " to " + destination, 3);
  Result<BinFile> in = OpenBinRead(source);
  if (!in.ok()) {
    log_.Error("Can't open origin file (" + source + ").");
    return CopyResult::kNoSource;
  }
  std::string temp;
  Result<BinFile> out = OpenCopyTemp(destination, &temp);
  if (!out.ok()) {
    log_.Error("Can't create destination file (" + destination + ").");
    return CopyResult::kNotWritten;
  }
  int code = 0;
  CopyFailure failure = PumpBytes(*in, *out, &code);
  (void)out->Close();
  (void)in->Close();
  // The free space left with the copy in place must reach the reserve; a
  // write that failed on a full disk counts as a copy that left too little.
  int64_t free_bytes = 0;
  std::string dir = PathDir(destination).empty() ? "." : PathDir(destination);
  bool known = fs_.FreeSpace(dir, &free_bytes);
  // With a reserve of 1,000,000 and 900,000 bytes free after the copy, even a complete copy is
  // given up. With no reserve, a failed write with 4,096 bytes free is below the buffer's 8,192
  // and also counts as full.
  bool full = free_bytes < diskReserve ||
              (failure == CopyFailure::kWrite && free_bytes < static_cast<int64_t>(kCopyBuffer));
  CopyResult result = CopyResult::kCopied;
  // Tested before the read and write failures, so a lack of space is what gets reported when both
  // apply. When the free space is unknown, it decides nothing.
  if (known && full) {
    log_.Error("Not enough disc space.");
    result = CopyResult::kDiskFull;
  } else if (failure == CopyFailure::kRead) {
    log_.Error("Can't read origin file (" + source + ").  " + DosErrorText(code));
    result = CopyResult::kNotWritten;
  } else if (failure == CopyFailure::kWrite) {
    log_.Error("Can't write destination file (" + destination + ").  " + DosErrorText(code));
    result = CopyResult::kNotWritten;
  } else {
    // A plain copy replaces a file of that name (in any letter case), as
    // writing over it would; the copy of a move never does.
    int renamed = replace ? fs_.RenameReplace(temp, fs_.ResolveName(destination))
                          : fs_.RenameNoReplace(temp, destination);
    if (renamed != 0) {
      log_.Error("Can't create destination file (" + destination + ").");
      result = CopyResult::kNotWritten;
    }
  }
  // Clears up after every failure since the temporary file was made, a failed rename included.
  // After a success its name is already gone.
  if (result != CopyResult::kCopied) (void)fs_.RemoveFile(temp);
  return result;
}

void Files::RemoveDeadTemporaries(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  if (fs_.FindEntries(dir + ".lumren-*.tmp", &entries) != platform::kDosOk) return;
  for (const platform::DirEntry& e : entries) {
    int32_t pid = 0;
    // The prefix .lumren- is 8 characters long. In .lumren-812-3.tmp the next hyphen is at
    // position 11, so 11 - 8 = 3 characters are taken, which gives 812.
    std::string digits = e.name.substr(8, e.name.find('-', 8) - 8);
    // A live process may still be writing its copy, so its files stay, and so do those of this
    // run.
    if (!ParseInt32(digits, &pid) || pid == platform::ProcessId() || platform::ProcessAlive(pid))
      continue;
    if (Delete(dir + e.name).ok()) log_.Line("Removed " + dir + e.name + " of a run that ended.");
  }
}

CopyResult Files::Copy(const std::string& source, const std::string& destination,
                       int64_t diskReserve) {
  return CopyThroughTemp(source, destination, true, diskReserve);
}

// Sets the time stamp of a moved file through an open of it, so the open
// and the close leave their trace lines.
void Files::StampMovedFile(const std::string& path, int64_t mtime, const std::string& warning) {
  Result<BinFile> file = OpenBinRead(path);
  // A failure here is only a warning: the file is already in place, so the move still counts as
  // done.
  if (!file.ok() || !file->SetTime(mtime).ok()) log_.Warning(warning);
}

MoveResult Files::Move(const std::string& source, const std::string& destDir,
                       const MoveOptions& options) {
  return MoveAs(source, destDir + PathName(source), options);
}

MoveResult Files::MoveAs(const std::string& source, const std::string& target,
                         const MoveOptions& options) {
  platform::DirEntry src, existing;
  // With targetFree the search is skipped and its result assumed. A file that appeared since is
  // still not overwritten, because both the rename and the copy of a move refuse to replace.
  int search = options.targetFree ? platform::kDosFileNotFound : fs_.FindFirst(target, &existing);
  if (search != platform::kDosFileNotFound && search != platform::kDosNoMoreFiles)
    return fs_.FindFirst(source, &src) == platform::kDosOk ? MoveResult::kTargetExists
                                                           : MoveResult::kNoSource;
  // One file system: the rename moves the file; else copy and delete. The
  // source is looked at only when the rename did not move it.
  Status renamed = Rename(source, target);
  // This look at the source also fills src, whose mtime the copy branch passes on to the target.
  if (!renamed.ok() && fs_.FindFirst(source, &src) != platform::kDosOk)
    return MoveResult::kNoSource;
  if (renamed.code() == platform::kDosNotSameDevice) {
    CopyResult copied = CopyThroughTemp(source, target, false, options.diskReserve);
    if (copied == CopyResult::kNoSource) return MoveResult::kNoSource;
    if (copied == CopyResult::kDiskFull) return MoveResult::kDiskFull;
    if (copied != CopyResult::kCopied) return MoveResult::kCannotCreate;
    // A copy is a new file with a new time, so the old one has to be put back unless changeDate is
    // set. After a rename it is the other way round: the old time stays unless it is changed.
    if (!options.changeDate) StampMovedFile(target, src.mtime, "Unable to reset file time stamp.");
    // The target is complete by now, so a source that cannot be deleted is logged and the result
    // is still kMoved.
    if (!Delete(source).ok()) log_.Error("Can't delete " + source + ".");
    return MoveResult::kMoved;
  }
  if (!renamed.ok()) return MoveResult::kCannotCreate;
  if (options.changeDate)
    StampMovedFile(target, clock_.Now().epoch, "Unable to reset file time stamp: " + target + ".");
  return MoveResult::kMoved;
}

}  // namespace lumren
