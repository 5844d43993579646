// The tables a benchmark prints: its measurements, and its targets with
// PASS, FAIL or SKIP against each.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumren::bench {

// Columns aligned to their widest cell. `align` holds one letter a column,
// 'l' left (names, texts) or 'r' right (figures); columns past its end are
// right-aligned, and an empty `align` puts the first column left.
class Table {
 public:
  explicit Table(std::vector<std::string> headers, std::string align = "l")
      : headers_(std::move(headers)), align_(std::move(align)) {}
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void Print(const std::string& title) const;

 private:
  std::vector<std::string> headers_;
  std::string align_;
  std::vector<std::vector<std::string>> rows_;
};

class Targets {
 public:
  void Check(const std::string& target, const std::string& measured, bool met);
  // A target that could not be measured here (a program missing, too
  // little disk); it fails nothing.
  void Skip(const std::string& target, const std::string& why);
  // A measurement that went wrong (a run failed, the work was not done):
  // its figures mean nothing.
  void Broken(const std::string& what, const std::string& why);
  void Print(const std::string& title) const;
  bool AllMet() const { return failed_ == 0; }

 private:
  Table table_{{"target", "measured", "result"}, "lll"};
  int failed_ = 0;
};

}  // namespace lumren::bench
