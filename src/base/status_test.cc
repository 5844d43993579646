/*
 * Checks that a failure cannot pass for a success, however it is built, and that error numbers
 * give their exact texts, letter case included.
 */
#include "base/status.h"

#include <gtest/gtest.h>

namespace lumren {
namespace {

TEST(Status, AFailureNeverReadsAsSuccess) {
  EXPECT_TRUE(Status::Ok().ok());
  Status failed = Status::Error(101, "Unable to write X.  Disk Write Error.");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.code(), 101);
  EXPECT_EQ(failed.message(), "Unable to write X.  Disk Write Error.");
  // Error() stores -1 in place of 0, because ok() is nothing but a test for code 0.
  EXPECT_FALSE(Status::Error(0).ok());  // a code of 0 is no success
  EXPECT_EQ(Stopped().code(), kLevelStopped);
  Result<int> value = 7;
  // ASSERT rather than EXPECT: the next line dereferences the value, which is undefined when the
  // Result holds none.
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
  Result<int> failure = Status::Error(2);
  EXPECT_FALSE(failure.ok());
  EXPECT_EQ(failure.code(), 2);
}

TEST(DosErrorText, GivesTheTableTextOrTheUndeterminedNumber) {
  struct Row {
    int number;
    const char* text;
  } rows[] = {
      {0, "No Error"},
      {2, "File Not Found"},
      {3, "Path Not Found"},
      {4, "Too Many Open FIles"},
      {5, "File Access Denied"},
      {17, "Cannot Rename Across Drives"},
      {18, "No More Files"},
      {19, "Undetermined Error #19"},
      {100, "Disk Read Error"},
      {101, "Disk Write Error"},
      {106, "Invalid Numeric format"},
      {150, "Disk is Write-Protected"},
      {155, "Bad Drive request Structure Length"},
      {162, "Hardware Failure"},
      {203, "Heap Overflow"},
      {-1, "Undetermined Error #-1"},
  };
  // The number streamed at the end names the failing row. Rows 19 and -1 take the path past the
  // table.
  for (const Row& r : rows) EXPECT_EQ(DosErrorText(r.number), r.text) << r.number;
}

}  // namespace
}  // namespace lumren
