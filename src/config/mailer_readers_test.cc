// The mailer readers on small fixtures: a SETUP.FD built byte by byte, a
// BINKLEY.CFG and a DBRIDGE.PRM as text, and the recognition of the mailer
// in a real set-up directory.
#include "config/mailer_readers.h"

#include <gtest/gtest.h>

#include "run/messages.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::TempDir;

// A SETUP.FD of `size` bytes, zero except for the fields written.
class SetupFdBytes {
 public:
  explicit SetupFdBytes(size_t size = kSetupFdSize) : bytes_(size, '\0') {}
  SetupFdBytes& Text(size_t offset, const std::string& text) {
    bytes_.replace(offset, text.size(), text);
    return *this;
  }
  SetupFdBytes& Word(size_t offset, uint16_t value) {
    bytes_[offset] = static_cast<char>(value & 0xFF);
    bytes_[offset + 1] = static_cast<char>(value >> 8);
    return *this;
  }
  SetupFdBytes& Address(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
    return Word(9976, zone).Word(9978, net).Word(9980, node).Word(9982, point);
  }
  const std::string& bytes() const { return bytes_; }
  int Parse(MailerSetup& setup) const {
    return ParseSetupFd(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(), setup);
  }

 private:
  std::string bytes_;
};

TEST(FixedText, SkipsZeroBytesAnywhereInTheRange) {
  const uint8_t buffer[] = {'x', 'a', 0, 'b', 0, 0, 'c', 'y'};
  EXPECT_EQ(FixedText(buffer, 1, 6), "abc");
  EXPECT_EQ(FixedText(buffer, 2, 2), "");
  EXPECT_EQ(FixedText(buffer, 0, 7), "xabcy");
}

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
  EXPECT_EQ(setup.inPath, PathList{fullInbound + "/"});
  EXPECT_EQ(setup.outPath, "Out/");  // a "/" is added where it lacks one
  EXPECT_EQ(setup.address, (FidoAddress{2, 250, 300, -1}));
}

TEST(SetupFd, ZeroBytesInsideATextFieldAreSkipped) {
  MailerSetup setup;
  SetupFdBytes fd;
  fd.Text(9761, std::string("in/\0\0OLD", 8));
  ASSERT_EQ(fd.Parse(setup), 0);
  EXPECT_EQ(setup.inPath, PathList{"in/OLD/"});
  EXPECT_EQ(setup.outPath, "");  // an empty field stays empty
}

TEST(SetupFd, SizeLimit) {
  MailerSetup setup;
  EXPECT_EQ(SetupFdBytes(kSetupFdSize - 1).Parse(setup), 21);
  EXPECT_EQ(SetupFdBytes(kSetupFdSize).Parse(setup), 0);
  EXPECT_EQ(SetupFdBytes(20000).Parse(setup), 0);
  EXPECT_EQ(ParseSetupFd(nullptr, 0, setup), 21);
}

int ParseBinkley(const std::string& text, MailerSetup& setup) {
  auto file = TextFile::FromString("BINKLEY.CFG", text);
  return ParseBinkleyCfg(*file, setup);
}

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
  EXPECT_EQ(setup.address, (FidoAddress{2, 250, 10, 0}));
  EXPECT_EQ(setup.inPath, (PathList{"In/Bound/", "Secure/", "prot/", "last/dir/"}));
  EXPECT_EQ(setup.outPath, "Out/Bound/");
  EXPECT_EQ(setup.mailerLog, "Logs/Binkley.Log");
  EXPECT_EQ(setup.MSGpath, "");
}

TEST(BinkleyCfg, MalformedFirstAddressAndMissingHold) {
  MailerSetup setup;
  EXPECT_EQ(ParseBinkley("NETFILE in\nADDRESS 250/10\n", setup), 34);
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
  for (const auto& [number, text] : lines) all[static_cast<size_t>(number - 1)] = text;
  std::string text;
  for (const std::string& line : all) text += line + "\r\n";
  return text;
}

int ParseDBridge(const std::string& text, MailerSetup& setup) {
  auto file = TextFile::FromString("DBRIDGE.PRM", text);
  return ParseDBridgePrm(*file, setup);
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
    if (r.level == 0) {
      EXPECT_EQ(setup.mailerLog, r.mailerLog) << r.name;
    }
  }
  MailerSetup shortFile;
  EXPECT_EQ(ParseDBridge("D'Bridge 1.52\nFido\nmail\nin\n\nout\nlast\n", shortFile), 0);
  EXPECT_EQ(shortFile.mailerLog, "last");
  EXPECT_EQ(shortFile.outPath, "out/");
}

TEST(ReadMailerSetup, FrontDoorWinsAndNamesAreFoundIgnoringCase) {
  TempDir home;
  testing::ResetGlobals(home.path(), true, 0);
  std::string setupDir = home / "Setup/";
  testing::MakeDirs(setupDir);
  for (const char* dir : {"Mail", "In", "Out"}) testing::MakeDirs(home / dir);
  SetupFdBytes fd;
  fd.Text(9477, home / "Mail/").Text(9761, home / "In").Text(9832, home / "Out/");
  fd.Address(2, 250, 10, 0);
  testing::WriteFile(setupDir + "Setup.Fd", fd.bytes());
  testing::WriteFile(setupDir + "BINKLEY.CFG", "ADDRESS 1:1/1\nNETFILE x\nHOLD y\n");
  gMailer.setupPath = setupDir;
  ReadMailerSetup(gMailer);
  EXPECT_EQ(gMailer.mailer, "FRONTDOOR");
  EXPECT_EQ(gMailer.inPath, PathList{home / "In/"});
  EXPECT_EQ(gMailer.address, (FidoAddress{2, 250, 10, 0}));
  testing::TakeLog(home.path());
}

}  // namespace
}  // namespace lumren
