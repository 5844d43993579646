#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/run_lock.h"

namespace lumren::platform {
namespace {

// Writes all bytes; false when the output is gone.
bool WriteAll(int fd, std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// One byte of input: 1, 0 at its end, -1 on an error. A stop signal ends
// the input too; the wait polls, so that a signal that came just before it
// is not missed by a read that would block.
ssize_t ReadInputByte(int fd, char* c) {
  for (;;) {
    if (StopSignal() != 0) return 0;
    struct pollfd input = {fd, POLLIN, 0};
    int ready = poll(&input, 1, 200);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;
    ssize_t got = read(fd, c, 1);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool SameFile(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

Console::Console(int out_fd, int in_fd, int err_fd)
    : out_fd_(out_fd), in_fd_(in_fd), err_fd_(err_fd), errIsOut_(SameFile(out_fd, err_fd)) {
  const char* term = getenv("TERM");
  const char* no_colour = getenv("NO_COLOR");
  interactive_ = isatty(out_fd);
  terminal_ = interactive_ && (no_colour == nullptr || *no_colour == '\0') && term != nullptr &&
              *term != '\0' && strcmp(term, "dumb") != 0;
  signal(SIGPIPE, SIG_IGN);
}

Console::~Console() { Flush(); }

void Console::RawWrite(std::string_view text) {
  if (!WriteAll(out_fd_, text) && failure_ == 0) failure_ = kDosWriteError;
}

void Console::Emit(std::string_view seq) {
  out_.append(seq);
  if (out_.size() > 4096) Flush();
}

// The plain line is kept as a terminal would show it: a carriage return
// or a backspace moves back over it, and what follows writes over it.
// Text between those is put in at once.
void Console::PlainPut(std::string_view text) {
  while (!text.empty()) {
    size_t run = 0;
    while (run < text.size() && text[run] != '\n' && text[run] != '\r' && text[run] != '\b') ++run;
    if (run > 0) {
      PutOver(text.substr(0, run));
      text.remove_prefix(run);
      continue;
    }
    const char c = text.front();
    text.remove_prefix(1);
    if (c == '\n') {
      EndLine();
    } else if (c == '\r') {
      column_ = 0;
    } else if (column_ > 0) {
      --column_;  // a backspace
    }
  }
}

void Console::PutOver(std::string_view run) {
  if (column_ > line_.size()) line_.resize(column_, ' ');
  const size_t over = std::min(run.size(), line_.size() - column_);
  line_.replace(column_, over, run.substr(0, over));
  line_.append(run.substr(over));
  column_ += run.size();
}

void Console::FinishPlainLine() {
  line_ += '\n';
  column_ = saved_column_ = 0;
  // Into a file or a pipe, lines go out a few kilobytes at a time, as
  // stdio does (and at Flush, before a program runs, and at the end).
  if (interactive_) {
    RawWrite(line_);
    line_.clear();
    return;
  }
  out_.append(line_);
  line_.clear();
  if (out_.size() > 4096) Flush();
}

void Console::Diagnose(std::string_view line, Diagnostic kind) {
  bool toErr = quiet_ ? kind == Diagnostic::kError : !errIsOut_;
  if (!toErr) return;
  std::string text(line);
  text += '\n';
  (void)WriteAll(err_fd_, text);
}

void Console::Summary(std::string_view line) {
  std::string text(line);
  text += '\n';
  if (quiet_) {
    RawWrite(text);
  } else {
    WriteLine(line);
  }
}

void Console::Write(std::string_view text) {
  if (quiet_) return;
  if (terminal_) {
    Emit(text);
  } else {
    PlainPut(text);
  }
}

void Console::EndLine() {
  if (quiet_) return;
  if (terminal_) {
    Emit("\r\n");
    Flush();
    return;
  }
  FinishPlainLine();
}

void Console::WriteLine(std::string_view text) {
  Write(text);
  EndLine();
}

void Console::Backspace() {
  if (terminal_) {
    Emit("\b");
  } else if (column_ > 0) {
    --column_;
  }
}

void Console::RubOut() {
  if (terminal_) {
    Emit("\b \b");
  } else if (column_ > 0) {
    --column_;
    if (column_ + 1 == line_.size()) {
      line_.pop_back();
    } else {
      line_[column_] = ' ';
    }
  }
}

void Console::ClearToEol() {
  if (terminal_) {
    Emit("\x1b[K");
  } else if (column_ < line_.size()) {
    line_.resize(column_);
  }
}

void Console::ClearScreen() {
  if (terminal_) Emit("\x1b[2J\x1b[H");
}

void Console::SaveCursor() {
  if (terminal_) {
    Emit(
        "\x1b"
        "7");
  } else {
    saved_column_ = column_;
  }
}

void Console::RestoreCursor() {
  if (terminal_) {
    Emit(
        "\x1b"
        "8");
  } else {
    column_ = saved_column_;
  }
}

void Console::ColumnOne() {
  if (terminal_) {
    Emit("\r");
  } else {
    column_ = 0;
  }
}

void Console::SetCyan(Intensity intensity) {
  if (terminal_ && !quiet_) Emit(intensity == Intensity::kHigh ? "\x1b[1;36m" : "\x1b[22;36m");
}

void Console::ResetColour() {
  if (terminal_ && !quiet_) {
    Emit("\x1b[0m");
    Flush();
  }
}

void Console::Flush() {
  if (out_.empty()) return;
  std::string pending;
  pending.swap(out_);
  RawWrite(pending);
}

void Console::EnterChildScreen() {
  if (!terminal_) return;
  Emit("\x1b[?1049h");
  Flush();
}

void Console::LeaveChildScreen() {
  if (!terminal_) return;
  Emit("\x1b[?1049l");
  Flush();
}

bool Console::ReadLine(std::string* line) {
  Flush();
  line->clear();
  char c;
  bool any = false;
  for (;;) {
    ssize_t got = ReadInputByte(in_fd_, &c);
    if (got <= 0) return any;
    any = true;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // What the operator typed was echoed by the terminal; the plain renderer
  // starts a fresh line as the screen would.
  if (!terminal_) FinishPlainLine();
  Flush();
  return true;
}

}  // namespace lumren::platform
