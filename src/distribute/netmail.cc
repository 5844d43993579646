#include "distribute/netmail.h"

namespace lumren {

std::string NextMsgName(const std::string&) { return {}; }
void WriteAttachMsg(const std::string&, const std::string&, const FidoAddress&, uint16_t,
                    const std::string&) {}
std::string MsgDateText() { return {}; }

}  // namespace lumren
