#include "import/tic_reader.h"

#include <array>
#include <utility>

#include "base/text.h"
#include "base/tokens.h"
#include "config/run_context.h"
#include "import/import_checks.h"
#include "import/import_run.h"

namespace lumren {
namespace {

// A failure keeps what was parsed, silently.
FidoAddress AddressOf(std::string_view value) { return ParseAddress(value).address; }

std::string PaddedCrc(std::string_view value) {
  std::string crc = UpperStr(std::string(value));
  if (crc.size() < 8) crc.insert(0, 8 - crc.size(), '0');
  return crc;
}

// A File or Replaces value: bare, and upper case when it is an 8.3 name.
std::string TicFileName(std::string_view value) {
  std::string name = BareTicName(value);
  return IsDosName(name) ? UpperStr(std::move(name)) : name;
}

// A text that is kept and passed on: control bytes blanked, blanks at both
// ends dropped (`keepLeading`: only at the end).
std::string KeptText(std::string_view value, bool keepLeading = false) {
  std::string text = CleanControls(value);
  size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  if (!keepLeading) TrimBlanks(text);
  return text;
}

bool IsDosNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 128 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
    return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// The keywords of a TIC, in the order they are tried: the most frequent
// first.
enum class TicKey {
  kSeenby,
  kPath,
  kArea,
  kFrom,
  kFile,
  kDesc,
  kLDesc,
  kCrc,
  kReplaces,
  kPw,
  kCreated,
  kOrigin,
  kSize,
  kDate,
  kLfile,
  kFullname,
  kMagic,
  kUnknown,
};

TicKey KeyOf(std::string_view word) {
  static constexpr std::pair<std::string_view, TicKey> kKeys[] = {
      {"SEENBY", TicKey::kSeenby},     {"PATH", TicKey::kPath},
      {"AREA", TicKey::kArea},         {"FROM", TicKey::kFrom},
      {"FILE", TicKey::kFile},         {"DESC", TicKey::kDesc},
      {"LDESC", TicKey::kLDesc},       {"CRC", TicKey::kCrc},
      {"REPLACES", TicKey::kReplaces}, {"PW", TicKey::kPw},
      {"CREATED", TicKey::kCreated},   {"ORIGIN", TicKey::kOrigin},
      {"SIZE", TicKey::kSize},         {"DATE", TicKey::kDate},
      {"LFILE", TicKey::kLfile},       {"FULLNAME", TicKey::kFullname},
      {"MAGIC", TicKey::kMagic},
  };
  for (const auto& [name, key] : kKeys)
    if (EqualsNoCase(word, name)) return key;
  return TicKey::kUnknown;
}

// The reader's state over one TIC: the record and the count caps.
class TicFields {
 public:
  TicFields(TicRecord& tic, Log* trace) : tic_(tic), trace_(trace) {}
  void Apply(std::string_view line);
  void AddSenders();
  TicOverflow overflow() const { return overflow_; }

 private:
  void Keyword(TicKey key, std::string_view raw, std::string_view line);
  // false (and the overflow noted) when `count` is at `cap`.
  bool Room(size_t count, size_t cap, TicOverflow which);
  void AddDesc(std::string text);
  void AddLDesc(std::string text);
  void Extra(std::string_view line) {
    if (trace_ != nullptr && trace_->debug_level() >= 2)
      trace_->Debug("Extra info in TIC file: " + EscapeControls(line), 2);
  }

  TicRecord& tic_;
  Log* trace_;
  TicOverflow overflow_ = TicOverflow::kNone;
  size_t descLines_ = 0;
  bool haveDesc_ = false;
};

bool TicFields::Room(size_t count, size_t cap, TicOverflow which) {
  if (count < cap) return true;
  if (overflow_ == TicOverflow::kNone) overflow_ = which;
  return false;
}

void TicFields::AddDesc(std::string text) {
  if (text.empty() || !Room(descLines_, kMaxDescLines, TicOverflow::kTooManyDesc)) return;
  ++descLines_;
  if (haveDesc_) {
    tic_.DescMore.push_back(std::move(text));
  } else {
    tic_.Desc = std::move(text);
    haveDesc_ = true;
  }
}

void TicFields::AddLDesc(std::string text) {
  if (!Room(descLines_, kMaxDescLines, TicOverflow::kTooManyDesc)) return;
  ++descLines_;
  tic_.LDesc.push_back(std::move(text));
}

// `line` has no blanks at its ends. A line of one word has no value; only
// LDESC means something alone.
void TicFields::Apply(std::string_view line) {
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    if (EqualsNoCase(line, "LDESC")) {
      AddLDesc("");
    } else {
      Extra(line);
    }
    return;
  }
  Keyword(KeyOf(line.substr(0, blank)), line.substr(blank + 1), line);
}

// `raw`: the line after the blank that ends its keyword.
void TicFields::Keyword(TicKey key, std::string_view raw, std::string_view line) {
  std::string_view value = TrimmedBlanks(raw);
  switch (key) {
    case TicKey::kSeenby:
      if (Room(tic_.SeenBy.size(), kMaxSeenbyLines, TicOverflow::kTooManySeenby))
        AppendSeenBy(tic_.SeenBy, AddressOf(value));
      break;
    case TicKey::kPath:
      if (Room(tic_.Path.size(), kMaxPathLines, TicOverflow::kTooManyPath))
        tic_.Path.push_back(KeptText(value));
      break;
    case TicKey::kArea:
      tic_.Area = UpperStr(std::string(value));
      break;
    case TicKey::kFrom:
      tic_.From = AddressOf(value);
      break;
    case TicKey::kFile:
      tic_.File = TicFileName(value);
      break;
    case TicKey::kDesc:
      AddDesc(KeptText(value));
      break;
    case TicKey::kLDesc:
      AddLDesc(KeptText(raw, /*keepLeading=*/true));
      break;
    case TicKey::kCrc:
      tic_.Crc = PaddedCrc(value);
      break;
    case TicKey::kReplaces:
      tic_.Replaces = TicFileName(value);
      break;
    case TicKey::kPw:
      tic_.Pw = value;
      break;
    case TicKey::kCreated:
      tic_.Created = KeptText(value);
      break;
    case TicKey::kOrigin:
      tic_.Origin = AddressOf(value);
      break;
    case TicKey::kSize:
      tic_.Size = KeptText(value);
      break;
    case TicKey::kDate:
      tic_.Date = KeptText(value);
      break;
    case TicKey::kLfile:
      tic_.Lfile = KeptText(BareTicName(value));
      break;
    case TicKey::kFullname:
      tic_.Fullname = KeptText(BareTicName(value));
      break;
    case TicKey::kMagic:
      tic_.Magic = KeptText(value);
      break;
    case TicKey::kUnknown:
      Extra(line);
      break;
  }
}

void TicFields::AddSenders() {
  for (const FidoAddress& a : {tic_.From, tic_.Origin})
    if (!(a == FidoAddress{}) && !InSeenBy(a, tic_.SeenBy)) AppendSeenBy(tic_.SeenBy, a);
}

void TraceLine(Log* trace, const TextReader& file, uint32_t lineNo, const std::string& raw) {
  if (trace == nullptr || trace->debug_level() < 9) return;
  trace->Debug("ReadLine: line " + std::to_string(lineNo) + " from " + EscapeControls(file.name()),
               9);
  trace->Debug("Contents: " + EscapeControls(EchoWithoutPassword(raw)), 9);
}

// The first kTicHeadBytes of a TIC over the size cap, up to its last whole
// line.
Result<TextReader> OpenHead(RunContext& run, const std::string& path) {
  Result<BinFile> file = run.files.OpenBinRead(path);
  if (!file.ok()) return file.status();
  std::string head(kTicHeadBytes, '\0');
  Result<size_t> got = file->Read(head.data(), head.size());
  if (!got.ok()) return got.status();
  head.resize(*got);
  size_t end = head.rfind('\n');
  head.erase(end == std::string::npos ? 0 : end + 1);
  return TextReader::FromString(path, std::move(head));
}

void NoteUnreadTic(ImportRun& im, const std::string& name, int code) {
  RunContext& run = im.run;
  run.log.Error("Unable to open " + EscapeControls(name) + ": " + DosErrorText(code) +
                ".  It is left for the next run.");
  if (im.scanFailure.ok())
    im.scanFailure = Status::Error(kLevelTicNotRead,
                                   "TIC files could not be read; they are left for the next run.");
}

}  // namespace

std::string OverflowReason(TicOverflow overflow, int64_t bytes) {
  switch (overflow) {
    case TicOverflow::kNone:
      break;
    case TicOverflow::kTooLarge:
      return "TIC file of " + std::to_string(bytes) + " bytes, more than " +
             std::to_string(kMaxTicBytes) + ".";
    case TicOverflow::kTooManyPath:
      return "More than " + std::to_string(kMaxPathLines) + " Path lines in TIC file.";
    case TicOverflow::kTooManySeenby:
      return "More than " + std::to_string(kMaxSeenbyLines) + " Seenby lines in TIC file.";
    case TicOverflow::kTooManyDesc:
      return "More than " + std::to_string(kMaxDescLines) + " Desc and LDesc lines in TIC file.";
  }
  return "";
}

std::string BareTicName(std::string_view value) {
  size_t start = value.size();
  while (start > 0 && value[start - 1] != '\\' && value[start - 1] != '/' &&
         value[start - 1] != ':')
    --start;
  return std::string(value.substr(start));
}

bool IsPlainFileName(std::string_view name) {
  // The bytes no plain name holds, and 0xC2, which may start a C1 control
  // in UTF-8.
  static constexpr auto kLooked = [] {
    std::array<bool, 256> looked{};
    for (int c = 0; c <= 32; ++c) looked[static_cast<size_t>(c)] = true;
    constexpr int kOthers[] = {127, '*', '?', '/', 0xC2};
    for (int c : kOthers) looked[static_cast<size_t>(c)] = true;
    return looked;
  }();
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(name[i]);
    if (!kLooked[u]) continue;
    if (u != 0xC2 || HasControls(name.substr(i, 2))) return false;
  }
  return true;
}

bool IsDosName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;  // "NAME." is no 8.3 name
  for (std::string_view part : {base, ext})
    for (char c : part)
      if (!IsDosNameChar(c)) return false;
  return true;
}

TicOverflow ReadTicLines(TextReader& file, TicRecord& tic, Log* trace) {
  TicFields lines(tic, trace);
  std::string raw;
  raw.reserve(kMaxString + 1);  // the longest line ReadLine gives, at once
  uint32_t lineNo = 0;
  while (file.ReadLine(&raw)) {
    TraceLine(trace, file, ++lineNo, raw);
    // A tab separates words as a blank does.
    for (size_t tab = raw.find('\t'); tab != std::string::npos; tab = raw.find('\t', tab + 1))
      raw[tab] = ' ';
    std::string_view line = TrimmedBlanks(raw);
    if (!line.empty()) lines.Apply(line);
  }
  lines.AddSenders();
  // An empty file's TIC may say "Size 0" and give no Crc (htick writes it
  // so): the CRC of no bytes is 00000000, which the check then confirms.
  if (tic.Crc.empty() && tic.Size == "0") tic.Crc = "00000000";
  return lines.overflow();
}

namespace {

// A TIC that was read: imported, or refused for what its reading found
// (`bytes`: its size in the listing).
Status ImportRead(ImportRun& im, const std::string& dir, const std::string& name,
                  const TicRecord& tic, TicOverflow overflow, int64_t bytes) {
  std::string reason = OverflowReason(overflow, bytes);
  if (!IsPlainFileName(name))
    reason = "TIC file name " + EscapeControls(name) + " is not a plain file name.";
  if (Status s = ImportTic(im, dir, name, tic, reason); !s.ok()) return s;
  im.run.console.EndLine();
  return Status::Ok();
}

// `code`: how the look at the TIC's entry went; an entry of the inbound's
// listing that was not looked at (size -1) is looked at here, unless the
// TIC was read ahead (the reading thread read it within the cap).
Status ReadAndImport(ImportRun& im, const std::string& dir, const platform::DirEntry& listed,
                     int code) {
  RunContext& run = im.run;
  const std::string& name = listed.name;
  std::string shown = PadLeft(EscapeControls(name), 12);
  shown += ' ';
  run.console.Write(shown);
  TicRecord ahead;
  TicOverflow aheadOverflow = TicOverflow::kNone;
  if (code == platform::kDosOk && listed.size <= kMaxTicBytes &&
      im.readAhead.TakeTic(run, dir, name, &ahead, &aheadOverflow))
    return ImportRead(im, dir, name, ahead, aheadOverflow, listed.size);
  platform::DirEntry looked;
  if (code == platform::kDosOk && listed.size < 0) {
    code = run.fs.StatEntry(dir + name, &looked);
    looked.name = name;
  }
  const platform::DirEntry& entry = listed.size < 0 ? looked : listed;
  const bool tooLarge = code == platform::kDosOk && entry.size > kMaxTicBytes;
  Result<TextReader> file =
      tooLarge ? OpenHead(run, dir + name) : run.files.OpenTextRead(dir + name);
  const bool gone = code != platform::kDosOk || file.code() == platform::kDosFileNotFound ||
                    file.code() == platform::kDosNoMoreFiles;
  if (!file.ok() && gone) {
    run.log.Warning("Unable to open " + EscapeControls(name) + ".");  // gone since the listing
  } else if (!file.ok()) {
    NoteUnreadTic(im, name, file.code());
  } else {
    TicRecord tic;
    std::string text;
    if (!tooLarge) file->CopyInto(&text);
    TicOverflow overflow = ReadTicLines(*file, tic, &run.log);
    tic.text = std::move(text);
    if (!file->status().ok()) return file->status();
    file->Close();
    if (tooLarge) overflow = TicOverflow::kTooLarge;
    return ImportRead(im, dir, name, tic, overflow, entry.size);
  }
  run.console.EndLine();
  return Status::Ok();
}

}  // namespace

Status ProcessTic(ImportRun& im, const std::string& dir, const std::string& name) {
  platform::DirEntry entry;
  int code = im.run.fs.StatEntry(dir + name, &entry);
  entry.name = name;  // opened under the name asked for
  return ReadAndImport(im, dir, entry, code);
}

Status ProcessTic(ImportRun& im, const std::string& dir, const platform::DirEntry& listed) {
  return ReadAndImport(im, dir, listed, platform::kDosOk);
}

}  // namespace lumren
