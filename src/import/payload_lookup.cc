/*
 * Matches the files of an inbound directory to the names a TIC gives, and tests a file name for
 * the forms mailers keep for themselves. The names as given are searched one by one in
 * FindNamedPayloads, while FindRenamedCopies lists by wildcard and lets IsRenamedCopy pick from
 * the result. Announcements asks the reverse, from a file name to the TICs that claim it, and
 * answers from what it read of one directory at a time. Apart from that, no state is kept between
 * calls.
 */
#include "import/payload_lookup.h"

#include <iterator>

#include "base/text.h"
#include "config/run_context.h"
#include "import/tic_reader.h"

namespace lumren {
namespace {

bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// IsAlnum leaves digits and letters only, and digits sort below 'A', so the one comparison with
// 'F' is enough to shut out G to Z.
bool IsHexName(std::string_view base) {
  if (base.size() != 8) return false;
  for (char c : base)
    if (!IsAlnum(c) || AsciiUpper(c) > 'F') return false;
  return true;
}

// A mail bundle's extension: a day of the week and one character.
bool IsBundleExtension(std::string_view ext) {
  static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  // The day is compared in upper case only, so the caller must convert first. The third character
  // may be a letter too, as in MOZ.
  if (ext.size() != 3 || !IsAlnum(ext[2])) return false;
  for (const char* day : kDays)
    if (ext.compare(0, 2, day) == 0) return true;
  return false;
}

}  // namespace

std::vector<std::string> AnnouncedNames(const TicRecord& tic) {
  std::vector<std::string> names;
  for (const std::string* name : {&tic.File, &tic.Lfile, &tic.Fullname}) {
    if (!IsPlainFileName(*name)) continue;
    bool repeat = false;
    for (const std::string& n : names) repeat |= EqualsNoCase(n, *name);
    if (!repeat) names.push_back(*name);
  }
  return names;
}

std::vector<platform::DirEntry> FindNamedPayloads(platform::FileSystem& fs, const std::string& dir,
                                                  const TicRecord& tic, int* failure) {
  std::vector<platform::DirEntry> found;
  *failure = 0;
  std::string path;
  const std::string* names[] = {&tic.File, &tic.Lfile, &tic.Fullname};
  for (size_t i = 0; i < std::size(names); ++i) {
    // The names of AnnouncedNames, without a list of their copies.
    const std::string& name = *names[i];
    if (!IsPlainFileName(name)) continue;
    bool announced = false;
    for (size_t j = 0; j < i; ++j)
      announced |= IsPlainFileName(*names[j]) && EqualsNoCase(*names[j], name);
    if (announced) continue;
    path.assign(dir).append(name);
    platform::DirEntry entry;
    int code = fs.FindFirst(path, &entry);
    // The first real failure is kept and the remaining names are still tried, so entries and a
    // failure code can come back together.
    if (code != platform::kDosOk && code != platform::kDosFileNotFound &&
        code != platform::kDosNoMoreFiles && *failure == 0)
      *failure = code;
    if (code != platform::kDosOk) continue;
    bool repeat = false;  // File and Lfile may differ only in case
    for (const platform::DirEntry& e : found) repeat |= e.name == entry.name;
    if (!repeat) found.push_back(std::move(entry));
  }
  return found;
}

bool IsRenamedCopy(const std::string& name, const std::string& of) {
  // Without this, `last` below would wrap round for an empty name.
  if (of.empty()) return false;
  // Postfix: NAME.<digits>.
  if (name.size() > of.size() + 1 && name[of.size()] == '.' &&
      EqualsNoCase(name.substr(0, of.size()), of) && IsDigits(name.substr(of.size() + 1)))
    return true;
  // Extension: the last character replaced.
  size_t last = of.size() - 1;
  // FOO.ZI0 against FOO.ZIP: `last` is 6, FOO.ZI agrees and 0 differs from P. A last letter that
  // differs only in case makes it the same name, not a copy.
  return name.size() == of.size() && EqualsNoCase(name.substr(0, last), of.substr(0, last)) &&
         IsAlnum(name[last]) && AsciiUpper(name[last]) != AsciiUpper(of[last]);
}

std::vector<platform::DirEntry> FindRenamedCopies(platform::FileSystem& fs, const std::string& dir,
                                                  const TicRecord& tic) {
  std::vector<platform::DirEntry> copies;
  for (const std::string& of : AnnouncedNames(tic)) {
    // Both styles keep every character of the name but its last.
    std::vector<platform::DirEntry> entries;
    // For FOO.ZIP the pattern is FOO.ZI*, which reaches FOO.ZI0 and FOO.ZIP.1 but also FOO.ZIP
    // itself, hence the check of each entry below. A failed search drops this name's copies only.
    if (fs.FindEntries(dir + of.substr(0, of.size() - 1) + "*", &entries) != platform::kDosOk)
      continue;
    for (const platform::DirEntry& e : entries) {
      if (!e.IsFile() || !IsRenamedCopy(e.name, of)) continue;
      // One file can be a copy of two announced names: FOO.ZI0 fits both FOO.ZIP and FOO.ZIX.
      bool repeat = false;
      for (const platform::DirEntry& c : copies) repeat |= c.name == e.name;
      if (!repeat) copies.push_back(e);
    }
  }
  return copies;
}

bool Announcements::AnotherAnnounces(RunContext& run, const std::string& dir,
                                     const std::string& ticName, const std::string& name) {
  if (dir_ != dir) {
    dir_ = dir;
    tics_.clear();
    std::vector<platform::DirEntry> entries;
    // A failed listing counts as no TICs, and that answer stays until another directory is asked
    // about or Forget is called.
    if (run.fs.FindEntries(dir + "*.TIC", &entries) != platform::kDosOk) entries.clear();
    for (const platform::DirEntry& entry : entries) {
      if (!entry.IsFile() || entry.size > kMaxTicBytes) continue;
      Result<TextReader> file = run.files.OpenTextRead(dir + entry.name);
      if (!file.ok()) continue;
      TicRecord other;
      (void)ReadTicLines(*file, other, nullptr);
      tics_.push_back({entry.name, AnnouncedNames(other)});
    }
  }
  for (const Tic& tic : tics_) {
    // Compared exactly, so `ticName` must be spelled as in the listing, or the TIC would count as
    // another one.
    if (tic.name == ticName) continue;
    for (const std::string& announced : tic.announced) {
      if (!EqualsNoCase(name, announced) && !IsRenamedCopy(name, announced)) continue;
      platform::DirEntry entry;
      if (run.fs.StatEntry(dir + tic.name, &entry) == platform::kDosOk) return true;
    }
  }
  return false;
}

bool IsMailerControlName(const std::string& name) {
  static const char* const kExtensions[] = {"REQ", "SRF", "RSP", "BSY", "CSY", "HSY", "HLD",
                                            "TRY", "STC", "PNT", "PAS", "TIC", "PKT"};
  size_t dot = name.rfind('.');
  // The dot counts among the four: A.LO gives 3 and X.FLOW gives 5, so both are ordinary names.
  if (dot == std::string::npos || name.size() - dot != 4) return false;  // no 3-letter extension
  const char ext[4] = {AsciiUpper(name[dot + 1]), AsciiUpper(name[dot + 2]),
                       AsciiUpper(name[dot + 3]), '\0'};
  const std::string_view upper(ext, 3);
  if (upper.substr(1) == "LO" || upper.substr(1) == "UT") return true;
  for (const char* control : kExtensions)
    if (upper == control) return true;
  return IsBundleExtension(upper) && IsHexName(std::string_view(name).substr(0, dot));
}

}  // namespace lumren
