/*
 * Puts a mailer set-up, areas, TICs and payloads on the disk, runs the program on them and reads
 * back its log and console. The text from Area() goes into Config(), Announce() fills the inbound,
 * and Run() starts the program. Run() keeps its result in the node, where ConsoleHas() looks,
 * while the log queries read LUMREN.LOG anew at each call.
 */
#include "support/test_node.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace lumren::testing {
namespace {

// faketime by its full path: a run may set a PATH of its own.
std::string FaketimeProgram() {
  // RunCommand sets the run's environment before execvp, so a bare name would be looked up in the
  // run's PATH; this search uses the test process's own.
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string full = dir + "/faketime";
    if (!dir.empty() && access(full.c_str(), X_OK) == 0) return full;
  }
  return "faketime";
}

}  // namespace

std::string CrcText(const std::string& bytes) {
  // Reflected CRC-32, bit by bit: start from all ones, shift out the low bit, invert at the end.
  // Empty input gives 00000000.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  char text[9];
  snprintf(text, sizeof text, "%08X", static_cast<unsigned>(~crc));
  return text;
}

std::string Bytes(size_t n, uint32_t seed, bool zip) {
  std::string data(n, '\0');
  // Unsigned arithmetic wraps, so equal arguments give equal bytes. Seed 0 starts at x = 1; the
  // first step gives 0x41C67EA6, whose top byte 0x41 is the first byte. The low bits of such a
  // generator repeat soon, hence the shift by 24.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  // Overwrites the first four bytes, so the size stays n; shorter data gets no signature.
  if (zip && n >= 4) data.replace(0, 4, std::string("PK\x03\x04", 4));
  return data;
}

TestNode::TestNode(const NodeOptions& options)
    : TestNode(std::make_unique<TempDir>(), "", options) {}

TestNode::TestNode(const std::string& dir, const NodeOptions& options)
    : TestNode(nullptr, dir, options) {}

// root_ reads the member owned_, as the parameter has been moved from; this works because owned_
// is declared before root_.
TestNode::TestNode(std::unique_ptr<TempDir> owned, const std::string& dir,
                   const NodeOptions& options)
    : owned_(std::move(owned)), root_(owned_ ? owned_->path() : dir), options_(options) {
  home = root_ + "home/";
  setup = root_ + "mailer/";
  in = root_ + "in/";
  in2 = root_ + "in2/";
  out = root_ + "out/";
  mail = root_ + "mail/";
  files = root_ + "files/";
  for (const std::string& d : {home, setup, in, in2, out, mail, files}) MakeDirs(d);
}

void TestNode::Binkley(const std::string& address, const std::string& more_lines) {
  WriteFile(setup + "BINKLEY.CFG",
            Crlf("ADDRESS " + address + "\nHOLD " + out + "\nNETFILE " + in + "\n" + more_lines));
}

void TestNode::FrontDoor(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  const uint16_t address[] = {zone, net, node, point};
  WriteFile(setup + "SETUP.FD", SetupFdBytes(mail, in, out, address));
}

void TestNode::DBridge(const std::string& address) {
  // By line number: 1 version, 2 netmail mode, 3 netmail, 4 inbound, 6
  // outbound, 15 address, 37 the mailer's log.
  std::vector<std::string> lines(37);
  lines[0] = "D'Bridge 1.51";
  lines[1] = "Fido";
  lines[2] = mail;
  lines[3] = in;
  lines[5] = out;
  lines[14] = address;
  lines[36] = setup + "DBRIDGE.LOG";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFile(setup + "DBRIDGE.PRM", text);
}

void TestNode::Config(const std::string& text) {
  WriteFile(home + "LUMREN.CFG", Crlf("CONFIG " + setup + "\nTIME GMT\nLIMIT " +
                                      std::to_string(options_.limit_kb) + "\n" + text));
}

// The block is returned with bare newlines because Config() converts the whole text; a CR added
// here would be doubled.
std::string TestNode::Area(const std::string& name, const std::string& to_lines) {
  MakeDirs(AreaDir(name));
  return "AREA " + name + "\n" + DirList(name) + "\n" + AreaDir(name) + "\nFROM 1:2/3 SECRET\n" +
         to_lines;
}

std::string TestNode::Tic(const std::string& area, const std::string& file, const std::string& crc,
                          const std::string& extra) {
  std::string text = "Area " + area + "\nFile " + file + "\nDesc A fine tool\n";
  if (!crc.empty()) text += "Crc " + crc + "\n";
  return Crlf(text + "From 1:2/3\nOrigin 1:2/3\nPw secret\n" + extra);
}

void TestNode::AddTic(const std::string& dir, const std::string& name, const std::string& text) {
  WriteFile(dir + name, text);
}

void TestNode::AddFile(const std::string& dir, const std::string& name,
                       const std::string& content) {
  WriteFile(dir + name, content);
  struct tm t = {};
  // tm counts years from 1900 and months from 0, and timegm reads the fields as UTC whatever TZ
  // says. The stamp is set after the write, which would otherwise replace it.
  t.tm_year = 94, t.tm_mon = 5, t.tm_mday = 15, t.tm_hour = 12;
  struct utimbuf times = {timegm(&t), timegm(&t)};
  utime((dir + name).c_str(), &times);
}

void TestNode::Announce(const std::string& tic_name, const std::string& area,
                        const std::string& file, const std::string& bytes,
                        const std::string& extra) {
  AddFile(in, file, bytes);
  AddTic(in, tic_name, Tic(area, file, CrcText(bytes), extra));
}

std::string TestNode::Program() {
  std::string program = home + "lumren";
  if (!Exists(program)) {
    WriteFile(program, ReadFile(LumrenBinary()));
    // WriteFile creates the copy without execute permission.
    chmod(program.c_str(), 0755);
  }
  return program;
}

std::vector<std::string> TestNode::Command(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  // Without "@" faketime holds the clock at the given time, with it the clock runs on from there;
  // kReal adds no words.
  if (options_.clock == RunClock::kFrozen) words = {FaketimeProgram(), "-f", kTestTime};
  if (options_.clock == RunClock::kRunning)
    words = {FaketimeProgram(), "-f", std::string("@") + kTestTime};
  words.push_back(Program());
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

RunResult TestNode::Run(const std::vector<std::string>& args, const RunSpec& run_spec) {
  RunOptions options;
  options.cwd = run_spec.cwd.empty() ? home : run_spec.cwd;
  options.stdin_text = run_spec.stdin_text;
  options.split_stderr = run_spec.split_stderr;
  options.env = options_.env;
  // Entries are set in order, so a run's value replaces the node's value of the same name.
  options.env.insert(options.env.end(), run_spec.env.begin(), run_spec.env.end());
  result = RunCommand(Command(args), options);
  return result;
}

std::string TestNode::Log() const { return ReadFile(home + "LUMREN.LOG"); }

std::vector<std::string> TestNode::LastBlock() const {
  std::vector<std::string> block;
  for (const std::string& line : LogTexts(Log())) {
    // A start line drops what earlier runs wrote and is then kept as the first line of the block.
    if (line.rfind("----------", 0) == 0) block.clear();
    block.push_back(line);
  }
  return block;
}

std::vector<std::string> TestNode::Outcomes() const { return LastRunOutcomes(Log()); }

bool TestNode::LogHas(const std::string& line) const {
  std::vector<std::string> lines = Outcomes();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool TestNode::ConsoleHas(const std::string& line) const {
  // The newline put in front lets the very first line match; a last line without its newline does
  // not count.
  return ("\n" + result.output).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace lumren::testing
