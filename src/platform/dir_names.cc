#include "platform/dir_names.h"

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "platform/file_system.h"

namespace lumren::platform {
namespace {

constexpr size_t kMaxWatched = 64;  // directories with a table; others are read each time
// A round ends by itself after this long, so that a loop that waits for
// another program's file sees it without asking for a new round.
constexpr auto kRoundLength = std::chrono::milliseconds(10);
// How often a kept directory is stat'ed to see that its name still leads to
// it. A directory that is itself renamed or removed is told by the kernel
// (IN_MOVE_SELF, IN_DELETE_SELF) with the next round; the stat catches what
// inotify does not tell: a directory further up renamed or replaced, a
// file system mounted over it. Once a TIC it cost two calls a TIC.
constexpr auto kCheckEvery = std::chrono::milliseconds(100);
// A table that took this many of the kernel's reports since it was last
// looked in is given up (the directory is read again when it is next
// asked for): the outbound, where a flow file is looked for once a run,
// took six reports a TIC of the TICs and busy flags made and removed.
constexpr uint32_t kMaxUnusedEvents = 1000;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The lower-case form of a name, made without a string for any name a
// directory can hold: a look-up of the import's names costs no allocation.
class LowerName {
 public:
  explicit LowerName(std::string_view name) {
    if (name.size() > sizeof small_) {
      large_ = LowerAscii(std::string(name));
      view_ = large_;
      return;
    }
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      small_[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    view_ = std::string_view(small_, name.size());
  }
  LowerName(const LowerName&) = delete;
  LowerName& operator=(const LowerName&) = delete;
  std::string_view view() const { return view_; }

 private:
  char small_[NAME_MAX];
  std::string large_;
  std::string_view view_;
};

// Maps by name that are looked in with a string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// The names of one watched directory by their lower-case form.
struct Table {
  dev_t dev = 0;
  ino_t ino = 0;
  std::chrono::steady_clock::time_point checkedAt;  // when its directory was last stat'ed
  NameMap<std::vector<std::string>> byLower;
  NameMap<bool> tracked;       // name -> changed since Track
  bool watchesWrites = false;  // IN_CLOSE_WRITE added to its watch
  uint32_t unusedEvents = 0;   // the kernel's reports since the last look-up

  void Changed(std::string_view name) {
    if (tracked.empty()) return;
    auto it = tracked.find(name);
    if (it != tracked.end()) it->second = true;
  }

  // The names equal to `name` ignoring case; null when there are none.
  const std::vector<std::string>* Spellings(std::string_view name) const {
    LowerName lower(name);
    auto it = byLower.find(lower.view());
    return it == byLower.end() ? nullptr : &it->second;
  }

  void Add(std::string_view name) {
    Changed(name);
    LowerName lower(name);
    auto it = byLower.find(lower.view());
    if (it == byLower.end())
      it = byLower.emplace(std::string(lower.view()), std::vector<std::string>()).first;
    std::vector<std::string>& names = it->second;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
  void Remove(std::string_view name) {
    Changed(name);
    LowerName lower(name);
    auto it = byLower.find(lower.view());
    if (it == byLower.end()) return;
    std::vector<std::string>& names = it->second;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    if (names.empty()) byLower.erase(it);
  }
};

}  // namespace

struct DirNames::Watcher {
  int fd = -2;                            // -2 not started, -1 not available
  std::unordered_map<int, Table> tables;  // by watch descriptor
  NameMap<int> watchOf;                   // directory as asked -> watch descriptor
  bool rounds = false;  // until the first NewRound, every look-up is a round of its own
  uint64_t round = 1;
  uint64_t drainedRound = 0;  // the round whose first look-up applied the kernel's changes
  std::chrono::steady_clock::time_point roundStart = std::chrono::steady_clock::now();
};

namespace {

using Watcher = DirNames::Watcher;

void Drop(Watcher& w, int wd) {
  w.tables.erase(wd);
  for (auto it = w.watchOf.begin(); it != w.watchOf.end();)
    it = (it->second == wd) ? w.watchOf.erase(it) : std::next(it);
}

void Reset(Watcher& w) {
  if (w.fd >= 0) close(w.fd);
  w.fd = -2;
  w.tables.clear();
  w.watchOf.clear();
}

void Apply(Watcher& w, const struct inotify_event& ev) {
  if (ev.mask & IN_Q_OVERFLOW) {
    Reset(w);
    return;
  }
  if (ev.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
    if (!(ev.mask & IN_IGNORED)) inotify_rm_watch(w.fd, ev.wd);
    Drop(w, ev.wd);
    return;
  }
  auto it = w.tables.find(ev.wd);
  if (it == w.tables.end() || ev.len == 0) return;
  std::string_view name = ev.name;  // ended by a zero byte, padded with more
  if (ev.mask & IN_CLOSE_WRITE) it->second.Changed(name);
  if (ev.mask & (IN_CREATE | IN_MOVED_TO)) it->second.Add(name);
  if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) it->second.Remove(name);
  if (++it->second.unusedEvents > kMaxUnusedEvents && it->second.tracked.empty()) {
    inotify_rm_watch(w.fd, ev.wd);
    Drop(w, ev.wd);
  }
}

// Applies every change the kernel has queued. A read hands over queued
// events as long as the next one fits, so a read that left room for the
// largest event emptied the queue, and no further read is needed to see
// EAGAIN.
void Drain(Watcher& w) {
  alignas(struct inotify_event) char buf[16384];
  constexpr ssize_t kLargestEvent = sizeof(struct inotify_event) + NAME_MAX + 1;
  while (w.fd >= 0) {
    ssize_t got = read(w.fd, buf, sizeof buf);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return;  // EAGAIN: nothing more queued
    }
    for (ssize_t at = 0; at < got && w.fd >= 0;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      Apply(w, *ev);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
    }
    if (got <= static_cast<ssize_t>(sizeof buf) - kLargestEvent) return;
  }
}

// Reads `dir` into `table`, or every name equal to `lower` into `names`
// when `table` is null. 0, 3 or 5.
int ReadDirectory(const std::string& dir, Table* table, const std::string& lower,
                  std::vector<std::string>* names) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    int code = ErrnoToDos(errno);
    return (code == kDosFileNotFound) ? kDosPathNotFound : code;
  }
  while (struct dirent* de = readdir(d)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    if (table) {
      table->Add(name);
    } else if (LowerAscii(name) == lower) {
      names->push_back(name);
    }
  }
  closedir(d);
  return kDosOk;
}

// The table kept for `dir` under this spelling, as it is (not checked).
Table* TableKeptAs(Watcher& w, std::string_view dir) {
  auto known = w.watchOf.find(dir);
  if (known == w.watchOf.end()) return nullptr;
  auto table = w.tables.find(known->second);
  return table == w.tables.end() ? nullptr : &table->second;
}

// Starts a new round when the current one has lasted long enough (every
// look-up is a round of its own until the first NewRound).
void EndLongRound(Watcher& w) {
  auto now = std::chrono::steady_clock::now();
  if (!w.rounds || now - w.roundStart >= kRoundLength) {
    ++w.round;
    w.roundStart = now;
  }
}

// Applies the kernel's changes once a round.
void BringUpToDate(Watcher& w) {
  EndLongRound(w);
  if (w.fd < 0 || w.drainedRound == w.round) return;
  Drain(w);
  w.drainedRound = w.round;
}

// The table kept for `dir`, its directory checked within kCheckEvery
// (stat'ed: still a directory, still the one watched); null when there is
// none, or it was dropped.
Table* KeptTable(Watcher& w, const std::string& dir) {
  auto known = w.watchOf.find(dir);
  if (known == w.watchOf.end()) return nullptr;
  int wd = known->second;
  auto table = w.tables.find(wd);
  auto now = std::chrono::steady_clock::now();
  if (table != w.tables.end()) table->second.unusedEvents = 0;
  if (table != w.tables.end() && w.rounds && now - table->second.checkedAt < kCheckEvery)
    return &table->second;
  struct stat st;
  if (table != w.tables.end() && stat(dir.empty() ? "." : dir.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode) && table->second.dev == st.st_dev && table->second.ino == st.st_ino) {
    table->second.checkedAt = now;
    return &table->second;
  }
  inotify_rm_watch(w.fd, wd);  // gone, or another directory under this name now
  Drop(w, wd);
  return nullptr;
}

// The table of `dir`, made and watched when needed; null when the
// directory is to be read instead.
Table* TableOf(Watcher& w, const std::string& dir, const struct stat& st) {
  auto known = w.watchOf.find(dir);
  if (known != w.watchOf.end()) {
    int wd = known->second;
    auto table = w.tables.find(wd);
    if (table != w.tables.end() && table->second.dev == st.st_dev &&
        table->second.ino == st.st_ino) {
      table->second.checkedAt = std::chrono::steady_clock::now();
      table->second.unusedEvents = 0;
      return &table->second;
    }
    inotify_rm_watch(w.fd, wd);  // another directory under this name now
    Drop(w, wd);
  }
  if (w.tables.size() >= kMaxWatched) return nullptr;
  int wd = inotify_add_watch(w.fd, dir.empty() ? "." : dir.c_str(), kWatchMask);
  if (wd < 0) return nullptr;
  w.watchOf[dir] = wd;
  auto it = w.tables.find(wd);
  if (it != w.tables.end()) return &it->second;  // the same directory by another name
  Table table;
  table.dev = st.st_dev;
  table.ino = st.st_ino;
  table.checkedAt = std::chrono::steady_clock::now();
  if (ReadDirectory(dir, &table, "", nullptr) != kDosOk) {
    inotify_rm_watch(w.fd, wd);
    w.watchOf.erase(dir);
    return nullptr;
  }
  // Changes made while the directory was read are queued and applied now.
  w.tables[wd] = std::move(table);
  Drain(w);
  auto again = w.tables.find(wd);
  return again == w.tables.end() ? nullptr : &again->second;
}

}  // namespace

DirNames::DirNames() : watcher_(std::make_unique<Watcher>()) {}

DirNames::~DirNames() { Reset(*watcher_); }

int DirNames::FindNoCase(const std::string& dir, const std::string& name,
                         std::vector<std::string>* names) {
  names->clear();
  Watcher& w = *watcher_;
  if (w.fd == -2) w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  BringUpToDate(w);
  if (Known(dir, name, names)) return kDosOk;
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return kDosPathNotFound;
  std::string lower = LowerAscii(name);
  Table* table = w.fd >= 0 ? TableOf(w, dir, st) : nullptr;
  if (table == nullptr) {
    int code = ReadDirectory(dir, nullptr, lower, names);
    std::sort(names->begin(), names->end());
    return code;
  }
  if (const std::vector<std::string>* found = table->Spellings(name)) *names = *found;
  std::sort(names->begin(), names->end());
  return kDosOk;
}

bool DirNames::Known(const std::string& dir, const std::string& name,
                     std::vector<std::string>* names) {
  names->clear();
  Watcher& w = *watcher_;
  if (w.fd < 0 || w.watchOf.empty() || !w.rounds) return false;
  BringUpToDate(w);
  Table* table = KeptTable(w, dir);
  if (table == nullptr) return false;
  if (const std::vector<std::string>* found = table->Spellings(name)) *names = *found;
  std::sort(names->begin(), names->end());
  return true;
}

DirNames::Holding DirNames::Holds(const std::string& dir, const std::string& name) {
  Watcher& w = *watcher_;
  if (w.fd < 0 || w.watchOf.empty() || !w.rounds) return Holding::kNotKnown;
  BringUpToDate(w);
  Table* table = KeptTable(w, dir);
  if (table == nullptr) return Holding::kNotKnown;
  const std::vector<std::string>* found = table->Spellings(name);
  if (found == nullptr) return Holding::kNone;
  bool exact = std::find(found->begin(), found->end(), name) != found->end();
  return exact ? Holding::kExact : Holding::kOtherCase;
}

// The program names a directory the same way in its changes and its
// look-ups (its paths are made whole when they are read): a change in a
// directory kept under no table of this spelling concerns no table, and
// the kernel's report of it is applied with the next round in any case.
void DirNames::Added(std::string_view dir, std::string_view name) {
  if (Table* table = TableKeptAs(*watcher_, dir)) table->Add(name);
}

void DirNames::Removed(std::string_view dir, std::string_view name) {
  if (Table* table = TableKeptAs(*watcher_, dir)) table->Remove(name);
}

uint64_t DirNames::Round() {
  Watcher& w = *watcher_;
  if (!w.rounds) return 0;
  EndLongRound(w);
  return w.round;
}

bool DirNames::Track(const std::string& dir, const std::string& name) {
  Watcher& w = *watcher_;
  Table* table = TableKeptAs(w, dir);
  std::vector<std::string> names;
  if (table == nullptr && FindNoCase(dir, name, &names) == kDosOk)  // makes the table
    table = TableKeptAs(w, dir);
  if (table == nullptr) return false;
  if (!table->watchesWrites) {
    auto known = w.watchOf.find(dir);
    if (inotify_add_watch(w.fd, dir.empty() ? "." : dir.c_str(), IN_MASK_ADD | IN_CLOSE_WRITE) !=
        known->second)
      return false;
    table->watchesWrites = true;
  }
  table->tracked[name] = false;
  return true;
}

bool DirNames::UnchangedSinceTracked(const std::string& dir, const std::string& name) {
  Watcher& w = *watcher_;
  if (w.fd < 0) return false;
  BringUpToDate(w);
  Table* table = KeptTable(w, dir);
  if (table == nullptr) return false;
  auto it = table->tracked.find(name);
  if (it == table->tracked.end()) return false;
  bool unchanged = !it->second;
  table->tracked.erase(it);
  return unchanged;
}

void DirNames::NewRound() {
  Watcher& w = *watcher_;
  w.rounds = true;
  ++w.round;
  w.roundStart = std::chrono::steady_clock::now();
}

}  // namespace lumren::platform
