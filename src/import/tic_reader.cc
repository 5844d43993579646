#include "import/tic_reader.h"

#include "base/text.h"
#include "base/tokens.h"
#include "distribute/outbound.h"
#include "import/import_checks.h"
#include "platform/console.h"
#include "run/messages.h"

namespace lumren {
namespace {

FidoAddress AddressOf(const std::string& value) {
  FidoAddress address;
  bool failed = false;
  ParseAddress(address, value, failed);  // a failure keeps what was parsed, silently
  return address;
}

std::string PaddedCrc(const std::string& value) {
  std::string crc = UpperStr(value);
  if (crc.size() < 8) crc.insert(0, 8 - crc.size(), '0');
  return crc;
}

// One meaningful line of a TIC, in the keyword order of the reader.
void ApplyTicLine(const std::string& line, TicRecord& tic) {
  std::string keyword, value;
  SplitStatus status;
  SplitKeyword(line, keyword, value, status);
  if (keyword == "SEENBY") {
    AppendSeenBy(tic.SeenBy, AddressOf(value));
  } else if (keyword == "PATH") {
    AppendPath(tic.Path, value);
  } else if (keyword == "AREA") {
    tic.Area = UpperStr(value);
  } else if (keyword == "FROM") {
    tic.From = AddressOf(value);
  } else if (keyword == "FILE") {
    tic.File = BareTicName(UpperStr(value));
  } else if (keyword == "DESC") {
    tic.Desc = value;
  } else if (keyword == "CRC") {
    tic.Crc = PaddedCrc(value);
  } else if (keyword == "REPLACES") {
    tic.Replaces = BareTicName(UpperStr(value));
  } else if (keyword == "PW") {
    tic.Pw = UpperStr(value);
  } else if (keyword == "CREATED") {
    tic.Created = value;
  } else if (keyword == "ORIGIN") {
    tic.Origin = AddressOf(value);
  } else {
    DebugLog("Extra info in TIC file: " + line, 2);
  }
}

}  // namespace

std::string BareTicName(const std::string& value) {
  size_t cut = value.find_last_of("\\/:");
  return cut == std::string::npos ? value : value.substr(cut + 1);
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || c == '*' || c == '?' || c == '/') return false;
  }
  return true;
}

void ReadTicLines(TextFile& file, TicRecord& tic) {
  std::string line;
  uint16_t lineNo = 0;
  SplitStatus status;
  for (;;) {
    ReadConfigLine(file, line, lineNo, status);
    if (status == kSplitEof) return;
    ApplyTicLine(line, tic);
  }
}

bool ReadTic(const std::string& path, TicRecord& tic) {
  TextFile file;
  if (OpenTextRead(file, path) != 0) return false;
  ReadTicLines(file, tic);
  CloseTextFile(file);
  return true;
}

void ProcessTic(const std::string& dir, const std::string& name) {
  TicRecord tic;
  platform::ConsoleWrite(PadLeft(name, 12) + " ");
  if (!ReadTic(dir + name, tic)) {
    ShowWarning("Unable to open " + name + ".");
  } else {
    ImportTic(dir, name, tic);
  }
  platform::ConsoleEndLine();
  FreeSeenBys(tic.SeenBy);
  FreePaths(tic.Path);
}

}  // namespace lumren
