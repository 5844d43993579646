// One TIC file's contents, as read by the TIC reader and as written for a
// downlink by the TIC writer. Fields bear the names of their TIC keywords.
// Texts read from a peer carry no control bytes (the reader blanks them),
// except Area, File, Replaces and Pw, which are checked instead.
#pragma once

#include <string>
#include <vector>

#include "base/fido_address.h"

namespace lumren {

struct TicRecord {
  std::string Area;  // upper case, whole
  FidoAddress Origin;
  FidoAddress From;
  std::string File;  // a bare name: an 8.3 name in upper case, any other as written
                     // (hatching: the full path)
  std::string Desc;  // the first Desc line (hatching: the description)
  std::vector<std::string> DescMore;  // the second and later Desc lines, in order
  std::vector<std::string> LDesc;     // every LDesc line, in order, empty ones too
  std::string Crc;                    // upper case, "0"-padded to at least 8 characters
  std::string Created;                // as written
  std::string Replaces;               // a bare name, its case as for File
  std::string Lfile;                  // a bare name as written: the file's long name
  std::string Fullname;               // the same under its other keyword, as written
  std::string Magic;                  // as written
  std::string Date;                   // as written (Unix time of the file, by FTS-5006)
  std::string Size;                   // as written; empty when the TIC has no Size line
  std::vector<std::string> Path;      // each PATH value as written, in file order
  SeenByList SeenBy;  // each SEENBY value parsed, in file order; then From and Origin (see
                      // tic_reader.h), so that the echo never sends the file back to them
  std::string Pw;     // as written; compared ignoring case
  std::string text;   // the TIC file's bytes as read, for the import journal (empty: not kept)
};

}  // namespace lumren
