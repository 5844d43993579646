// bare_loop ROOT DOWNLINKS
//
// The reference of the import benchmarks: only the file operations that
// importing one TIC and forwarding it needs, done by hand on the node of
// support/layout.h, with nothing checked that the batch does not need. An
// import that reaches this loop's rate does no file work beyond it.
//
// Per TIC of the inbound, in name order:
//   open and read the TIC (to its end), close it
//   open and read the payload for its CRC (to its end), close it
//   rename the payload into the area
//   for each downlink:
//     write its TIC (create exclusive, write, close)
//     take its busy flag (create exclusive, write the PID, close)
//     append two lines to its flow file (open, write, close)
//     drop the busy flag (unlink)
//   append one line to the duplicate index and one to the DIR list (both
//   kept open for the run, as a program may)
//   unlink the incoming TIC
// For 2 downlinks that is 32 system calls a TIC; each more downlink adds 10.
// The TICs written hold what the program's hold (Path and Seenby lines,
// one Seenby per downlink), so both write the same amount.
//
// Exit code 0 when every TIC was done, 1 with a message otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "support/layout.h"

namespace {

using lumren::bench::DownlinkAt;
using lumren::bench::Layout;

[[noreturn]] void Fail(const std::string& what) {
  fprintf(stderr, "bare_loop: %s: %s\n", what.c_str(), strerror(errno));
  exit(1);
}

std::vector<std::string> TicNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Fail("cannot list " + dir);
  while (const dirent* entry = readdir(d)) {
    size_t n = strlen(entry->d_name);
    if (n > 4 && strcasecmp(entry->d_name + n - 4, ".TIC") == 0) names.push_back(entry->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadTic(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot open " + path);
  std::string text;
  char buf[4096];
  for (ssize_t got; (got = read(fd, buf, sizeof buf)) != 0;) {
    if (got < 0) Fail("cannot read " + path);
    text.append(buf, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// The value of the TIC line starting with `keyword` and a blank.
std::string Field(const std::string& tic, const char* keyword) {
  size_t n = strlen(keyword);
  for (size_t at = 0; at < tic.size();) {
    size_t end = tic.find('\n', at);
    if (end == std::string::npos) end = tic.size();
    if (end - at > n && strncasecmp(tic.c_str() + at, keyword, n) == 0 && tic[at + n] == ' ') {
      size_t stop = end > at && tic[end - 1] == '\r' ? end - 1 : end;
      return tic.substr(at + n + 1, stop - at - n - 1);
    }
    at = end + 1;
  }
  return "";
}

struct Payload {
  std::string crc;
  long long size = 0;
};

Payload ReadPayload(const std::string& path) {
  static unsigned char buf[lumren::kCrcReadBlock];
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot open " + path);
  uint32_t crc = 0xFFFFFFFFu;
  Payload p;
  for (ssize_t got; (got = read(fd, buf, sizeof buf)) != 0;) {
    if (got < 0) Fail("cannot read " + path);
    crc = lumren::Crc32Block(crc, buf, static_cast<size_t>(got));
    p.size += got;
  }
  close(fd);
  char text[16];
  snprintf(text, sizeof text, "%08X", crc ^ 0xFFFFFFFFu);
  p.crc = text;
  return p;
}

void WriteAll(int fd, const std::string& text, const std::string& path) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    Fail("cannot write " + path);
}

// The files and names of one run.
class Loop {
 public:
  Loop(const std::string& root, int downlinks) : layout_{root}, downlinks_(downlinks) {
    ticValue_ = static_cast<uint32_t>(time(nullptr)) * 100u;
    pidLine_ = std::to_string(getpid()) + "\n";
    seenbys_ = std::string("Seenby ") + lumren::bench::kOwnAddress + "\r\n";
    for (int i = 0; i < downlinks_; ++i) seenbys_ += "Seenby " + DownlinkAt(i).Address() + "\r\n";
    dirList_ = OpenAppend(layout_.DirList());
  }
  void ImportTic(const std::string& name);

 private:
  static int OpenAppend(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) Fail("cannot open " + path);
    return fd;
  }
  std::string TicText(const std::string& tic, const Payload& payload) const;
  std::string WriteTic(const std::string& text, int downlink);
  void AppendFlow(int downlink, const std::string& lines);
  void AppendIndex(const std::string& file, const Payload& payload);
  void AppendDirList(const std::string& file, const std::string& desc, const Payload& payload);

  Layout layout_;
  int downlinks_;
  uint32_t ticValue_;
  std::string pidLine_, seenbys_;
  int dirList_;
  std::vector<int> index_ = std::vector<int>(256, -1);  // by the CRC text's first character
};

void Loop::ImportTic(const std::string& name) {
  std::string tic = ReadTic(layout_.In() + name);
  std::string file = Field(tic, "File");
  Payload payload = ReadPayload(layout_.In() + file);
  if (payload.crc != Field(tic, "Crc")) Fail("wrong CRC of " + file);
  if (rename((layout_.In() + file).c_str(), (layout_.Area() + file).c_str()) != 0)
    Fail("cannot move " + file);
  std::string text = TicText(tic, payload);
  for (int i = 0; i < downlinks_; ++i) {
    std::string written = WriteTic(text, i);
    AppendFlow(i, layout_.Area() + file + "\r\n^" + written + "\r\n");
  }
  AppendIndex(file, payload);
  AppendDirList(file, Field(tic, "Desc"), payload);
  if (unlink((layout_.In() + name).c_str()) != 0) Fail("cannot delete " + name);
}

// The TIC for a downlink but its last line (Pw).
std::string Loop::TicText(const std::string& tic, const Payload& payload) const {
  std::string own = lumren::bench::kOwnAddress;
  return "Area " + Field(tic, "Area") + "\r\nOrigin " + Field(tic, "Origin") + "\r\nFrom " + own +
         "\r\nFile " + Field(tic, "File") + "\r\nDesc " + Field(tic, "Desc") + "\r\nCRC " +
         payload.crc + "\r\nCreated by the bare loop\r\nPath " + Field(tic, "Path") + "\r\nPath " +
         own + " 1700000000 Tue Nov 14 22:13:20 2023 UTC\r\nSeenby " + Field(tic, "Seenby") +
         "\r\n" + seenbys_;
}

std::string Loop::WriteTic(const std::string& text, int downlink) {
  for (;;) {
    char name[32];
    snprintf(name, sizeof name, "PT%06X.TIC", ++ticValue_ & 0xFFFFFFu);
    std::string path = layout_.Out() + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) Fail("cannot create " + path);
    WriteAll(fd, text + "Pw " + DownlinkAt(downlink).Password() + "\r\n", path);
    close(fd);
    return path;
  }
}

void Loop::AppendFlow(int downlink, const std::string& lines) {
  std::string base = layout_.Out() + DownlinkAt(downlink).FlowBase();
  std::string flag = base + ".bsy";
  for (char& c : flag) c = static_cast<char>(tolower(c));
  int busy = open(flag.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (busy < 0) Fail("cannot take " + flag);
  WriteAll(busy, pidLine_, flag);
  close(busy);
  int flow = OpenAppend(base + ".FLO");
  WriteAll(flow, lines, base + ".FLO");
  close(flow);
  if (unlink(flag.c_str()) != 0) Fail("cannot drop " + flag);
}

void Loop::AppendIndex(const std::string& file, const Payload& payload) {
  int& fd = index_[static_cast<unsigned char>(payload.crc[0])];
  std::string path = layout_.Home() + "LUMREN-" + payload.crc[0] + ".CRC";
  if (fd < 0) fd = OpenAppend(path);
  char stamp[16];
  snprintf(stamp, sizeof stamp, "%08X", static_cast<unsigned>(time(nullptr)));
  WriteAll(fd, file + " " + payload.crc + " " + lumren::bench::kArea + " " + stamp + "\r\n", path);
}

void Loop::AppendDirList(const std::string& file, const std::string& desc, const Payload& payload) {
  char line[512];
  snprintf(line, sizeof line, "%-12s %8lld  11-14-23  %.45s\r\n", file.c_str(), payload.size,
           desc.c_str());
  WriteAll(dirList_, line, layout_.DirList());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bare_loop ROOT DOWNLINKS\n");
    return 2;
  }
  std::string root = argv[1];
  if (root.back() != '/') root += '/';
  Loop loop(root, atoi(argv[2]));
  for (const std::string& name : TicNames(Layout{root}.In())) loop.ImportTic(name);
  return 0;
}
