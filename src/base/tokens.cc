#include "base/tokens.h"

#include "run/messages.h"

namespace lumren {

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

void ReadConfigLine(TextFile& file, std::string& line, uint16_t& lineNo, SplitStatus& status) {
  status = kSplitKeyword;
  for (;;) {
    std::string raw;
    if (!file.ReadLine(&raw)) {
      status = kSplitEof;
      return;
    }
    ++lineNo;
    DebugLog("ReadLine: line " + std::to_string(lineNo) + " from " + file.name(), 9);
    DebugLog("Contents: " + EchoWithoutPassword(raw), 9);
    size_t semi = raw.find(';');
    if (semi != std::string::npos) raw.erase(semi);
    TrimBlanks(raw);
    if (!raw.empty()) {
      line = raw;
      return;
    }
  }
}

void SplitKeyword(const std::string& line, std::string& keyword, std::string& rest,
                  SplitStatus& status) {
  std::string copy = line;
  status = kSplitKeyword;
  keyword.clear();
  rest.clear();
  TrimBlanks(copy);
  if (copy.empty()) {
    status = kSplitEmpty;
    return;
  }
  size_t blank = copy.find(' ');
  if (blank == std::string::npos) {
    status = kSplitOneWord;
    rest = UpperStr(copy);
    return;
  }
  keyword = UpperStr(copy.substr(0, blank));
  rest = copy.substr(blank + 1);
  TrimBlanks(rest);
}

namespace {

// A Pascal Val of a 32-bit number, stored in 16 bits without a range check.
bool ConvertPart(const std::string& text, int16_t* out) {
  int64_t value;
  if (!ParseInt64(text, &value) || value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
  return true;
}

}  // namespace

void ParseAddress(FidoAddress& address, const std::string& text, bool& failed) {
  std::string t = text;
  TrimBlanks(t);
  failed = true;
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
  address = FidoAddress{};
  if (zone.empty() || net.empty() || node.empty()) return;
  if (!ConvertPart(zone, &address.zone)) return;
  if (!ConvertPart(net, &address.net)) return;
  if (!ConvertPart(node, &address.node)) return;
  if (!ConvertPart(point, &address.point)) address.point = 0;
  failed = false;
}

// Not cut at 255: the list carries paths, which keep their length; the
// lines it carries were cut when they were read.
std::string EchoWithoutPassword(const std::string& line) {
  size_t keywordStart = line.find_first_not_of(' ');
  if (keywordStart == std::string::npos) return line;
  size_t keywordEnd = line.find(' ', keywordStart);
  if (keywordEnd == std::string::npos) return line;
  std::string keyword = line.substr(keywordStart, keywordEnd - keywordStart);
  size_t valueStart = line.find_first_not_of(' ', keywordEnd);
  if (valueStart == std::string::npos) return line;
  if (EqualsNoCase(keyword, "PW")) return line.substr(0, valueStart) + "********";
  bool isTo = EqualsNoCase(keyword, "TO");
  if (!isTo && !EqualsNoCase(keyword, "FROM")) return line;
  size_t addressEnd = line.find(' ', valueStart);
  if (addressEnd == std::string::npos) return line;
  size_t passwordStart = line.find_first_not_of(' ', addressEnd);
  if (passwordStart == std::string::npos) return line;
  size_t passwordEnd = isTo ? line.find(' ', passwordStart) : std::string::npos;
  std::string shown = line.substr(0, passwordStart) + "********";
  if (passwordEnd != std::string::npos) shown += line.substr(passwordEnd);
  return shown;
}

void AppendPath(PathList& head, const std::string& text) { head.push_back(text); }

void FreePaths(PathList& head) { PathList().swap(head); }

void FreeSeenBys(SeenByList& head) { SeenByList().swap(head); }

}  // namespace lumren
