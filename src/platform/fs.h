// The file system as the rest of the program sees it: DOS-style directory
// searches (case-insensitive patterns, attribute byte, DOS error codes),
// given-name lookup ignoring case, and the small set of calls the file
// operations build on. Nothing here logs or halts; every call returns a DOS
// error number (0 success) or a bool, and errno becomes a DOS number only in
// ErrnoToDos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumren::platform {

// The DOS attribute byte of a directory entry.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;  // also: anything neither file nor directory
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// DOS error numbers used by the platform layer.
inline constexpr int kDosOk = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosNoMemory = 8;
inline constexpr int kDosNotSameDevice = 17;  // "Cannot Rename Across Drives"
inline constexpr int kDosNoMoreFiles = 18;
inline constexpr int kDosReadError = 100;
inline constexpr int kDosWriteError = 101;
inline constexpr int kDosWriteProtected = 150;

struct DirEntry {
  std::string name;   // the name as stored on disk
  uint8_t attr = 0;   // DOS attribute byte
  int64_t mtime = 0;  // seconds since 1970 (UTC epoch), shown as local time
  int64_t size = 0;   // bytes
};

// errno -> DOS error number; the one place where this mapping lives.
int ErrnoToDos(int err);

// Matches a DOS wildcard pattern ("*", "?") against a name, ignoring case.
// "*" and "?" work over the whole name; "NAME.*" also matches "NAME".
bool MatchDosPattern(const std::string& pattern, const std::string& name);

// Directory search: `path` is a directory, "/" and a name that may hold
// wildcards ("in/*.TIC"), or a bare name in the current directory. Fills
// `out` with every matching entry, sorted by name for a repeatable order.
// Returns 0 when at least one entry matched, 18 when none did, 3 when the
// directory does not exist, 5 when it cannot be read. A path ending in "/"
// or naming "/" itself searches for the directory entry itself.
int FindEntries(const std::string& path, std::vector<DirEntry>* out);

// The first entry of FindEntries, or its error code.
int FindFirst(const std::string& path, DirEntry* entry);

// A given name (no wildcards): the exact path when it exists, else the
// entry of its directory that equals the name ignoring case, else `path`
// unchanged.
std::string ResolveName(const std::string& path);

// Attributes of a given name (ResolveName applies). 0 or a DOS code.
int StatEntry(const std::string& path, DirEntry* entry);

int MakeDirectory(const std::string& path);
// Rename that never replaces an existing target (code 5 when it exists, in
// any letter case); 17 when the two are on different file systems.
int RenameNoReplace(const std::string& from, const std::string& to);
// Rename that replaces the target in one step (the DIR list rewrite only).
int RenameReplace(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);
int RemoveDirectory(const std::string& path);
// Free bytes for an unprivileged writer in the directory holding `path`.
bool FreeSpace(const std::string& path, int64_t* bytes);
int SetFileTime(const std::string& path, int64_t mtime);
// Cuts a file back to `size` bytes (the import journal's recovery drops a
// line that a crash left half-written at the end of a list).
int TruncateFile(const std::string& path, int64_t size);
int TruncateFd(int fd, int64_t size);

// Low-level files, as used by the file operations. `fd` is the handle.
enum class OpenMode {
  kRead,        // existing file, reading, never follows to a non-regular file
  kWriteTrunc,  // create or truncate
  kAppend,      // existing file, writing at its end
  kCreateExcl,  // create; fails with 5 when the name exists
};
// A name missing in its exact letter case is looked for in any case; kWriteTrunc
// creates it under the given name when none is found. Opens of an existing name
// never wait on a FIFO or a device and refuse anything but a regular file (5).
int OpenFile(const std::string& path, OpenMode mode, int* fd);
// OpenFile of the exact name only, with no look-up in other letter cases (2
// when no entry of that exact name exists; kWriteTrunc then creates nothing):
// for callers that try the common case first and take the full way on failure.
int OpenFileExact(const std::string& path, OpenMode mode, int* fd);
// Opens a regular file for reading without following a final symbolic link.
int OpenRegularNoFollow(const std::string& path, int* fd);
// Reads up to n bytes; returns bytes read (0 at end) or -DOS code.
int64_t ReadFd(int fd, void* buf, size_t n);
// The same at a given offset, leaving the file position alone.
int64_t ReadFdAt(int fd, int64_t offset, void* buf, size_t n);
// Writes all n bytes; returns 0 or a DOS code.
int WriteFd(int fd, const void* buf, size_t n);
// The same at a given offset, leaving the file position alone.
int WriteFdAt(int fd, int64_t offset, const void* buf, size_t n);
int SyncFd(int fd);
int CloseFd(int fd);
int64_t FdSize(int fd);
int SetFdTime(int fd, int64_t mtime);

// Fault injection for tests of what no real set-up produces (a read error
// of a healthy disk): the next file opened whose path contains `path_part`
// lets `after_bytes` bytes pass through ReadFd (or WriteFd) and then fails
// every further call with `code`. A `code` of 0 turns it off.
enum class IoFault { kRead, kWrite };
void InjectIoFaultForTest(IoFault kind, const std::string& path_part, int64_t after_bytes,
                          int code);

// Whole small files (tests, the pending list, markers).
bool ReadWholeFile(const std::string& path, std::string* content);

// The directory of the running program, symbolic links resolved, with "/".
std::string ProgramDir();
// The current directory, with "/" at the end.
std::string CurrentDir();
// `name` made absolute against the current directory, "." and ".." resolved.
std::string FullPath(const std::string& name);
// An environment variable, or empty.
std::string GetEnv(const char* name);
// A regular file with an execute bit.
bool IsExecutableFile(const std::string& path);
int ProcessId();

}  // namespace lumren::platform
