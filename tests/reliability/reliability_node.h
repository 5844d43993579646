// The node of the reliability tests, and the built program running in the
// background on it: started, signalled or killed, waited for.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_node.h"

namespace lumren::testing {

// The machine's clock (runs are timed and killed) with TZ=UTC, LIMIT 0 (a
// disk may be filled to its last page), and the operator's FIXFILE.BAT, so
// that every placed file gets its AFTER.BAT line.
inline TestNode ReliabilityNode() {
  TestNode node({.clock = RunClock::kReal, .limit_kb = 0});
  WriteFile(node.home + "FIXFILE.BAT", "rem\r\n");
  return node;
}

// The node's program running in the background in its home, its console in
// the node's console.txt.
class Background {
 public:
  Background(TestNode& node, const std::vector<std::string>& args, bool keep_stdin_open)
      : console_(node.Root() + "console.txt") {
    std::vector<std::string> words = node.Command(args);
    std::vector<std::string> env = node.options().env;
    int in[2];
    if (pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      int out = open(console_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      close(in[1]);
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      if (chdir(node.home.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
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
  // What the program wrote to its console so far.
  std::string Console() const { return ReadFile(console_); }

 private:
  std::string console_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int code_ = -1;
};

inline std::unique_ptr<Background> Start(TestNode& node, const std::vector<std::string>& args = {},
                                         bool keep_stdin_open = false) {
  return std::make_unique<Background>(node, args, keep_stdin_open);
}

// Waits up to `seconds` for a file to exist.
inline bool WaitForFile(const std::string& path, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Every line of `text` ends in CR LF (an empty text has no lines).
inline bool WholeLines(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  return true;
}

}  // namespace lumren::testing
