// Open files of the program: a text file read line by line, a text file
// written line by line, and a binary file. Each owns its descriptor and
// closes it when it goes; reading and writing never share a buffer, so a
// file opened for reading is never written.
//
// Text lines are read with CR LF, LF or no end on the last line, and cut to
// 255 bytes. They are written with CR LF (or LF where a writer is asked
// to). Writes are buffered and reach the file at Flush or Close (or when
// the buffer fills), so an appended entry normally lands in one write.
//
// Failures are values: a read error ends ReadLine as the end of the file
// would, and status() then tells it; the first failed write is kept and
// returned by every later Flush and Close. A write that fails takes back
// the part of the buffer that reached the file (a disk that filled up in
// the middle), so that no half line is left for the next run's lines to
// join, and gives the file up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/file_system.h"

namespace lumren {

class Log;

// What an open file needs of the program: the file system, and the log
// for the debug trace of its close (nullptr: no trace).
struct FileContext {
  platform::FileSystem* fs = nullptr;
  Log* trace = nullptr;
};

class TextReader {
 public:
  TextReader() = default;
  TextReader(FileContext context, int fd, std::string name);
  ~TextReader();
  TextReader(TextReader&& other) noexcept;
  TextReader& operator=(TextReader&& other) noexcept;

  // An in-memory file (tests, fuzzers, parsers fed from text).
  static TextReader FromString(std::string name, std::string content);

  const std::string& name() const { return name_; }
  // true when no further line exists (also after a read error).
  bool AtEof();
  // The next line without its end, cut to 255 bytes; false at the end.
  bool ReadLine(std::string* line);
  // The read error that ended the file early, or success.
  const Status& status() const { return status_; }
  // true when the line ReadLine gave last was longer than 255 bytes.
  bool last_line_cut() const { return lastCut_; }
  void Close();
  // Every byte read from the file from here on is also appended to `*copy`.
  void CopyInto(std::string* copy) { copy_ = copy; }
  // The file's size when it was opened (-1: not known). A read that gives
  // less than asked once that many bytes have come is the file's end, so no
  // further read is needed to learn it; a short read before (the bytes
  // ahead of a disk error) is not.
  void set_size_at_open(int64_t size) { sizeAtOpen_ = size; }

 private:
  bool Fill();

  FileContext context_;
  int fd_ = -1;
  std::string name_;
  bool eof_ = false;
  std::string buf_;
  size_t pos_ = 0;
  Status status_;
  bool lastCut_ = false;
  std::string* copy_ = nullptr;
  std::unique_ptr<char[]> chunk_;  // what a read fills
  int64_t sizeAtOpen_ = -1;
  int64_t bytesRead_ = 0;
};

enum class LineEnd { kCrLf, kLf };

class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(FileContext context, int fd, std::string name, LineEnd ends = LineEnd::kCrLf);
  ~TextWriter();  // closes; a failure is then lost: Close() tells it
  TextWriter(TextWriter&& other) noexcept;
  TextWriter& operator=(TextWriter&& other) noexcept;

  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  int handle() const { return fd_; }
  void set_line_end(LineEnd ends) { ends_ = ends; }

  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // text + the line end
  // Buffer to the file: success, or the failure ("Unable to write NAME.
  // Disk Write Error."), the first one for good.
  Status Flush();
  Status Sync();  // Flush, then to the disk
  Status Close();
  // Bytes in the file, the buffer not counted; -1 when closed.
  int64_t FileSize() const;

 private:
  // `text` and `end` to the buffer, which is flushed when full.
  void Append(std::string_view text, std::string_view end);
  void Release();

  FileContext context_;
  int fd_ = -1;
  std::string name_;
  LineEnd ends_ = LineEnd::kCrLf;
  std::string buf_;
  Status failure_;
};

class BinFile {
 public:
  BinFile() = default;
  // `sizeAtOpen`: the size the open found, when it tells one (-1: none).
  BinFile(FileContext context, int fd, std::string name, int64_t sizeAtOpen = -1);
  ~BinFile();
  BinFile(BinFile&& other) noexcept;
  BinFile& operator=(BinFile&& other) noexcept;

  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  int handle() const { return fd_; }
  // Bytes read (0 at the end), or the DOS code of a read error.
  Result<size_t> Read(void* buf, size_t n);
  Result<size_t> ReadAt(int64_t offset, void* buf, size_t n);
  Status Write(const void* buf, size_t n);
  Status Sync();
  Status SetTime(int64_t mtime);
  int64_t Size() const;
  // The size at the open when the open told it, else Size().
  int64_t SizeAtOpen() const;
  Status Close();

 private:
  FileContext context_;
  int fd_ = -1;
  std::string name_;
  int64_t sizeAtOpen_ = -1;
};

}  // namespace lumren
