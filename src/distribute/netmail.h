// Netmail file-attach messages (FTS-0001 stored messages, n.msg).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fido_address.h"
#include "base/file_ops.h"
#include "base/status.h"
#include "platform/clock.h"

namespace lumren {

// The numbers written: 16-bit, and never 1 (the high-water mark of the
// *.msg readers).
inline constexpr uint32_t kFirstMsgNumber = 2;
inline constexpr uint32_t kMaxMsgNumber = 65535;
// The longest subject: the field's 72 bytes less the zero that ends it.
inline constexpr size_t kMaxSubject = 71;

// What one run knows of the numbers in the netmail directory: the
// directory is searched once, and later names continue from the highest
// number found or written.
class MsgNumbering {
 public:
  // Searches dir unless it is the directory searched already; false when
  // it cannot be searched.
  bool Prepare(Files& files, const std::string& dir);
  // The first free number from the next one on, wrapping once to
  // kFirstMsgNumber; 0 when none is free.
  uint32_t FreeNumber() const;
  // The number of a name in the directory being numbered, or 0.
  uint32_t NumberOf(const std::string& name) const;
  // Another program took `number` meanwhile: the directory is searched
  // again. false when it cannot be.
  bool Taken(Files& files, uint32_t number);
  // `name` has been written.
  void Written(const std::string& name);
  const std::string& dir() const { return dir_; }

 private:
  bool Scan(Files& files, const std::string& dir);

  std::string dir_;
  bool scanned_ = false;
  std::vector<bool> used_ = std::vector<bool>(kMaxMsgNumber + 1, false);
  uint32_t next_ = kFirstMsgNumber;  // where the search for a free number starts
};

// The name of the next free message file in dir (dir + n + ".msg"), or empty
// when the directory cannot be searched or no number is free.
std::string NextMsgName(Files& files, MsgNumbering& numbering, const std::string& dir);

// One file attach.
struct AttachMessage {
  std::string attachPath;  // the subject: the full path of the attached file
  FidoAddress from;        // the own address
  FidoAddress to;
  uint16_t attribute = 0;
  std::string kludges;          // the text
  platform::ClockReading date;  // the time it is written
};
// Creates msgName exclusively and writes the message. When a numbered name
// was taken meanwhile, the next free number is used. The name written, or
// the DOS code of the failure (the open has traced it; nothing is left); a
// subject longer than kMaxSubject is refused (5) and nothing is written.
Result<std::string> WriteAttachMsg(Files& files, MsgNumbering& numbering,
                                   const std::string& msgName, const AttachMessage& message);
// "Tue 15 Jun 93 14:05", the header's date field.
std::string MsgDateText(const platform::ClockReading& reading);

}  // namespace lumren
