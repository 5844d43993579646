// libFuzzer target: RefusalNoteReader of fuzz_targets.h.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumren::fuzz::SetUp(/*quiet=*/true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumren::fuzz::RefusalNoteReader(data, size);
}
