// What is unpacked ahead of the import, and when it is used. An "unzip"
// script stands in for the real one (the end-to-end tests run that): it
// writes the archive's bytes after "PK" as FILE_ID.DIZ, so each
// description tells which file was read.
#include "import/unpack_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::ListDir;
using testing::MakeDirs;
using testing::RemoveTree;
using testing::TempDir;
using testing::WriteFile;

std::string Crc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  char text[9];
  snprintf(text, sizeof text, "%08X", ~crc);
  return text;
}

class UnpackAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(in_);
    MakeDirs(files_);
    MakeDirs(t_.run.config.workDir);
    std::string unzip = bin_ / "unzip";
    WriteFile(unzip, "#!/bin/sh\ntail -c +3 \"$7\" > \"$6FILE_ID.DIZ\"\n");
    chmod(unzip.c_str(), 0755);
    t_.run.archivers[0].toolPath = unzip;
    AreaDef utils, news;
    utils.name = "UTILS";
    utils.directory = files_;
    utils.dirListPath = home_ / "DIR1";
    AreaLink uplink;
    uplink.address = ParseAddress("1:2/3").address;
    uplink.password = "SECRET";
    utils.fromLinks = {uplink};
    news.name = "NEWS";
    news.passthru = true;
    news.fromLinks = {uplink};
    t_.run.areas = {utils, news};
  }

  // A TIC T1.TIC for `file` in `area` with the payload's CRC (unless
  // `lines` gives another) and `bytes` as the payload, into the inbound.
  void Announce(const std::string& file, const std::string& bytes, const std::string& lines = "",
                const std::string& area = "UTILS") {
    WriteFile(in_ + "T1.TIC", "Area " + area + "\r\nFile " + file + "\r\nCrc " + Crc(bytes) +
                                  "\r\nFrom 1:2/3\r\nPw SECRET\r\n" + lines);
    WriteFile(in_ + file, bytes);
  }
  // The look before the first TIC of the inbound.
  void LookAtFirst() {
    std::vector<platform::DirEntry> entries;
    ASSERT_EQ(t_.run.fs.FindEntries(in_ + "*.TIC", &entries), platform::kDosOk);
    ahead_.Look(t_.run, limits_, in_, entries, 0);
  }
  DescLines Describe(const std::string& file) {
    TicRecord tic;
    tic.File = file;
    Result<DescLines> lines = ahead_.Describe(t_.run, limits_, in_, "T1.TIC", tic, t_.run.areas[0]);
    EXPECT_TRUE(lines.ok()) << lines.status().message();
    return lines.ok() ? *lines : DescLines{"failed"};
  }

  TempDir home_, bin_, outside_;
  testing::TestRun t_{home_.path(), testing::NoDebug()};
  std::string in_ = home_ / "in/", files_ = home_ / "files/";
  UnpackLimits limits_;
  UnpackAhead ahead_;
};

TEST_F(UnpackAheadTest, StartsOnlyForAPayloadTheImportWillUnpack) {
  struct Row {
    const char* what;
    std::string file = "TOOL.ZIP", bytes = "PKA tool", lines = "", area = "UTILS";
    size_t started = 0;
    void (*change)(const std::string& payload, const std::string& outside) = nullptr;
  } rows[] = {
      {.what = "all well", .started = 1},
      {.what = "a wrong password", .lines = "Pw WRONG\r\n"},
      {.what = "a sender not on the area's list", .lines = "From 1:2/77\r\n"},
      {.what = "an area not defined", .area = "NONE"},
      {.what = "a pass-through area", .area = "NEWS"},
      {.what = "a CRC not the file's", .lines = "Crc 12345678\r\n"},
      {.what = "a Size not the file's", .lines = "Size 3\r\n"},
      {.what = "a Size that is no number", .lines = "Size 8 bytes\r\n"},
      {.what = "a mailer control file", .file = "00020003.FLO", .bytes = "PKx"},
      {.what = "no archive", .bytes = "A plain text"},
      {.what = "unzip's pattern in the name", .file = "A[1].ZIP"},
      {.what = "a payload of more than the cap", .bytes = "PK" + std::string(kAheadMaxBytes, 'x')},
      {.what = "a read-only payload",
       .change = [](const std::string& payload,
                    const std::string&) { chmod(payload.c_str(), 0444); }},
      {.what = "a payload that is a symbolic link",
       .change =
           [](const std::string& payload, const std::string& outside) {
             std::rename(payload.c_str(), (outside + "real.zip").c_str());
             (void)!symlink((outside + "real.zip").c_str(), payload.c_str());
           }},
      {.what = "a TIC that is a symbolic link",
       .change =
           [](const std::string& payload, const std::string& outside) {
             std::string tic = payload.substr(0, payload.rfind('/') + 1) + "T1.TIC";
             std::rename(tic.c_str(), (outside + "T1.TIC").c_str());
             (void)!symlink((outside + "T1.TIC").c_str(), tic.c_str());
           }},
  };
  for (const Row& r : rows) {
    RemoveTree(in_);
    MakeDirs(in_);
    Announce(r.file, r.bytes, r.lines, r.area);
    if (r.change) r.change(in_ + r.file, outside_.path());
    ahead_.Begin(t_.run);
    ahead_.ZipImported();
    LookAtFirst();
    EXPECT_EQ(ahead_.pending(), r.started) << r.what;
    ahead_.End();
  }
  EXPECT_EQ(ListDir(t_.run.config.workDir), std::vector<std::string>{});
}

// A run reads ahead only once it has imported a ZIP archive: until then
// a run of other files costs no second look at its TICs.
TEST_F(UnpackAheadTest, LooksAheadOnlyAfterTheFirstZipArchive) {
  Announce("TOOL.ZIP", "PKfirst text");
  ahead_.Begin(t_.run);
  LookAtFirst();
  EXPECT_EQ(ahead_.pending(), 0u);
  ahead_.ZipImported();
  LookAtFirst();
  EXPECT_EQ(ahead_.pending(), 1u);
  ahead_.End();
}

// The description is taken from what ran ahead only when the file the
// import placed is the one unzip read; another file under the name (a
// payload replaced in the inbound meanwhile) is unpacked anew.
TEST_F(UnpackAheadTest, UsesWhatRanAheadOnlyForTheFilePlaced) {
  for (bool replaced : {false, true}) {
    RemoveTree(files_);
    MakeDirs(files_);
    Announce("TOOL.ZIP", "PKfirst text");
    ahead_.Begin(t_.run);
    ahead_.ZipImported();
    LookAtFirst();
    ASSERT_EQ(ahead_.pending(), 1u);
    if (replaced) {
      WriteFile(in_ + "NEW.ZIP", "PKsecond text");
      ASSERT_EQ(std::rename((in_ + "NEW.ZIP").c_str(), (in_ + "TOOL.ZIP").c_str()), 0);
    }
    ASSERT_EQ(std::rename((in_ + "TOOL.ZIP").c_str(), (files_ + "TOOL.ZIP").c_str()), 0);
    EXPECT_EQ(Describe("TOOL.ZIP"), DescLines{replaced ? "second text" : "first text"});
    EXPECT_EQ(ahead_.pending(), 0u);
    ahead_.End();
    EXPECT_EQ(ListDir(t_.run.config.workDir), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace lumren
