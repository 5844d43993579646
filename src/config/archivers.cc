#include "config/archiver_table.h"

namespace lumren {

std::array<ArchiverEntry, 6> gArchivers;

void FindArchivers() {}

int MatchArchiver(const uint8_t*, size_t) { return 0; }

}  // namespace lumren
