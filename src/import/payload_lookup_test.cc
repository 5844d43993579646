/*
 * Checks the name rules on tables of literal names, then both searches on real files in a
 * temporary directory. The tables pair names that must match with near misses, so that a rule made
 * looser or tighter shows up with the name that broke it. The last test runs both searches on one
 * TIC and compares names and their order exactly.
 */
#include "import/payload_lookup.h"

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The refused rows each miss by a little: FOO.ZIP. has no digits after the dot, FOO.ZIP.1a has a
// letter among them, and FOO.ZI- ends in neither digit nor letter.
TEST(IsRenamedCopy, KnowsBinkdsTwoStylesInAnyCase) {
  struct Row {
    const char* name;
    const char* of;
    bool copy;
  } rows[] = {
      {"FOO.ZIP.1", "FOO.ZIP", true},   {"foo.zip.12", "FOO.ZIP", true},
      {"FOO.ZI0", "FOO.ZIP", true},     {"Foo.Zia", "FOO.ZIP", true},
      {"NOEX0", "NOEXT", true},         {"NOEXT.3", "NOEXT", true},
      {"FOO.ZIP", "FOO.ZIP", false},    {"FOO.ZIP.", "FOO.ZIP", false},
      {"FOO.ZIP.1a", "FOO.ZIP", false}, {"FOO.ZIP1", "FOO.ZIP", false},
      {"FOO.ZI-", "FOO.ZIP", false},    {"FOO.ZIPP", "FOO.ZIP", false},
      {"BAR.ZIP.1", "FOO.ZIP", false},  {"FOO.ARJ", "FOO.ZIP", false},
      {"x.tar.g0", "x.tar.gz", true},   {"x.tar.gz.2", "x.tar.gz", true},
  };
  for (const Row& r : rows) EXPECT_EQ(IsRenamedCopy(r.name, r.of), r.copy) << r.name;
}

// README.SU0 and 0A1B2C3G.SU0 have a bundle's extension but no base of eight hex digits, and FLO
// has no dot at all.
TEST(IsMailerControlName, RefusesWhatMailersAndTossersReadAsControlFiles) {
  struct Row {
    const char* name;
    bool control;
  } rows[] = {
      {"00FA0001.FLO", true},  {"00fa0001.clo", true}, {"00FA0001.ILO", true},
      {"00FA0001.OUT", true},  {"00FA0001.HUT", true}, {"00FA0001.REQ", true},
      {"00FA0001.BSY", true},  {"00FA0001.CSY", true}, {"00FA0001.HSY", true},
      {"00FA0001.TRY", true},  {"00FA0001.HLD", true}, {"00000001.PNT", true},
      {"00020004.pas", true},  {"ANY.TIC", true},      {"ANY.PKT", true},
      {"X.SRF", true},         {"X.RSP", true},        {"X.STC", true},
      {"0A1B2C3D.SU0", true},  {"0a1b2c3d.moz", true}, {"README.SU0", false},
      {"FOO.ZIP", false},      {"SOLO.TXT", false},    {"FLO", false},
      {"A.LO", false},         {"X.FLOW", false},      {"foo.tar.gz", false},
      {"0A1B2C3G.SU0", false},
  };
  for (const Row& r : rows) EXPECT_EQ(IsMailerControlName(r.name), r.control) << r.name;
}

// Only regular files are copies; names repeat once, in the order of the
// TIC's names.
TEST(FindPayloads, NamedOnesInTheTicsOrderAndRegularRenamedCopies) {
  TempDir dir;
  for (const char* name : {"FOO.ZIP", "foo.zip.1", "FOO.ZI0", "Long.Name.tgz", "Long.Name.tgz.1"})
    WriteFile(dir / name, name);
  // A directory whose name fits the postfix style; only its kind keeps it out of the copies.
  testing::MakeDirs(dir / "FOO.ZIP.2");
  platform::PosixFileSystem fs;
  TicRecord tic;
  tic.File = "FOO.ZIP";
  tic.Lfile = "Long.Name.tgz";
  // Differs from Lfile in case alone, so the file must be listed once.
  tic.Fullname = "long.name.TGZ";
  // Starts at a value other than 0, so the check below proves that the search set it.
  int failure = -1;
  std::vector<std::string> named, copies;
  for (const platform::DirEntry& e : FindNamedPayloads(fs, dir.path(), tic, &failure))
    named.push_back(e.name);
  for (const platform::DirEntry& e : FindRenamedCopies(fs, dir.path(), tic))
    copies.push_back(e.name);
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(named, (std::vector<std::string>{"FOO.ZIP", "Long.Name.tgz"}));
  // The copies of File come before those of Lfile, whatever order the files were written in.
  EXPECT_EQ(copies, (std::vector<std::string>{"FOO.ZI0", "foo.zip.1", "Long.Name.tgz.1"}));
}

}  // namespace
}  // namespace lumren
