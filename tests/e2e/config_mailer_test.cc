// Every fatal fault of the configuration and the mailer set-up, from the
// outside: the built program on a small node, its exit code and message,
// in a normal run and with --check.
#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"

namespace lumren::testing {
namespace {

// A node whose top directory is the program's home: LUMREN.CFG there, the
// mailer set-up in mailer/, paths relative to the node.
class ConfigNode {
 public:
  // Builds a node that runs without a fault, so that a case only has to break one thing. The empty
  // files/DIR1 serves the area, and afile is a regular file for the cases that name a file where a
  // directory belongs.
  ConfigNode() {
    for (const char* dir : {"mailer", "inbound", "outbound", "files/a"}) MakeDirs(dir_ / dir);
    WriteFile(dir_ / "files/DIR1", "");
    WriteFile(dir_ / "afile", "not a directory");
    Config("CONFIG mailer/\nTIME GMT\n");
    Binkley("ADDRESS 2:250/10\nHOLD outbound/\nNETFILE inbound/\n");
  }
  void Config(const std::string& globals) {
    WriteFile(dir_ / "LUMREN.CFG",
              Crlf(globals + "LIMIT 16\nAREA A\nfiles/DIR1\nfiles/a\nFROM 2:250/1 secret\n"));
  }
  void Binkley(const std::string& text) { WriteFile(dir_ / "mailer/BINKLEY.CFG", Crlf(text)); }
  // Puts another mailer's marker file in place of BINKLEY.CFG, which goes first so that only one
  // marker is left to identify the mailer. The content is written as given, with no Crlf() as in
  // Config() and Binkley(), since SETUP.FD is binary.
  void Mailer(const std::string& name, const std::string& content) {
    RemoveTree(dir_ / "mailer/BINKLEY.CFG");
    WriteFile(dir_ / "mailer/" + name, content);
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// A SETUP.FD of `size` bytes naming the node's relative directories.
std::string SetupFd(size_t size, const std::string& mail) {
  std::string bytes(size, '\0');
  // Overwrites as many bytes as the text has and skips a text that would not fit, so the result
  // keeps exactly `size` bytes; the case with 14698 bytes depends on that. The zero bytes around
  // each text end it.
  auto put = [&](size_t offset, const std::string& text) {
    if (offset + text.size() <= bytes.size()) bytes.replace(offset, text.size(), text);
  };
  put(9477, mail);
  put(9761, "inbound/");
  put(9832, "outbound/");
  // The length 6 is needed because the literal holds zero bytes; without it the string would stop
  // after \x02. The words have their low byte first: FA 00 is 250 and 0A 00 is 10.
  put(9976, std::string("\x02\x00\xFA\x00\x0A\x00", 6));  // 2:250/10
  return bytes;
}

// The entries are told apart by their position, so the empty fifth line has to stay. Only the
// first two lines vary, for the version and the netmail mode, and the line ends are written here
// because Mailer() adds none.
std::string DBridge(const std::string& line1, const std::string& line2) {
  std::string text = line1 + "\r\n" + line2 + "\r\nmail/\r\ninbound/\r\n\r\noutbound/\r\n";
  return text;
}

// One fault: prepare breaks a fresh good node, and both the normal run and the --check run must
// then end with the same level and message.
struct FaultCase {
  const char* name;
  std::function<void(ConfigNode&)> prepare;
  int level;
  // The lines before "Program Halted."; "HOME/" stands for the node's
  // directory: a relative path is named in full, as the run uses it.
  std::string message;
};

// Replaces the five characters of HOME/, slash included, so home must end in a slash itself: with
// /tmp/n/ the text HOME/nosuch/ becomes /tmp/n/nosuch/.
std::string InHome(std::string text, const std::string& home) {
  for (size_t at = text.find("HOME/"); at != std::string::npos; at = text.find("HOME/", at))
    text.replace(at, 5, home);
  return text;
}

// Closes the message of both TIME faults, the missing line and the one not understood. It is
// wrapped in std::string where it is used, because a literal and a pointer cannot be joined with
// +.
const char* const kTimeForms =
    "       TIME takes GMT, UTC, or std,dst,start-end (hours added to the local time to reach "
    "UTC; for example 0,-1,5 SUN MAR-5 SUN OCT).";

// The levels alone do not tell the faults apart: 32 stands for a missing inbound as well as for a
// TIME fault, and 33 for two different marker files. So each row pairs its level with text of the
// message.
TEST(ConfigMailerFaults, EachLevelWithItsMessage) {
  const std::vector<FaultCase> cases = {
      {"no LUMREN.CFG", [](ConfigNode& n) { RemoveTree(n.path() + "LUMREN.CFG"); }, 1,
       "ERROR: Unable to open CFG file."},
      {"no CONFIG line", [](ConfigNode& n) { n.Config("TIME GMT\n"); }, 22,
       "ERROR: No CONFIG entry in LUMREN.CFG."},
      {"set-up directory missing", [](ConfigNode& n) { n.Config("CONFIG Nosuch\nTIME GMT\n"); }, 17,
       "ERROR: Unable to find mailer's setup directory HOME/Nosuch/"},
      {"set-up directory is a file", [](ConfigNode& n) { n.Config("CONFIG afile\nTIME GMT\n"); },
       18, "       HOME/afile/ is not a directory."},
      {"no marker file", [](ConfigNode& n) { RemoveTree(n.path() + "mailer/BINKLEY.CFG"); }, 16,
       "ERROR: Unknown mailer type.\n"
       "       None of SETUP.FD, BINKLEY.CFG and DBRIDGE.PRM is in HOME/mailer/.\n"
       "       binkd users write a BINKLEY.CFG there with the keywords LUMREN reads:\n"
       "       ADDRESS, HOLD (binkd's outbound), NETFILE, PROTINBOUND and KNOWNINBOUND (its "
       "inbounds), STATUSLOG."},
      {"SETUP.FD cannot be opened",
       [](ConfigNode& n) {
         RemoveTree(n.path() + "mailer/BINKLEY.CFG");
         // A directory under the marker's name is found but cannot be read as a file. Unlike a
         // file without read permission, this also fails when the tests run as root.
         MakeDirs(n.path() + "mailer/SETUP.FD");
       },
       20, "ERROR: Can't find HOME/mailer/SETUP.FD"},
      {"SETUP.FD of 14698 bytes",
       [](ConfigNode& n) { n.Mailer("SETUP.FD", SetupFd(14698, "inbound/")); }, 21,
       "ERROR: Error in size of SETUP.FD file."},
      {"BINKLEY.CFG cannot be opened",
       [](ConfigNode& n) {
         // The regular file has to go before a directory can be made under the same name.
         RemoveTree(n.path() + "mailer/BINKLEY.CFG");
         MakeDirs(n.path() + "mailer/BINKLEY.CFG");
       },
       33, "ERROR: Can't find HOME/mailer/BINKLEY.CFG"},
      {"DBRIDGE.PRM cannot be opened",
       [](ConfigNode& n) {
         // With BINKLEY.CFG gone, DBRIDGE.PRM is the only marker left, so the message must name
         // it.
         RemoveTree(n.path() + "mailer/BINKLEY.CFG");
         MakeDirs(n.path() + "mailer/DBRIDGE.PRM");
       },
       33, "ERROR: Can't find HOME/mailer/DBRIDGE.PRM"},
      {"BinkleyTerm address without a zone",
       [](ConfigNode& n) { n.Binkley("ADDRESS 250/10\nHOLD outbound/\nNETFILE inbound/\n"); }, 34,
       "ERROR: Error in your address."},
      {"D'Bridge version",
       [](ConfigNode& n) { n.Mailer("DBRIDGE.PRM", DBridge("D'Bridge 1.30", "Fido")); }, 24,
       "ERROR: Only D'Bridge 1.5x is supported.  Contact LUMREN author."},
      {"D'Bridge netmail mode",
       [](ConfigNode& n) { n.Mailer("DBRIDGE.PRM", DBridge("D'Bridge 1.51", "fido")); }, 23,
       "ERROR: D'Bridge must be set to handle NetMail in Fido mode."},
      {"no inbound directory",
       [](ConfigNode& n) { n.Binkley("ADDRESS 2:250/10\nHOLD outbound/\n"); }, 32,
       "ERROR: No inbound directories in configuration file."},
      {"inbound missing",
       [](ConfigNode& n) {
         // The first inbound exists and the second does not, so the check has to go on past the
         // first. Both are written without a closing slash, which the message adds.
         n.Binkley("ADDRESS 2:250/10\nHOLD outbound/\nNETFILE inbound\nNETFILE nosuch\n");
       },
       5, "ERROR: Unable to find inbound directory HOME/nosuch/"},
      {"inbound is a file",
       [](ConfigNode& n) { n.Binkley("ADDRESS 2:250/10\nHOLD outbound/\nNETFILE afile\n"); }, 6,
       "       HOME/afile/ is not a directory."},
      {"no HOLD line", [](ConfigNode& n) { n.Binkley("ADDRESS 2:250/10\nNETFILE inbound/\n"); }, 7,
       "ERROR: Unable to find outbound directory "},
      {"outbound is a file",
       [](ConfigNode& n) { n.Binkley("ADDRESS 2:250/10\nHOLD afile\nNETFILE inbound/\n"); }, 8,
       "ERROR: HOME/afile/ is not a directory."},
      {"FrontDoor netmail missing",
       [](ConfigNode& n) { n.Mailer("SETUP.FD", SetupFd(14699, "nomail/")); }, 9,
       "ERROR: Unable to find MAIL directory HOME/nomail/"},
      {"FrontDoor netmail is a file",
       [](ConfigNode& n) { n.Mailer("SETUP.FD", SetupFd(14699, "afile")); }, 10,
       "ERROR: HOME/afile/ is not a directory."},
      {"no TIME line", [](ConfigNode& n) { n.Config("CONFIG mailer/\n"); }, 32,
       "ERROR: Error in TIME directive.\n       No TIME line in HOME/LUMREN.CFG.\n" +
           std::string(kTimeForms)},
      {"TIME not understood", [](ConfigNode& n) { n.Config("CONFIG mailer/\nTIME 5,4\n"); }, 32,
       "ERROR: Error in TIME directive.\n       Line 2 of HOME/LUMREN.CFG: TIME 5,4\n" +
           std::string(kTimeForms)},
  };
  for (const FaultCase& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--check"}}) {
      SCOPED_TRACE(std::string(c.name) + (args.empty() ? "" : " --check"));
      // The node is made anew inside the inner loop, so that nothing the normal run leaves behind
      // can change what --check finds.
      ConfigNode node;
      c.prepare(node);
      RunResult r = RunLumren(node.path(), args);
      EXPECT_EQ(r.exit_code, c.level) << r.output;
      // The message must stand directly before the halt line, with nothing between them. Text
      // before it is allowed, which is why some rows give only the last line of a longer message.
      EXPECT_NE(r.output.find(InHome(c.message, node.path()) +
                              "\nProgram Halted.  ErrorLevel: " + std::to_string(c.level) + "\n"),
                std::string::npos)
          << r.output;
    }
  }
}

// Started from another directory, as cron and the mailer start it: the
// relative paths are the home's. Tabs stand between the words, and TIME
// may be written in lower case.
TEST(ConfigMailerFaults, GoodNodeRunsToTheEnd) {
  ConfigNode node;
  node.Config("CONFIG\tmailer/\nTIME\tutc\n");
  node.Binkley("ADDRESS\t2:250/10\nHOLD\toutbound/\nNETFILE\t\tinbound/ ; binkd's inbound\n");
  RunOptions elsewhere;
  // From / a path taken relative to the current directory would become /mailer/, which is not the
  // node's, and the run would not end with 0.
  elsewhere.cwd = "/";
  RunResult r = RunLumren(node.path(), {}, elsewhere);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // Seven lines are the two globals given here and the five that Config() adds.
  EXPECT_NE(r.output.find("CFG file contains 7 lines.  1 areas processed.\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Normal Program Termination."), std::string::npos) << r.output;
}

}  // namespace
}  // namespace lumren::testing
