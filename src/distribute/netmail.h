// Netmail file-attach messages (FTS-0001 stored messages, n.MSG).
#pragma once

#include <cstdint>
#include <string>

#include "base/fido_address.h"

namespace lumren {

// The largest message number written; numbers are 16-bit.
inline constexpr uint32_t kMaxMsgNumber = 65535;

// The name of the next free message file in dir (dir + n + ".MSG"), or empty
// when the directory cannot be searched or no number is free. The directory
// is searched once per run; later calls continue from the highest number
// found or written.
std::string NextMsgName(const std::string& dir);
// Creates msgName exclusively and writes the message. When a numbered name
// was taken meanwhile, the next free number is used (*written tells which).
// 0, or the DOS code of the failure (the open has traced it; a partly
// written file is removed).
int WriteAttachMsg(const std::string& msgName, const std::string& attachPath,
                   const FidoAddress& destination, uint16_t attribute, const std::string& kludges,
                   std::string* written = nullptr);
std::string MsgDateText();
// Forgets what the directory search found (tests).
void ResetMsgNumbering();

}  // namespace lumren
