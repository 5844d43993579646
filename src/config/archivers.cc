// The archiver table and the search for each type's unpacking program.
//
// The type of a received file is told by its first seven bytes alone. The
// programs are the ones a Linux system has for these formats, looked for in
// the order below along PATH; the switches are the DOS-form ones, which a
// program named in LUMREN.CFG that is none of these may follow. The
// extraction builds each known program's own argument list from the file
// name of `toolPath`, so the path is kept exactly as found.
//
// The current directory is not searched: the run may be started from any
// directory (cron, a batch file in a shared place), and a program planted
// there would run with the sysop's rights on every received archive. A
// program in the current directory can still be named with UNZIP and the
// other keywords, or by putting "." in PATH.
#include <string_view>
#include <tuple>
#include <vector>

#include "config/archiver_table.h"
#include "platform/file_system.h"

namespace lumren {
namespace {

constexpr uint8_t kAny = '?';

struct ArchiverKind {
  const char* extension;
  std::array<uint8_t, 7> signature;
  std::array<std::string_view, 3> programs;  // in search order; empty entries unused
  const char* switches;
};

constexpr std::array<ArchiverKind, 6> kKinds = {{
    {".ZIP", {'P', 'K', kAny, kAny, kAny, kAny, kAny}, {"unzip", "7zz", "7z"}, "-o"},
    {".ARC", {26, kAny, kAny, kAny, kAny, kAny, kAny}, {"arc", "unar"}, ""},
    {".ARJ", {96, kAny, kAny, kAny, kAny, kAny, kAny}, {"arj", "7zz", "7z"}, "e"},
    {".LZH", {kAny, kAny, '-', 'l', 'h', kAny, '-'}, {"lhasa", "7zz", "7z"}, "e"},
    {".ZOO", {'Z', 'O', 'O', kAny, kAny, kAny, kAny}, {"unar"}, "-e"},
    {".SQZ", {'H', 'L', 'S', 'Q', 'Z', kAny, kAny}, {}, "e -o1"},
}};
static_assert(kKinds.size() == std::tuple_size_v<ArchiverTable>);

// The directories of a PATH value, ":"-separated. Empty entries are
// dropped: they would mean the current directory (see above).
std::vector<std::string> PathDirectories(const std::string& path) {
  std::vector<std::string> dirs;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) dirs.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

// The first directory of `dirs` that holds `name` as a regular file that
// may be run, joined with the name; empty when none does.
std::string SearchProgram(std::string_view name, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    std::string candidate = dir.back() == '/' ? dir : dir + "/";
    candidate += name;
    if (platform::IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

bool SignatureMatches(const std::array<uint8_t, 7>& signature, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < signature.size(); ++i) {
    if (signature[i] == kAny) continue;
    if (i >= count || bytes[i] != signature[i]) return false;
  }
  return true;
}

}  // namespace

ArchiverTable FindArchivers() {
  std::vector<std::string> dirs = PathDirectories(platform::GetEnv("PATH"));
  ArchiverTable table;
  for (size_t i = 0; i < table.size(); ++i) {
    const ArchiverKind& kind = kKinds[i];
    ArchiverEntry& entry = table[i];
    entry.extension = kind.extension;
    entry.signature = kind.signature;
    entry.switches = kind.switches;
    for (std::string_view program : kind.programs) {
      if (program.empty()) continue;
      entry.toolPath = SearchProgram(program, dirs);
      if (!entry.toolPath.empty()) break;
    }
  }
  return table;
}

int MatchArchiver(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    if (SignatureMatches(kKinds[i].signature, bytes, count)) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace lumren
