// AFTER.BAT: the operator's list of the files a run placed in an area, for
// a FIXFILE.BAT of theirs. The format is written up in after_bat.cc.
#pragma once

#include <string>

#include "base/status.h"
#include "base/text_file.h"

namespace lumren {

struct RunContext;
class Files;

class AfterBat {
 public:
  AfterBat() = default;
  ~AfterBat();  // closes as Close does; a failure is then lost
  AfterBat(const AfterBat&) = delete;
  AfterBat& operator=(const AfterBat&) = delete;

  // At the start of the import: creates homeDir + "AFTER.BAT" anew when
  // homeDir holds a FIXFILE.BAT (found in any letter case). Without one,
  // or when it cannot be created, no line is ever written.
  void Prepare(RunContext& run);
  bool is_open() const { return open_; }
  // The line of one file placed in an area (its full path), on the disk at
  // once. Nothing when AFTER.BAT is not open; a write failure ends the run.
  [[nodiscard]] Status Add(const std::string& placedPath);
  // Closes; an AFTER.BAT without a line is removed.
  [[nodiscard]] Status Close();

 private:
  Files* files_ = nullptr;
  std::string homeDir_;
  TextWriter file_;
  bool open_ = false;  // from Prepare to Close, also after a failed write
};

}  // namespace lumren
