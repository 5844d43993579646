#include "base/fido_address.h"

#include "base/text.h"

namespace lumren {
namespace {

// A Pascal Val of a 32-bit number, stored in 16 bits without a range check.
bool ConvertPart(std::string_view text, int16_t* out) {
  int64_t value;
  if (!ParseInt64(text, &value) || value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
  return true;
}

// Writes the decimal digits of `value` (a 16-bit part, signed or not) at
// `at`; returns the end.
char* PutDecimal(char* at, int32_t value) {
  if (value < 0) *at++ = '-';
  uint32_t rest = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int digits = rest >= 10000 ? 5 : rest >= 1000 ? 4 : rest >= 100 ? 3 : rest >= 10 ? 2 : 1;
  char* end = at + digits;
  do {
    *--end = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return at + digits;
}

// The address written out in a buffer of its own and made a string once;
// `part` gives each part's value as it is shown.
template <typename Part>
std::string AddressText(const FidoAddress& a, bool withPoint, Part part) {
  char text[32];  // four parts of at most 6 characters and 3 separators
  char* at = PutDecimal(text, part(a.zone));
  *at++ = ':';
  at = PutDecimal(at, part(a.net));
  *at++ = '/';
  at = PutDecimal(at, part(a.node));
  if (withPoint) {
    *at++ = '.';
    at = PutDecimal(at, part(a.point));
  }
  return std::string(text, at);
}

}  // namespace

std::string AddressTextFull(const FidoAddress& a) {
  return AddressText(a, true, [](int16_t v) { return static_cast<int32_t>(v); });
}

std::string AddressTextShort(const FidoAddress& a) {
  return AddressText(a, a.point != 0,
                     [](int16_t v) { return static_cast<int32_t>(static_cast<uint16_t>(v)); });
}

ParsedAddress ParseAddress(std::string_view text) {
  std::string_view t = TrimmedBlanks(text);
  ParsedAddress parsed;
  // The first of each separator is looked for once, in the whole text
  // (from its end, so that each keeps the first place it has); each part
  // is then cut off the end, the point first (a dot in the domain after
  // "@" lies past the end by then and names no point).
  size_t colon = std::string_view::npos, slash = colon, dot = colon, at = colon;
  for (size_t i = t.size(); i-- > 0;) {
    switch (t[i]) {
      case ':':
        colon = i;
        break;
      case '/':
        slash = i;
        break;
      case '.':
        dot = i;
        break;
      case '@':
        at = i;
        break;
    }
  }
  if (at != std::string_view::npos) t = t.substr(0, at);
  std::string_view point, node, net;
  auto cut = [&t](size_t pos, std::string_view* part) {
    if (pos == std::string_view::npos || pos >= t.size()) return;
    *part = t.substr(pos + 1);
    t = t.substr(0, pos);
  };
  cut(dot, &point);
  cut(slash, &node);
  cut(colon, &net);
  std::string_view zone = t;
  FidoAddress& a = parsed.address;
  if (zone.empty() || net.empty() || node.empty()) return parsed;
  if (!ConvertPart(zone, &a.zone) || !ConvertPart(net, &a.net) || !ConvertPart(node, &a.node))
    return parsed;
  if (!ConvertPart(point, &a.point)) a.point = 0;
  parsed.ok = true;
  return parsed;
}

bool InSeenBy(const FidoAddress& address, const SeenByList& seenBy) {
  for (const FidoAddress& a : seenBy)
    if (a == address) return true;
  return false;
}

void AppendSeenBy(SeenByList& list, const FidoAddress& address) { list.push_back(address); }

}  // namespace lumren
