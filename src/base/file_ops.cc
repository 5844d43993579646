#include "base/file_ops.h"

#include "platform/clock.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

constexpr size_t kTextBuffer = 65536;
constexpr size_t kCopyBuffer = 8192;

std::string HandleText(int fd) { return PadLeft(std::to_string(fd), 3); }

void Trace(const std::string& text) { DebugLog(text, 2); }

int SearchCode(const std::string& name) {
  platform::DirEntry entry;
  return platform::FindFirst(name, &entry);
}

// The common case of the opens of an existing file, in one open: the file
// is there under the name as given, and is a regular file. When it is not,
// the caller searches and opens as usual, so every failure keeps its code
// and its trace text ("Not Found" with the search's code, or "Can't Open").
bool OpenedAsNamed(const std::string& name, platform::OpenMode mode, int* fd) {
  int handle = -1;
  if (platform::OpenFileExact(name, mode, &handle) != platform::kDosOk) return false;
  *fd = handle;
  return true;
}

}  // namespace

std::string PathName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PathDir(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---- TextFile ---------------------------------------------------------------

TextFile::~TextFile() {
  if (fd_ >= 0) platform::CloseFd(fd_);
}

std::unique_ptr<TextFile> TextFile::FromString(std::string name, std::string content) {
  auto file = std::make_unique<TextFile>();
  file->name_ = std::move(name);
  file->memory_ = true;
  file->buf_ = std::move(content);
  file->eof_ = true;
  return file;
}

bool TextFile::Fill() {
  if (eof_ || fd_ < 0) return false;
  buf_.erase(0, pos_);
  pos_ = 0;
  // One scratch block for every text file (reads never overlap): growing
  // buf_ by a whole block to read into would clear 64 KiB for each read of
  // a file of a few lines.
  static char block[kTextBuffer];
  int64_t got = platform::ReadFd(fd_, block, sizeof block);
  if (got < 0) HaltWithLevel(static_cast<int>(-got));
  buf_.append(block, static_cast<size_t>(got));
  if (got == 0) eof_ = true;
  return got > 0;
}

void TextFile::Begin(const std::string& name) {
  name_ = name;
  buf_.clear();
  pos_ = 0;
  eof_ = false;
}

bool TextFile::AtEof() {
  if (pos_ < buf_.size()) return false;
  return !Fill();
}

bool TextFile::ReadLine(std::string* line) {
  line->clear();
  if (AtEof()) return false;
  // Keep one byte more than the limit, to tell a CR before the line end.
  constexpr size_t kKeep = kMaxString + 1;
  size_t raw = 0;
  for (;;) {
    size_t nl = buf_.find('\n', pos_);
    size_t end = (nl == std::string::npos) ? buf_.size() : nl;
    size_t take = end - pos_;
    if (line->size() < kKeep) line->append(buf_, pos_, std::min(take, kKeep - line->size()));
    raw += take;
    if (nl != std::string::npos) {
      pos_ = nl + 1;
      break;
    }
    pos_ = buf_.size();
    if (!Fill()) break;
  }
  if (raw <= kKeep && !line->empty() && line->back() == '\r') line->pop_back();
  if (line->size() > kMaxString) line->resize(kMaxString);
  return true;
}

void TextFile::Write(std::string_view text) {
  if (fd_ < 0) return;
  buf_.append(text);
  if (buf_.size() >= kTextBuffer) Flush();
}

void TextFile::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void TextFile::Flush() {
  if (fd_ < 0 || buf_.empty()) return;
  int64_t before = platform::FdSize(fd_);
  int code = platform::WriteFd(fd_, buf_.data(), buf_.size());
  buf_.clear();
  if (code != platform::kDosOk) {
    // The part of the lines that reached the file (a disk that filled up in
    // the middle) is taken back, so that no half line is left for the next
    // run's lines to join. The file is given up before the run ends, so that
    // ending the run does not write to it again.
    if (before >= 0) (void)platform::TruncateFd(fd_, before);
    platform::CloseFd(fd_);
    fd_ = -1;
    ErrorMessageHandler("Unable to write " + name_ + ".  " + DosErrorText(code) + ".");
    HaltWithLevel(code);
  }
}

void TextFile::Sync() {
  Flush();
  if (fd_ >= 0) platform::SyncFd(fd_);
}

int OpenTextWrite(TextFile& file, const std::string& name) {
  file.Begin(name);
  int code = platform::OpenFile(name, platform::OpenMode::kWriteTrunc, &file.fd_);
  if (code != 0) {
    Trace("[" + name + "] S/W: Can't Open: " + DosErrorText(code));
    return code;
  }
  Trace(HandleText(file.fd_) + " S/W: " + name);
  return 0;
}

int OpenTextExclusive(TextFile& file, const std::string& name) {
  file.Begin(name);
  int code = platform::OpenFile(name, platform::OpenMode::kCreateExcl, &file.fd_);
  if (code != 0) {
    Trace("[" + name + "] S/W: Can't Open: " + DosErrorText(code));
    return code;
  }
  Trace(HandleText(file.fd_) + " S/W: " + name);
  return 0;
}

int OpenTextAppend(TextFile& file, const std::string& name) {
  if (OpenedAsNamed(name, platform::OpenMode::kAppend, &file.fd_)) {
    file.Begin(name);
    Trace(HandleText(file.fd_) + " S/A: " + name);
    return 0;
  }
  int search = SearchCode(name);
  if (search == platform::kDosOk) {
    file.Begin(name);
    int code = platform::OpenFile(name, platform::OpenMode::kAppend, &file.fd_);
    if (code != 0) {
      Trace("[" + name + "] APPEND: ERROR: Not Opened: " + DosErrorText(code));
      return 2;
    }
    Trace(HandleText(file.fd_) + " S/A: " + name);
    return 0;
  }
  if (search == platform::kDosNoMoreFiles) return OpenTextWrite(file, name) == 0 ? 1 : 2;
  return 2;
}

int OpenTextRead(TextFile& file, const std::string& name) {
  file.Begin(name);
  if (OpenedAsNamed(name, platform::OpenMode::kRead, &file.fd_)) {
    Trace(HandleText(file.fd_) + " S/R: " + name);
    return 0;
  }
  int search = SearchCode(name);
  if (search != platform::kDosOk) {
    Trace("[" + name + "] S/R: Not Found: " + DosErrorText(search));
    return search;
  }
  int code = platform::OpenFile(name, platform::OpenMode::kRead, &file.fd_);
  if (code != 0) {
    Trace("[" + name + "] S/R: Can't Open: " + DosErrorText(code));
    return code;
  }
  Trace(HandleText(file.fd_) + " S/R: " + name);
  return 0;
}

void CloseTextFile(TextFile& file) {
  if (file.fd_ < 0) {
    if (!file.memory_) Trace("[" + file.name_ + "] NOT CLOSED");
    file.memory_ = false;
    return;
  }
  int fd = file.fd_;
  file.Flush();
  file.fd_ = -1;
  file.buf_.clear();
  if (platform::CloseFd(fd) != 0) {
    Trace("[" + file.name_ + "] NOT CLOSED");
    return;
  }
  Trace(HandleText(fd) + " CLS: " + file.name_);
}

// ---- BinFile ----------------------------------------------------------------

BinFile::~BinFile() {
  if (fd_ >= 0) platform::CloseFd(fd_);
}

size_t BinFile::Read(void* buf, size_t n) {
  if (fd_ < 0) return 0;
  int64_t got = platform::ReadFd(fd_, buf, n);
  if (got < 0) HaltWithLevel(static_cast<int>(-got));
  return static_cast<size_t>(got);
}

void BinFile::Write(const void* buf, size_t n) {
  int code = TryWrite(buf, n);
  if (code != 0) HaltWithLevel(code);
}

int BinFile::TryWrite(const void* buf, size_t n) {
  if (fd_ < 0) return 6;  // "Invalid File Handle"
  return platform::WriteFd(fd_, buf, n);
}

int64_t BinFile::Size() const { return fd_ < 0 ? -1 : platform::FdSize(fd_); }

int BinFile::SetTime(int64_t mtime) { return fd_ < 0 ? 6 : platform::SetFdTime(fd_, mtime); }

static int OpenBin(BinFile& file, const std::string& name, platform::OpenMode mode, const char* tag,
                   int* fd) {
  int code = platform::OpenFile(name, mode, fd);
  if (code != 0) {
    Trace("[" + name + "] " + tag + ": Can't Open: " + DosErrorText(code));
    return code;
  }
  Trace(HandleText(*fd) + " " + tag + ": " + name);
  (void)file;
  return 0;
}

int OpenBinWrite(BinFile& file, const std::string& name) {
  file.name_ = name;
  return OpenBin(file, name, platform::OpenMode::kWriteTrunc, "B/W", &file.fd_);
}

int OpenBinExclusive(BinFile& file, const std::string& name) {
  file.name_ = name;
  return OpenBin(file, name, platform::OpenMode::kCreateExcl, "B/W", &file.fd_);
}

int OpenBinRead(BinFile& file, const std::string& name) {
  file.name_ = name;
  if (OpenedAsNamed(name, platform::OpenMode::kRead, &file.fd_)) {
    Trace(HandleText(file.fd_) + " B/R: " + name);
    return 0;
  }
  int search = SearchCode(name);
  if (search != platform::kDosOk) {
    Trace("[" + name + "] B/R: Not Found: " + DosErrorText(search));
    return search;
  }
  return OpenBin(file, name, platform::OpenMode::kRead, "B/R", &file.fd_);
}

void CloseBinFile(BinFile& file) {
  if (file.fd_ < 0) {
    Trace("[" + file.name_ + "] NOT CLOSED");
    return;
  }
  int fd = file.fd_;
  file.fd_ = -1;
  if (platform::CloseFd(fd) != 0) {
    Trace("[" + file.name_ + "] NOT CLOSED");
    return;
  }
  Trace(HandleText(fd) + " CLS: " + file.name_);
}

// ---- Names and directories -------------------------------------------------

bool FileExists(const std::string& name) { return SearchCode(name) == platform::kDosOk; }

int RenameFile(const std::string& from, const std::string& to) {
  Trace("Renaming " + from + " as " + to);
  return platform::RenameNoReplace(from, to);
}

int DeleteFile(const std::string& name) { return platform::RemoveFile(name); }

bool MakeDir(const std::string& path) {
  DebugLog("MakeDir started.", 8);
  std::string dir = StripBackslash(path);
  platform::DirEntry entry;
  int search = platform::FindFirst(dir, &entry);
  bool ok;
  if (search == platform::kDosNoMoreFiles) {
    ok = platform::MakeDirectory(dir) == 0;
  } else if (search == platform::kDosOk) {
    ok = (entry.attr & platform::kAttrDirectory) != 0;
  } else {
    ok = false;
  }
  DebugLog("MakeDir ended.", 8);
  return ok;
}

// ---- Copy and move ------------------------------------------------------------

namespace {

enum class Replace { kAllowed, kNever };
enum class CopyFailure { kNone, kRead, kWrite };

void Error(const std::string& text) { ErrorMessageHandler(text, 0); }

// Opens a new hidden file beside `destination` for the copy in progress.
// Only a complete copy is renamed to the destination's name, so a copy
// that fails or is killed leaves at most such a hidden file behind, never
// a partial file under the final name.
int OpenCopyTemp(BinFile& out, const std::string& destination, std::string* temp) {
  static int serial = 0;
  int code = 0;
  for (int tries = 0; tries < 100; ++tries) {
    *temp = PathDir(destination) + ".lumren-" + std::to_string(platform::ProcessId()) + "-" +
            std::to_string(++serial) + ".tmp";
    code = OpenBinExclusive(out, *temp);
    if (code != platform::kDosAccessDenied || !FileExists(*temp)) return code;
  }
  return code;
}

// Copies every byte through one buffer and puts the copy on the disk.
CopyFailure PumpBytes(BinFile& in, BinFile& out, int* code) {
  char buf[kCopyBuffer];
  for (;;) {
    int64_t got = platform::ReadFd(in.handle(), buf, sizeof buf);
    if (got < 0) {
      *code = static_cast<int>(-got);
      return CopyFailure::kRead;
    }
    if (got == 0) break;
    *code = out.TryWrite(buf, static_cast<size_t>(got));
    if (*code != 0) return CopyFailure::kWrite;
  }
  *code = platform::SyncFd(out.handle());
  return *code == 0 ? CopyFailure::kNone : CopyFailure::kWrite;
}

// The copy code after the bytes were copied (or not): the free space left
// with the copy in place must reach diskReserve; a write that failed on a
// full disk counts as a copy that left too little.
int CheckCopy(CopyFailure failure, int code, const std::string& source,
              const std::string& destination) {
  int64_t free_bytes = 0;
  std::string dir = PathDir(destination).empty() ? "." : PathDir(destination);
  bool known = platform::FreeSpace(dir, &free_bytes);
  bool full = free_bytes < gRun.diskReserve ||
              (failure == CopyFailure::kWrite && free_bytes < static_cast<int64_t>(kCopyBuffer));
  if (known && full) {
    Error("Not enough disc space.");
    return 4;
  }
  if (failure == CopyFailure::kRead) {
    Error("Can't read origin file (" + source + ").  " + DosErrorText(code));
    return 3;
  }
  if (failure == CopyFailure::kWrite) {
    Error("Can't write destination file (" + destination + ").  " + DosErrorText(code));
    return 3;
  }
  return 0;
}

// Gives the complete copy its final name. A plain copy replaces a file of
// that name (in any letter case), as writing over it would; the copy of a
// move never does.
int PlaceCopy(const std::string& temp, const std::string& destination, Replace replace) {
  int renamed = replace == Replace::kAllowed
                    ? platform::RenameReplace(temp, platform::ResolveName(destination))
                    : platform::RenameNoReplace(temp, destination);
  if (renamed != 0) {
    Error("Can't create destination file (" + destination + ").");
    return 3;
  }
  return 0;
}

int CopyThroughTemp(const std::string& source, const std::string& destination, Replace replace) {
  DebugLog("Copying " + source + " to " + destination, 3);
  BinFile in;
  if (OpenBinRead(in, source) != 0) {
    Error("Can't open origin file (" + source + ").");
    return 1;
  }
  BinFile out;
  std::string temp;
  if (OpenCopyTemp(out, destination, &temp) != 0) {
    Error("Can't create destination file (" + destination + ").");
    CloseBinFile(in);
    return 3;
  }
  int code = 0;
  CopyFailure failure = PumpBytes(in, out, &code);
  CloseBinFile(out);
  CloseBinFile(in);
  int result = CheckCopy(failure, code, source, destination);
  if (result == 0) result = PlaceCopy(temp, destination, replace);
  if (result != 0) (void)platform::RemoveFile(temp);
  return result;
}

// Sets the time stamp of a moved file through an open of it, so the open
// and the close leave their trace lines.
void StampMovedFile(const std::string& path, int64_t mtime, const std::string& warning) {
  BinFile file;
  if (OpenBinRead(file, path) != 0 || file.SetTime(mtime) != 0) ShowWarning(warning);
  CloseBinFile(file);
}

// The other-drive branch of a move: copy, time stamp, delete the source.
int MoveAcrossDevices(const std::string& source, const std::string& target, int64_t mtime) {
  int copied = CopyThroughTemp(source, target, Replace::kNever);
  if (copied != 0) return copied;
  if (!gRun.changeDate) StampMovedFile(target, mtime, "Unable to reset file time stamp.");
  if (DeleteFile(source) != 0) Error("Can't delete " + source + ".");
  return 0;
}

}  // namespace

int CopyFile(const std::string& source, const std::string& destination) {
  return CopyThroughTemp(source, destination, Replace::kAllowed);
}

int MoveFile(const std::string& source, const std::string& dest_dir) {
  platform::DirEntry src;
  if (platform::FindFirst(source, &src) != platform::kDosOk) return 1;
  std::string target = dest_dir + PathName(source);
  platform::DirEntry existing;
  int search = platform::FindFirst(target, &existing);
  if (search != platform::kDosFileNotFound && search != platform::kDosNoMoreFiles) return 2;
  // One file system: the rename moves the file; else copy and delete.
  int renamed = RenameFile(source, target);
  if (renamed == platform::kDosNotSameDevice) return MoveAcrossDevices(source, target, src.mtime);
  if (renamed != 0) return 3;
  if (gRun.changeDate)
    StampMovedFile(target, platform::Now().epoch,
                   "Unable to reset file time stamp: " + target + ".");
  return 0;
}

}  // namespace lumren
