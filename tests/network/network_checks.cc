#include "network/network_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "support/test_node.h"

namespace lumren::network {
namespace {

using testing::ReadFile;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The value of the first line "keyword value" of a TIC, keyword in any case.
std::string TicValue(const std::string& text, const std::string& keyword) {
  for (const std::string& line : testing::Lines(text))
    if (line.size() > keyword.size() && line[keyword.size()] == ' ' &&
        Upper(line.substr(0, keyword.size())) == Upper(keyword))
      return line.substr(keyword.size() + 1);
  return "";
}

int LinesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

bool IsPlanned(const Plan& plan, const std::string& name) {
  return std::any_of(plan.files.begin(), plan.files.end(),
                     [&](const PlannedFile& f) { return f.name == name; });
}

// What became of the TICs that reached one node, by the file they announce.
struct Fates {
  std::map<std::string, int> dup, bad, left;
};

// A refusal in LUMREN.LOG: "<renamed TIC> (<file>) : <reason>".
struct Refusal {
  std::string tic, file, reason;
};

std::vector<Refusal> Refusals(const std::vector<std::string>& log) {
  std::vector<Refusal> found;
  for (const std::string& line : log) {
    size_t open = line.find(" (");
    size_t close = line.find(") : ", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos || line.find(' ') != open) continue;
    // "<inbound>bad/NAME.DUP (FILE) : reason.  Area A from 1:2/3." (the
    // refused pair lies in bad/; older runs wrote "NAME.DUP (FILE) : reason.").
    std::string reason = line.substr(close + 4);
    size_t where = reason.find(".  Area ");
    if (where != std::string::npos) reason.erase(where + 1);
    found.push_back({line.substr(0, open), line.substr(open + 2, close - open - 2), reason});
  }
  return found;
}

// What the log says of a TIC left in the inbound, else how the last run
// binkd started ended.
std::string WhyLeft(const std::vector<std::string>& log, const std::string& tic,
                    const BinkdLogFigures& binkd) {
  for (auto line = log.rbegin(); line != log.rend(); ++line)
    if (line->rfind("ERROR: ", 0) == 0 && line->find(" " + tic + " ") != std::string::npos)
      return "the log says " + *line;
  return "the last run binkd's exec hook started here ended with level " +
         std::to_string(binkd.lastExecLevel);
}

// The refusals the log names, each of which must have left its TIC in the
// inbound under the name the log gives, and the TICs still to import.
Fates ReadInbound(const SimNode& node, const std::vector<std::string>& log,
                  const BinkdLogFigures& binkd, Findings& found) {
  Fates fates;
  const std::string& in = node.node().in;
  for (const Refusal& r : Refusals(log)) {
    const std::string text = ReadFile(r.tic[0] == '/' ? r.tic : in + r.tic);
    if (text.empty())
      found.copies.push_back(node.address() + ": " + r.tic + " (" + r.file + ") refused with \"" +
                             r.reason + "\" is not in the inbound");
    if (r.reason == "CRC is already registered.") {
      ++fates.dup[Upper(r.file)];
      ++found.duplicates;
      continue;
    }
    ++fates.bad[Upper(r.file)];
    ++found.refusedBad;
    found.copies.push_back(node.address() + ": " + r.tic + " (" + r.file + ") from " +
                           TicValue(text, "From") + " refused as bad: " + r.reason);
  }
  for (const std::string& name : testing::ListDir(in)) {
    if (!IsTicName(name)) continue;
    const std::string file = Upper(TicValue(ReadFile(in + name), "File"));
    ++fates.left[file];
    ++found.ticsLeft;
    found.leftovers.push_back(node.address() + ": " + in + name + " (" + file + "); " +
                              WhyLeft(log, name, binkd));
  }
  return fates;
}

// Each file once in the area with its bytes; listed and logged as added
// once, except at the node that hatched it, which neither lists nor adds it.
void CheckArea(const SimNode& node, int self, const Plan& plan,
               const std::vector<std::string>& bytes, const std::vector<bool>& hatched,
               const std::vector<std::string>& log, Findings& found) {
  const std::vector<std::string> names = testing::ListDir(node.AreaDir());
  const std::vector<std::string> dirList = testing::Lines(ReadFile(node.DirList()));
  for (const std::string& name : names)
    if (!IsPlanned(plan, name))
      found.placement.push_back(node.address() + ": " + name + " in the area is no hatched file");
  for (size_t f = 0; f < plan.files.size(); ++f) {
    if (!hatched[f]) continue;
    const PlannedFile& file = plan.files[f];
    if (!std::binary_search(names.begin(), names.end(), file.name)) {
      found.placement.push_back(node.address() + ": " + file.name + " is not in the area");
      continue;
    }
    const std::string crc = testing::CrcText(ReadFile(node.AreaDir() + file.name));
    if (crc != testing::CrcText(bytes[f]))
      found.placement.push_back(node.address() + ": " + file.name + " has CRC " + crc + ", not " +
                                testing::CrcText(bytes[f]));
    const int once = file.origin == self ? 0 : 1;
    const int listed = LinesStartingWith(dirList, file.name + " ");
    const int added = static_cast<int>(
        std::count(log.begin(), log.end(), file.name + " added to " + kArea + "."));
    if (listed != once || added != once)
      found.placement.push_back(node.address() + ": " + file.name + " listed " +
                                std::to_string(listed) + " times in the DIR list, added " +
                                std::to_string(added) + " times");
  }
}

// Every copy that reached the node has a fate: imported (once: CheckArea
// sees to that), refused as a duplicate, refused as bad or left in the
// inbound (both reported on their own), or dropped by binkd with its TIC
// (binkd_log.h). A copy reached the node when binkd received the file, or
// skipped it because the inbound held a file of that name and size (the
// payload of a copy refused before, or of one not yet imported).
void CheckCopies(const SimNode& node, const Plan& plan, const BinkdLogFigures& binkd,
                 const std::vector<std::string>& log, Fates& fates, Findings& found) {
  for (const auto& [name, count] : fates.dup)
    if (!IsPlanned(plan, name))
      found.copies.push_back(node.address() + ": duplicate of " + name + ", no hatched file");
  for (const PlannedFile& file : plan.files) {
    const Received got = binkd.ReceivedOf(file.name);
    const int reached = got.count + got.skipped;
    const int imported = static_cast<int>(
        std::count(log.begin(), log.end(), file.name + " added to " + kArea + "."));
    const int dup = fates.dup[file.name], bad = fates.bad[file.name], left = fates.left[file.name];
    if (reached == imported + dup + bad + left + got.ticDropped) continue;
    found.copies.push_back(node.address() + ": " + file.name + " reached it " +
                           std::to_string(reached) + " times (" + std::to_string(got.skipped) +
                           " skipped by binkd), but " + std::to_string(imported) + " imported, " +
                           std::to_string(dup) + " duplicates, " + std::to_string(bad) + " bad, " +
                           std::to_string(left) + " left, " + std::to_string(got.ticDropped) +
                           " TICs dropped by binkd");
  }
}

// What a mailer still has to send: flow files, TICs, busy flags, the
// pass-through copies.
bool IsOutboundWork(const std::string& relative) {
  std::string upper = Upper(relative);
  if (upper.find(".PAS/") != std::string::npos) return true;
  for (const char* end : {".FLO", ".CLO", ".DLO", ".HLO", ".ILO", ".TIC", ".BSY", ".CSY"})
    if (EndsWith(upper, end)) return true;
  return false;
}

void CheckLeftovers(const SimNode& node, Findings& found) {
  for (const std::string& name : OutboundWork(node.node().out))
    found.leftovers.push_back(node.address() + ": " + node.node().out + name);
  for (const char* own : {"LUMREN.PND", "LUMREN.JNL"}) {
    const std::string path = node.node().home + own;
    const std::string text = ReadFile(path);
    if (!text.empty()) found.leftovers.push_back(node.address() + ": " + path + " holds:\n" + text);
  }
}

}  // namespace

bool IsTicName(const std::string& name) {
  std::string upper = Upper(name);
  return EndsWith(upper, ".TIC") || upper.find(".TIC.") != std::string::npos;
}

std::vector<std::string> OutboundWork(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> work;
  for (const std::string& name : testing::ListDir(dir)) {
    struct stat st;
    if (lstat((dir + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      std::vector<std::string> below = OutboundWork(dir + name + "/", prefix + name + "/");
      work.insert(work.end(), below.begin(), below.end());
    } else if (IsOutboundWork(prefix + name)) {
      work.push_back(prefix + name);
    }
  }
  return work;
}

Findings CheckNetwork(const std::vector<std::unique_ptr<SimNode>>& nodes, const Plan& plan,
                      const std::vector<std::string>& bytes, const std::vector<bool>& hatched) {
  Findings found;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const SimNode& node = *nodes[i];
    const int self = static_cast<int>(i);
    const std::vector<std::string> log = testing::LogTexts(node.node().Log());
    const BinkdLogFigures binkd = ReadBinkdLog(node.BinkdLog());
    found.binkd.Add(binkd);
    CheckArea(node, self, plan, bytes, hatched, log, found);
    Fates fates = ReadInbound(node, log, binkd, found);
    CheckCopies(node, plan, binkd, log, fates, found);
    CheckLeftovers(node, found);
  }
  return found;
}

}  // namespace lumren::network
