// A node on disk for the reliability tests, and a way to run the built
// program in the background: start it, signal or kill it, wait for it.
//
// The node: the program's home (LUMREN.CFG, FIXFILE.BAT), a BinkleyTerm or
// FrontDoor set-up, an inbound, an outbound, a netmail directory and file
// areas under files/. Runs use the real clock with TZ=UTC.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/crc32.h"
#include "base/text.h"
#include "support/test_support.h"

namespace lumren::testing {

inline std::string CrcText(const std::string& bytes) {
  BuildCrc32Table();
  uint32_t crc =
      Crc32Block(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return HexStrU(crc ^ 0xFFFFFFFFu);
}

// Bytes that differ by seed; `zip` starts them with a ZIP signature, so
// that the import asks the unpacking program for a description.
inline std::string Bytes(size_t n, uint32_t seed, bool zip = false) {
  std::string data(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  if (zip && n >= 4) data.replace(0, 4, std::string("PK\x03\x04", 4));
  return data;
}

// The program running in the background, its console in a file.
class Background {
 public:
  Background(const std::vector<std::string>& words, const std::string& cwd,
             const std::string& console, bool keep_stdin_open) {
    int in[2];
    if (pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      close(in[1]);
      setenv("TZ", "UTC", 1);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      std::vector<std::string> copy = words;
      for (std::string& w : copy) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    stdin_ = in[1];
    if (!keep_stdin_open) CloseInput();
  }
  ~Background() {
    CloseInput();
    if (pid_ > 0 && code_ < 0) {
      kill(pid_, SIGKILL);
      Wait(10);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  int pid() const { return pid_; }
  void CloseInput() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  void Signal(int sig) const { kill(pid_, sig); }
  // Exit status, 128 + signal when killed, -1 still running at the timeout.
  int Wait(int timeout_seconds) {
    if (code_ >= 0) return code_;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int code_ = -1;
};

// Waits up to `seconds` for a file to exist.
inline bool WaitForFile(const std::string& path, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RelNode {
 public:
  RelNode() {
    home = root_ / "home/";
    in = root_ / "in/";
    out = root_ / "out/";
    mail = root_ / "mail/";
    files = root_ / "files/";
    setup = root_ / "mailer/";
    for (const std::string& d : {home, in, out, mail, files, setup}) MakeDirs(d);
    WriteFile(home + "FIXFILE.BAT", "rem\r\n");
    program = home + "lumren";
    WriteFile(program, ReadFile(LumrenBinary()));
    chmod(program.c_str(), 0755);
  }

  void Binkley(const std::string& address = "1:2/1") {
    WriteFile(setup + "BINKLEY.CFG",
              Crlf("ADDRESS " + address + "\nHOLD " + out + "\nNETFILE " + in + "\n"));
  }

  // A SETUP.FD of the size the reader needs, netmail, inbound and outbound
  // at their offsets, address 1:2/1.
  void FrontDoor() {
    const uint16_t numbers[] = {1, 2, 1, 0};
    WriteFile(setup + "SETUP.FD", SetupFdBytes(mail, in, out, numbers));
  }

  // LUMREN.CFG: the mailer's directory, the given globals and area blocks.
  void Config(const std::string& text) {
    WriteFile(home + "LUMREN.CFG", Crlf("CONFIG " + setup + "\nTIME GMT\nLIMIT 0\n" + text));
  }

  // An area block: directory files/<name>/, DIR list files/<name>.DIR,
  // uplink 1:2/3 with password SECRET, the given TO lines.
  std::string Area(const std::string& name, const std::string& to_lines = "") {
    MakeDirs(files + name + "/");
    return "AREA " + name + "\n" + files + name + ".DIR\n" + files + name +
           "/\nFROM 1:2/3 SECRET\n" + to_lines;
  }
  std::string AreaDir(const std::string& name) const { return files + name + "/"; }
  std::string DirList(const std::string& name) const { return files + name + ".DIR"; }

  // A TIC from 1:2/3 with password SECRET.
  static std::string Tic(const std::string& area, const std::string& file, const std::string& crc,
                         const std::string& extra = "") {
    return Crlf("Area " + area + "\nFile " + file + "\nDesc A fine tool\nCrc " + crc +
                "\nFrom 1:2/3\nOrigin 1:2/3\nPw secret\n" + extra);
  }
  // Puts a payload and its TIC into the inbound.
  void Announce(const std::string& tic_name, const std::string& area, const std::string& file,
                const std::string& bytes, const std::string& extra = "") {
    WriteFile(in + file, bytes);
    WriteFile(in + tic_name, Tic(area, file, CrcText(bytes), extra));
  }

  std::vector<std::string> Words(const std::vector<std::string>& args) const {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    return words;
  }
  RunResult Run(const std::vector<std::string>& args = {}, const std::string& stdin_text = "") {
    RunOptions options;
    options.cwd = home;
    options.stdin_text = stdin_text;
    options.env = {"TZ=UTC"};
    return RunCommand(Words(args), options);
  }
  std::unique_ptr<Background> Start(const std::vector<std::string>& args = {},
                                    bool keep_stdin_open = false) {
    return std::make_unique<Background>(Words(args), home, root_ / "console.txt", keep_stdin_open);
  }
  std::string Console() const { return ReadFile(root_ / "console.txt"); }

  // The log lines of the last run's block, time stamps removed, from its
  // start line to its end.
  std::vector<std::string> LastBlock() const {
    std::vector<std::string> block;
    for (const std::string& l : LogTexts(ReadFile(home + "LUMREN.LOG"))) {
      if (l.rfind("----------", 0) == 0) block.clear();
      block.push_back(l);
    }
    return block;
  }
  std::string Log() const { return ReadFile(home + "LUMREN.LOG"); }

  const std::string& Root() const { return root_.path(); }

  std::string home, in, out, mail, files, setup, program;

 private:
  TempDir root_;
};

// Every line of `text` ends in CR LF (an empty text has no lines).
inline bool WholeLines(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  return true;
}

}  // namespace lumren::testing
