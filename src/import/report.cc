#include "import/report.h"

namespace lumren {

bool OpenReport() { return false; }
void ReportFileEntry(const AreaDef&, const TicRecord&, int64_t, const DescLines&) {}
void ImportSummary() {}
void CloseReport() {}

}  // namespace lumren
