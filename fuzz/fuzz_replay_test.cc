// Replays every fuzz target's corpus (fuzz/corpus/<target>/) and every input
// that once found a bug (fuzz/regressions/<target>/) through the same
// checks the fuzzers make, so that `make test` (and its sanitizer build)
// keeps the bugs fixed without clang or libFuzzer.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "support/test_support.h"

namespace lumren::fuzz {
namespace {

using Target = int (*)(const uint8_t*, size_t);

struct Named {
  const char* name;
  Target target;
};

const Named kTargets[] = {
    {"tic_reader", TicReader},         {"config_reader", ConfigReader},
    {"setup_fd", SetupFdReader},       {"binkley_cfg", BinkleyCfgReader},
    {"dbridge_prm", DBridgePrmReader}, {"description", DescriptionReflow},
    {"dir_list", DirListRewrite},      {"dupe_index", DupeIndexLookUp},
    {"journal", JournalRecovery},      {"refusal_note", RefusalNoteReader},
};

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> paths;
  for (const std::string& name : testing::ListDir(dir))
    if (name[0] != '.') paths.push_back(dir + name);
  return paths;
}

class FuzzReplay : public ::testing::TestWithParam<Named> {
 protected:
  void SetUp() override { fuzz::SetUp(/*quiet=*/false); }
};

TEST_P(FuzzReplay, CorpusAndRegressionsKeepEveryPromise) {
  const Named& t = GetParam();
  const std::string root = std::string(LUMREN_SOURCE_DIR) + "/fuzz/";
  std::vector<std::string> inputs = FilesIn(root + "corpus/" + t.name + "/");
  for (const std::string& p : FilesIn(root + "regressions/" + t.name + "/")) inputs.push_back(p);
  EXPECT_FALSE(inputs.empty()) << "no corpus for " << t.name;
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    std::string bytes = testing::ReadFile(path);
    // A broken promise aborts, which ends this test binary: run it apart.
    EXPECT_EXIT(
        {
          t.target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumren::fuzz
