#include "import/tic_reader.h"

#include "base/text.h"
#include "base/tokens.h"
#include "import/import_checks.h"
#include "import/import_run.h"

namespace lumren {
namespace {

// A failure keeps what was parsed, silently.
FidoAddress AddressOf(const std::string& value) { return ParseAddress(value).address; }

std::string PaddedCrc(const std::string& value) {
  std::string crc = UpperStr(value);
  if (crc.size() < 8) crc.insert(0, 8 - crc.size(), '0');
  return crc;
}

// One meaningful line of a TIC, in the keyword order of the reader.
void ApplyTicLine(const std::string& line, TicRecord& tic, Log* trace) {
  SplitLine split = SplitKeyword(line);
  const std::string& keyword = split.keyword;
  const std::string& value = split.rest;
  if (keyword == "SEENBY") {
    AppendSeenBy(tic.SeenBy, AddressOf(value));
  } else if (keyword == "PATH") {
    tic.Path.push_back(value);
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
  } else if (trace != nullptr) {
    trace->Debug("Extra info in TIC file: " + line, 2);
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

void ReadTicLines(TextReader& file, TicRecord& tic, Log* trace) {
  std::string line;
  uint16_t lineNo = 0;
  while (ReadConfigLine(file, line, lineNo, trace, Comments::kSemicolon))
    ApplyTicLine(line, tic, trace);
}

Status ProcessTic(ImportRun& im, const std::string& dir, const std::string& name) {
  RunContext& run = im.run;
  run.console.Write(PadLeft(name, 12) + " ");
  Result<TextReader> file = run.files.OpenTextRead(dir + name);
  if (!file.ok()) {
    run.log.Warning("Unable to open " + name + ".");
  } else {
    TicRecord tic;
    ReadTicLines(*file, tic, &run.log);
    if (!file->status().ok()) return file->status();
    file->Close();
    if (Status s = ImportTic(im, dir, name, tic); !s.ok()) return s;
  }
  run.console.EndLine();
  return Status::Ok();
}

}  // namespace lumren
