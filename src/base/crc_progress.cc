#include "base/crc_progress.h"

namespace lumren {
namespace {

constexpr const char* kShown[6] = {"", "c", "cr", "crc", "cr", "c"};

}  // namespace

void ConsoleCrcProgress::Advance(uint64_t bytesRead) {
  steps_ = (bytesRead + kCrcStep - 1) / kCrcStep;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(50)) return;
  drawn_ = true;
  last_ = now;
  Show(kShown[steps_ % 6]);
}

void ConsoleCrcProgress::Finish() {
  if (!shown_.empty()) Show("");
}

void ConsoleCrcProgress::Show(const std::string& wanted) {
  size_t keep = 0;
  while (keep < shown_.size() && keep < wanted.size() && shown_[keep] == wanted[keep]) ++keep;
  for (size_t i = shown_.size(); i > keep; --i) console_.RubOut();
  console_.Write(wanted.substr(keep));
  // Into a file or a pipe the animation waits for the console's next block
  // like every other line: a flush here cost a write a TIC.
  if (console_.IsTerminal()) console_.Flush();
  shown_ = wanted;
}

}  // namespace lumren
