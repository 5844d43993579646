// Archive descriptions: the unpacking program is run for FILE_ID.DIZ and
// DESC.SDI only, into the work directory (or a directory of its own in it,
// unpack_ahead.h), and what it leaves there is read and deleted. The
// operator's screen is kept around the program: in a terminal with the
// alternate screen buffer, which also puts the cursor back; otherwise the
// program's output goes to /dev/null.
#include "import/description.h"

#include <algorithm>
#include <cstdint>

#include "base/file_ops.h"
#include "base/text.h"
#include "platform/pinned_file.h"
#include "platform/process.h"

namespace lumren {
namespace {

constexpr const char* kFileIdDiz = "FILE_ID.DIZ";
constexpr const char* kDescSdi = "DESC.SDI";

// The argument lists of the unpacking programs known by file name, with
// {A} for the archive and {W} for the work directory (ending in "/"). arc
// without "o" waits on a prompt for an existing file; arc and arj match
// member names exactly, and archives made on Unix keep lower case.
struct KnownProgram {
  const char* name;
  const char* words;
};
constexpr KnownProgram kKnownPrograms[] = {
    {"unzip", "-qq -o -j -C -d {W} {A} FILE_ID.DIZ DESC.SDI"},
    {"7zz", "e -y -bd -ssc- -o{W} {A} FILE_ID.DIZ DESC.SDI"},
    {"7z", "e -y -bd -ssc- -o{W} {A} FILE_ID.DIZ DESC.SDI"},
    {"arc", "eo {A} {W}file_id.diz {W}desc.sdi {W}FILE_ID.DIZ {W}DESC.SDI"},
    {"arj", "e -+ -y -i {A} {W} file_id.diz desc.sdi FILE_ID.DIZ DESC.SDI"},
    {"lhasa", "efiqw={W} {A} file_id.diz desc.sdi FILE_ID.DIZ DESC.SDI"},
    {"unar",
     "-q -f -D -o {W} {A} [Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz] [Dd][Ee][Ss][Cc].[Ss][Dd][Ii]"},
};

// Puts the path in place of the one mark ({A} or {W}) a word may hold; the
// paths go in after the split, so a blank in them stays inside its argument
// and a mark inside a path is never replaced.
std::string FillWord(std::string word, const std::string& archive, const std::string& work) {
  size_t at = word.find('{');
  if (at != std::string::npos && word.compare(at, 3, "{A}") == 0)
    word.replace(at, 3, archive);
  else if (at != std::string::npos && word.compare(at, 3, "{W}") == 0)
    word.replace(at, 3, work);
  return word;
}

std::vector<std::string> KnownProgramArguments(const std::string& program,
                                               const std::string& archive,
                                               const std::string& work) {
  std::vector<std::string> args;
  for (const KnownProgram& known : kKnownPrograms) {
    if (program != known.name) continue;
    for (const std::string& word : platform::SplitTail(known.words))
      args.push_back(FillWord(word, archive, work));
  }
  return args;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Up to 7 leading bytes of the archive; false when it cannot be opened. A
// read error is returned.
Result<bool> ReadLeadingBytes(Files& files, const std::string& archive, uint8_t (&bytes)[7],
                              size_t* count) {
  Result<BinFile> file = files.OpenBinRead(archive);
  if (!file.ok()) return false;
  *count = 0;
  while (*count < sizeof bytes) {
    Result<size_t> got = file->Read(bytes + *count, sizeof bytes - *count);
    if (!got.ok())
      return Status::Error(got.code(),
                           "Unable to read " + archive + ".  " + DosErrorText(got.code()) + ".");
    if (*got == 0) break;
    *count += *got;
  }
  (void)file->Close();
  return true;
}

// Runs the program with the operator's screen kept: in a terminal the
// program shows on the alternate screen, otherwise its output is dropped.
platform::ChildResult RunKeepingScreen(platform::Console& console, const UnpackLimits& unpack,
                                       const std::string& program,
                                       const std::vector<std::string>& args, bool terminal) {
  platform::ChildLimits limits;
  limits.max_file_size = unpack.maxFileSize;
  limits.timeout_seconds = unpack.timeoutSeconds;
  limits.quiet = !terminal;
  // A program left running by a killed run could still write into the work
  // directory while the next run reads it.
  limits.end_with_parent = true;
  if (terminal) {
    console.EnterChildScreen();
    console.ClearScreen();
  }
  console.Flush();
  platform::ChildResult child = platform::RunChild(program, args, limits);
  if (terminal) console.LeaveChildScreen();
  return child;
}

// FILE_ID.DIZ, or else DESC.SDI, of the place.
Result<DescLines> ReadFound(RunContext& run, const WorkPlace& place) {
  for (const char* name : {kFileIdDiz, kDescSdi}) {
    if (!run.files.Exists(place.dir + name)) continue;
    run.log.Debug(std::string("Found ") + name, 6);
    return ReadDIZ(run, place.dir + name, place.shown + name);
  }
  return DescLines{};
}

Result<DescLines> RunUnpacker(RunContext& run, const UnpackLimits& limits,
                              const ArchiverEntry& entry, const std::string& archive,
                              const WorkPlace& place, bool terminal) {
  std::vector<std::string> args = UnpackArguments(entry, archive, place.dir);
  run.log.Debug(entry.toolPath + " " + JoinWords(args), 6);
  // No program deletes a file it does not extract: a description left from
  // an earlier archive must not describe this one, nor one another program
  // put there just now.
  run.fs.NewLookupRound();
  (void)EmptyWorkPlace(run, place);
  platform::ChildResult child =
      RunKeepingScreen(run.console, limits, entry.toolPath, args, terminal);
  run.fs.NewLookupRound();  // the files it made
  Result<DescLines> result = DescriptionLeft(run, limits, child, place);
  (void)EmptyWorkPlace(run, place);
  return result;
}

}  // namespace

Result<DescLines> DescriptionLeft(RunContext& run, const UnpackLimits& limits,
                                  const platform::ChildResult& child, const WorkPlace& place) {
  run.log.Debug("DOS Error returned: " + IntStr(child.code), 6);
  if (child.timed_out) {
    run.log.Debug("Unpacking program stopped after " + IntStr(limits.timeoutSeconds) + " seconds.",
                  6);
  } else if (child.file_too_large) {
    run.log.Debug("Unpacking program stopped at the file size limit.", 6);
  } else if (child.code == 0) {
    return ReadFound(run, place);
  }
  return DescLines{};
}

bool EmptyWorkPlace(RunContext& run, const WorkPlace& place) {
  if (place.own) return platform::EmptyDirectory(place.dir);
  RemoveDescriptionFiles(run, place.dir);
  return true;
}

std::vector<std::string> UnpackArguments(const ArchiverEntry& entry, const std::string& archive,
                                         const std::string& workDir) {
  std::vector<std::string> args = KnownProgramArguments(PathName(entry.toolPath), archive, workDir);
  if (!args.empty()) return args;
  return platform::SplitTail(entry.switches + " " + archive + " " + workDir + " " + kFileIdDiz +
                             " " + kDescSdi);
}

std::string BlankControls(std::string text) {
  for (char& c : text)
    if (IsControlByte(c)) c = ' ';
  return text;
}

void RemoveDescriptionFiles(RunContext& run, const std::string& dir) {
  for (const char* name : {kFileIdDiz, kDescSdi}) {
    // Each round deletes one spelling; a search finds the exact name first.
    platform::DirEntry entry;
    while (run.fs.FindFirst(dir + name, &entry) == platform::kDosOk && !entry.IsDirectory() &&
           run.files.Delete(dir + entry.name).ok()) {
    }
  }
}

Result<DescLines> ReadDescriptionFiles(RunContext& run, const std::string& dir) {
  Result<DescLines> result = ReadFound(run, WorkPlace{dir, dir});
  RemoveDescriptionFiles(run, dir);
  return result;
}

bool IsColourDisplay(const platform::Console& console) { return console.IsTerminal(); }

Result<DescLines> ExtractDescription(RunContext& run, const UnpackLimits& limits,
                                     const TicRecord& tic, const AreaDef& area,
                                     const std::string* head) {
  return ExtractDescriptionIn(run, limits, tic, area,
                              WorkPlace{run.config.workDir, run.config.workDir}, head);
}

Result<DescLines> ExtractDescriptionIn(RunContext& run, const UnpackLimits& limits,
                                       const TicRecord& tic, const AreaDef& area,
                                       const WorkPlace& place, const std::string* head) {
  bool colour = IsColourDisplay(run.console);
  run.log.Debug(colour ? "Video memory at $B800." : "Video memory at $B000.", 5);
  if (run.config.workDir.empty()) return DescLines{};
  if (run.log.debug_level() >= 6) run.log.Debug("Looking for archive signature of " + tic.File, 6);
  const std::string archive = area.directory + tic.File;
  uint8_t bytes[7] = {};
  size_t count = 0;
  if (head != nullptr) {
    count = std::min(head->size(), sizeof bytes);
    std::copy_n(head->data(), count, bytes);
  } else {
    Result<bool> read = ReadLeadingBytes(run.files, archive, bytes, &count);
    if (!read.ok()) return read.status();
    if (!*read) return DescLines{};
  }
  int number = MatchArchiver(bytes, count);
  if (number < 1 || number > static_cast<int>(run.archivers.size())) return DescLines{};
  run.log.Debug("Signature detected.", 6);
  const ArchiverEntry& entry = run.archivers[static_cast<size_t>(number - 1)];
  if (entry.toolPath.empty()) return DescLines{};
  return RunUnpacker(run, limits, entry, archive, place, colour);
}

}  // namespace lumren
