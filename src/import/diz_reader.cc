// Reading one description file: the text flows as a stream in which every
// line end counts as one blank, and is cut into lines of at most 45
// characters, at most ten of which are kept.
#include <algorithm>

#include "base/file_ops.h"
#include "base/text.h"
#include "import/description.h"
#include "platform/fs.h"
#include "run/messages.h"

namespace lumren {
namespace {

constexpr size_t kLineWidth = 45;
constexpr size_t kPieceLength = 75;  // characters of a line read at a time
constexpr size_t kKeptLines = 10;
constexpr char kDosEndOfFile = 26;

// The text of the file as a sequence of lines, read in pieces.
class DizStream {
 public:
  explicit DizStream(std::string_view text) : text_(text.substr(0, text.find(kDosEndOfFile))) {}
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
  void Produce(std::string line) {
    TrimBlanks(line);
    if (line.empty() || lines_.size() >= kKeptLines) return;
    DebugLog("Description: " + line, 6);
    AppendPath(lines_, line);
  }
  DescLines Take() { return std::move(lines_); }

 private:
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

// Reads at most the cap of a regular file, never through a symbolic link,
// with the trace lines of a text file opened for reading. false when the
// file cannot be opened; a failed read ends the run.
bool ReadCapped(const std::string& path, std::string* bytes) {
  platform::DirEntry entry;
  int search = platform::FindFirst(path, &entry);
  if (search != platform::kDosOk) {
    DebugLog("[" + path + "] S/R: Not Found: " + DosErrorText(search), 2);
    return false;
  }
  int fd = -1;
  int code = platform::OpenRegularNoFollow(path, &fd);
  if (code != platform::kDosOk) {
    DebugLog("[" + path + "] S/R: Can't Open: " + DosErrorText(code), 2);
    return false;
  }
  std::string handle = PadLeft(std::to_string(fd), 3);
  DebugLog(handle + " S/R: " + path, 2);
  bytes->resize(kDescriptionReadCap);
  size_t have = 0;
  while (have < bytes->size()) {
    int64_t got = platform::ReadFd(fd, bytes->data() + have, bytes->size() - have);
    if (got < 0) HaltWithLevel(static_cast<int>(-got));
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  bytes->resize(have);
  if (platform::CloseFd(fd) != platform::kDosOk) {
    DebugLog("[" + path + "] NOT CLOSED", 2);
  } else {
    DebugLog(handle + " CLS: " + path, 2);
  }
  return true;
}

}  // namespace

DescLines ReflowDescription(std::string_view text) {
  DizStream in(text);
  LineCollector out;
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

DescLines ReadDIZ(const std::string& path) {
  std::string bytes;
  if (!ReadCapped(path, &bytes)) {
    ErrorMessageHandler("Unable to open " + path + " in ReadDIZ");
    return {};
  }
  if (bytes.find('\0') != std::string::npos) {
    DebugLog(path + " holds NUL bytes.  Not used as a description.", 6);
    return {};
  }
  return ReflowDescription(bytes);
}

}  // namespace lumren
