// The bodies of the fuzz targets, shared by the libFuzzer programs
// (fuzz/*_fuzz.cc, one target each) and by the replay test that runs the
// corpus and every input that once found a bug (fuzz/fuzz_replay_test.cc).
//
// Each target feeds outside input to one reader, from memory, and checks
// what the reader promises (abort() when a promise is broken, so that the
// fuzzer keeps the input). A reader that halts the run (HaltWithLevel)
// jumps back to the target through the test-only exit handler; that is a
// finding only where the reader promises never to halt.
#pragma once

#include <fcntl.h>
#include <setjmp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/crc32.h"
#include "base/file_ops.h"
#include "base/text.h"
#include "config/archiver_table.h"
#include "config/area_def.h"
#include "config/config_file.h"
#include "config/mailer_readers.h"
#include "config/mailer_setup.h"
#include "import/description.h"
#include "import/dir_list.h"
#include "import/tic_reader.h"
#include "platform/console.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren::fuzz {

// ---- Set-up ------------------------------------------------------------------

inline sigjmp_buf& HaltJump() {
  static sigjmp_buf jump;
  return jump;
}

inline int& HaltLevel() {
  static int level = 0;
  return level;
}

[[noreturn]] inline void OnHalt(int level) {
  HaltLevel() = level;
  siglongjmp(HaltJump(), 1);
}

// A scratch directory of this process, ending in "/".
inline const std::string& Scratch() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumren-fuzz.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) abort();
    return templ + "/";
  }();
  return dir;
}

// Once per process. `quiet` sends the console to /dev/null (the fuzzers;
// the replay test keeps its own output).
inline void SetUp(bool quiet) {
  if (quiet) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  platform::ConsoleInit();
  BuildCrc32Table();
  SetExitHandlerForTesting(OnHalt);
}

// The run's globals as at start, homeDir the scratch directory, no log.
inline void ResetRun() {
  gRun = RunConfig{};
  gRun.homeDir = Scratch();
  gRun.workDir = Scratch() + "WORK/";
  gAreaList.clear();
  gUndefinedArea = AreaDef{};
  gUndefinedArea.name = "* undefined *";
  gMailer = MailerSetup{};
  gArchivers = {};
  HaltLevel() = 0;
}

inline std::string AsText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

inline void Check(bool promise) {
  if (!promise) abort();
}

// Runs `body`; a halt inside it comes back here. Returns the halt's level,
// or 0 when the body returned.
template <typename Body>
int Guarded(Body body) {
  if (sigsetjmp(HaltJump(), 1) != 0) return HaltLevel();
  body();
  return 0;
}

// ---- The readers ---------------------------------------------------------------

// A TIC file: File and Replaces are bare names, Crc is empty or 8 and more
// characters, the reader never halts.
inline int TicReader(const uint8_t* data, size_t size) {
  ResetRun();
  int level = Guarded([&] {
    TicRecord tic;
    auto file = TextFile::FromString("FUZZ.TIC", AsText(data, size));
    ReadTicLines(*file, tic);
    for (const std::string* name : {&tic.File, &tic.Replaces})
      Check(name->find_first_of("\\/:") == std::string::npos && name->size() <= kMaxString);
    Check(tic.Crc.empty() || tic.Crc.size() >= 8);
    Check(tic.Area.size() <= kMaxString && tic.Desc.size() <= kMaxString);
    (void)IsPlainFileName(tic.File);
  });
  Check(level == 0);
  return 0;
}

// LUMREN.CFG: areas keep their bounds, a password never shows up in the
// echo of its line, the reader never halts.
inline int ConfigReader(const uint8_t* data, size_t size) {
  ResetRun();
  int level = Guarded([&] {
    auto file = TextFile::FromString(Scratch() + "LUMREN.CFG", AsText(data, size));
    LoadConfigFrom(*file);
    for (const AreaDef& area : gAreaList) {
      Check(area.name.size() <= 20 && !area.fromLinks.empty());
      for (const AreaLink& link : area.toLinks) Check(link.password.size() <= 8);
      for (const AreaLink& link : area.fromLinks) Check(link.password.size() <= 8);
    }
  });
  Check(level == 0);
  gAreaList.clear();
  return 0;
}

// The three mailer readers report faults as levels and never halt.
inline int SetupFdReader(const uint8_t* data, size_t size) {
  ResetRun();
  int level = Guarded([&] {
    MailerSetup setup;
    int fault = ParseSetupFd(data, size, setup);
    Check(fault == 0 || fault == 21);
    Check(fault != 0 || size >= kSetupFdSize);
  });
  Check(level == 0);
  return 0;
}

inline int BinkleyCfgReader(const uint8_t* data, size_t size) {
  ResetRun();
  int level = Guarded([&] {
    MailerSetup setup;
    auto file = TextFile::FromString(Scratch() + "BINKLEY.CFG", AsText(data, size));
    int fault = ParseBinkleyCfg(*file, setup);
    Check(fault == 0 || fault == 34);
  });
  Check(level == 0);
  return 0;
}

inline int DBridgePrmReader(const uint8_t* data, size_t size) {
  ResetRun();
  int level = Guarded([&] {
    MailerSetup setup;
    auto file = TextFile::FromString(Scratch() + "DBRIDGE.PRM", AsText(data, size));
    int fault = ParseDBridgePrm(*file, setup);
    Check(fault == 0 || fault == 23 || fault == 24);
  });
  Check(level == 0);
  return 0;
}

// The description reflow: at most ten lines of 1 to 45 characters, no
// line with a blank at either end; and the DIR list's wrap of any lines
// gives lines of at most 45 characters.
inline int DescriptionReflow(const uint8_t* data, size_t size) {
  ResetRun();
  int level = Guarded([&] {
    DescLines lines =
        ReflowDescription(std::string_view(reinterpret_cast<const char*>(data), size));
    Check(lines.size() <= 10);
    for (const std::string& line : lines)
      Check(!line.empty() && line.size() <= 45 && line.front() != ' ' && line.back() != ' ');
    DescLines raw;
    auto file = TextFile::FromString("DESC", AsText(data, size));
    std::string line;
    while (file->ReadLine(&line)) raw.push_back(line);
    DescLines wrapped = WrapDescription(raw);
    for (const std::string& w : wrapped) Check(w.size() <= 45);
  });
  Check(level == 0);
  return 0;
}

// Removing an old file's entries from a DIR list on disk. The input's first
// line is the old file's name, the rest the DIR list. The rewritten list
// must be exactly the lines a plain reading keeps: every line of the list
// as read (CR LF, LF, cut at 255), less each entry of the name (its first
// line and the lines after it that begin with a blank), in CR LF.
inline std::string ExpectedList(const std::string& list, const std::string& key) {
  auto file = TextFile::FromString("DIR", list);
  std::string expected, line;
  bool skipping = false;
  while (file->ReadLine(&line)) {
    if (skipping && !line.empty() && line[0] == ' ') continue;
    skipping = line == key || line.rfind(key + " ", 0) == 0;
    if (!skipping) expected += line + "\r\n";
  }
  return expected;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

inline int DirListRewrite(const uint8_t* data, size_t size) {
  ResetRun();
  std::string text = AsText(data, size);
  size_t nl = text.find('\n');
  std::string key = text.substr(0, nl == std::string::npos ? text.size() : nl);
  std::string list = nl == std::string::npos ? std::string() : text.substr(nl + 1);
  // A plain file name, as the import checks it before it gets here.
  if (!IsPlainFileName(key) || key.size() > 200 || key.find_first_of(" \r\n") != std::string::npos)
    return 0;
  const std::string dir = Scratch() + "area/";
  mkdir(dir.c_str(), 0755);
  AreaDef area;
  area.name = "FUZZ";
  area.directory = dir;
  area.dirListPath = Scratch() + "DIR1";
  WriteBytes(area.dirListPath, list);
  WriteBytes(dir + key, "old");
  int level = Guarded([&] { RemoveOldFile(dir + key, area); });
  Check(level == 0);
  Check(ReadBytes(area.dirListPath) == ExpectedList(list, key));
  Check(access((dir + key).c_str(), F_OK) != 0);
  Check(access((Scratch() + "DIR1.!@#").c_str(), F_OK) != 0);
  return 0;
}

}  // namespace lumren::fuzz
