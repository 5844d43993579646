// Reading one TIC file into a TicRecord and handing it to the import.
//
// A TIC file as read: lines of a keyword, one or more blanks (a tab does not
// separate) and a value. Keywords are matched in any case; ";" starts a
// comment, blanks at both ends are dropped, empty lines are skipped (the
// line layer's rules, so a description is cut at its first ";"). AREA, FILE,
// CRC, REPLACES and PW are upper-cased; DESC, CREATED and PATH are kept as
// written; FROM, ORIGIN and SEENBY are addresses. A keyword that stands once
// in the record keeps the value of its last line; PATH and SEENBY collect
// every line. Anything else is logged as extra info at debug level 2.
#pragma once

#include <string>

#include "base/log.h"
#include "base/status.h"
#include "base/text_file.h"
#include "base/tic_record.h"

namespace lumren {

struct ImportRun;

// Reads the TIC `name` of the inbound directory `dir` (ending in "/") and
// imports it, on one console progress line. A TIC that cannot be opened is
// warned about and left; the failure returned (a read or write error) ends
// the run.
Status ProcessTic(ImportRun& im, const std::string& dir, const std::string& name);
// The line loop of the reader on an open file (the journal's copy of a TIC,
// tests and fuzzers). `trace` gets the debug lines (nullptr: none); a read
// error ends the loop and stays in file.status().
void ReadTicLines(TextReader& file, TicRecord& tic, Log* trace);

// A TIC's File or Replaces value cut to the part after its last "\", "/"
// or ":", so that it is always a bare name.
std::string BareTicName(const std::string& value);
// Whether a name taken from a TIC can name a file in a directory: not
// empty, not "." or "..", and without "*", "?", "/" or a control character.
bool IsPlainFileName(const std::string& name);

}  // namespace lumren
