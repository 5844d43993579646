// The mailer readers on small fixtures: a SETUP.FD built byte by byte, a
// BINKLEY.CFG and a DBRIDGE.PRM as text, and the recognition of the mailer
// in a real set-up directory.
#include "config/mailer_readers.h"

#include <gtest/gtest.h>

#include "base/tokens.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::TempDir;
using testing::TestRun;

// A SETUP.FD of `size` bytes, zero except for the fields written.
class SetupFdBytes {
 public:
  // The buffer keeps the size given here as long as each write ends inside it, so a fixture one
  // byte short of kSetupFdSize stays one byte short when it is parsed.
  explicit SetupFdBytes(size_t size = kSetupFdSize) : bytes_(size, '\0') {}
  // Overwrites as many bytes as the text has and adds no terminator. Neighbouring fields can
  // therefore touch, and whatever follows stays as it was. A text that ran past the end would
  // lengthen the buffer.
  SetupFdBytes& Text(size_t offset, const std::string& text) {
    bytes_.replace(offset, text.size(), text);
    return *this;
  }
  // Stores the low byte first: 300 is 0x012C, so 2C goes to offset and 01 to offset + 1.
  SetupFdBytes& Word(size_t offset, uint16_t value) {
    bytes_[offset] = static_cast<char>(value & 0xFF);
    bytes_[offset + 1] = static_cast<char>(value >> 8);
    return *this;
  }
  // The four words lie next to each other from 9976 to 9983 in the order zone, net, node, point.
  SetupFdBytes& Address(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
    return Word(9976, zone).Word(9978, net).Word(9980, node).Word(9982, point);
  }
  const std::string& bytes() const { return bytes_; }
  // Hands over the raw bytes with their explicit length, because the zero bytes in the buffer
  // would end a C string early. The result is the parser's level, 0 on success.
  int Parse(MailerSetup& setup) const {
    return ParseSetupFd(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(), setup);
  }

 private:
  std::string bytes_;
};

// The second and third arguments are the first and last index, both included. 1 to 6 covers a, 0,
// b, 0, 0, c and leaves out x and y, while 2 to 2 is a single zero byte and gives an empty text.
TEST(FixedText, SkipsZeroBytesAnywhereInTheRange) {
  const uint8_t buffer[] = {'x', 'a', 0, 'b', 0, 0, 'c', 'y'};
  EXPECT_EQ(FixedText(buffer, 1, 6), "abc");
  EXPECT_EQ(FixedText(buffer, 2, 2), "");
  EXPECT_EQ(FixedText(buffer, 0, 7), "xabcy");
}

// Each field is checked for its edges as well as its place. The X at 10 and the Y at 75 enclose
// the 64 log bytes at 11 to 74, so a range wrong by one byte at either end would bring one of them
// into mailerLog.
TEST(SetupFd, FieldsAtTheirOffsets) {
  MailerSetup setup;
  std::string fullInbound(71, 'i');  // fills 9761..9831; the outbound field starts at 9832
  SetupFdBytes fd;
  fd.Text(10, "X")
      .Text(11, std::string(64, 'L'))
      .Text(75, "Y")
      .Text(9477, "Net/Mail/")
      .Text(9761, fullInbound)
      .Text(9832, "Out")
      .Address(2, 250, 300, 65535);
  ASSERT_EQ(fd.Parse(setup), 0);
  EXPECT_EQ(setup.mailerLog, std::string(64, 'L'));
  EXPECT_EQ(setup.MSGpath, "Net/Mail/");
  // The inbound fills its field with no zero byte after it, and "Out" begins in the very next
  // byte. The 71 letters come back without any of it, plus the added slash.
  EXPECT_EQ(setup.inPath, PathList{fullInbound + "/"});
  EXPECT_EQ(setup.outPath, "Out/");  // a "/" is added where it lacks one
  // A point word of 65535 comes back as -1, the same 16 bits read as a signed number.
  EXPECT_EQ(setup.address, (FidoAddress{2, 250, 300, -1}));
}

TEST(SetupFd, ZeroBytesInsideATextFieldAreSkipped) {
  MailerSetup setup;
  SetupFdBytes fd;
  // The length 8 is needed: built from the literal alone, the string would stop at the first zero
  // byte and OLD would never reach the buffer.
  fd.Text(9761, std::string("in/\0\0OLD", 8));
  ASSERT_EQ(fd.Parse(setup), 0);
  // What follows the zero bytes is joined on, and the slash is judged on the joined text: "in/"
  // and "OLD" give "in/OLD", which lacks one at its end.
  EXPECT_EQ(setup.inPath, PathList{"in/OLD/"});
  EXPECT_EQ(setup.outPath, "");  // an empty field stays empty
}

// kSetupFdSize is a minimum, not an exact size. One byte less gives level 21, while a longer file
// is read like one of the exact size. A null pointer with length 0 also gives 21.
TEST(SetupFd, SizeLimit) {
  MailerSetup setup;
  EXPECT_EQ(SetupFdBytes(kSetupFdSize - 1).Parse(setup), 21);
  EXPECT_EQ(SetupFdBytes(kSetupFdSize).Parse(setup), 0);
  EXPECT_EQ(SetupFdBytes(20000).Parse(setup), 0);
  EXPECT_EQ(ParseSetupFd(nullptr, 0, setup), 21);
}

// Runs the parser on text in memory, so these cases need no directory on disk and see the paths as
// the parser leaves them, before ReadMailerSetup makes them full or looks for them.
int ParseBinkley(const std::string& text, MailerSetup& setup) {
  TextReader file = TextReader::FromString("BINKLEY.CFG", text);
  return ParseBinkleyCfg(file, setup, nullptr);
}

// One text covers several rules. Keywords match in either case, NETFILE without a value adds no
// path, the unrelated Dial line is passed over, and the last line counts although no newline ends
// it.
TEST(BinkleyCfg, KeywordsPathsAndAddress) {
  MailerSetup setup;
  ASSERT_EQ(ParseBinkley("ADDRESS 0:250/1\n"
                         "Address 2:250/10@fidonet ; primary\n"
                         "ADDRESS 3:3/3\n"
                         "NetFile In/Bound\n"
                         "KNOWNINBOUND Secure/\n"
                         "PROTINBOUND prot\n"
                         "HOLD Out/Bound/\n"
                         "STATUSLOG Logs/Binkley.Log\n"
                         "NETFILE\n"
                         "Dial 1 2\n"
                         "NETFILE last/dir",
                         setup),
            0);
  // The address with zone 0 is not kept, so the second line supplies it, and 3:3/3 no longer
  // replaces it. The domain and the comment are dropped, and the point that is not given becomes
  // 0.
  EXPECT_EQ(setup.address, (FidoAddress{2, 250, 10, 0}));
  // NETFILE, KNOWNINBOUND and PROTINBOUND all add to the one list in the order of their lines, so
  // a later NETFILE does not replace the earlier one.
  EXPECT_EQ(setup.inPath, (PathList{"In/Bound/", "Secure/", "prot/", "last/dir/"}));
  EXPECT_EQ(setup.outPath, "Out/Bound/");
  EXPECT_EQ(setup.mailerLog, "Logs/Binkley.Log");
  EXPECT_EQ(setup.MSGpath, "");
}

// A bad address gives level 34 only while no good one has been read; after 2:250/10 the same bad
// line is tolerated. A missing HOLD is no error for the parser and leaves outPath empty, which
// ReadMailerSetup later turns into level 7.
TEST(BinkleyCfg, MalformedFirstAddressAndMissingHold) {
  MailerSetup setup;
  EXPECT_EQ(ParseBinkley("NETFILE in\nADDRESS 250/10\n", setup), 34);
  // A fresh setup keeps anything the failed parse left behind out of the second result.
  MailerSetup second;
  EXPECT_EQ(ParseBinkley("ADDRESS 2:250/10\nADDRESS 250/10\nNETFILE in\n", second), 0);
  EXPECT_EQ(second.outPath, "");
}

// A DBRIDGE.PRM of 40 lines "x", with the given lines replaced.
std::string DBridgeText(const std::vector<std::pair<int, std::string>>& lines) {
  std::vector<std::string> all(40, "x");
  all[0] = "D'Bridge 1.51";
  all[1] = "Fido";
  all[2] = "Net/Mail";
  all[3] = "In/Bound/";
  all[5] = "Out";
  all[14] = "2:250/10.3";
  for (int i = 21; i < 40; ++i) all[static_cast<size_t>(i)] = "line" + std::to_string(i + 1);
  // Replacements come after the defaults and so win over them. The numbers count from 1 and must
  // lie in 1 to 40, since nothing here checks the index.
  for (const auto& [number, text] : lines) all[static_cast<size_t>(number - 1)] = text;
  std::string text;
  // Every line ends in CR LF, so the expected values also show that no CR is left on a path or a
  // name.
  for (const std::string& line : all) text += line + "\r\n";
  return text;
}

int ParseDBridge(const std::string& text, MailerSetup& setup) {
  TextReader file = TextReader::FromString("DBRIDGE.PRM", text);
  return ParseDBridgePrm(file, setup, nullptr);
}

TEST(DBridgePrm, LinePositions) {
  MailerSetup setup;
  ASSERT_EQ(ParseDBridge(DBridgeText({}), setup), 0);
  EXPECT_EQ(setup.MSGpath, "Net/Mail/");
  EXPECT_EQ(setup.inPath, PathList{"In/Bound/"});
  EXPECT_EQ(setup.outPath, "Out/");
  EXPECT_EQ(setup.address, (FidoAddress{2, 250, 10, 3}));
  EXPECT_EQ(setup.mailerLog, "line37");  // the 16th line after line 21
}

TEST(DBridgePrm, ChecksAndSkippedLines) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, std::string>> lines;
    int level;
    std::string mailerLog;
  };
  const std::vector<Row> rows = {
      {"version without 1.5", {{1, "D'Bridge 1.40"}}, 24, ""},
      {"netmail mode in lower case", {{2, "fido"}}, 23, ""},
      {"line 21 blank: read to the end", {{21, ""}, {40, "last line"}}, 0, "last line"},
      {"line 21 a comment", {{21, "; end"}, {40, "last line"}}, 0, "last line"},
      {"malformed address is not an error", {{15, "250/10"}}, 0, "line37"},
      {"a comment after the log name", {{37, "Logs/DB.LOG ; the log"}}, 0, "Logs/DB.LOG"},
  };
  for (const Row& r : rows) {
    MailerSetup setup;
    EXPECT_EQ(ParseDBridge(DBridgeText(r.lines), setup), r.level) << r.name;
    // After a failure only the level is compared; what the setup then holds is left open.
    if (r.level == 0) {
      EXPECT_EQ(setup.mailerLog, r.mailerLog) << r.name;
    }
  }
  MailerSetup shortFile;
  EXPECT_EQ(ParseDBridge("D'Bridge 1.52\nFido\nmail\nin\n\nout\nlast\n", shortFile), 0);
  EXPECT_EQ(shortFile.mailerLog, "last");
  EXPECT_EQ(shortFile.outPath, "out/");
}

// A mailer set-up directory in a fresh home, with the inbound, outbound
// and netmail directories the readers check.
class ReadMailerSetupTest : public ::testing::Test {
 protected:
  // The body runs after the members below are initialised, in the order they are declared.
  // setupDir_ and t_ need home_, and mailer_ refers into t_, so that order must stay.
  ReadMailerSetupTest() {
    testing::MakeDirs(setupDir_);
    for (const char* dir : {"Mail", "In", "Out"}) testing::MakeDirs(home_ / dir);
    // Takes the place of the CONFIG line, since no LUMREN.CFG is read here. A test that resets the
    // mailer must set this path again.
    t_.run.mailer.setupPath = setupDir_;
  }

  TempDir home_;
  std::string setupDir_ = home_ / "Setup/";
  TestRun t_{home_.path()};
  MailerSetup& mailer_ = t_.run.mailer;
};

// Both marker files are present. The BINKLEY.CFG names another address and directories that do not
// exist, so reading it instead of Setup.Fd would fail the run or change the address.
TEST_F(ReadMailerSetupTest, FrontDoorWinsAndNamesAreFoundIgnoringCase) {
  SetupFdBytes fd;
  fd.Text(9477, home_ / "Mail/").Text(9761, home_ / "In").Text(9832, home_ / "Out/");
  fd.Address(2, 250, 10, 0);
  testing::WriteFile(setupDir_ + "Setup.Fd", fd.bytes());
  testing::WriteFile(setupDir_ + "BINKLEY.CFG", "ADDRESS 1:1/1\nNETFILE x\nHOLD y\n");
  ASSERT_TRUE(ReadMailerSetup(t_.run).ok());
  EXPECT_EQ(mailer_.mailer, MailerKind::kFrontDoor);
  EXPECT_STREQ(MailerName(mailer_.mailer), "FRONTDOOR");
  EXPECT_EQ(mailer_.inPath, PathList{home_ / "In/"});
  EXPECT_EQ(mailer_.address, (FidoAddress{2, 250, 10, 0}));
}

// A D'Bridge parameter file as the mailer leaves it: some 200 lines, far
// more than the reader takes. The reader leaves the file as it was (it
// once ended the run with a write error at the close of the file).
TEST_F(ReadMailerSetupTest, LongDBridgePrmIsReadAndLeftAlone) {
  std::vector<std::string> lines(200);
  for (size_t i = 0; i < lines.size(); ++i) lines[i] = "Parameter line " + std::to_string(i + 1);
  lines[0] = "D'Bridge 1.58";
  lines[1] = "Fido";
  lines[2] = home_ / "Mail";
  lines[3] = home_ / "In";
  lines[5] = home_ / "Out/";
  lines[14] = "2:250/10.3";
  lines[36] = "Logs/DBRIDGE.LOG";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  std::string name = setupDir_ + "DBRIDGE.PRM";
  testing::WriteFile(name, text);
  Status s = ReadMailerSetup(t_.run);
  ASSERT_TRUE(s.ok()) << s.code() << " " << s.message();
  EXPECT_EQ(mailer_.mailer, MailerKind::kDBridge);
  EXPECT_EQ(mailer_.MSGpath, home_ / "Mail/");
  EXPECT_EQ(mailer_.inPath, PathList{home_ / "In/"});
  EXPECT_EQ(mailer_.outPath, home_ / "Out/");
  EXPECT_EQ(mailer_.address, (FidoAddress{2, 250, 10, 3}));
  EXPECT_EQ(mailer_.mailerLog, home_ / "Logs/DBRIDGE.LOG");  // relative: the home's
  // Compares the whole content, CR LF included, so a rewritten or shortened file would show.
  EXPECT_EQ(testing::ReadFile(name), text);
}

// binkd users write BINKLEY.CFG by hand: tabs between the words, paths
// relative to the home directory (the run may start anywhere).
TEST_F(ReadMailerSetupTest, TabsAndRelativePathsInBinkleyCfg) {
  testing::WriteFile(setupDir_ + "BINKLEY.CFG",
                     "ADDRESS\t2:250/10\nNETFILE\tIn\t; the inbound\n"
                     "KNOWNINBOUND  ./In/../Mail/\nHOLD\tOut\nSTATUSLOG\tLogs/binkd.log\n");
  Status s = ReadMailerSetup(t_.run);
  ASSERT_TRUE(s.ok()) << s.code() << " " << s.message();
  EXPECT_EQ(mailer_.address, (FidoAddress{2, 250, 10, 0}));
  EXPECT_EQ(mailer_.inPath, (PathList{home_ / "In/", home_ / "Mail/"}));
  EXPECT_EQ(mailer_.outPath, home_ / "Out/");
  EXPECT_EQ(mailer_.mailerLog, home_ / "Logs/binkd.log");
}

// Each fault of the set-up as the failure the run ends with: the level and
// the message the run shows ("\n" first: only an indented line under the
// messages before it).
TEST_F(ReadMailerSetupTest, FaultsFailWithTheirLevelAndMessage) {
  struct Row {
    const char* name;
    std::string setupPath;
    std::string fileName;  // written into the set-up directory
    std::string content;
    int level;
    std::string message;
  };
  std::string h = home_.path();
  testing::WriteFile(h + "afile", "");
  // A BINKLEY.CFG with a good address, so that a row built from it can fail only on its inbound or
  // outbound directory.
  auto binkley = [&](const std::string& in, const std::string& out) {
    return "ADDRESS 2:250/10\nNETFILE " + in + "\nHOLD " + out + "\n";
  };
  // Both FrontDoor fixtures name the existing In and Out, which leaves the netmail path as the
  // only fault: missing gives 9, a plain file gives 10.
  SetupFdBytes noMail;
  noMail.Text(9477, h + "NoMail/").Text(9761, h + "In/").Text(9832, h + "Out/");
  SetupFdBytes mailFile;
  mailFile.Text(9477, h + "afile").Text(9761, h + "In/").Text(9832, h + "Out/");
  const std::vector<Row> rows = {
      {"no CONFIG line", "", "", "", 22, "No CONFIG entry in LUMREN.CFG."},
      {"set-up directory missing", h + "Nosuch/", "", "", 17,
       "Unable to find mailer's setup directory " + h + "Nosuch/"},
      {"set-up directory is a file", h + "afile/", "", "", 18,
       "\n" + h + "afile/ is not a directory."},
      {"no marker file", setupDir_, "", "", 16,
       "Unknown mailer type.\nNone of SETUP.FD, BINKLEY.CFG and DBRIDGE.PRM is in " + setupDir_ +
           ".\nbinkd users write a BINKLEY.CFG there with the keywords LUMREN reads:\n"
           "ADDRESS, HOLD (binkd's outbound), NETFILE, PROTINBOUND and KNOWNINBOUND (its "
           "inbounds), STATUSLOG."},
      {"SETUP.FD too short", setupDir_, "SETUP.FD", std::string(100, '\0'), 21,
       "Error in size of SETUP.FD file."},
      {"BinkleyTerm address without a zone", setupDir_, "BINKLEY.CFG",
       "ADDRESS 250/10\nNETFILE In\n", 34, "Error in your address."},
      {"D'Bridge version", setupDir_, "DBRIDGE.PRM", "D'Bridge 1.30\r\nFido\r\n", 24,
       "Only D'Bridge 1.5x is supported.  Contact LUMREN author."},
      {"D'Bridge netmail mode", setupDir_, "DBRIDGE.PRM", "D'Bridge 1.51\r\nfido\r\n", 23,
       "D'Bridge must be set to handle NetMail in Fido mode."},
      {"no inbound directory", setupDir_, "BINKLEY.CFG", "ADDRESS 2:250/10\nHOLD Out\n", 32,
       "No inbound directories in configuration file."},
      {"inbound missing", setupDir_, "BINKLEY.CFG", binkley(h + "nosuch", h + "Out"), 5,
       "Unable to find inbound directory " + h + "nosuch/"},
      {"relative inbound missing: named in full", setupDir_, "BINKLEY.CFG",
       binkley("nosuch", "Out"), 5, "Unable to find inbound directory " + h + "nosuch/"},
      {"inbound is a file", setupDir_, "BINKLEY.CFG", binkley(h + "afile", h + "Out"), 6,
       "\n" + h + "afile/ is not a directory."},
      {"no HOLD line", setupDir_, "BINKLEY.CFG", "ADDRESS 2:250/10\nNETFILE " + h + "In\n", 7,
       "Unable to find outbound directory "},
      {"outbound is a file", setupDir_, "BINKLEY.CFG", binkley(h + "In", h + "afile"), 8,
       h + "afile/ is not a directory."},
      {"FrontDoor netmail missing", setupDir_, "SETUP.FD", noMail.bytes(), 9,
       "Unable to find MAIL directory " + h + "NoMail/"},
      {"FrontDoor netmail is a file", setupDir_, "SETUP.FD", mailFile.bytes(), 10,
       h + "afile/ is not a directory."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The marker of the row before must go first. The short SETUP.FD, for instance, would
    // otherwise win over the BINKLEY.CFG of the next row.
    for (const char* marker : {"SETUP.FD", "BINKLEY.CFG", "DBRIDGE.PRM"})
      testing::RemoveTree(setupDir_ + marker);
    if (!r.fileName.empty()) testing::WriteFile(setupDir_ + r.fileName, r.content);
    // Assigns through the reference, so the run's own mailer settings are cleared, setupPath with
    // them. That is why the path is set only afterwards.
    mailer_ = MailerSetup{};
    mailer_.setupPath = r.setupPath;
    Status s = ReadMailerSetup(t_.run);
    EXPECT_EQ(s.code(), r.level);
    // The text is needed besides the level: a missing inbound list gives 32, the same level
    // CheckSetup returns for a bad TIME directive.
    EXPECT_EQ(s.message(), r.message);
  }
  EXPECT_EQ(t_.ConsoleText(), "");  // the run's top level shows the failure
}

// A set-up file that exists but cannot be opened as a file.
TEST_F(ReadMailerSetupTest, MarkerThatIsNoFileCannotBeFound) {
  struct Row {
    const char* marker;
    int level;
  };
  for (const Row& r : {Row{"SETUP.FD", 20}, Row{"BINKLEY.CFG", 33}, Row{"DBRIDGE.PRM", 33}}) {
    SCOPED_TRACE(r.marker);
    testing::MakeDirs(setupDir_ + r.marker);
    Status s = ReadMailerSetup(t_.run);
    EXPECT_EQ(s.code(), r.level);
    EXPECT_EQ(s.message(), "Can't find " + setupDir_ + r.marker);
    // A leftover SETUP.FD directory would be recognised ahead of the marker in the next row.
    testing::RemoveTree(setupDir_ + r.marker);
  }
}

TEST_F(ReadMailerSetupTest, ReadErrorFailsWithItsCode) {
  std::string name = setupDir_ + "BINKLEY.CFG";
  // The content is valid and its directories exist, so only the injected fault can make the read
  // fail. The / binds tighter than +, so each path is joined before the text around it.
  testing::WriteFile(
      name, "ADDRESS 2:250/10\nNETFILE " + home_ / "In" + "\nHOLD " + home_ / "Out" + "\n");
  t_.fs.InjectIoFault(testing::FaultyFileSystem::Io::kRead, "BINKLEY.CFG", 17, 100);
  Status s = ReadMailerSetup(t_.run);
  // The 100 given to the injected fault comes back unchanged as the level of the failure.
  EXPECT_EQ(s.code(), 100);
  EXPECT_EQ(s.message(), "Unable to read " + name + ".  Disk Read Error.");
}

}  // namespace
}  // namespace lumren
