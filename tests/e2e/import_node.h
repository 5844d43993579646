// A small node on disk for the import tests: the program's home with
// LUMREN.CFG, a BinkleyTerm set-up, two inbound directories, an outbound,
// one file area UTILS (DIR list DIR1) from uplink 1:2/3 with password
// SECRET, and a pass-through area NEWS with one downlink.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace lumren::testing {

struct NodeOptions {
  std::string globals;                      // extra global lines (DUPECHECK ON, REPLACE ON, ...)
  std::string newsTo = "TO 1:2/4 PASS4\n";  // the NEWS area's TO lines
};

class ImportNode {
 public:
  explicit ImportNode(const NodeOptions& options = {}) {
    home = root_ / "home/";
    in = root_ / "in/";
    in2 = root_ / "in2/";
    out = root_ / "out/";
    files = root_ / "files/";
    for (const std::string& d : {home, in, in2, out, files, root_ / "mailer/"}) MakeDirs(d);
    WriteFile(root_ / "mailer/BINKLEY.CFG", Crlf("ADDRESS 1:2/1\nHOLD " + out + "\nNETFILE " + in +
                                                 "\nPROTINBOUND " + in2 + "\n"));
    WriteConfig(options);
  }

  // Rewrites LUMREN.CFG, for instance after `files` was pointed elsewhere.
  void WriteConfig(const NodeOptions& options) {
    WriteFile(home + "LUMREN.CFG",
              Crlf("CONFIG " + root_ / "mailer/" + "\nTIME GMT\nLIMIT 16\n" + options.globals +
                   "AREA UTILS\n" + files + "DIR1\n" + files +
                   "\nFROM 1:2/3 SECRET\nFROM 1:2/9 SECRET\n"
                   "AREA NEWS\nPASSTHRU\nFROM 1:2/3 SECRET\n" +
                   options.newsTo));
  }

  // A TIC for `file` in `area`, from 1:2/3 with password SECRET; `extra`
  // lines are added, `crc` empty leaves the Crc line out.
  static std::string Tic(const std::string& area, const std::string& file, const std::string& crc,
                         const std::string& extra = "") {
    std::string text = "Area " + area + "\nFile " + file + "\nDesc A fine tool\n";
    if (!crc.empty()) text += "Crc " + crc + "\n";
    return Crlf(text + "From 1:2/3\nOrigin 1:2/3\nPw secret\n" + extra);
  }

  // "hello world\n": 12 bytes, CRC-32 AF083B2D.
  static constexpr const char* kPayload = "hello world\n";
  static constexpr const char* kPayloadCrc = "AF083B2D";

  void AddTic(const std::string& dir, const std::string& name, const std::string& text) {
    WriteFile(dir + name, text);
  }
  // A payload with a fixed time stamp (15 June 1994, 12:00; the runs use UTC).
  void AddFile(const std::string& dir, const std::string& name,
               const std::string& content = kPayload) {
    WriteFile(dir + name, content);
    struct tm t = {};
    t.tm_year = 94, t.tm_mon = 5, t.tm_mday = 15, t.tm_hour = 12;
    struct utimbuf times = {timegm(&t), timegm(&t)};
    utime((dir + name).c_str(), &times);
  }

  RunResult Run(const std::vector<std::string>& args = {}) {
    RunOptions options;
    options.faketime = true;
    options.faketime_at = "2026-12-21 14:03:07";
    options.env = {"TZ=UTC", "NO_FAKE_STAT=1"};
    result = RunLumren(home, args, options);
    return result;
  }

  // The log lines of the last run, without time stamps, from the start line.
  std::vector<std::string> Log() const { return LogTexts(ReadFile(home + "LUMREN.LOG")); }
  bool LogHas(const std::string& line) const {
    std::vector<std::string> log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // true when the console output holds `line` as a whole line.
  bool ConsoleHas(const std::string& line) const {
    return ("\n" + result.output).find("\n" + line + "\n") != std::string::npos;
  }

  const std::string& Root() const { return root_.path(); }

  std::string home, in, in2, out, files;
  RunResult result;

 private:
  TempDir root_;
};

}  // namespace lumren::testing
