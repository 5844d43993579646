// Imports into an area on a full or a read-only disk: a tiny tmpfs mounted
// as the area directory. The TIC is postponed (full) or refused (read
// only), and the announced file is never lost.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "base/crc32.h"
#include "base/text.h"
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

std::string Payload(size_t n) {
  std::string data(n, '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

std::string CrcOf(const std::string& data) {
  BuildCrc32Table();
  uint32_t crc =
      Crc32Block(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return HexStrU(crc ^ 0xFFFFFFFFu);
}

TEST(ImportDisk, AFullAreaDiskPostponesTheTic) {
  ImportNode node;
  Mount disk(node.files, "size=64k");
  if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.error();
  const std::string data = Payload(200 * 1024);
  const std::string tic = ImportNode::Tic("UTILS", "BIG.ZIP", CrcOf(data));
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
  ImportNode node;
  Mount disk(node.files, "ro,size=64k");
  if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.error();
  node.AddTic(node.in, "ABCD0001.TIC",
              ImportNode::Tic("UTILS", "FOO.ZIP", ImportNode::kPayloadCrc));
  node.AddFile(node.in, "FOO.ZIP");
  RunResult run = node.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(node.LogHas("ABCD0001.BAD (FOO.ZIP) : Can't create destination file."))
      << ReadFile(node.home + "LUMREN.LOG");
  EXPECT_EQ(ListDir(node.in), (std::vector<std::string>{"ABCD0001.BAD", "FOO.ZIP"}));
  EXPECT_EQ(ReadFile(node.in + "FOO.ZIP"), ImportNode::kPayload);
}

}  // namespace
}  // namespace lumren::testing
