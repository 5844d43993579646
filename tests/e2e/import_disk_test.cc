// Imports into an area on a full or a read-only disk: a tiny tmpfs mounted
// as the area directory. The TIC is postponed (full) or refused (read
// only), and the announced file is never lost.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "import_node.h"

namespace lumren::testing {
namespace {

// A tmpfs on `dir` for the life of the object.
class Mount {
 public:
  Mount(const std::string& dir, const std::string& options) : dir_(dir) {
    ok_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!ok_) error_ = strerror(errno);
  }
  ~Mount() {
    if (ok_) umount(dir_.c_str());
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_, error_;
  bool ok_ = false;
};

TEST(ImportDisk, AFullAreaDiskPostponesTheTic) {
  TestNode node = ImportNode();
  Mount disk(node.files, "size=64k");
  if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.error();
  const std::string data = Bytes(200 * 1024, 1);
  const std::string tic = TestNode::Tic("UTILS", "BIG.ZIP", CrcText(data));
  node.AddTic(node.in, "ABCD0001.TIC", tic);
  node.AddFile(node.in, "BIG.ZIP", data);
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(node.LogHas("ERROR: Not enough disc space.")) << run.output;
  EXPECT_TRUE(node.LogHas("WARNING: Not enough drive space.")) << run.output;
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.TIC", "BIG.ZIP"}));
  EXPECT_EQ(ReadFile(node.in + "BIG.ZIP"), data);
  EXPECT_EQ(ReadFile(node.in + "ABCD0001.TIC"), tic);
  EXPECT_EQ(ListDir(node.files), std::vector<std::string>{});  // no partial copy left
  EXPECT_TRUE(node.ConsoleHas("No files imported.")) << run.output;
}

TEST(ImportDisk, AReadOnlyAreaDiskRefusesTheTicAndKeepsTheFile) {
  TestNode node = ImportNode();
  Mount disk(node.files, "ro,size=64k");
  if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.error();
  node.AddTic(node.in, "ABCD0001.TIC", TestNode::Tic("UTILS", "FOO.ZIP", kPayloadCrc));
  node.AddFile(node.in, "FOO.ZIP");
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(node.LogHas(node.in +
                          "bad/ABCD0001.BAD (FOO.ZIP) : Can't create destination file.  Area "
                          "UTILS from 1:2/3."))
      << ReadFile(node.home + "LUMREN.LOG");
  EXPECT_EQ(ListDir(node.in), std::vector<std::string>{"bad"});
  EXPECT_EQ(ListDir(node.in + "bad/"),
            (std::vector<std::string>{"ABCD0001.BAD", "ABCD0001.WHY", "FOO.ZIP"}));
  EXPECT_EQ(ReadFile(node.in + "bad/FOO.ZIP"), kPayload);
}

}  // namespace
}  // namespace lumren::testing
