// A node running the real htick (the Husky TIC processor most Linux nodes
// run) with its own binkd, for the interoperability tests. Everything lies
// under one directory:
//
//   htick.cfg     the whole Husky set-up (see Configure)
//   inbound/      binkd's inbound for sessions with a password (ProtInbound)
//   inbound-ns/   binkd's inbound for the others (Inbound)
//   outbound/     binkd's BSO outbound; htick writes its flow files there
//   ticout/       the TICs htick writes for its links (TicOutbound)
//   files/<area>/ each file area, with htick's description list files.bbs
//   log/htick.log htick's log, every log level
//   hatch/        where a test puts the files it has htick hatch
//   binkd.cfg, binkd.log, binkd.out, btmp/   the node's binkd
//
// htick toss renames a TIC it refuses in the inbound: ".sec" for a security
// failure (unknown link, "Wrong Password"), ".bad" for a TIC it cannot
// accept ("Size 0", an unknown keyword after From from a strict link, ...), ".acs" when it
// cannot open the area or the file, ".ntu" for a TIC to another node; a TIC
// whose file has not arrived stays as it is.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/binkd.h"
#include "support/test_support.h"

namespace lumren::testing {

// The htick program: $LUMREN_HTICK, else the peer copy in shared/peers/htick
// beside the project (or beside the worktree's parent), else htick on PATH;
// "" when none is there.
inline std::string HtickProgram() {
  const char* set = getenv("LUMREN_HTICK");
  if (set && *set) return access(set, X_OK) == 0 ? set : "";
  for (const char* up : {"/../shared/peers/htick/htick", "/../../shared/peers/htick/htick"}) {
    std::string path = std::string(LUMREN_SOURCE_DIR) + up;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return HaveProgram("htick") ? "htick" : "";
}

// Why htick cannot be used here, or "" when it runs.
inline std::string HtickSkipReason() {
  if (BinkdProgram().empty()) return "binkd is not installed (apt-get install binkd)";
  std::string htick = HtickProgram();
  if (htick.empty())
    return "htick is not found (shared/peers/htick/htick beside the project, or set "
           "LUMREN_HTICK to its path)";
  RunResult version = RunCommand({htick, "-v"});
  if (version.exit_code != 0 || version.output.find("htick") == std::string::npos)
    return htick + " -v does not run (exit " + std::to_string(version.exit_code) +
           "): " + version.output;
  return "";
}

// One link of an htick node.
struct HtickLink {
  std::string address;
  int port = 0;            // where the link's binkd listens
  std::string session_pw;  // binkd's session password of the pair
  std::string tic_pw;      // TicPwd: the Pw of TICs both ways
  // FileFixFSC87Subset off: htick reads every keyword it knows, and a
  // keyword it does not know after From makes the TIC bad. (With the
  // default, on, it ignores unknown keywords.)
  bool strict = false;
};

class HtickNode {
 public:
  HtickNode(const std::string& root, const std::string& address)
      : dir_(root + "htick" + address.substr(address.rfind('/') + 1) + "/"), address_(address) {
    inbound = dir_ + "inbound/";
    inbound_ns = dir_ + "inbound-ns/";
    outbound = dir_ + "outbound/";
    hatch = dir_ + "hatch/";
    for (const char* d : {"inbound", "inbound-ns", "local", "outbound", "tmp", "log", "pass",
                          "files", "ticout", "busy", "netmail", "bad", "dupe", "btmp", "hatch"})
      MakeDirs(dir_ + d + "/");
    port = FreePort();
  }

  // htick.cfg: the node's directories, one Link block per link, and each
  // of `areas` as a FileArea in files/<area in lower case>/ shared with
  // every link; binkd.cfg with the links as its nodes.
  void Configure(const std::vector<HtickLink>& links, const std::vector<std::string>& areas) {
    std::string cfg = "Sysop Sysop\nAddress " + address_ + "\n";
    const std::pair<const char*, const char*> dirs[] = {
        {"Inbound", "inbound-ns/"},   {"ProtInbound", "inbound/"},   {"LocalInbound", "local/"},
        {"Outbound", "outbound/"},    {"TempInbound", "tmp/"},       {"LogFileDir", "log/"},
        {"PassFileAreaDir", "pass/"}, {"FileAreaBaseDir", "files/"}, {"TicOutbound", "ticout/"},
        {"BusyFileDir", "busy/"}};
    for (const auto& [keyword, sub] : dirs) cfg += std::string(keyword) + " " + dir_ + sub + "\n";
    cfg += "LogLevels 1-9A-Za-z\nNetmailArea NetMail " + dir_ + "netmail -b Msg\nBadArea BadMail " +
           dir_ + "bad -b Msg\nDupeArea Dupes " + dir_ + "dupe -b Msg\n";
    std::string members;
    std::vector<BinkdPeer> peers;
    for (const HtickLink& link : links) {
      cfg += "\nLink L" + link.address + "\nAka " + link.address + "\nOurAka " + address_ +
             "\nPassword " + link.session_pw + "\nTicPwd " + link.tic_pw + "\n" +
             (link.strict ? "FileFixFSC87Subset off\n" : "");
      members += " " + link.address;
      peers.push_back({link.address, link.port, link.session_pw});
    }
    cfg += "\n";
    for (const std::string& area : areas) {
      MakeDirs(AreaDir(area));
      cfg += "FileArea " + area + " " + AreaDir(area) + " -a " + address_ + members + "\n";
    }
    WriteFile(dir_ + "htick.cfg", cfg);
    WriteBinkdConfig(Setup(), peers);
  }

  // The area's directory; htick keeps its files.bbs there.
  std::string AreaDir(const std::string& area) const {
    std::string lower = area;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return dir_ + "files/" + lower + "/";
  }
  std::string FilesBbs(const std::string& area) const {
    return ReadFile(AreaDir(area) + "files.bbs");
  }

  // `htick hatch hatch/<file> <area> <more...>`: the file goes into the area
  // and, with a TIC, into the flow file of every link.
  RunResult Hatch(const std::string& file, const std::string& area,
                  const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {HtickProgram(), "-c",         dir_ + "htick.cfg",
                                     "hatch",        hatch + file, area};
    args.insert(args.end(), more.begin(), more.end());
    return RunCommand(args, InDir());
  }
  // `htick toss`: every TIC in the inbounds.
  RunResult Toss() {
    return RunCommand({HtickProgram(), "-c", dir_ + "htick.cfg", "toss"}, InDir());
  }

  std::string Log() const { return ReadFile(dir_ + "log/htick.log"); }
  bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // The names in both inbounds that end in `suffix` (htick's .tic, .bad,
  // .sec are lower case).
  std::vector<std::string> InboundWithSuffix(const std::string& suffix) const {
    std::vector<std::string> found;
    for (const std::string& d : {inbound, inbound_ns})
      for (const std::string& n : ListDir(d))
        if (n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix)
          found.push_back(n);
    return found;
  }
  // The TICs both inbounds hold, their texts.
  std::vector<std::string> InboundTics() const {
    std::vector<std::string> texts;
    for (const std::string& d : {inbound, inbound_ns})
      for (const std::string& n : ListDir(d))
        if (n.size() > 4 && (n.substr(n.size() - 4) == ".tic" || n.substr(n.size() - 4) == ".TIC"))
          texts.push_back(ReadFile(d + n));
    return texts;
  }

  BinkdSetup Setup() const {
    return {.address = address_,
            .port = port,
            .outbound = outbound,
            .inbound = inbound,
            .inbound_nonsecure = inbound_ns,
            .temp_inbound = dir_ + "btmp/",
            .dir = dir_};
  }
  // This node as a peer of another binkd, with the pair's session password.
  BinkdPeer Peer(const std::string& password) const { return {address_, port, password}; }
  std::unique_ptr<Binkd> StartServer() const { return StartBinkdServer(Setup()); }
  bool Poll(const std::vector<std::string>& addresses) const {
    return PollWithBinkd(Setup(), addresses);
  }

  const std::string& address() const { return address_; }
  const std::string& Root() const { return dir_; }

  std::string inbound, inbound_ns, outbound, hatch;
  int port = 0;

 private:
  RunOptions InDir() const {
    RunOptions options;
    options.cwd = dir_;
    return options;
  }

  std::string dir_;
  std::string address_;
};

}  // namespace lumren::testing
