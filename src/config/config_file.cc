#include "config/config_file.h"

namespace lumren {

void LoadConfig() {}
void LoadConfigFrom(TextFile&) {}
void PrefixDrive(std::string&) {}
void ReportIllegalAreaData(const std::string&, uint16_t, const std::string&) {}

}  // namespace lumren
