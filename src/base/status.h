// Results as values. A `Status` is success, or a failure with its DOS-style
// code and the message the run shows for it; a `Result<T>` is a value or
// such a failure. Nothing in the program throws: a function that can fail
// returns one of these, and only the run's top level turns a failure into
// the closing messages and the exit level.
//
// The code of a failure is a DOS error number (2 "File Not Found", 101
// "Disk Write Error", ...) for a failed file operation, or the run's exit
// level for a failure that ends the run (1 no LUMREN.CFG, 32 a bad TIME
// directive, ...). The run sequence shows the message of the failure that
// ends the run. It may hold several lines separated by "\n": the first is
// shown after "ERROR: ", the others under it (indented as wide); a message
// that begins with "\n" has only such indented lines. An empty message
// shows nothing.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace lumren {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status Ok() { return Status(); }
  // A failure; `code` must not be 0.
  static Status Error(int code, std::string message = {}) {
    return Status(code == 0 ? -1 : code, std::move(message));
  }

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}
  int code_ = 0;
  std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // A value converts (moved in once: an open file is handed up this way).
  Result(T&& value) : value_(std::move(value)) {}        // NOLINT
  Result(const T& value) : value_(value) {}              // NOLINT
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: so does a failure

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  int code() const { return status_.code(); }

  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

// Exit levels that more than one folder returns.
inline constexpr int kLevelRunActive = 35;  // another run holds the lock file LUMREN.LCK
inline constexpr int kLevelStopped = 36;    // stopped by SIGTERM, SIGHUP or SIGINT

// The failure that ends a run a stop signal asked to end (the run sequence
// shows the warning that goes with it).
inline Status Stopped() { return Status::Error(kLevelStopped); }

// The DOS text of an error number ("Disk Write Error"), or "Undetermined
// Error #n".
std::string DosErrorText(int number);

}  // namespace lumren
