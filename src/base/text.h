// Text, number and date primitives shared by the whole program. Pure
// functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace lumren {

// Strings of the program hold at most this many bytes; longer compositions
// are cut (Cut255).
inline constexpr size_t kMaxString = 255;
std::string Cut255(std::string s);

struct DateTimeRec {
  uint16_t year = 1970;
  uint16_t month = 1;
  uint16_t day = 1;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

extern const std::array<const char*, 7> DayNames;     // 0 = "Sun"
extern const std::array<const char*, 13> MonthNames;  // 1 = "Jan"; [0] unused

// ASCII letter case only: the names and keywords of the formats are ASCII,
// and bytes above 127 (a CP437 description) stay as they are.
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string UpperStr(std::string s);
std::string LowerStr(std::string s);
void TrimBlanks(std::string& s);  // blanks (32) only; tabs stay
// The part of `s` without the blanks at its ends (a view into `s`).
std::string_view TrimmedBlanks(std::string_view s);
int16_t MinInt(int16_t a, int16_t b);
std::string HexStr(int32_t n);    // 8 upper-case hex digits
std::string HexStrU(uint32_t n);  // the same for an unsigned value
// Removes one trailing "/" (a bare "/" stays).
std::string StripBackslash(const std::string& path);
bool IsLeapYear(uint16_t year);
uint16_t DaysInMonth(uint16_t month, uint16_t year);
int32_t SecondsBetween(const DateTimeRec& from, const DateTimeRec& to);
int32_t UnixTime(const DateTimeRec& dt);

// A clock reading, and a file time stamp unpacked as local time, as a
// DateTimeRec.
DateTimeRec DateTimeOf(const platform::ClockReading& reading);
DateTimeRec LocalDateTime(int64_t epoch);

// Numbers as text and back.
std::string IntStr(int64_t n);
std::string PadLeft(const std::string& s, size_t width, char fill = ' ');
std::string PadRight(const std::string& s, size_t width, char fill = ' ');
// The last two decimal digits of `n`, "0"-padded ("07"); a negative `n`
// as its remainder prints ("-7").
std::string TwoDigits(int n);
void AppendTwoDigits(std::string& text, int n);
// A whole decimal number, as a Pascal Val would read it: optional leading
// blanks, an optional sign, digits, nothing after. false when it is not one.
bool ParseInt32(std::string_view text, int32_t* value);
bool ParseInt64(std::string_view text, int64_t* value);
bool ParseReal(std::string_view text, double* value);

// Case-insensitive comparison of ASCII words ("PASSTHRU" against a path).
// Inline: the TIC reader and the set-up readers match every keyword so.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Text a peer sent, made harmless for a terminal, the log and the files
// that carry it on. A control byte is one below 32, 127, or a C1 control
// written in UTF-8 (C2 80 to C2 9F), which a UTF-8 terminal also obeys;
// single bytes from 128 up stay, as they are letters in CP437 texts.
//
// EscapeControls shows each control byte as \xNN (ESC as \x1B, a tab
// too), for names and tags that are shown but never changed.
std::string EscapeControls(std::string_view text);
// CleanControls puts a blank for each control byte but the tab, for
// descriptions and other texts that are kept and passed on.
std::string CleanControls(std::string_view text);
// Whether EscapeControls would change `text`.
bool HasControls(std::string_view text);

}  // namespace lumren
