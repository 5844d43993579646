#include "base/fido_address.h"

#include <charconv>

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

// The address's text is put together in a buffer and appended at once.
class AddressDigits {
 public:
  // `separator` (none when 0), then the decimal digits of `v`.
  template <typename Number>
  void Add(char separator, Number v) {
    if (separator != 0) *end_++ = separator;
    end_ = std::to_chars(end_, text_ + sizeof text_, v).ptr;
  }
  void AppendTo(std::string& out) const { out.append(text_, static_cast<size_t>(end_ - text_)); }

 private:
  char text_[32];  // "-32768:-32768/-32768.-32768"
  char* end_ = text_;
};

uint16_t Unsigned(int16_t v) { return static_cast<uint16_t>(v); }

}  // namespace

void AppendAddressTextFull(std::string& out, const FidoAddress& a) {
  AddressDigits text;
  text.Add(0, a.zone);
  text.Add(':', a.net);
  text.Add('/', a.node);
  text.Add('.', a.point);
  text.AppendTo(out);
}

void AppendAddressTextShort(std::string& out, const FidoAddress& a) {
  AddressDigits text;
  text.Add(0, Unsigned(a.zone));
  text.Add(':', Unsigned(a.net));
  text.Add('/', Unsigned(a.node));
  if (a.point != 0) text.Add('.', Unsigned(a.point));
  text.AppendTo(out);
}

std::string AddressTextFull(const FidoAddress& a) {
  std::string text;
  AppendAddressTextFull(text, a);
  return text;
}

std::string AddressTextShort(const FidoAddress& a) {
  std::string text;
  AppendAddressTextShort(text, a);
  return text;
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
