/*
 * Gathers rows of text and prints them to stdout in aligned columns, with the targets' results
 * kept in such a table beside a count of failures. Rows are held until Print, because a column's
 * width depends on all of them.
 */
#include "support/report.h"

#include <algorithm>
#include <cstdio>

namespace lumren::bench {

void Table::Print(const std::string& title) const {
  std::vector<size_t> width(headers_.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (size_t i = 0; i < row.size() && i < width.size(); ++i)
      width[i] = std::max(width[i], row[i].size());
  };
  measure(headers_);
  for (const auto& row : rows_) measure(row);
  auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    // The headers set the number of columns: a short row is filled with blanks, and cells past the
    // last header are dropped.
    for (size_t i = 0; i < width.size(); ++i) {
      std::string cell = i < row.size() ? row[i] : "";
      std::string pad(width[i] - cell.size(), ' ');
      std::string sep = i == 0 ? "" : "  ";
      line += sep + (i < align_.size() && align_[i] == 'l' ? cell + pad : pad + cell);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    printf("  %s\n", line.c_str());
  };
  printf("\n%s\n", title.c_str());
  print(headers_);
  size_t total = 0;
  for (size_t w : width) total += w + 2;
  // Widths 8 and 6 total 18, less the gap the last column lacks: 16 dashes. This needs at least
  // one header.
  printf("  %s\n", std::string(total - 2, '-').c_str());
  for (const auto& row : rows_) print(row);
  fflush(stdout);
}

void Targets::Check(const std::string& target, const std::string& measured, bool met) {
  table_.Add({target, measured, met ? "PASS" : "FAIL"});
  if (!met) ++failed_;
}

void Targets::Skip(const std::string& target, const std::string& why) {
  table_.Add({target, why, "SKIP"});
}

void Targets::Broken(const std::string& what, const std::string& why) {
  table_.Add({what, why, "BROKEN"});
  ++failed_;
}

void Targets::Print(const std::string& title) const { table_.Print(title); }

}  // namespace lumren::bench
