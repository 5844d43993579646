// The bodies of the fuzz targets, shared by the libFuzzer programs
// (fuzz/*_fuzz.cc, one target each) and by the replay test that runs the
// corpus and every input that once found a bug (fuzz/fuzz_replay_test.cc).
//
// Each target feeds outside input to one reader, from memory, and checks
// what the reader promises (abort() when a promise is broken, so that the
// fuzzer keeps the input). Every reader returns: none of them ends the
// process.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/crc32.h"
#include "base/file_ops.h"
#include "base/log.h"
#include "base/text.h"
#include "base/text_file.h"
#include "config/config_file.h"
#include "config/mailer_readers.h"
#include "config/run_context.h"
#include "distribute/distribution.h"
#include "import/description.h"
#include "import/dir_list.h"
#include "import/dupe_index.h"
#include "import/import_journal.h"
#include "import/import_run.h"
#include "import/refused_pair.h"
#include "import/tic_reader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"

namespace lumren::fuzz {

// ---- Set-up ------------------------------------------------------------------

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

// Where the readers' warnings go: /dev/null for the fuzzers, the test's
// output for the replay test.
inline int& ConsoleFd() {
  static int fd = 1;
  return fd;
}

// Once per process. `quiet` sends the console to /dev/null.
inline void SetUp(bool quiet) {
  if (quiet) ConsoleFd() = open("/dev/null", O_WRONLY);
}

// A run as at start: homeDir the scratch directory, no log.
struct FuzzRun {
  FuzzRun() {
    run.config.homeDir = Scratch();
    run.config.workDir = Scratch() + "WORK/";
  }
  platform::PosixFileSystem fs;
  platform::FixedClock clock{platform::ClockReading{}};
  platform::Console console{ConsoleFd()};
  Log log{clock, console};
  Files files{fs, clock, log};
  RunContext run{fs, clock, console, log, files};
};

inline std::string AsText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

inline void Check(bool promise) {
  if (!promise) abort();
}

// ---- The readers ---------------------------------------------------------------

// A TIC file: File and Replaces are bare names, Crc is empty or 8 and more
// characters, every kept text is free of control bytes, no list grows past
// its cap, and the reader never halts.
inline int TicReader(const uint8_t* data, size_t size) {
  TicRecord tic;
  TextReader file = TextReader::FromString("FUZZ.TIC", AsText(data, size));
  TicOverflow overflow = ReadTicLines(file, tic, nullptr);
  for (const std::string* name : {&tic.File, &tic.Replaces, &tic.Lfile, &tic.Fullname})
    Check(name->find_first_of("\\/:") == std::string::npos && name->size() <= kMaxString);
  Check(tic.Crc.empty() || tic.Crc.size() >= 8);
  Check(tic.Area.size() <= kMaxString && tic.Desc.size() <= kMaxString);
  std::vector<const std::string*> kept = {&tic.Desc,  &tic.Created, &tic.Lfile, &tic.Fullname,
                                          &tic.Magic, &tic.Date,    &tic.Size};
  for (const auto* list : {&tic.DescMore, &tic.LDesc, &tic.Path})
    for (const std::string& line : *list) kept.push_back(&line);
  for (const std::string* text : kept) Check(CleanControls(*text) == *text);
  Check(tic.Path.size() <= kMaxPathLines && tic.SeenBy.size() <= kMaxSeenbyLines + 2 &&
        tic.DescMore.size() + tic.LDesc.size() <= kMaxDescLines);
  Check((overflow == TicOverflow::kNone) == (OverflowReason(overflow, 0).empty()));
  (void)IsPlainFileName(tic.File);
  (void)IsDosName(tic.File);
  return 0;
}

// A reason text of bad/ (refused_pair.cc), which --retry-bad reads: the
// names it gives are plain file names, never a path.
inline int RefusalNoteReader(const uint8_t* data, size_t size) {
  RefusalNote note = ParseRefusalNote(AsText(data, size));
  for (const std::string* name : {&note.payload, &note.inbound})
    Check(name->empty() || (IsPlainFileName(*name) && name->find('/') == std::string::npos));
  Check(note.size >= -1);
  return 0;
}

// LUMREN.CFG: areas keep their bounds (names upper case, a TO password one
// word), TICWAIT stays in its range, the reader never halts.
inline int ConfigReader(const uint8_t* data, size_t size) {
  FuzzRun f;
  TextReader file = TextReader::FromString(Scratch() + "LUMREN.CFG", AsText(data, size));
  LoadConfigFrom(f.run, file);
  for (const AreaDef& area : f.run.areas) {
    Check(area.name.size() <= kMaxString && area.name == UpperStr(area.name) &&
          !area.fromLinks.empty());
    for (const AreaLink& link : area.toLinks)
      Check(link.password.find(' ') == std::string::npos && link.password.size() <= kMaxString);
    for (const AreaLink& link : area.fromLinks) Check(link.password.size() <= kMaxString);
  }
  Check(f.run.config.ticWaitDays >= 0 && f.run.config.ticWaitDays <= 3650);
  return 0;
}

// The three mailer readers report faults as levels.
inline int SetupFdReader(const uint8_t* data, size_t size) {
  MailerSetup setup;
  int fault = ParseSetupFd(data, size, setup);
  Check(fault == 0 || fault == 21);
  Check(fault != 0 || size >= kSetupFdSize);
  return 0;
}

inline int BinkleyCfgReader(const uint8_t* data, size_t size) {
  MailerSetup setup;
  TextReader file = TextReader::FromString(Scratch() + "BINKLEY.CFG", AsText(data, size));
  int fault = ParseBinkleyCfg(file, setup, nullptr);
  Check(fault == 0 || fault == 34);
  return 0;
}

inline int DBridgePrmReader(const uint8_t* data, size_t size) {
  MailerSetup setup;
  TextReader file = TextReader::FromString(Scratch() + "DBRIDGE.PRM", AsText(data, size));
  int fault = ParseDBridgePrm(file, setup, nullptr);
  Check(fault == 0 || fault == 23 || fault == 24);
  return 0;
}

// The description reflow: at most ten lines of 1 to 45 characters, no
// line with a blank at either end; and the DIR list's wrap of any lines
// gives lines of at most 45 characters.
inline int DescriptionReflow(const uint8_t* data, size_t size) {
  DescLines lines =
      ReflowDescription(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
  Check(lines.size() <= 10);
  for (const std::string& line : lines)
    Check(!line.empty() && line.size() <= 45 && line.front() != ' ' && line.back() != ' ');
  DescLines raw;
  TextReader file = TextReader::FromString("DESC", AsText(data, size));
  std::string line;
  while (file.ReadLine(&line)) raw.push_back(line);
  DescLines wrapped = WrapDescription(raw);
  for (const std::string& w : wrapped) Check(w.size() <= 45);
  return 0;
}

// Removing an old file's entries from a DIR list on disk. The input's first
// line is the old file's name, the rest the DIR list. The rewritten list
// must be exactly the lines a plain reading keeps: every line of the list
// as read (CR LF, LF, cut at 255), less each entry of the name (its first
// line and the lines after it that begin with a blank), in CR LF.
inline std::string ExpectedList(const std::string& list, const std::string& key) {
  TextReader file = TextReader::FromString("DIR", list);
  std::string expected, line;
  bool skipping = false;
  while (file.ReadLine(&line)) {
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
  FuzzRun f;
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
  Check(RemoveOldFile(f.run, dir + key, area).ok());
  Check(ReadBytes(area.dirListPath) == ExpectedList(list, key));
  Check(access((dir + key).c_str(), F_OK) != 0);
  Check(access((Scratch() + "DIR1.!@#").c_str(), F_OK) != 0);
  return 0;
}

// ---- The duplicate index ----------------------------------------------------

// Field 2 of an index line as read, as the look-up compares it.
inline std::string IndexField2(const std::string& line) {
  size_t first = line.find(' ');
  if (first == std::string::npos) return {};
  size_t second = line.find(' ', first + 1);
  return second == std::string::npos ? std::string() : line.substr(first + 1, second - first - 1);
}

// Whether a scan from the start finds `crc` (a TIC's CRC text is never
// shorter than 8).
inline bool ScanFinds(const std::string& index, const std::string& crc) {
  TextReader file = TextReader::FromString("INDEX", index);
  std::string line;
  while (file.ReadLine(&line))
    if (crc.size() >= 8 && IndexField2(line) == crc) return true;
  return false;
}

// An index file of any bytes, read in two parts (the look-ups keep what
// they have read and read only what was appended since): every look-up
// answers as a scan from the start, and every byte is searched once.
inline int DupeIndexLookUp(const uint8_t* data, size_t size) {
  FuzzRun f;
  const std::string text = AsText(data, size);
  const std::string path = Scratch() + "LUMREN-A.CRC";
  std::vector<std::string> crcs = {"AF083B2D", "A0000000"};
  TextReader lines = TextReader::FromString("INDEX", text);
  std::string line;
  while (lines.ReadLine(&line) && crcs.size() < 6)
    if (std::string crc = IndexField2(line); crc.size() >= 8 && crc[0] == 'A') crcs.push_back(crc);
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  DupeIndex index;
  for (const std::string& part : {text.substr(0, cut), text}) {
    WriteBytes(path, part);
    for (const std::string& crc : crcs) {
      Result<bool> found = index.FindDuplicate(f.run, "N.ZIP", crc);
      Check(found.ok() && *found == ScanFinds(part, crc));
    }
  }
  Check(index.bytesScanned() == size);
  return 0;
}

// ---- The import journal ------------------------------------------------------

// A node in the scratch directory: the inbound in/ with a TIC and its
// file, the area AREA/ with its DIR list and an older version, the
// outbound out/, and victim/, which no record may reach. The input is a
// LUMREN.JNL in which "@/" stands for the scratch directory. Whatever it
// holds, the recovery returns, and victim/ is as it was.
inline void LayJournalNode() {
  const std::string& s = Scratch();
  for (const char* d : {"in", "AREA", "out", "victim", "WORK"}) mkdir((s + d).c_str(), 0755);
  for (const char* name : {"in/T1.TIC", "in/FOO.ZIP", "AREA/FOO.ZIP", "AREA/OLD.ZIP", "AREA/DIR1",
                           "victim/DATA", "victim/FOO.ZIP", "victim/T1.TIC", "LUMREN-A.CRC"})
    unlink((s + name).c_str());
  WriteBytes(s + "in/T1.TIC", "Area AREA\r\nFile FOO.ZIP\r\nCrc AF083B2D\r\n");
  WriteBytes(s + "in/FOO.ZIP", "hello world\n");
  WriteBytes(s + "AREA/FOO.ZIP", "hello world\n");
  WriteBytes(s + "AREA/OLD.ZIP", "old");
  WriteBytes(s + "AREA/DIR1", "OLD.ZIP          3  01-01-90  Old\r\n");
  for (const char* name : {"victim/DATA", "victim/FOO.ZIP", "victim/T1.TIC"})
    WriteBytes(s + name, "hello world\n");
}

inline std::vector<std::string> VictimFiles() {
  std::vector<std::string> names;
  if (DIR* dir = opendir((Scratch() + "victim").c_str())) {
    while (dirent* e = readdir(dir)) names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline int JournalRecovery(const uint8_t* data, size_t size) {
  LayJournalNode();
  std::string text = AsText(data, size);
  for (size_t at = 0; (at = text.find("@/", at)) != std::string::npos; at += Scratch().size())
    text.replace(at, 2, Scratch());
  WriteBytes(Scratch() + "LUMREN.JNL", text);
  const std::vector<std::string> victims = VictimFiles();
  {
    FuzzRun f;
    AreaDef area;
    area.name = "AREA";
    area.directory = Scratch() + "AREA/";
    area.dirListPath = Scratch() + "AREA/DIR1";
    f.run.areas = {area};
    f.run.mailer.inPath = {Scratch() + "in/"};
    f.run.mailer.outPath = Scratch() + "out/";
    Distribution dist(f.run);
    ImportRun im(f.run, dist);
    (void)FinishInterruptedImport(im);
    im.journal.Close();
  }
  Check(VictimFiles() == victims);
  for (const char* name : {"victim/DATA", "victim/FOO.ZIP", "victim/T1.TIC"})
    Check(ReadBytes(Scratch() + name) == "hello world\n");
  return 0;
}

}  // namespace lumren::fuzz
