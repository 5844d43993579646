// A FidoNet node address, zone:net/node.point, each a signed 16-bit number,
// its text forms, and the Seenby list of a TIC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumren {

struct FidoAddress {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
  bool operator==(const FidoAddress&) const = default;
};

// The addresses of a TIC's Seenby lines, in file order. Appending is O(1).
using SeenByList = std::vector<FidoAddress>;

// zone:net/node.point with the point always written (1:234/5.0).
std::string AddressTextFull(const FidoAddress& a);
// zone:net/node, and ".point" only when the point is not 0; numbers as
// unsigned 16-bit values.
std::string AddressTextShort(const FidoAddress& a);
// The same texts appended to `out`: a TIC or a log line is put together in
// one string, without a string of its own for each address.
void AppendAddressTextFull(std::string& out, const FidoAddress& a);
void AppendAddressTextShort(std::string& out, const FidoAddress& a);

struct ParsedAddress {
  FidoAddress address;  // what was read; on failure the parts read before it
  bool ok = false;
};
// "zone:net/node[.point][@domain]"; each part a decimal number stored in 16
// bits as a Pascal Val of a 32-bit number would (no range check); a
// missing or unreadable point is 0.
ParsedAddress ParseAddress(std::string_view text);

bool InSeenBy(const FidoAddress& address, const SeenByList& seenBy);
void AppendSeenBy(SeenByList& list, const FidoAddress& address);

}  // namespace lumren
