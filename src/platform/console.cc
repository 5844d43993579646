#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/fs.h"
#include "platform/run_lock.h"

namespace lumren::platform {
namespace {

struct ConsoleState {
  bool terminal = false;
  void (*failure)(int) = nullptr;
  // Plain renderer: the line in progress and the cursor column in it.
  std::string line;
  size_t column = 0;
  size_t saved_column = 0;
  std::string out;  // terminal output waiting for a flush
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

void RawWrite(std::string_view text) {
  ConsoleState& s = State();
  if (WriteFd(1, text.data(), text.size()) != kDosOk && s.failure) s.failure(kDosWriteError);
}

void Emit(std::string_view seq) {
  ConsoleState& s = State();
  s.out.append(seq);
  if (s.out.size() > 4096) ConsoleFlush();
}

void PlainPut(std::string_view text) {
  ConsoleState& s = State();
  for (char c : text) {
    if (c == '\n') {
      ConsoleEndLine();
      continue;
    }
    if (c == '\r') {
      s.column = 0;
      continue;
    }
    if (c == '\b') {
      if (s.column > 0) --s.column;
      continue;
    }
    if (s.column < s.line.size()) {
      s.line[s.column] = c;
    } else {
      s.line.resize(s.column, ' ');
      s.line.push_back(c);
    }
    ++s.column;
  }
}

}  // namespace

void ConsoleInit() {
  ConsoleState& s = State();
  const char* term = getenv("TERM");
  const char* no_colour = getenv("NO_COLOR");
  s.terminal = isatty(1) && (no_colour == nullptr || *no_colour == '\0') && term != nullptr &&
               *term != '\0' && strcmp(term, "dumb") != 0;
  signal(SIGPIPE, SIG_IGN);
  s.line.clear();
  s.column = s.saved_column = 0;
}

bool ConsoleIsTerminal() { return State().terminal; }

void SetConsoleFailureHandler(void (*handler)(int code)) { State().failure = handler; }

void ConsoleWrite(std::string_view text) {
  if (State().terminal) {
    Emit(text);
  } else {
    PlainPut(text);
  }
}

void ConsoleEndLine() {
  ConsoleState& s = State();
  if (s.terminal) {
    Emit("\r\n");
    ConsoleFlush();
    return;
  }
  std::string done = s.line + "\n";
  s.line.clear();
  s.column = s.saved_column = 0;
  RawWrite(done);
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleEndLine();
}

void ConsoleBackspace() {
  ConsoleState& s = State();
  if (s.terminal) {
    Emit("\b");
  } else if (s.column > 0) {
    --s.column;
  }
}

void ConsoleRubOut() {
  ConsoleState& s = State();
  if (s.terminal) {
    Emit("\b \b");
  } else if (s.column > 0) {
    --s.column;
    if (s.column + 1 == s.line.size()) {
      s.line.pop_back();
    } else {
      s.line[s.column] = ' ';
    }
  }
}

void ConsoleClearToEol() {
  ConsoleState& s = State();
  if (s.terminal) {
    Emit("\x1b[K");
  } else if (s.column < s.line.size()) {
    s.line.resize(s.column);
  }
}

void ConsoleClearScreen() {
  if (State().terminal) Emit("\x1b[2J\x1b[H");
}

void ConsoleSaveCursor() {
  ConsoleState& s = State();
  if (s.terminal) {
    Emit(
        "\x1b"
        "7");
  } else {
    s.saved_column = s.column;
  }
}

void ConsoleRestoreCursor() {
  ConsoleState& s = State();
  if (s.terminal) {
    Emit(
        "\x1b"
        "8");
  } else {
    s.column = s.saved_column;
  }
}

void ConsoleColumnOne() {
  ConsoleState& s = State();
  if (s.terminal) {
    Emit("\r");
  } else {
    s.column = 0;
  }
}

void ConsoleSetCyan(Intensity intensity) {
  if (State().terminal) Emit(intensity == Intensity::kHigh ? "\x1b[1;36m" : "\x1b[22;36m");
}

void ConsoleResetColour() {
  if (State().terminal) {
    Emit("\x1b[0m");
    ConsoleFlush();
  }
}

void ConsoleFlush() {
  ConsoleState& s = State();
  if (s.out.empty()) return;
  std::string pending;
  pending.swap(s.out);
  RawWrite(pending);
}

void ConsoleEnterChildScreen() {
  if (!State().terminal) return;
  Emit("\x1b[?1049h");
  ConsoleFlush();
}

void ConsoleLeaveChildScreen() {
  if (!State().terminal) return;
  Emit("\x1b[?1049l");
  ConsoleFlush();
}

// One byte of standard input: 1, 0 at its end, -1 on an error. A stop
// signal ends the input too; the wait polls, so that a signal that came
// just before it is not missed by a read that would block.
static ssize_t ReadInputByte(char* c) {
  for (;;) {
    if (StopSignal() != 0) return 0;
    struct pollfd input = {0, POLLIN, 0};
    int ready = poll(&input, 1, 200);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;
    ssize_t got = read(0, c, 1);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool ConsoleReadLine(std::string* line) {
  ConsoleFlush();
  line->clear();
  char c;
  bool any = false;
  for (;;) {
    ssize_t got = ReadInputByte(&c);
    if (got <= 0) return any;
    any = true;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // What the operator typed was echoed by the terminal; the plain renderer
  // starts a fresh line as the screen would.
  if (!State().terminal) {
    ConsoleState& s = State();
    std::string done = s.line + "\n";
    s.line.clear();
    s.column = s.saved_column = 0;
    RawWrite(done);
  }
  return true;
}

std::string ConsolePendingLine() { return State().line; }

}  // namespace lumren::platform
