// Netmail file-attach messages (FTS-0001 stored messages, n.MSG).
#pragma once

#include <cstdint>
#include <string>

#include "base/fido_address.h"

namespace lumren {

std::string NextMsgName(const std::string& dir);
void WriteAttachMsg(const std::string& msgName, const std::string& attachPath,
                    const FidoAddress& destination, uint16_t attribute,
                    const std::string& kludges);
std::string MsgDateText();

}  // namespace lumren
