// The directory bad/ below an inbound holds what the import refused, where
// a new arrival of the same name can never meet it: the TIC renamed to
// <stem>.BAD or <stem>.DUP, its payload under its own name (or NAME.1,
// NAME.2, ... when an earlier refusal holds that), and <stem>.WHY, a text
// for the sysop (CR LF lines):
//
//   LUMREN refused a TIC
//   Reason File is corrupt.  Area UTILS from 1:2/3.
//   Kind BAD                       BAD or DUP
//   Tic ABCD0001.TIC               the TIC's name in the inbound
//   File FOO.ZIP                   the TIC's File
//   Area UTILS
//   From 1:2/3
//   Refused 2026-12-21 14:03:07    local time
//   Payload FOO.ZIP                the payload's name in bad/ (these three
//   Inbound foo.zip                its name in the inbound   lines only when
//   Stamp 12 1750000000            its size and mtime there  it went along)
//
// Texts from the TIC are written with control bytes escaped. <stem> is the
// TIC's name without its extension, or that and "-1", "-2", ... when an
// earlier refusal holds a .BAD, .DUP or .WHY of that stem.
//
// The steps, each one rename: the text is written as <stem>.WH~, the TIC
// moves, the payload moves, the text becomes <stem>.WHY. A run killed in
// between leaves a .WH~, which the next run's FinishRefusedPairs settles:
// without its TIC in bad/ (the TIC is still in the inbound and is read
// again) the .WH~ goes; with it, the payload follows when the inbound still
// holds it (the name, size and mtime of the Stamp), and the text becomes
// the .WHY.
#include "import/refused_pair.h"

#include <optional>
#include <vector>

#include "base/file_ops.h"
#include "base/text.h"
#include "config/run_context.h"
#include "import/import_run.h"
#include "import/tic_reader.h"

namespace lumren {
namespace {

constexpr const char* kMagic = "LUMREN refused a TIC";
constexpr int kMaxSerial = 100000;  // names tried before a directory counts as full
constexpr int64_t kMaxNoteBytes = 64 * 1024;

bool Taken(platform::FileSystem& fs, const std::string& path) {
  platform::DirEntry entry;
  return fs.StatEntry(path, &entry) == platform::kDosOk;
}

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// `stem`, or stem + "-n": the first with none of `extensions` in `dir`.
std::string FreeStem(platform::FileSystem& fs, const std::string& dir, const std::string& stem,
                     const std::vector<std::string>& extensions) {
  for (int n = 0; n < kMaxSerial; ++n) {
    std::string candidate = n == 0 ? stem : stem + "-" + std::to_string(n);
    bool free = true;
    for (const std::string& ext : extensions) free = free && !Taken(fs, dir + candidate + ext);
    if (free) return candidate;
  }
  return "";
}

// `name`, or name + ".n" (a mailer's renamed copy): the first free in `dir`.
std::string FreeName(platform::FileSystem& fs, const std::string& dir, const std::string& name) {
  for (int n = 0; n < kMaxSerial; ++n) {
    std::string candidate = n == 0 ? name : name + "." + std::to_string(n);
    if (!Taken(fs, dir + candidate)) return candidate;
  }
  return "";
}

std::string DateText(const DateTimeRec& d) {
  return IntStr(d.year) + "-" + TwoDigits(d.month) + "-" + TwoDigits(d.day) + " " +
         TwoDigits(d.hour) + ":" + TwoDigits(d.minute) + ":" + TwoDigits(d.second);
}

std::string NoteText(RunContext& run, const RefusedPair& p, const std::string& keptPayload) {
  std::string t = std::string(kMagic) + "\r\nReason " + EscapeControls(p.reason) + "\r\nKind " +
                  (p.kind == RejectKind::kBad ? "BAD" : "DUP") + "\r\nTic " +
                  EscapeControls(p.ticName) + "\r\nFile " + EscapeControls(p.file) + "\r\nArea " +
                  EscapeControls(p.area) + "\r\nFrom " + p.from + "\r\nRefused " +
                  DateText(DateTimeOf(run.clock.Now())) + "\r\n";
  if (!keptPayload.empty())
    t += "Payload " + keptPayload + "\r\nInbound " + EscapeControls(p.payload) + "\r\nStamp " +
         std::to_string(p.payloadSize) + " " + std::to_string(p.payloadTime) + "\r\n";
  return t;
}

Status Failure(int code, const std::string& what) {
  return Status::Error(code, what + ": " + DosErrorText(code) + ".");
}

int WriteNote(RunContext& run, const std::string& path, const std::string& text) {
  Result<TextWriter> file = run.files.OpenTextWrite(path);
  if (!file.ok()) return file.code();
  file->Write(text);
  Status closed = file->Close();
  if (closed.ok()) return 0;
  (void)run.fs.RemoveFile(path);
  return closed.code();
}

// The directory, made when missing; 0 or the DOS code.
int MakeBadDir(RunContext& run, const std::string& bad) {
  platform::DirEntry entry;
  if (run.fs.StatEntry(StripBackslash(bad), &entry) == platform::kDosOk)
    return entry.IsDirectory() ? 0 : platform::kDosAccessDenied;
  return run.fs.MakeDirectory(StripBackslash(bad));
}

// A reason text of bad/, when it is one (and small, as ours are).
std::optional<RefusalNote> ReadNote(RunContext& run, const std::string& path) {
  std::string text;
  platform::DirEntry entry;
  if (run.fs.StatEntry(path, &entry) != platform::kDosOk || entry.size > kMaxNoteBytes ||
      !run.fs.ReadWholeFile(path, &text))
    return std::nullopt;
  return ParseRefusalNote(text);
}

// The payload of a half-done move, when the inbound still holds it as it
// was.
void FinishPayloadMove(RunContext& run, const std::string& dir, const std::string& bad,
                       const RefusalNote& note) {
  if (note.payload.empty() || note.inbound.empty() || Taken(run.fs, bad + note.payload)) return;
  platform::DirEntry entry;
  if (run.fs.StatEntry(dir + note.inbound, &entry) != platform::kDosOk || !entry.IsFile() ||
      entry.size != note.size || entry.mtime != note.mtime)
    return;
  if (Status s = run.files.Rename(dir + note.inbound, bad + note.payload); !s.ok())
    run.log.Warning("Unable to move " + note.inbound + " to " + bad + ": " +
                    DosErrorText(s.code()) + ".  It stays in " + dir + ".");
}

// ---- Putting back --------------------------------------------------------------

struct RetryCount {
  int back = 0;
  int failed = 0;
};

void ShowLine(RunContext& run, const std::string& text) {
  run.console.WriteLine(text);
  run.log.Line(text);
}

// The payload a reason text names, back into the inbound; its name there,
// "" when there was none, or the failure.
Result<std::string> PayloadBack(RunContext& run, const std::string& dir, const std::string& bad,
                                const std::string& stem) {
  std::optional<RefusalNote> note = ReadNote(run, bad + stem + ".WHY");
  if (!note || note->payload.empty() || !Taken(run.fs, bad + note->payload)) return std::string();
  std::string name = FreeName(run.fs, dir, note->inbound.empty() ? note->payload : note->inbound);
  Status moved = run.files.Rename(bad + note->payload, dir + name);
  if (!moved.ok()) return Failure(moved.code(), "Unable to put back " + bad + note->payload);
  return name;
}

// One TIC of bad/ (or an old .BAD or .DUP of the inbound itself) back as a
// .TIC of the inbound.
void TicBack(RunContext& run, const std::string& dir, const std::string& from,
             const std::string& name, RetryCount& count) {
  const std::string stem = Stem(name);
  const bool inBad = from != dir;
  Result<std::string> payload = inBad ? PayloadBack(run, dir, from, stem) : std::string();
  std::string ticName = FreeStem(run.fs, dir, stem, {".TIC"}) + ".TIC";
  Status moved = payload.ok() ? run.files.Rename(from + name, dir + ticName) : payload.status();
  if (!moved.ok()) {
    run.log.Error(moved.message().empty()
                      ? Failure(moved.code(), "Unable to put back " + from + name).message()
                      : moved.message());
    ++count.failed;
    return;
  }
  (void)run.fs.SetFileTime(dir + ticName, run.clock.Now().epoch);  // a fresh TICWAIT
  if (inBad) (void)run.fs.RemoveFile(from + stem + ".WHY");
  std::string with = payload->empty() ? "" : " with " + *payload;
  ShowLine(run, "Put back " + EscapeControls(from + name) + " as " + EscapeControls(ticName) +
                    with + ".");
  ++count.back;
}

void RetryDirectory(RunContext& run, const std::string& dir, const std::string& from,
                    RetryCount& count) {
  for (const char* pattern : {"*.BAD", "*.DUP"}) {
    std::vector<platform::DirEntry> entries;
    if (run.fs.FindEntries(from + pattern, &entries) != platform::kDosOk) continue;
    for (const platform::DirEntry& e : entries)
      if (e.IsFile()) TicBack(run, dir, from, e.name, count);
  }
}

}  // namespace

Result<std::string> MoveRefusedPair(RunContext& run, const RefusedPair& p) {
  const std::string bad = p.dir + "bad/";
  if (int code = MakeBadDir(run, bad); code != 0) return Failure(code, "Unable to make " + bad);
  const std::string ext = p.kind == RejectKind::kBad ? ".BAD" : ".DUP";
  std::string stem = FreeStem(run.fs, bad, Stem(p.ticName), {".BAD", ".DUP", ".WHY", ".WH~"});
  std::string kept = p.payload.empty() ? "" : FreeName(run.fs, bad, p.payload);
  if (stem.empty()) return Failure(platform::kDosAccessDenied, "No free name in " + bad);
  const std::string note = bad + stem + ".WH~";
  if (int code = WriteNote(run, note, NoteText(run, p, kept)); code != 0)
    return Failure(code, "Unable to write " + note);
  if (Status s = run.files.Rename(p.dir + p.ticName, bad + stem + ext); !s.ok()) {
    (void)run.fs.RemoveFile(note);
    return Failure(s.code(), "Unable to move " + EscapeControls(p.ticName) + " to " + bad);
  }
  if (!kept.empty()) {
    if (Status s = run.files.Rename(p.dir + p.payload, bad + kept); !s.ok())
      run.log.Warning("Unable to move " + p.payload + " to " + bad + ": " + DosErrorText(s.code()) +
                      ".  It stays in " + p.dir + ".");
  }
  (void)run.fs.RenameReplace(note, bad + stem + ".WHY");
  return stem + ext;
}

void FinishRefusedPairs(RunContext& run, const std::string& dir) {
  const std::string bad = dir + "bad/";
  std::vector<platform::DirEntry> notes;
  if (run.fs.FindEntries(bad + "*.WH~", &notes) != platform::kDosOk) return;
  for (const platform::DirEntry& e : notes) {
    const std::string stem = Stem(e.name);
    if (!Taken(run.fs, bad + stem + ".BAD") && !Taken(run.fs, bad + stem + ".DUP")) {
      (void)run.fs.RemoveFile(bad + e.name);  // the TIC never left the inbound
      continue;
    }
    if (std::optional<RefusalNote> note = ReadNote(run, bad + e.name))
      FinishPayloadMove(run, dir, bad, *note);
    (void)run.fs.RenameReplace(bad + e.name, bad + stem + ".WHY");
  }
}

RefusalNote ParseRefusalNote(const std::string& text) {
  RefusalNote note;
  TextReader file = TextReader::FromString("WHY", text);
  std::string line;
  if (!file.ReadLine(&line) || line != kMagic) return note;
  while (file.ReadLine(&line)) {
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "Stamp") {
      size_t space = value.find(' ');
      if (space == std::string::npos || !ParseInt64(value.substr(0, space), &note.size) ||
          !ParseInt64(value.substr(space + 1), &note.mtime) || note.size < 0)
        note.size = -1;
      continue;
    }
    if (!IsPlainFileName(value)) continue;
    if (key == "Payload") note.payload = value;
    if (key == "Inbound") note.inbound = value;
  }
  return note;
}

Status RetryRefused(RunContext& run) {
  RetryCount count;
  for (const std::string& dir : run.mailer.inPath) {
    FinishRefusedPairs(run, dir);
    RetryDirectory(run, dir, dir + "bad/", count);
    RetryDirectory(run, dir, dir, count);
  }
  ShowLine(run, std::to_string(count.back) + " refused TICs put back into the inbound.");
  if (count.failed == 0) return Status::Ok();
  return Status::Error(kLevelInboundNotWritable,
                       std::to_string(count.failed) + " refused TICs could not be put back.");
}

}  // namespace lumren
