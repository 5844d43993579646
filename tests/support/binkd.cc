/*
 * Runs the real binkd as a child process and reaches it over loopback. A test puts a port from
 * FreePort into a BinkdSetup and writes the config first, since the server and the poll are only
 * handed the path of binkd.cfg. Wait and Stop share pid_, which is positive while a child is still
 * to be reaped and -1 otherwise.
 */
#include "support/binkd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/test_support.h"

namespace lumren::testing {
namespace {

using namespace std::chrono_literals;

// Cuts the last character whatever it is: "/t/out/" becomes "/t/out", but a path without the slash
// would lose a letter.
std::string StripSlash(const std::string& p) { return p.substr(0, p.size() - 1); }

}  // namespace

std::string BinkdProgram() {
  if (access("/usr/sbin/binkd", X_OK) == 0) return "/usr/sbin/binkd";
  return HaveProgram("binkd") ? "binkd" : "";
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  // Port 0 in the zeroed address makes the kernel pick a free port, which getsockname reads back;
  // 0 is returned if either call fails.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool Listening(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

Binkd::Binkd(const std::vector<std::string>& args, const std::string& log) {
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    std::vector<char*> argv;
    std::vector<std::string> words = args;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
    // test process.
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first; Stop's kill(-pid_)
  // needs it.
  if (pid_ > 0) setpgid(pid_, pid_);
}

Binkd::~Binkd() { Stop(); }

bool Binkd::Wait(std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the pid may be reused, so it is forgotten before a later Stop could signal
      // it.
      pid_ = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(20ms);
  }
  Stop();
  return false;
}

void Binkd::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // 100 rounds of 20 ms give the group about two seconds to end before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void WriteBinkdConfig(const BinkdSetup& setup, const std::vector<BinkdPeer>& peers) {
  const std::string& dir = setup.dir;
  std::string cfg = "domain fidonet " + StripSlash(setup.outbound) + " " +
                    std::to_string(setup.default_zone) + "\naddress " + setup.address +
                    "@fidonet\nsysname \"node " + setup.address +
                    "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n"
                    "listen 127.0.0.1:" +
                    std::to_string(setup.port) + "\ninbound " + StripSlash(setup.inbound) +
                    "\ninbound-nonsecure " + StripSlash(setup.inbound_nonsecure) +
                    "\ntemp-inbound " + StripSlash(setup.temp_inbound) + "\nlog " + dir +
                    "binkd.log\nloglevel 6\nconlog 0\npid-file " + dir + "binkd.pid\n";
  for (const BinkdPeer& peer : peers)
    cfg += "node " + peer.address + "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " " +
           peer.password + "\n";
  WriteFile(dir + "binkd.cfg", cfg);
}

std::unique_ptr<Binkd> StartBinkdServer(const BinkdSetup& setup) {
  auto server = std::make_unique<Binkd>(
      std::vector<std::string>{BinkdProgram(), "-s", setup.dir + "binkd.cfg"},
      setup.dir + "binkd.out");
  // Running out of rounds is not reported: the caller gets the object either way.
  for (int i = 0; i < 250 && !Listening(setup.port); ++i) std::this_thread::sleep_for(20ms);
  return server;
}

bool PollWithBinkd(const BinkdSetup& setup, const std::vector<std::string>& addresses) {
  std::vector<std::string> args = {BinkdProgram(), "-p"};
  for (const std::string& a : addresses) {
    args.push_back("-P");
    args.push_back(a);
  }
  args.push_back(setup.dir + "binkd.cfg");
  // The temporary lives to the end of this statement; Wait has by then reaped or stopped the
  // child, so the destructor's Stop finds nothing to do.
  return Binkd(args, setup.dir + "binkd.out").Wait(30s);
}

}  // namespace lumren::testing
