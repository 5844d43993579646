/*
 * Turns one log into counters in a single pass from top to bottom, keeping state per process id
 * because lines of concurrent sessions interleave. Each line is cut into the id in brackets and
 * the text after it, and the start of that text picks the counter. The order of lines matters: a
 * skipped TIC is charged to the file its process carried before it, and an exit status counts only
 * after that process started a command.
 */
#include "network/binkd_log.h"

#include <cstdlib>
#include <map>
#include <set>

#include "support/test_support.h"

namespace lumren::network {
namespace {

bool IsTic(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return end == ".TIC";
}

}  // namespace

// Looks up without inserting, so an unknown name gives all zeros; the match is case-sensitive.
Received BinkdLogFigures::ReceivedOf(const std::string& name) const {
  auto it = rcvd.find(name);
  return it == rcvd.end() ? network::Received{} : it->second;
}

void BinkdLogFigures::Add(const BinkdLogFigures& other) {
  calls += other.calls;
  sessions += other.sessions;
  sessionsOk += other.sessionsOk;
  execs += other.execs;
  // Not a sum: the level of the log added last wins, even when it is -1.
  lastExecLevel = other.lastExecLevel;
  for (const auto& [level, count] : other.execLevels) execLevels[level] += count;
  for (const auto& [name, r] : other.rcvd) {
    rcvd[name].count += r.count;
    rcvd[name].skipped += r.skipped;
    rcvd[name].ticDropped += r.ticDropped;
    rcvd[name].bytes += r.bytes;
  }
  ticCount += other.ticCount;
  ticBytes += other.ticBytes;
}

BinkdLogFigures ReadBinkdLog(const std::string& path) {
  BinkdLogFigures f;
  std::set<std::string> executing;             // processes whose exec'd command has not ended
  std::map<std::string, std::string> carried;  // process -> the last file it received or skipped
  std::string lastStarted;                     // the process that started the last run
  for (const std::string& line : testing::Lines(testing::ReadFile(path))) {
    size_t open = line.find(" [");
    size_t close = line.find("] ", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string pid = line.substr(open + 2, close - open - 2);
    const std::string text = line.substr(close + 2);
    if (text.rfind("call to ", 0) == 0) {
      ++f.calls;
    } else if (text.rfind("done (to ", 0) == 0) {
      ++f.sessions;
      if (text.find(", OK,") != std::string::npos) ++f.sessionsOk;
    } else if (text.rfind("rcvd: ", 0) == 0) {
      size_t paren = text.find(" (", 6);
      if (paren == std::string::npos) continue;
      std::string name = text.substr(6, paren - 6);
      // strtoull stops at the comma, so "(6, 6.00 CPS" gives 6.
      uint64_t size = std::strtoull(text.c_str() + paren + 2, nullptr, 10);
      f.rcvd[name].count++;
      f.rcvd[name].bytes += size;
      if (IsTic(name)) {
        ++f.ticCount;
        f.ticBytes += size;
      } else {
        carried[pid] = name;
      }
    } else if (text.rfind("already have ", 0) == 0) {
      size_t paren = text.find(" (", 13);
      if (paren == std::string::npos) continue;
      std::string name = text.substr(13, paren - 13);
      if (!IsTic(name)) {
        f.rcvd[name].skipped++;
        carried[pid] = name;
      } else if (carried.count(pid)) {
        // A TIC skipped before its process carried any file is not counted.
        f.rcvd[carried[pid]].ticDropped++;
      }
    } else if (text.rfind("executing `", 0) == 0) {
      ++f.execs;
      executing.insert(pid);
      lastStarted = pid;
    } else if (text.rfind("rc=", 0) == 0 && executing.erase(pid)) {
      // system()'s wait status: the level in the high byte, or a signal.
      int status = std::atoi(text.c_str() + 3);
      // 8960 has its low seven bits clear, so 8960 >> 8 gives 35; a status of 9 gives 128 + 9 =
      // 137.
      const int level = (status & 0x7F) == 0 ? status >> 8 : 128 + (status & 0x7F);
      ++f.execLevels[level];
      // Runs can overlap, so an older one ending later must not overwrite the level.
      if (pid == lastStarted) f.lastExecLevel = level;
    }
  }
  return f;
}

}  // namespace lumren::network
