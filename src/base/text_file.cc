/*
 * Carries text lines and raw bytes between the program and a platform::FileSystem; in all three
 * classes a descriptor of -1 means closed. TextReader serves lines from `buf_` starting at `pos_`
 * and calls Fill when that is used up. TextWriter gathers text in `buf_` through Append, and Flush
 * hands it to the file. BinFile passes each call straight on, unbuffered. A move takes the
 * descriptor and leaves -1 behind, so one object alone closes it.
 */
#include "base/text_file.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/text.h"

namespace lumren {
namespace {

// Both the block a reader asks for and the fill level at which a writer flushes.
constexpr size_t kTextBuffer = 65536;
constexpr size_t kFirstRoom = 512;  // what a writer's buffer starts with

// Silent without a log or below debug level 2. A closed handle is padded to three places: 7 shows
// as "  7 CLS: " and the name.
void TraceClose(const FileContext& context, int fd, const std::string& name, int code) {
  if (context.trace == nullptr || context.trace->debug_level() < 2) return;
  if (code != 0) {
    context.trace->Debug("[" + name + "] NOT CLOSED", 2);
  } else {
    context.trace->Debug(PadLeft(std::to_string(fd), 3) + " CLS: " + name, 2);
  }
}

// Closes `fd` with its trace line; 0 or the DOS code.
int CloseTraced(const FileContext& context, int& fd, const std::string& name) {
  // Makes a second close a no-op that succeeds; the destructors rely on this after an explicit
  // Close.
  if (fd < 0) return 0;
  int handle = fd;
  // Cleared before the close and whatever its outcome, because the system may give the same number
  // to another file soon after.
  fd = -1;
  int code = context.fs->Close(handle);
  TraceClose(context, handle, name, code);
  return code;
}

}  // namespace

// ---- TextReader ----------------------------------------------------------------

TextReader::TextReader(FileContext context, int fd, std::string name)
    : context_(context), fd_(fd), name_(std::move(name)) {}

TextReader::~TextReader() { Close(); }

// `copy_` is taken from the source as well, so only the new reader goes on filling the caller's
// string.
TextReader::TextReader(TextReader&& other) noexcept
    : context_(other.context_),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      eof_(other.eof_),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      status_(std::move(other.status_)),
      lastCut_(other.lastCut_),
      copy_(std::exchange(other.copy_, nullptr)),
      chunk_(std::move(other.chunk_)),
      sizeAtOpen_(other.sizeAtOpen_),
      bytesRead_(other.bytesRead_) {}

TextReader& TextReader::operator=(TextReader&& other) noexcept {
  // Without this test a self-move would close the very file it should keep.
  if (this == &other) return *this;
  // The old file must be closed before `context_`, `fd_` and `name_` are overwritten, or its
  // descriptor would be lost.
  Close();
  context_ = other.context_;
  fd_ = std::exchange(other.fd_, -1);
  name_ = std::move(other.name_);
  eof_ = other.eof_;
  buf_ = std::move(other.buf_);
  pos_ = other.pos_;
  status_ = other.status_;
  lastCut_ = other.lastCut_;
  copy_ = std::exchange(other.copy_, nullptr);
  chunk_ = std::move(other.chunk_);
  sizeAtOpen_ = other.sizeAtOpen_;
  bytesRead_ = other.bytesRead_;
  return *this;
}

TextReader TextReader::FromString(std::string name, std::string content) {
  TextReader reader;
  reader.name_ = std::move(name);
  reader.buf_ = std::move(content);
  // With `eof_` set, Fill returns before it touches the file system, which is null here.
  reader.eof_ = true;
  return reader;
}

void TextReader::Close() { (void)CloseTraced(context_, fd_, name_); }

bool TextReader::Fill() {
  if (eof_ || fd_ < 0) return false;
  // Both callers come with the buffer used up, so normally all of it goes and `have` is 0. An
  // unread tail would be kept in front of the new bytes.
  buf_.erase(0, pos_);
  pos_ = 0;
  size_t have = buf_.size();
  size_t asked = kTextBuffer;
  int64_t got;
  // An unknown size (-1) fails the first test and takes the block path. A file of 300 bytes asks
  // for 301 and gets 300, which already proves the end below. One of 70000 bytes reads a block of
  // 65536 first, then asks for 4465.
  if (sizeAtOpen_ >= bytesRead_ && sizeAtOpen_ - bytesRead_ < static_cast<int64_t>(kTextBuffer)) {
    // What is left of a small file (a TIC): read straight into the line
    // buffer, one byte more than the size at the open, so that a file
    // that has grown since is read on.
    asked = static_cast<size_t>(sizeAtOpen_ - bytesRead_) + 1;
    buf_.resize(have + asked);
    got = context_.fs->Read(fd_, buf_.data() + have, asked);
    // Cuts off the part the read did not fill; an error, being negative, counts as 0 bytes.
    buf_.resize(have + static_cast<size_t>(std::max<int64_t>(got, 0)));
  } else {
    // Read into a block of its own, which is never cleared, and take over
    // what the read gave (growing the line buffer by a whole block would
    // clear it first).
    if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kTextBuffer);
    got = context_.fs->Read(fd_, chunk_.get(), kTextBuffer);
    if (got > 0) buf_.append(chunk_.get(), static_cast<size_t>(got));
  }
  if (got > 0) bytesRead_ += got;
  if (got < 0) {
    status_ = Status::Error(static_cast<int>(-got),
                            "Unable to read " + name_ + ".  " + DosErrorText(-got) + ".");
    // No further read is tried after an error; `status_` tells it apart from a normal end.
    eof_ = true;
    return false;
  }
  // Starts at `have`, so that only the bytes of this read are copied.
  if (copy_ != nullptr && got > 0) copy_->append(buf_, have, static_cast<size_t>(got));
  if (got == 0) eof_ = true;
  // A short read alone proves nothing: it counts as the end only when the size at the open is
  // known and that many bytes have come.
  if (got > 0 && got < static_cast<int64_t>(asked) && sizeAtOpen_ >= 0 && bytesRead_ >= sizeAtOpen_)
    eof_ = true;
  return got > 0;
}

// May read from the file: when the buffer is used up, only another Fill can tell whether more
// follows.
bool TextReader::AtEof() {
  if (pos_ < buf_.size()) return false;
  return !Fill();
}

bool TextReader::ReadLine(std::string* line) {
  line->clear();
  if (AtEof()) return false;
  // Keep one byte more than the limit, to tell a CR before the line end.
  constexpr size_t kKeep = kMaxString + 1;
  // Counts the full length of the line, including bytes past the limit that are not kept.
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
    // The piece is already in `line`, so it is marked as used before Fill drops it. A line may
    // span several fills.
    pos_ = buf_.size();
    // The file ends without a line end here; what was gathered still counts as the last line.
    if (!Fill()) break;
  }
  // A read error inside the line: what came before it is no line.
  if (!status_.ok()) {
    line->clear();
    return false;
  }
  // Only when the whole line was kept is its last kept byte the real end. 255 bytes and a CR make
  // 256, so the CR goes and nothing is cut. In a line of 300 bytes the 256th may be a CR from the
  // middle; it is no line end, and the line is cut to 255.
  if (raw <= kKeep && !line->empty() && line->back() == '\r') line->pop_back();
  lastCut_ = line->size() > kMaxString;
  if (lastCut_) line->resize(kMaxString);
  return true;
}

// ---- TextWriter ----------------------------------------------------------------

TextWriter::TextWriter(FileContext context, int fd, std::string name, LineEnd ends)
    : context_(context), fd_(fd), name_(std::move(name)), ends_(ends) {}

TextWriter::~TextWriter() { (void)Close(); }

TextWriter::TextWriter(TextWriter&& other) noexcept
    : context_(other.context_),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      ends_(other.ends_),
      buf_(std::move(other.buf_)),
      failure_(std::move(other.failure_)) {}

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
  if (this == &other) return *this;
  (void)Close();
  context_ = other.context_;
  fd_ = std::exchange(other.fd_, -1);
  name_ = std::move(other.name_);
  ends_ = other.ends_;
  buf_ = std::move(other.buf_);
  failure_ = other.failure_;
  return *this;
}

void TextWriter::Write(std::string_view text) { Append(text, {}); }

void TextWriter::WriteLine(std::string_view text) {
  Append(text, ends_ == LineEnd::kCrLf ? std::string_view("\r\n") : std::string_view("\n"));
}

void TextWriter::Append(std::string_view text, std::string_view end) {
  // Text for a closed writer is dropped. After a failed write, Flush and Close still return the
  // failure.
  if (fd_ < 0) return;
  // Room for a TIC or a report block at once, instead of doubling up to it.
  if (buf_.capacity() < kFirstRoom) buf_.reserve(kFirstRoom);
  buf_.append(text);
  buf_.append(end);
  // Tested only after text and line end are both in, so this flush never splits one WriteLine. Its
  // result can be ignored because `failure_` keeps it.
  if (buf_.size() >= kTextBuffer) (void)Flush();
}

// Closes without a trace line, for a file given up after a failed write.
void TextWriter::Release() {
  (void)context_.fs->Close(fd_);
  fd_ = -1;
}

Status TextWriter::Flush() {
  // After a failure nothing more is written, and the first cause is what each later call reports.
  if (!failure_.ok()) return failure_;
  if (fd_ < 0 || buf_.empty()) return Status::Ok();
  size_t written = 0;
  int code = context_.fs->WriteCounted(fd_, buf_.data(), buf_.size(), &written);
  // Emptied on failure too: the text is not tried again.
  buf_.clear();
  if (code == platform::kDosOk) return Status::Ok();
  // The part that reached the file lies at its end.
  int64_t now = written > 0 ? context_.fs->Size(fd_) : -1;
  // With 1000 bytes in the file and 120 of 300 written, the size is now 1120 and is cut back to
  // 1000. When nothing was written, `now` is -1 and the file is left alone.
  if (now >= static_cast<int64_t>(written))
    (void)context_.fs->Truncate(fd_, now - static_cast<int64_t>(written));
  Release();
  failure_ = Status::Error(code, "Unable to write " + name_ + ".  " + DosErrorText(code) + ".");
  return failure_;
}

Status TextWriter::Sync() {
  Status flushed = Flush();
  if (!flushed.ok() || fd_ < 0) return flushed;
  int code = context_.fs->Sync(fd_);
  if (code == 0) return Status::Ok();
  // Unlike a failed write, a failed sync leaves the file open, but later flushes return this
  // failure and write nothing.
  failure_ = Status::Error(code, "Unable to write " + name_ + ".  " + DosErrorText(code) + ".");
  return failure_;
}

Status TextWriter::Close() {
  // Covers a second Close and a writer whose file was given up: both get the stored outcome,
  // success if nothing failed.
  if (fd_ < 0) return failure_;
  Status flushed = Flush();
  // Flush leaves the buffer as it is when it returns an earlier failure, so that text is dropped
  // here.
  buf_.clear();
  (void)CloseTraced(context_, fd_, name_);
  return flushed;
}

int64_t TextWriter::FileSize() const { return fd_ < 0 ? -1 : context_.fs->Size(fd_); }

// ---- BinFile ----------------------------------------------------------------

BinFile::BinFile(FileContext context, int fd, std::string name, int64_t sizeAtOpen)
    : context_(context), fd_(fd), name_(std::move(name)), sizeAtOpen_(sizeAtOpen) {}

BinFile::~BinFile() { (void)Close(); }

BinFile::BinFile(BinFile&& other) noexcept
    : context_(other.context_),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      sizeAtOpen_(other.sizeAtOpen_) {}

BinFile& BinFile::operator=(BinFile&& other) noexcept {
  if (this == &other) return *this;
  (void)Close();
  context_ = other.context_;
  fd_ = std::exchange(other.fd_, -1);
  name_ = std::move(other.name_);
  sizeAtOpen_ = other.sizeAtOpen_;
  return *this;
}

Result<size_t> BinFile::Read(void* buf, size_t n) {
  if (fd_ < 0) return Status::Error(platform::kDosInvalidHandle);
  int64_t got = context_.fs->Read(fd_, buf, n);
  // The file system returns a negated DOS code in place of a count. The Status has no message, so
  // the caller has to name the file.
  if (got < 0) return Status::Error(static_cast<int>(-got));
  return static_cast<size_t>(got);
}

Result<size_t> BinFile::ReadAt(int64_t offset, void* buf, size_t n) {
  if (fd_ < 0) return Status::Error(platform::kDosInvalidHandle);
  int64_t got = context_.fs->ReadAt(fd_, offset, buf, n);
  if (got < 0) return Status::Error(static_cast<int>(-got));
  return static_cast<size_t>(got);
}

// Nothing is remembered or taken back here, unlike in TextWriter: each call reports only its own
// code.
Status BinFile::Write(const void* buf, size_t n) {
  if (fd_ < 0) return Status::Error(platform::kDosInvalidHandle);
  int code = context_.fs->Write(fd_, buf, n);
  return code == 0 ? Status::Ok() : Status::Error(code);
}

Status BinFile::Sync() {
  if (fd_ < 0) return Status::Error(platform::kDosInvalidHandle);
  int code = context_.fs->Sync(fd_);
  return code == 0 ? Status::Ok() : Status::Error(code);
}

Status BinFile::SetTime(int64_t mtime) {
  if (fd_ < 0) return Status::Error(platform::kDosInvalidHandle);
  int code = context_.fs->SetTime(fd_, mtime);
  return code == 0 ? Status::Ok() : Status::Error(code);
}

int64_t BinFile::Size() const { return fd_ < 0 ? -1 : context_.fs->Size(fd_); }

// The stored size does not follow later writes; Size() asks the file system afresh. Once closed,
// both give -1.
int64_t BinFile::SizeAtOpen() const { return fd_ >= 0 && sizeAtOpen_ >= 0 ? sizeAtOpen_ : Size(); }

Status BinFile::Close() {
  int code = CloseTraced(context_, fd_, name_);
  return code == 0 ? Status::Ok() : Status::Error(code);
}

}  // namespace lumren
