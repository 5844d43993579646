/*
 * Turns a DOS-style error number into the text that failure messages carry. One constant table
 * pairs numbers with texts and a linear search reads it, so a new number needs only a new row.
 * Numbers in the gaps, such as 7 or 19, get a text built from the number itself.
 */
#include "base/status.h"

namespace lumren {
namespace {

// `text` points at a string literal, so a row owns nothing and the table can be constexpr.
struct ErrorText {
  int number;
  const char* text;
};

// DOS error codes (2 to 18), errors of the file layer (100 to 106),
// critical errors (150 to 162) and run-time errors (202, 203).
constexpr ErrorText kErrorTexts[] = {
    {0, "No Error"},
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Open FIles"},
    {5, "File Access Denied"},
    {6, "Invalid File Handle"},
    {8, "Not Enough Memory"},
    {10, "Invalid Environment"},
    {11, "Invalid format"},
    {12, "Invalid File Access Code"},
    {15, "Invalid Drive Number"},
    {16, "Cannot Remove Current Directory"},
    {17, "Cannot Rename Across Drives"},
    {18, "No More Files"},
    {100, "Disk Read Error"},
    {101, "Disk Write Error"},
    {102, "File Not Assigned"},
    {103, "File Not Open"},
    {104, "File Not Open for Input"},
    {105, "File Not Open for Output"},
    {106, "Invalid Numeric format"},
    {150, "Disk is Write-Protected"},
    {151, "Unknown Unit"},
    {152, "Drive Not ready"},
    {153, "Unknown Command"},
    {154, "CRC Error in Data"},
    {155, "Bad Drive request Structure Length"},
    {156, "Disk Seek Error"},
    {157, "Unknown Media Type"},
    {158, "Sector Not Found"},
    {159, "Printer Out of Paper"},
    {160, "Device Write Fault"},
    {161, "Device Read Fault"},
    {162, "Hardware Failure"},
    {202, "Stack Overflow"},
    {203, "Heap Overflow"},
};

}  // namespace

std::string DosErrorText(int number) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == number) return e.text;
  // Negative numbers end here too, sign kept: -1 gives "Undetermined Error #-1".
  return "Undetermined Error #" + std::to_string(number);
}

}  // namespace lumren
