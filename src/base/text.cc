/*
 * Converts between text, numbers and dates, and finds or replaces control characters. The parsers
 * return false on bad input and then leave the target untouched. For control characters, ControlAt
 * decides what counts as one, FirstControl finds the first, and the public functions build on
 * both, returning a plain copy when there is none. Dates are counted field by field with no time
 * zone applied.
 */
#include "base/text.h"

#include <cstdlib>

#include "platform/clock.h"

namespace lumren {

const std::array<const char*, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<const char*, 13> MonthNames = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Cut255(std::string s) {
  if (s.size() > kMaxString) s.resize(kMaxString);
  return s;
}

std::string UpperStr(std::string s) {
  for (char& c : s) c = AsciiUpper(c);
  return s;
}

std::string LowerStr(std::string s) {
  for (char& c : s) c = AsciiLower(c);
  return s;
}

void TrimBlanks(std::string& s) {
  size_t last = s.find_last_not_of(' ');
  // Empty and all-blank strings end here, so below this point a non-blank character exists and
  // both searches succeed.
  if (last == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(last + 1);
  s.erase(0, s.find_first_not_of(' '));
}

std::string_view TrimmedBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

int16_t MinInt(int16_t a, int16_t b) { return a < b ? a : b; }

// Fills the digits from the right, four bits a step, so leading zeros stay: 0x1A2B gives
// "00001A2B".
std::string HexStrU(uint32_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i) {
    s[static_cast<size_t>(i)] = kDigits[n & 0xF];
    n >>= 4;
  }
  return s;
}

// The cast keeps the bit pattern, so -1 gives "FFFFFFFF".
std::string HexStr(int32_t n) { return HexStrU(static_cast<uint32_t>(n)); }

std::string StripBackslash(const std::string& path) {
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

// 2000 is a leap year by the 400 rule, 1900 is none by the 100 rule.
bool IsLeapYear(uint16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month outside 1 to 12 has 0 days, so it adds nothing to the sum in SecondsBetween.
uint16_t DaysInMonth(uint16_t month, uint16_t year) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

int32_t SecondsBetween(const DateTimeRec& from, const DateTimeRec& to) {
  // Sums wrap as 32-bit values, as the stored formats expect.
  uint32_t sum = 0;
  if (from.year < to.year) {
    // The whole years from.year to to.year - 1, counted at once. The leap
    // years from 0 (one of them) to y - 1:
    auto leapYearsBefore = [](uint32_t y) {
      // The + 1 counts year 0 itself. For 1970 this gives 492 - 19 + 4 + 1 = 478 and for 2024 it
      // gives 505 - 20 + 5 + 1 = 491, so 13 leap years lie between them. Year 0 is handled apart
      // because y - 1 would wrap.
      return y == 0 ? 0 : (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + 1;
    };
    uint32_t years = static_cast<uint32_t>(to.year - from.year);
    uint32_t leaps = leapYearsBefore(to.year) - leapYearsBefore(from.year);
    sum += years * 31536000u + leaps * 86400u;
  }
  // Whole months take their length from `to.year`: up to March 1, 2024 this adds 31 + 29 days. The
  // bounds are signed, so a `to.month` of 0 gives an end of -1 and no turn.
  for (int32_t m = from.month; m <= static_cast<int32_t>(to.month) - 1; ++m)
    sum += static_cast<uint32_t>(DaysInMonth(static_cast<uint16_t>(m), to.year)) * 86400u;
  // From here on a difference may be negative; added as an unsigned value it wraps and so
  // subtracts. From 23:00 to 01:00 the next day, the day adds 86400 and the hours take off 79200,
  // which leaves 7200.
  sum += static_cast<uint32_t>((static_cast<int32_t>(to.day) - from.day) * 86400);
  sum += static_cast<uint32_t>((static_cast<int32_t>(to.hour) - from.hour) * 3600);
  sum += static_cast<uint32_t>((static_cast<int32_t>(to.minute) - from.minute) * 60);
  sum += static_cast<uint32_t>(static_cast<int32_t>(to.second) - from.second);
  return static_cast<int32_t>(sum);
}

// A default DateTimeRec is 1970-01-01 00:00:00, the start of Unix time. The fields are counted as
// they stand: local time in gives local seconds out.
int32_t UnixTime(const DateTimeRec& dt) { return SecondsBetween(DateTimeRec{}, dt); }

DateTimeRec DateTimeOf(const platform::ClockReading& r) {
  DateTimeRec dt;
  dt.year = static_cast<uint16_t>(r.year);
  dt.month = static_cast<uint16_t>(r.month);
  dt.day = static_cast<uint16_t>(r.day);
  dt.hour = static_cast<uint16_t>(r.hour);
  dt.minute = static_cast<uint16_t>(r.minute);
  dt.second = static_cast<uint16_t>(r.second);
  return dt;
}

DateTimeRec LocalDateTime(int64_t epoch) { return DateTimeOf(platform::LocalTime(epoch)); }

std::string IntStr(int64_t n) { return std::to_string(n); }

// Pads but never cuts: a string already at `width` or longer comes back whole.
std::string PadLeft(const std::string& s, size_t width, char fill) {
  return s.size() >= width ? s : std::string(width - s.size(), fill) + s;
}

std::string PadRight(const std::string& s, size_t width, char fill) {
  return s.size() >= width ? s : s + std::string(width - s.size(), fill);
}

std::string TwoDigits(int n) {
  std::string text;
  AppendTwoDigits(text, n);
  return text;
}

void AppendTwoDigits(std::string& text, int n) {
  // 2005 leaves 5 and is written "05"; -105 leaves -5, as % takes the sign of `n`.
  int v = n % 100;
  if (v < 0) {
    text += std::to_string(v);  // "-5": as the number prints
    return;
  }
  const char digits[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  text.append(digits, 2);
}

bool ParseInt64(std::string_view text, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Rejects an empty text, blanks alone and a sign with nothing after it.
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Tested before the multiplication, so that v * 10 + 9 cannot overflow whatever digit follows.
    // The largest magnitude accepted is therefore 9223372036854775799, and negating it cannot
    // overflow either.
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = negative ? -v : v;
  return true;
}

bool ParseInt32(std::string_view text, int32_t* value) {
  int64_t v;
  // ParseInt64 has to succeed before `v` is compared, since it sets `v` only then.
  if (!ParseInt64(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool ParseReal(std::string_view text, double* value) {
  // strtod needs a terminating NUL, which a string_view need not have, hence the copy.
  std::string s(text);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i >= s.size()) return false;
  char* end = nullptr;
  double v = strtod(s.c_str() + i, &end);
  // `end` still at the start means no number was found; any other character left there means text
  // follows it. "1e3" passes as 1000, "12x" does not.
  if (end == s.c_str() + i || *end != '\0') return false;
  *value = v;
  return true;
}

namespace {

// The length of the control character at `i` (1 or 2 bytes), or 0.
size_t ControlAt(std::string_view text, size_t i) {
  // Plain char may be signed, and bytes from 128 up would then compare as below 32.
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 32 || c == 127) return 1;
  // C2 also leads printable characters, so the second byte decides: C2 9B is a control, C2 A9 is
  // not. A C2 at the very end of the text counts as an ordinary byte.
  if (c == 0xC2 && i + 1 < text.size()) {
    unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

// Where the first control character of `text` starts (a tab counts only
// when `tabs`), or npos: most texts have none and are taken whole.
size_t FirstControl(std::string_view text, bool tabs) {
  // The bytes a control character can start with: below 32, 127, and the
  // lead byte of a UTF-8 C1 control.
  static constexpr auto kMayStart = [] {
    std::array<bool, 256> may{};
    for (int c = 0; c < 32; ++c) may[static_cast<size_t>(c)] = true;
    may[127] = may[0xC2] = true;
    return may;
  }();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!kMayStart[c]) continue;
    // The table only says that a control may start here; for C2, ControlAt must still look at the
    // next byte.
    if ((tabs || c != '\t') && ControlAt(text, i) != 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  size_t i = FirstControl(text, /*tabs=*/true);
  if (i == std::string_view::npos) return std::string(text);
  std::string shown;
  // The 8 spare bytes are only a first guess; the string grows when there are more escapes.
  shown.reserve(text.size() + 8);
  shown.append(text, 0, i);
  while (i < text.size()) {
    size_t n = ControlAt(text, i);
    if (n == 0) {
      shown += text[i++];
      continue;
    }
    // Runs once per byte of the control character, so the pair C2 9B becomes the eight characters
    // \xC2\x9B.
    for (; n > 0; --n, ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      shown += "\\x";
      shown += kDigits[c >> 4];
      shown += kDigits[c & 15];
    }
  }
  return shown;
}

// A two-byte C1 control becomes a single blank, so the result is never longer than `text` and the
// reserve below is enough.
std::string CleanControls(std::string_view text) {
  size_t i = FirstControl(text, /*tabs=*/false);
  if (i == std::string_view::npos) return std::string(text);
  std::string clean;
  clean.reserve(text.size());
  clean.append(text, 0, i);
  while (i < text.size()) {
    // The tab needs its own test here, because ControlAt counts it as a control.
    size_t n = text[i] == '\t' ? 0 : ControlAt(text, i);
    if (n == 0) {
      clean += text[i++];
    } else {
      clean += ' ';
      i += n;
    }
  }
  return clean;
}

bool HasControls(std::string_view text) {
  return FirstControl(text, /*tabs=*/true) != std::string_view::npos;
}

}  // namespace lumren
