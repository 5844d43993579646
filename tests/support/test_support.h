// Shared helpers for the unit and end-to-end tests: temporary directories on
// the real disk, small file helpers, running the built program, and mounts.
// A run context for tests in-process is support/test_run.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumren::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory, ending in "/".
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);                    // mkdir -p
std::vector<std::string> ListDir(const std::string& dir);  // sorted names
void RemoveTree(const std::string& path);
// Text with CR LF line ends from lines joined by "\n".
std::string Crlf(const std::string& text);
// The lines of a CR LF or LF text, line ends removed.
std::vector<std::string> Lines(const std::string& text);
// The outcome lines of the last run's block in a log: stamps removed, no
// debug lines, no empty lines.
std::vector<std::string> LastRunOutcomes(const std::string& log);
// A SETUP.FD of the size the reader needs, with the netmail, inbound and
// outbound directories and the address at their offsets.
std::string SetupFdBytes(const std::string& mail, const std::string& in, const std::string& out,
                         const uint16_t address[4]);
// Log lines with their "  HH:MM:SS  " stamp removed ("" for empty lines,
// start lines kept whole).
std::vector<std::string> LogTexts(const std::string& log);

struct RunResult {
  int exit_code = -1;  // exit status, or 128 + signal
  std::string output;  // standard output (and error, when merged)
  std::string error;   // standard error, when it is a pipe of its own
};

struct RunOptions {
  std::string cwd;  // default: the home directory
  std::string stdin_text;
  std::vector<std::string> env;  // extra NAME=VALUE entries
  bool faketime = false;         // run under faketime with `faketime_at`
  std::string faketime_at;       // e.g. "2026-12-21 14:03:07"
  int timeout_seconds = 60;
  bool split_stderr = false;  // standard error to a pipe of its own (RunResult::error)
};

// The path of the built program (LUMREN_BINARY at build time).
std::string LumrenBinary();
// Copies the program into `home` (its homeDir) and runs it there.
RunResult RunLumren(const std::string& home, const std::vector<std::string>& args,
                    const RunOptions& options = {});
// Runs any command; args[0] is the program.
RunResult RunCommand(const std::vector<std::string>& args, const RunOptions& options = {});
bool HaveProgram(const std::string& name);  // on PATH

// Everything written to the pseudo-terminal `master` until the other side
// is closed (a read then fails with EIO); closes `master`.
std::string ReadAllFromPty(int master);
// Runs the program (copied into `home`) with a pseudo-terminal as its
// standard input, output and error, TERM=xterm and NO_COLOR unset unless
// `options.env` says otherwise. `output` is what the terminal received.
RunResult RunLumrenInPty(const std::string& home, const std::vector<std::string>& args,
                         const RunOptions& options = {});

// True when this process may mount file systems (checked once, by mounting
// a tmpfs); tests that need a mount skip with `MountSkipReason()` else.
bool CanMount();
std::string MountSkipReason();
// A tmpfs of `size` (for example "64k") on the existing directory `dir`;
// unmounted by the destructor. `ok()` is false when the mount failed.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& dir, const std::string& size, bool read_only = false);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};
// `dir` bound onto itself read-only; undone by the destructor.
class ReadOnlyBind {
 public:
  explicit ReadOnlyBind(const std::string& dir);
  ~ReadOnlyBind();
  ReadOnlyBind(const ReadOnlyBind&) = delete;
  ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

}  // namespace lumren::testing
