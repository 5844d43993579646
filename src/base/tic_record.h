// One TIC file's contents, as read by the TIC reader and as written for a
// downlink by the TIC writer. Fields bear the names of their TIC keywords.
#pragma once

#include <string>
#include <vector>

#include "base/fido_address.h"

namespace lumren {

struct TicRecord {
  std::string Area;  // upper case
  FidoAddress Origin;
  FidoAddress From;
  std::string File;               // upper case, a bare name (hatching: the full path)
  std::string Desc;               // as written
  std::string Crc;                // upper case, "0"-padded to at least 8 characters
  std::string Created;            // as written
  std::string Replaces;           // upper case, a bare name
  std::vector<std::string> Path;  // each PATH value as written, in file order
  SeenByList SeenBy;              // each SEENBY value parsed, in file order
  std::string Pw;                 // upper case
};

}  // namespace lumren
