// The file system as the rest of the program sees it: DOS-style directory
// searches (case-insensitive patterns, DOS error codes), given-name lookup
// ignoring case, and the small set of calls the file operations build on.
//
// `FileSystem` is the seam to the operating system: the program uses the
// POSIX implementation (posix_file_system.h); a test that needs a fault no
// real set-up produces wraps it and fails one chosen call. Nothing here
// logs; every call returns a DOS error number (0 success) or a value, and
// errno becomes a DOS number only in ErrnoToDos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumren::platform {

// DOS error numbers used by the platform layer.
inline constexpr int kDosOk = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosNoMemory = 8;
inline constexpr int kDosNotSameDevice = 17;  // "Cannot Rename Across Drives"
inline constexpr int kDosNoMoreFiles = 18;
inline constexpr int kDosReadError = 100;
inline constexpr int kDosWriteError = 101;
inline constexpr int kDosWriteProtected = 150;

enum class FileKind : uint8_t {
  kRegular,    // a file that may be read and written
  kDirectory,  // a directory
  kOther,      // a FIFO, socket, device or dangling symbolic link: never opened as a file
};

// What tells one content of a file from another without holding it open:
// its inode on its device, its size, and the times of its last write and
// its last change (nanoseconds). Zero: not known.
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool known() const { return device != 0 || inode != 0; }
  bool operator==(const FileVersion&) const = default;
};

struct DirEntry {
  std::string name;  // the name as stored on disk
  FileKind kind = FileKind::kRegular;
  bool readOnly = false;  // no write bit at all
  bool hidden = false;    // the name starts with "."
  int64_t mtime = 0;      // seconds since 1970 (UTC epoch), shown as local time
  int64_t ctime = 0;      // the last change of the entry itself, as mtime: when it
                          // arrived in its directory, as no sender can set it
  int64_t size = 0;       // bytes; 0 for anything but a regular file
  FileVersion version;    // of a regular file looked up by its name (no link followed)

  bool IsFile() const { return kind == FileKind::kRegular; }
  bool IsDirectory() const { return kind == FileKind::kDirectory; }
};

// The DOS attribute byte of an entry (read-only 0x01, hidden 0x02, volume
// 0x08 for anything neither file nor directory, directory 0x10, archive
// 0x20), for the places that show it.
uint8_t DosAttributes(const DirEntry& entry);

// What tells one file from every other: two paths with the same identity
// name one file (through a symbolic link, a hard link or another spelling).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class OpenMode {
  kRead,        // existing file, reading, never follows to a non-regular file
  kWriteTrunc,  // create or truncate
  kAppend,      // existing file, writing at its end
  kCreateExcl,  // create; fails with 5 when the name exists
  kUpdate,      // existing file, reading and writing at any offset, nothing cut
  kReadAppend,  // reading at any offset, every write at the end (O_APPEND); Open
                // creates it as kWriteTrunc does
};

// What one look at an open file tells (fstat).
struct OpenFileState {
  int64_t size = 0;
  // No name reaches the file any more: it was removed, or another file was
  // renamed over its name (a hard link elsewhere still counts as a name).
  bool unlinked = false;
  FileIdentity identity;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Directory search: `path` is a directory, "/" and a name that may hold
  // wildcards ("in/*.TIC"), or a bare name in the current directory. Fills
  // `out` with every matching entry, sorted by name for a repeatable
  // order. Returns 0 when at least one entry matched, 18 when none did, 3
  // when the directory does not exist, 5 when it cannot be read. A path
  // ending in "/" or naming "/" itself searches for the directory entry
  // itself.
  virtual int FindEntries(const std::string& path, std::vector<DirEntry>* out) = 0;
  // The first entry of FindEntries, or its error code.
  virtual int FindFirst(const std::string& path, DirEntry* entry);
  // FindEntries for a listing whose entries are each looked at later, one
  // by one (the inbound's TICs): an entry the directory itself tells to be
  // a regular file holds only its name and kind, with `size` -1 for "not
  // looked at"; StatEntry tells the rest when it is needed. Looking at
  // 10,000 TICs at once cost as long as importing a hundred of them.
  // Here: FindEntries.
  virtual int ListEntries(const std::string& path, std::vector<DirEntry>* out) {
    return FindEntries(path, out);
  }

  // A given name (no wildcards): the exact path when it exists, else the
  // entry of its directory that equals the name ignoring case, else `path`
  // unchanged.
  virtual std::string ResolveName(const std::string& path) = 0;
  // Attributes of a given name (ResolveName applies). 0, 2 or 3.
  virtual int StatEntry(const std::string& path, DirEntry* entry) = 0;
  // The identity of the file a given name reaches, symbolic links followed
  // (ResolveName applies). 0, 2 or 3 (also for a dangling link).
  virtual int Identity(const std::string& path, FileIdentity* id) = 0;

  virtual int MakeDirectory(const std::string& path) = 0;
  // Rename that never replaces an existing target (code 5 when it exists,
  // in any letter case); 17 when the two are on different file systems.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Rename that replaces the target in one step (list rewrites only).
  virtual int RenameReplace(const std::string& from, const std::string& to) = 0;
  // A second name `to` for the existing file `from` (a hard link; a final
  // symbolic link `from` is not followed): 17 when the two lie on
  // different file systems, 5 when `to` exists or the file system has no
  // hard links.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Never removes a directory (5).
  virtual int RemoveFile(const std::string& path) = 0;
  // Removes exactly `path` soon, on a thread of its own where there is one
  // (background_remover.h), for a removal whose failure the caller would
  // not tell anyway; the name tables learn of it from the kernel.
  // AwaitRemoval returns once that is done for `path`, AwaitRemovals for
  // every path. Here: RemoveFile at once.
  virtual void RemoveFileSoon(const std::string& path) { (void)RemoveFile(path); }
  virtual void AwaitRemoval(const std::string& /*path*/) {}
  virtual void AwaitRemovals() {}
  virtual int RemoveDirectory(const std::string& path) = 0;
  // Free bytes for an unprivileged writer in the directory holding `path`.
  virtual bool FreeSpace(const std::string& path, int64_t* bytes) = 0;
  virtual int SetFileTime(const std::string& path, int64_t mtime) = 0;
  // Cuts a file back to `size` bytes.
  virtual int TruncateFile(const std::string& path, int64_t size) = 0;

  // Opens. A name missing in its exact letter case is looked for in any
  // case; kWriteTrunc and kReadAppend create it under the given name when
  // none is found.
  // Opens of an existing name never wait on a FIFO or a device and refuse
  // anything but a regular file (5).
  virtual int Open(const std::string& path, OpenMode mode, int* fd) = 0;
  // Open of the exact name only, with no look-up in other letter cases (2
  // when no entry of that exact name exists; kWriteTrunc then creates
  // nothing): for callers that try the common case first.
  virtual int OpenExact(const std::string& path, OpenMode mode, int* fd) = 0;
  // OpenExact for reading that also tells the file's size at the open (-1
  // when it cannot), so that a reader knows where the file ends without
  // asking again. Here: OpenExact, then Size.
  virtual int OpenExactSized(const std::string& path, int* fd, int64_t* size);
  // Opens a regular file for reading without following a final symbolic
  // link.
  virtual int OpenRegularNoFollow(const std::string& path, int* fd) = 0;
  // Opens as Open does, but never through a final symbolic link (5, also
  // for a dangling one, which is never created through); kAppend creates
  // the file under the given name when no letter case of it exists. For
  // the files of the outbound and the netmail directory, where another
  // user's link could send a write elsewhere.
  virtual int OpenNoFollow(const std::string& path, OpenMode mode, int* fd) = 0;

  // Reads up to n bytes; returns bytes read (0 at end) or -DOS code.
  virtual int64_t Read(int fd, void* buf, size_t n) = 0;
  // The same at a given offset, leaving the file position alone.
  virtual int64_t ReadAt(int fd, int64_t offset, void* buf, size_t n) = 0;
  // Writes all n bytes; returns 0 or a DOS code, with `*written` the bytes
  // that reached the file before a failure.
  virtual int WriteCounted(int fd, const void* buf, size_t n, size_t* written) = 0;
  int Write(int fd, const void* buf, size_t n) {
    size_t written = 0;
    return WriteCounted(fd, buf, n, &written);
  }
  // The same at a given offset, leaving the file position alone.
  virtual int WriteAt(int fd, int64_t offset, const void* buf, size_t n) = 0;
  virtual int Truncate(int fd, int64_t size) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  // The file's size, or -1.
  virtual int64_t Size(int fd) = 0;
  // Size, link state and identity in one call: 0 or a DOS code.
  virtual int StateOf(int fd, OpenFileState* state) = 0;
  // An exclusive lock on the open file, taken without waiting and held
  // until the descriptor is closed (the kernel drops it when the process
  // ends, however it ends). 0, or 5 when another open of the file holds it.
  virtual int TryLock(int fd) = 0;
  virtual int SetTime(int fd, int64_t mtime) = 0;

  // Starts a new round of name look-ups (dir_names.h): from here on a
  // look-up sees every change another program made before. The import
  // starts one before each TIC and after each program it runs.
  virtual void NewLookupRound() {}
  // The current round's number (a round also ends by itself after 10 ms);
  // 0 before the first round, or where there are none: what was checked in
  // a round need not be checked again in it.
  virtual uint64_t LookupRound() { return 0; }
  // From now on, notes whether the name `name` in `dir` (ending in "/")
  // changes: created, removed, renamed in or out, or written (by any
  // program). false when that cannot be watched.
  virtual bool TrackName(const std::string& /*dir*/, const std::string& /*name*/) { return false; }
  // true when the name tracked since TrackName is known not to have
  // changed (up to this round's start); it is tracked no longer.
  virtual bool UnchangedSinceTracked(const std::string& /*dir*/, const std::string& /*name*/) {
    return false;
  }

  // A whole small file (the journal, the pending list, notes); false when
  // it cannot be opened or read.
  bool ReadWholeFile(const std::string& path, std::string* content);
};

// errno -> DOS error number; the one place where this mapping lives.
int ErrnoToDos(int err);

// Matches a DOS wildcard pattern ("*", "?") against a name, ignoring case.
// "*" and "?" work over the whole name; "NAME.*" also matches "NAME".
bool MatchDosPattern(const std::string& pattern, const std::string& name);

// The directory of the running program, symbolic links resolved, with "/".
std::string ProgramDir();
// The current directory, with "/" at the end.
std::string CurrentDir();
// `name` made absolute against the current directory, "." and ".." resolved.
std::string FullPath(const std::string& name);
// The same against `dir` (absolute, ending in "/") instead.
std::string FullPathFrom(const std::string& dir, const std::string& name);
// An environment variable, or empty.
std::string GetEnv(const char* name);
// A regular file with an execute bit.
bool IsExecutableFile(const std::string& path);
// What the user who runs the program may do in an existing directory: make
// and remove entries (write) and list it (read), as access() tells (a
// read-only file system refuses writes even to root).
bool MayWriteDirectory(const std::string& dir);
bool MayReadDirectory(const std::string& dir);
// true when `path` (symbolic links resolved) lies in /proc, /sys or /dev,
// or on a kernel file system of that kind mounted elsewhere: its "files"
// are views of the machine's state, never data to send; also true when the
// path cannot be resolved.
bool IsKernelFile(const std::string& path);
int ProcessId();

}  // namespace lumren::platform
