// The progress letters of a file checksum on the console: one step per
// 8192 bytes read; steps 1 to 3 spell "c", "r", "c", steps 4 to 6 rub them
// out again. The display is redrawn from the step count, at most every
// 50 ms, so a large file costs nothing; at the end every letter still
// shown is rubbed out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/crc32.h"
#include "platform/console.h"

namespace lumren {

class ConsoleCrcProgress : public CrcProgress {
 public:
  explicit ConsoleCrcProgress(platform::Console& console) : console_(console) {}
  void Advance(uint64_t bytesRead) override;
  void Finish() override;

 private:
  void Show(const std::string& wanted);

  platform::Console& console_;
  uint64_t steps_ = 0;
  std::string shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace lumren
