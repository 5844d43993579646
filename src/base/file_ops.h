// File operations: every open, close, copy, move, delete and rename of the
// program goes through here. Each open and close leaves a trace line at
// debug level 2; no operation stops the run on a failed open, rename,
// delete, directory creation or copy. A failed read of an open file ends the
// run with 100, a failed write with 101 (150 on a read-only file system).
//
// Text files are written with CR LF and read with CR LF, LF or no end on the
// last line. Writes are buffered and reach the disk at Close (or when the
// buffer fills), so an appended entry normally lands in one write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/fs.h"

namespace lumren {

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // An in-memory file for reading (tests, fuzzers, parsers fed from text).
  static std::unique_ptr<TextFile> FromString(std::string name, std::string content);

  bool is_open() const { return fd_ >= 0 || memory_; }
  const std::string& name() const { return name_; }
  int handle() const { return fd_; }

  // Reading. AtEof is true when no further line exists. ReadLine delivers
  // the next line without its end, cut to 255 bytes; false at the end.
  bool AtEof();
  bool ReadLine(std::string* line);

  // Writing; a failure ends the run.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // text + CR LF
  void Flush();                           // buffer to the file
  void Sync();                            // Flush, then to the disk

 private:
  friend int OpenTextWrite(TextFile&, const std::string&);
  friend int OpenTextAppend(TextFile&, const std::string&);
  friend int OpenTextRead(TextFile&, const std::string&);
  friend int OpenTextExclusive(TextFile&, const std::string&);
  friend void CloseTextFile(TextFile&);
  void Begin(const std::string& name);  // a new open: name set, buffer empty
  bool Fill();

  std::string name_;
  int fd_ = -1;
  bool memory_ = false;
  bool eof_ = false;
  std::string buf_;  // read buffer, or pending output
  size_t pos_ = 0;   // read position in buf_
};

class BinFile {
 public:
  BinFile() = default;
  ~BinFile();
  BinFile(const BinFile&) = delete;
  BinFile& operator=(const BinFile&) = delete;
  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  int handle() const { return fd_; }
  // Bytes read (0 at the end); a read error ends the run with 100.
  size_t Read(void* buf, size_t n);
  // A failed write ends the run with 101.
  void Write(const void* buf, size_t n);
  // Write that reports instead of ending the run: 0 or the DOS code.
  [[nodiscard]] int TryWrite(const void* buf, size_t n);
  int64_t Size() const;
  [[nodiscard]] int SetTime(int64_t mtime);

 private:
  friend int OpenBinWrite(BinFile&, const std::string&);
  friend int OpenBinRead(BinFile&, const std::string&);
  friend int OpenBinExclusive(BinFile&, const std::string&);
  friend void CloseBinFile(BinFile&);
  std::string name_;
  int fd_ = -1;
};

// The Part's "failed" results are DOS codes here: 0 success.
[[nodiscard]] int OpenTextWrite(TextFile& file, const std::string& name);
// 0 existed and is open at its end; 1 created empty; 2 failure.
[[nodiscard]] int OpenTextAppend(TextFile& file, const std::string& name);
[[nodiscard]] int OpenTextRead(TextFile& file, const std::string& name);
// Creates a new file; fails with 5 when the name exists (O_EXCL).
[[nodiscard]] int OpenTextExclusive(TextFile& file, const std::string& name);
void CloseTextFile(TextFile& file);
[[nodiscard]] int OpenBinWrite(BinFile& file, const std::string& name);
[[nodiscard]] int OpenBinRead(BinFile& file, const std::string& name);
[[nodiscard]] int OpenBinExclusive(BinFile& file, const std::string& name);
void CloseBinFile(BinFile& file);

// true when a directory search for name (wildcards honoured) finds an entry.
bool FileExists(const std::string& name);
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);
[[nodiscard]] int DeleteFile(const std::string& name);
// true when the directory exists afterwards (the Part's "failed" inverted).
[[nodiscard]] bool MakeDir(const std::string& path);

// Copy codes: 0 copied; 1 source cannot be opened; 3 destination cannot be
// created or written; 4 less than diskReserve left after the copy.
[[nodiscard]] int CopyFile(const std::string& source, const std::string& destination);
// Move codes: 0 moved; 1 no source; 2 target exists (or cannot be searched);
// 3 cannot create the target; 4 not enough space left.
[[nodiscard]] int MoveFile(const std::string& source, const std::string& dest_dir);

// The name a file is placed under in `dir` (dir + name of `source`).
std::string PathName(const std::string& path);  // part after the last "/"
std::string PathDir(const std::string& path);   // up to and with the last "/"

}  // namespace lumren
