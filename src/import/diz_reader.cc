// Reading one description file: the text flows as a stream in which every
// line end counts as one blank, and is cut into lines of at most 45
// characters, at most ten of which are kept.
#include <algorithm>

#include "base/file_ops.h"
#include "base/text.h"
#include "import/description.h"

namespace lumren {
namespace {

constexpr size_t kLineWidth = 45;
constexpr size_t kPieceLength = 75;  // characters of a line read at a time
constexpr size_t kKeptLines = 10;
constexpr char kDosEndOfFile = 26;

// The text up to a DOS end-of-file mark, its line ends kept and every
// other control byte (a CR that ends no line too) a blank, so that no
// escape sequence or bare CR of a peer's archive reaches a list or a
// screen.
std::string PlainText(std::string_view text) {
  std::string plain(text.substr(0, text.find(kDosEndOfFile)));
  for (size_t i = 0; i < plain.size(); ++i) {
    char c = plain[i];
    bool lineEnd = c == '\n' || (c == '\r' && (i + 1 == plain.size() || plain[i + 1] == '\n'));
    if (!lineEnd && IsControlByte(c)) plain[i] = ' ';
  }
  return plain;
}

// The text of the file as a sequence of lines, read in pieces.
class DizStream {
 public:
  explicit DizStream(std::string_view text) : text_(text) {}
  bool Empty() const { return text_.empty(); }
  bool AtEof() const { return pos_ >= text_.size(); }
  // No more characters on the current line (its end, or the end of the text;
  // a CR counts as part of the line end only when LF or the end follows).
  bool AtEoln() const {
    if (AtEof() || text_[pos_] == '\n') return true;
    return text_[pos_] == '\r' && (pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n');
  }
  void SkipLineEnd() {
    if (!AtEof() && text_[pos_] == '\r') ++pos_;
    if (!AtEof() && text_[pos_] == '\n') ++pos_;
  }
  // Up to `max` characters of the current line, never across its end.
  std::string_view ReadPiece(size_t max) {
    size_t start = pos_;
    while (pos_ - start < max && !AtEoln()) ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

void DropLeadingBlanks(std::string& s) { s.erase(0, std::min(s.find_first_not_of(' '), s.size())); }

class LineCollector {
 public:
  explicit LineCollector(Log* trace) : trace_(trace) {}
  void Produce(std::string line) {
    TrimBlanks(line);
    if (line.empty() || lines_.size() >= kKeptLines) return;
    if (trace_ != nullptr) trace_->Debug("Description: " + line, 6);
    lines_.push_back(std::move(line));
  }
  DescLines Take() { return std::move(lines_); }

 private:
  Log* trace_;
  DescLines lines_;
};

// Cuts lines off `pending` while it is longer than the line width.
void CutPending(std::string& pending, LineCollector& out) {
  while (pending.size() > kLineWidth) {
    size_t blank = pending.find_last_of(' ', kLineWidth);  // positions 1 to 46
    if (blank != std::string::npos) {
      out.Produce(pending.substr(0, blank));
      pending.erase(0, blank + 1);
    } else {
      out.Produce(pending.substr(0, kLineWidth));
      pending.erase(0, kLineWidth);
      DropLeadingBlanks(pending);
    }
  }
  DropLeadingBlanks(pending);
}

void CloseReadFile(RunContext& run, int fd, const std::string& handle, const std::string& path) {
  if (run.fs.Close(fd) != platform::kDosOk) {
    run.log.Debug("[" + path + "] NOT CLOSED", 2);
  } else {
    run.log.Debug(handle + " CLS: " + path, 2);
  }
}

// Reads at most the cap of a regular file, never through a symbolic link,
// with the trace lines of a text file opened for reading. false when the
// file cannot be opened; a failed read is returned.
Result<bool> ReadCapped(RunContext& run, const std::string& path, const std::string& shown,
                        std::string* bytes) {
  platform::DirEntry entry;
  int search = run.fs.FindFirst(path, &entry);
  if (search != platform::kDosOk) {
    run.log.Debug("[" + shown + "] S/R: Not Found: " + DosErrorText(search), 2);
    return false;
  }
  int fd = -1;
  int code = run.fs.OpenRegularNoFollow(path, &fd);
  if (code != platform::kDosOk) {
    run.log.Debug("[" + shown + "] S/R: Can't Open: " + DosErrorText(code), 2);
    return false;
  }
  std::string handle = PadLeft(std::to_string(fd), 3);
  run.log.Debug(handle + " S/R: " + shown, 2);
  bytes->resize(kDescriptionReadCap);
  size_t have = 0;
  while (have < bytes->size()) {
    int64_t got = run.fs.Read(fd, bytes->data() + have, bytes->size() - have);
    if (got < 0) {
      CloseReadFile(run, fd, handle, shown);
      int error = static_cast<int>(-got);
      return Status::Error(error, "Unable to read " + shown + ".  " + DosErrorText(error) + ".");
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  bytes->resize(have);
  CloseReadFile(run, fd, handle, shown);
  return true;
}

}  // namespace

DescLines ReflowDescription(std::string_view text, Log* trace) {
  const std::string plain = PlainText(text);
  DizStream in(plain);
  LineCollector out(trace);
  if (in.Empty()) return out.Take();
  std::string pending;
  while (!(in.AtEof() && pending.empty())) {
    if (in.AtEoln()) {
      in.SkipLineEnd();
      pending += ' ';
      if (in.AtEof()) {
        out.Produce(pending);
        pending.clear();
      }
    } else {
      pending.append(in.ReadPiece(kPieceLength));
      DropLeadingBlanks(pending);
      CutPending(pending, out);
    }
  }
  return out.Take();
}

Result<DescLines> ReadDIZ(RunContext& run, const std::string& path) {
  return ReadDIZ(run, path, path);
}

Result<DescLines> ReadDIZ(RunContext& run, const std::string& path, const std::string& shown) {
  std::string bytes;
  Result<bool> read = ReadCapped(run, path, shown, &bytes);
  if (!read.ok()) return read.status();
  if (!*read) {
    run.log.Error("Unable to open " + shown + " in ReadDIZ");
    return DescLines{};
  }
  if (bytes.find('\0') != std::string::npos) {
    run.log.Debug(shown + " holds NUL bytes.  Not used as a description.", 6);
    return DescLines{};
  }
  return ReflowDescription(bytes, &run.log);
}

}  // namespace lumren
