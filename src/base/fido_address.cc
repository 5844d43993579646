#include "base/fido_address.h"

#include "base/text.h"

namespace lumren {
namespace {

// A Pascal Val of a 32-bit number, stored in 16 bits without a range check.
bool ConvertPart(const std::string& text, int16_t* out) {
  int64_t value;
  if (!ParseInt64(text, &value) || value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
  return true;
}

}  // namespace

std::string AddressTextFull(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

std::string AddressTextShort(const FidoAddress& a) {
  auto u = [](int16_t v) { return std::to_string(static_cast<uint16_t>(v)); };
  std::string text = u(a.zone) + ":" + u(a.net) + "/" + u(a.node);
  if (a.point != 0) text += "." + u(a.point);
  return text;
}

ParsedAddress ParseAddress(const std::string& text) {
  std::string t = text;
  TrimBlanks(t);
  ParsedAddress parsed;
  size_t colon = t.find(':'), slash = t.find('/'), dot = t.find('.'), at = t.find('@');
  if (at != std::string::npos) t.erase(at);
  std::string point, node, net;
  auto cut = [&t](size_t pos, std::string* part) {
    if (pos == std::string::npos || pos >= t.size()) return;
    *part = t.substr(pos + 1);
    t.erase(pos);
  };
  cut(dot, &point);
  cut(slash, &node);
  cut(colon, &net);
  const std::string& zone = t;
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
