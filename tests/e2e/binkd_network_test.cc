// The BinkleyTerm outbound proven against the real mailer: four nodes on
// loopback, each a home directory with its own LUMREN and binkd set-up.
//
//   A 1:2/1 (hub) --- B 1:2/2 --- D 1:2/4
//         |
//         +-------- C 1:2/3
// At A the area's downlinks are B and C; at B its uplink is A and its
// downlinks are A, C and D. A hatches a file; binkd carries it with its
// TIC to B and C, both import it; B forwards it to D only. binkd servers
// listen on 127.0.0.1 at ports found free at run time; every binkd process
// is started and stopped by the test itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "support/test_node.h"

namespace lumren::testing {
namespace {

using namespace std::chrono_literals;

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

// A binkd process in a process group of its own, output to `log`; stopped
// (the whole group) when the object goes.
class Binkd {
 public:
  Binkd(const std::vector<std::string>& args, const std::string& log) {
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
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
  }
  ~Binkd() { Stop(); }
  // Waits for the process to end by itself; false (and stopped) on timeout.
  bool Wait(std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(20ms);
    }
    Stop();
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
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

 private:
  pid_t pid_ = -1;
};

struct Link {
  const char* to;        // address of the peer
  std::string password;  // the binkd session password of the pair
};

// A node with its own binkd: the area TESTFILE in files/area/, its DIR list
// files/DIRLIST, binkd's configuration, log and temporary inbound beside
// the node's directories. Runs of LUMREN start in the node's top directory
// (the hatch file names its payload relative to it) with the machine's
// clock and the test's own environment.
class BinkdNode : public TestNode {
 public:
  BinkdNode(const std::string& root, const std::string& address)
      : TestNode(root + "node" + address.substr(address.rfind('/') + 1) + "/",
                 {.clock = RunClock::kReal, .env = {}}),
        address_(address) {
    area = files + "area/";
    MakeDirs(area);
    MakeDirs(Root() + "tmp/");
    WriteFile(files + "DIRLIST", "");
    Binkley(address);
    port = FreePort();
  }

  // LUMREN.CFG with one area TESTFILE and the given FROM and TO lines.
  void Configure(const std::string& links) {
    Config("DUPECHECK ON\nAREA TESTFILE\n" + files + "DIRLIST\n" + area + "\n" + links);
  }

  void BinkdConfig(const std::vector<std::pair<const BinkdNode*, std::string>>& peers) {
    const std::string& dir = Root();
    std::string cfg = "domain fidonet " + StripSlash(out) + " 1\n" + "address " + address_ +
                      "@fidonet\n" + "sysname \"node " + address_ +
                      "\"\nsysop \"Sysop\"\n"
                      "location \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n" +
                      "listen 127.0.0.1:" + std::to_string(port) + "\n" + "inbound " +
                      StripSlash(in) + "\ninbound-nonsecure " + StripSlash(in) + "\ntemp-inbound " +
                      dir + "tmp\n" + "log " + dir + "binkd.log\nloglevel 6\nconlog 0\n" +
                      "pid-file " + dir + "binkd.pid\n";
    for (const auto& [peer, password] : peers)
      cfg += "node " + peer->address_ + "@fidonet 127.0.0.1:" + std::to_string(peer->port) + " " +
             password + "\n";
    WriteFile(dir + "binkd.cfg", cfg);
  }

  std::unique_ptr<Binkd> StartServer() const {
    auto server = std::make_unique<Binkd>(
        std::vector<std::string>{BinkdProgram(), "-s", Root() + "binkd.cfg"}, Root() + "binkd.out");
    for (int i = 0; i < 250 && !Listening(port); ++i) std::this_thread::sleep_for(20ms);
    return server;
  }

  // One client run: calls the nodes, sends what the outbound holds, quits.
  bool Poll(const std::vector<const BinkdNode*>& nodes) const {
    std::vector<std::string> args = {BinkdProgram(), "-p"};
    for (const BinkdNode* n : nodes) {
      args.push_back("-P");
      args.push_back(n->address_);
    }
    args.push_back(Root() + "binkd.cfg");
    return Binkd(args, Root() + "binkd.out").Wait(30s);
  }

  RunResult Run(const std::vector<std::string>& args = {}) {
    return TestNode::Run(args, {.cwd = Root()});
  }

  // Waits until the inbound holds a TIC and `file`.
  bool Received(const std::string& file) const {
    for (int i = 0; i < 250; ++i) {
      std::vector<std::string> names = ListDir(in);
      bool tic = std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.size() > 4 && n.substr(n.size() - 4) == ".TIC";
      });
      if (tic && std::count(names.begin(), names.end(), file)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // In the inbound, or in its bad/ (`dir` "bad/"), where refused TICs go.
  std::vector<std::string> InboundWithSuffix(const std::string& suffix,
                                             const std::string& dir = "") const {
    std::vector<std::string> found;
    for (const std::string& n : ListDir(in + dir))
      if (n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix)
        found.push_back(n);
    return found;
  }

  std::string area;
  int port = 0;

 private:
  static std::string StripSlash(const std::string& p) { return p.substr(0, p.size() - 1); }
  std::string address_;
};

std::vector<std::string> LinesWith(const std::string& text, const std::string& keyword) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(text))
    if (line.rfind(keyword, 0) == 0) found.push_back(line.substr(keyword.size()));
  return found;
}

std::string Word(const std::string& text) { return text.substr(0, text.find(' ')); }

TEST(BinkdNetwork, HatchTravelsFromTheHubToEveryNodeOnceAndComesBackAsDuplicate) {
  if (BinkdProgram().empty())
    GTEST_SKIP() << "binkd is not installed (apt-get install binkd): the flow files are not "
                    "tested against the real mailer";
  TempDir root;
  BinkdNode a(root.path(), "1:2/1"), b(root.path(), "1:2/2"), c(root.path(), "1:2/3"),
      d(root.path(), "1:2/4");
  a.Configure("FROM 1:2/9 NONE\nTO 1:2/2 TICAB\nTO 1:2/3 TICAC\n");
  b.Configure("FROM 1:2/1 TICAB\nTO 1:2/1 TICAB\nTO 1:2/3 TICBC\nTO 1:2/4 TICBD\n");
  c.Configure("FROM 1:2/1 TICAC\n");
  d.Configure("FROM 1:2/2 TICBD\n");
  a.BinkdConfig({{&b, "SESSAB"}, {&c, "SESSAC"}});
  b.BinkdConfig({{&a, "SESSAB"}, {&c, "SESSBC"}, {&d, "SESSBD"}});
  c.BinkdConfig({{&a, "SESSAC"}, {&b, "SESSBC"}});
  d.BinkdConfig({{&b, "SESSBD"}});
  auto server_b = b.StartServer(), server_c = c.StartServer(), server_d = d.StartServer();

  // A hatches a file from its area directory.
  const std::string payload = "A file that travels through the network.\n";
  WriteFile(a.area + "TESTFILE.ZIP", payload);
  WriteFile(a.Root() + "hatch.txt", "TESTFILE\nfiles/area/TESTFILE.ZIP\nA travelling file\n");
  ASSERT_EQ(a.Run({"/HATCH=hatch.txt"}).exit_code, 0);
  ASSERT_TRUE(a.LogHas(" Sent to 1:2/2.0") && a.LogHas(" Sent to 1:2/3.0"));
  ASSERT_TRUE(a.Poll({&b, &c})) << ReadFile(a.Root() + "binkd.log");
  ASSERT_TRUE(b.Received("TESTFILE.ZIP")) << ReadFile(b.Root() + "binkd.log");
  ASSERT_TRUE(c.Received("TESTFILE.ZIP")) << ReadFile(c.Root() + "binkd.log");

  // "^" lines: A's TICs and flow files are gone; the hatched file stays.
  EXPECT_TRUE(ListDir(a.out).empty()) << ListDir(a.out).front();
  EXPECT_EQ(ReadFile(a.area + "TESTFILE.ZIP"), payload);

  // B and C import it; B forwards it to D only.
  for (BinkdNode* n : {&b, &c}) {
    ASSERT_EQ(n->Run({}).exit_code, 0);
    EXPECT_TRUE(n->LogHas("TESTFILE.ZIP added to TESTFILE.")) << n->Root();
    EXPECT_EQ(ReadFile(n->area + "TESTFILE.ZIP"), payload);
    EXPECT_NE(ReadFile(n->Root() + "files/DIRLIST").find("TESTFILE.ZIP"), std::string::npos);
    EXPECT_TRUE(n->InboundWithSuffix(".TIC").empty());
  }
  std::vector<std::string> log_b = b.Outcomes();
  auto added = std::find(log_b.begin(), log_b.end(), "TESTFILE.ZIP added to TESTFILE.");
  ASSERT_GE(log_b.end() - added, 4);
  EXPECT_EQ(std::vector<std::string>(added + 1, added + 4),
            (std::vector<std::string>{" Duplicate node 1:2/1.0", " Duplicate node 1:2/3.0",
                                      " Sent to 1:2/4.0"}));
  ASSERT_TRUE(b.Poll({&d})) << ReadFile(b.Root() + "binkd.log");
  ASSERT_TRUE(d.Received("TESTFILE.ZIP")) << ReadFile(d.Root() + "binkd.log");
  EXPECT_TRUE(ListDir(b.out).empty());
  EXPECT_EQ(ReadFile(b.area + "TESTFILE.ZIP"), payload);

  // D's TIC: the path A, then B; seen by A, B, C and D.
  std::vector<std::string> tics = d.InboundWithSuffix(".TIC");
  ASSERT_EQ(tics.size(), 1u);
  std::string tic = ReadFile(d.in + tics[0]);
  std::vector<std::string> path = LinesWith(tic, "Path ");
  ASSERT_EQ(path.size(), 2u) << tic;
  EXPECT_EQ(Word(path[0]), "1:2/1");
  EXPECT_EQ(Word(path[1]), "1:2/2");
  std::vector<std::string> seen = LinesWith(tic, "Seenby ");
  for (const char* node : {"1:2/1", "1:2/2", "1:2/3", "1:2/4"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), node), seen.end()) << node << "\n" << tic;
  EXPECT_EQ(LinesWith(tic, "Pw "), std::vector<std::string>{"TICBD"});
  ASSERT_EQ(d.Run({}).exit_code, 0);
  EXPECT_TRUE(d.LogHas("TESTFILE.ZIP added to TESTFILE."));

  // The same file hatched again is a duplicate at B and C.
  ASSERT_EQ(a.Run({"/HATCH=hatch.txt"}).exit_code, 0);
  ASSERT_TRUE(a.Poll({&b, &c})) << ReadFile(a.Root() + "binkd.log");
  for (BinkdNode* n : {&b, &c}) {
    ASSERT_TRUE(n->Received("TESTFILE.ZIP")) << n->Root();
    ASSERT_EQ(n->Run({}).exit_code, 0);
    std::vector<std::string> dups = n->InboundWithSuffix(".DUP", "bad/");
    ASSERT_EQ(dups.size(), 1u) << n->Root();
    EXPECT_TRUE(n->LogHas(n->in + "bad/" + dups[0] +
                          " (TESTFILE.ZIP) : CRC is already registered.  Area TESTFILE from 1:2/1."))
        << n->Root();
  }
  EXPECT_TRUE(ListDir(b.out).empty());  // a duplicate is not forwarded
}

TEST(BinkdNetwork, PointAndOtherZoneOutboundsAreTheOnesBinkdReads) {
  if (BinkdProgram().empty())
    GTEST_SKIP() << "binkd is not installed (apt-get install binkd): the flow files are not "
                    "tested against the real mailer";
  TempDir root;
  BinkdNode a(root.path(), "1:2/1"), point(root.path(), "1:2/2.1"), far(root.path(), "3:4/5");
  a.Configure("FROM 1:2/9 NONE\nTO 1:2/2.1 TICP CRASH\nTO 3:4/5 TICZ\n");
  point.Configure("FROM 1:2/1 TICP\n");
  far.Configure("FROM 1:2/1 TICZ\n");
  a.BinkdConfig({{&point, "SESSP"}, {&far, "SESSZ"}});
  point.BinkdConfig({{&a, "SESSP"}});
  far.BinkdConfig({{&a, "SESSZ"}});
  auto server_point = point.StartServer(), server_far = far.StartServer();

  WriteFile(a.area + "TESTFILE.ZIP", "far and near\n");
  WriteFile(a.Root() + "hatch.txt", "TESTFILE\nfiles/area/TESTFILE.ZIP\nFar and near\n");
  ASSERT_EQ(a.Run({"/HATCH=hatch.txt"}).exit_code, 0);
  EXPECT_TRUE(testing::Exists(a.out + "00020002.pnt/00000001.CLO"));
  EXPECT_TRUE(testing::Exists(a.Root() + "out.003/00040005.FLO"));
  ASSERT_TRUE(a.Poll({&point, &far})) << ReadFile(a.Root() + "binkd.log");
  for (BinkdNode* n : {&point, &far}) {
    ASSERT_TRUE(n->Received("TESTFILE.ZIP")) << ReadFile(n->Root() + "binkd.log");
    ASSERT_EQ(n->Run({}).exit_code, 0);
    EXPECT_TRUE(n->LogHas("TESTFILE.ZIP added to TESTFILE.")) << n->Root();
  }
  EXPECT_TRUE(ListDir(a.out + "00020002.pnt").empty());
  EXPECT_TRUE(ListDir(a.Root() + "out.003").empty());
}

}  // namespace
}  // namespace lumren::testing
