/*
 * Builds a node's directories on disk, refills them before a run and judges afterwards whether the
 * run did all its work. The constructor clears the root and puts one copy of the program outside
 * the home, because Reset moves the whole home away and needs that copy to fill the new one. Reset
 * has to come before each run and Unfinished after it, since the verdict comes from counting the
 * files the run left behind.
 */
#include "support/node.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/bench_util.h"

namespace lumren::bench {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

// `root` must end in "/", since directory names are appended straight to it.
BenchNode::BenchNode(const std::string& root, const NodeOptions& options)
    : layout_{root}, options_(options), batch_(layout_.Batch()), trash_(root + "trash/") {
  RemoveTree(root);
  for (const std::string& dir : {layout_.Mailer(), layout_.Batch(), Master()}) MakeDirs(dir);
  CopyFile(LUMREN_BINARY, Master() + "lumren");
  chmod((Master() + "lumren").c_str(), 0755);
}

BenchNode::~BenchNode() {
  if (!EnvFlag("LUMREN_BENCH_KEEP")) DisposeOfTree(layout_.root);
}

void BenchNode::WriteSetUp() const {
  WriteFile(layout_.Mailer() + "BINKLEY.CFG",
            Lines({std::string("ADDRESS ") + kOwnAddress, "HOLD " + layout_.Out(),
                   "NETFILE " + layout_.In()}));
  std::vector<std::string> config = {
      "CONFIG " + layout_.Mailer(), "TIME GMT", "LIMIT 16",
      std::string("DUPECHECK ") + (options_.dupeCheck ? "ON" : "OFF"),
      std::string("AREA ") + kArea};
  if (options_.passthru) {
    config.push_back("PASSTHRU");
  } else {
    // An area that keeps its files names its DIR list and its directory where a PASSTHRU area has
    // the one keyword.
    config.push_back(layout_.DirList());
    config.push_back(layout_.Area());
  }
  config.push_back(std::string("FROM ") + kUplink + " " + kUplinkPassword);
  for (int i = 0; i < options_.downlinks; ++i)
    config.push_back("TO " + DownlinkAt(i).Address() + " " + DownlinkAt(i).Password());
  WriteFile(layout_.Home() + "LUMREN.CFG", Lines(config));
}

// The directories a run writes in are moved into the trash (trash.h) and
// made anew.
void BenchNode::Reset(const std::string& homeFiles) {
  trash_.Take({layout_.In(), layout_.Out(), layout_.Files(), layout_.Home()});
  for (const std::string& dir : {layout_.Home(), layout_.In(), layout_.Out(), layout_.Area()})
    MakeDirs(dir);
  // The link saves a copy per run; where linking fails, the program is copied instead.
  if (link((Master() + "lumren").c_str(), layout_.Program().c_str()) != 0)
    CopyFile(Master() + "lumren", layout_.Program());
  WriteSetUp();
  if (!homeFiles.empty()) {
    // Copied rather than linked, so that a run writing to these files leaves the originals
    // unchanged for the next Reset.
    for (const std::string& name : ListFiles(homeFiles))
      CopyFile(homeFiles + name, layout_.Home() + name);
  }
  LinkFiles(batch_, layout_.In());
  SyncFileSystem(layout_.root);
}

std::vector<std::string> BenchNode::ImportCommand() const { return {layout_.Program()}; }

std::vector<std::string> BenchNode::LoopCommand() const {
  return {BuildDir() + "bare_loop", layout_.root, std::to_string(options_.downlinks)};
}

std::string BenchNode::Unfinished(const ChildRun& run, long tics) const {
  std::string unfinished = Undone(run, tics);
  if (unfinished.empty()) return "";
  // The program's last words, to tell why (the loop has none).
  std::string log = layout_.Home() + "LUMREN.LOG";
  if (access(log.c_str(), F_OK) != 0) return unfinished;
  std::string text = ReadFile(log);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Starts the tail at the beginning of a line, about 300 characters from the end. In a text of
  // 1000 the search goes back from 700; a newline at 650 gives a tail from 651. With 300 or fewer,
  // the whole text is normally kept.
  size_t from = text.rfind('\n', text.size() > 300 ? text.size() - 300 : 0);
  std::string tail;
  for (char c : text.substr(from == std::string::npos ? 0 : from + 1))
    tail += c == '\n' ? std::string(" | ") : c == '\r' ? std::string() : std::string(1, c);
  return unfinished + "; LUMREN.LOG ends: " + tail;
}

std::string BenchNode::Undone(const ChildRun& run, long tics) const {
  if (run.exitCode != 0) return "exit code " + std::to_string(run.exitCode);
  if (long left = CountFiles(layout_.In(), ".TIC"); left != 0)
    return std::to_string(left) + " TICs left in the inbound";
  // A PASSTHRU area keeps no files, so only the outbound can show its work.
  if (!options_.passthru) {
    if (long placed = CountFiles(layout_.Area()); placed != tics)
      return std::to_string(placed) + " of " + std::to_string(tics) + " files in the area";
  }
  // Each TIC goes on to every downlink: 5000 TICs for 2 downlinks make 10000. A surplus is
  // reported just like a shortage.
  long expected = tics * options_.downlinks;
  if (long written = CountFiles(layout_.Out(), ".TIC"); written != expected)
    return std::to_string(written) + " of " + std::to_string(expected) + " TICs in the outbound";
  return "";
}

}  // namespace lumren::bench
