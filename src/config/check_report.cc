// The table that "--check" shows after the configuration and the mailer
// set-up have been read and checked. Passwords never appear in it.
#include "config/check_report.h"

#include <cstdio>

#include "base/fido_address.h"
#include "base/text.h"
#include "config/access_check.h"
#include "config/archiver_table.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"

namespace lumren {
namespace {

std::string OnOff(bool on) { return on ? "ON" : "OFF"; }

std::string OrNone(const std::string& text) { return text.empty() ? "(none)" : text; }

// kNormal leaves the switch for the shared return, which also gives any value outside the enum a
// text. Without a default label, compilers can warn when a new kind is not handled.
std::string FlowText(FlowKind flow) {
  switch (flow) {
    case FlowKind::kHold:
      return "hold";
    case FlowKind::kCrash:
      return "crash";
    case FlowKind::kNormal:
      break;
  }
  return "normal";
}

// The "+" flag shows the sign of positive values too, and %g drops trailing zeros: 5.0 gives "+5",
// -5.5 gives "-5.5" and 0 gives "+0".
std::string Hours(double hours) {
  char text[32];
  std::snprintf(text, sizeof text, "%+g", hours);
  return text;
}

// Both link lines take their password column from here, which keeps the text itself out of the
// report.
std::string PasswordWord(const AreaLink& link) { return link.password.empty() ? "none" : "set"; }

std::string FromLine(const AreaLink& link) {
  return "    FROM " + PadRight(AddressTextShort(link.address), 18) + " password " +
         PasswordWord(link);
}

// "TO" is padded to the width of "FROM " so that addresses and passwords line up in both kinds of
// line. The TIC and flow columns are shown here alone, since those fields apply to TO entries.
std::string ToLine(const AreaLink& link) {
  return "    TO   " + PadRight(AddressTextShort(link.address), 18) + " password " +
         PadRight(PasswordWord(link), 6) + PadRight(link.sendTic ? "TIC" : "NOTIC", 7) +
         FlowText(link.flow);
}

void AddSettings(std::vector<std::string>& out, const RunConfig& config) {
  out.push_back("Home directory " + config.homeDir +
                " (relative paths of LUMREN.CFG and the mailer set-up start here)");
  out.push_back("Settings");
  out.push_back("  LIMIT       " + std::to_string(config.diskReserve) + " bytes kept free");
  out.push_back("  DUPECHECK   " + PadRight(OnOff(config.dupeCheck), 5) + "CHANGEDATE  " +
                PadRight(OnOff(config.changeDate), 5) + "REPLACE  " + OnOff(config.replaceFiles));
  // Reading LUMREN.CFG stores the rule as text and resets utcOffset to 0, so the offset must be
  // worked out before this line is built.
  out.push_back("  TIME        " + config.timeSpec + "  (now " + Hours(config.utcOffset) +
                " hours from local time to GMT)");
}

// A tag longer than its column of 20 stands on a line of its own, so that
// the columns after it stay in place.
void AddArea(std::vector<std::string>& out, const AreaDef& area) {
  // Two blanks, 20 for the name and two more make 24, the indent used for the lines that follow. A
  // name of 20 characters still shares the line; one of 21 does not.
  std::string head = "  " + PadRight(area.name, 20) + "  ";
  if (area.name.size() > 20) {
    out.push_back("  " + area.name);
    head = std::string(24, ' ');
  }
  // A pass-through area has neither path, so one word replaces both lines.
  if (IsPassthru(area)) {
    out.push_back(head + "PASSTHRU");
  } else {
    out.push_back(head + "directory " + area.directory);
    out.push_back(std::string(24, ' ') + "DIR list  " + area.dirListPath);
  }
  for (const AreaLink& link : area.fromLinks) out.push_back(FromLine(link));
  for (const AreaLink& link : area.toLinks) out.push_back(ToLine(link));
}

void AddArchivers(std::vector<std::string>& out, const ArchiverTable& archivers) {
  out.push_back("Unpacking programs");
  // An empty toolPath means no usable program was found or configured, and shows as "(none)".
  for (const ArchiverEntry& entry : archivers)
    out.push_back("  " + PadRight(entry.extension, 6) + OrNone(entry.toolPath));
}

void AddMailer(std::vector<std::string>& out, const MailerSetup& mailer) {
  out.push_back(std::string("Mailer ") + MailerName(mailer.mailer) + ", set-up in " +
                mailer.setupPath);
  out.push_back("  Address     " + AddressTextShort(mailer.address));
  for (const std::string& dir : mailer.inPath) out.push_back("  Inbound     " + dir);
  out.push_back("  Outbound    " + mailer.outPath);
  out.push_back("  Netmail     " + OrNone(mailer.MSGpath));
  out.push_back("  Mailer log  " + OrNone(mailer.mailerLog));
}

}  // namespace

// Only builds the lines and leaves `run` unchanged, so the table can be examined without a
// console. The archiver search and the reading of both set-ups must be done before the call.
std::vector<std::string> CheckReportLines(const RunContext& run) {
  std::vector<std::string> out;
  AddSettings(out, run.config);
  out.push_back("Areas: " + std::to_string(run.areas.size()));
  for (const AreaDef& area : run.areas) AddArea(out, area);
  AddArchivers(out, run.archivers);
  AddMailer(out, run.mailer);
  return out;
}

// The table is written before the access check starts, so the settings are already on screen when
// the findings that refer to them follow.
Status ShowCheckReport(RunContext& run) {
  for (const std::string& line : CheckReportLines(run)) run.console.WriteLine(line);
  run.console.WriteLine("");
  AccessFindings found = CheckAccess(run);
  // Findings go through the log with their severity, unlike the table, which goes straight to the
  // console.
  for (const std::string& warning : found.warnings) run.log.Warning(warning);
  for (const std::string& error : found.errors) run.log.Error(error);
  size_t errors = found.errors.size(), warnings = found.warnings.size();
  // Both counts appear as soon as either is above zero: one error alone gives "Check found 1 error
  // and 0 warnings."
  std::string summary =
      errors + warnings == 0
          ? "Check found nothing wrong."
          : "Check found " + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
                " and " + std::to_string(warnings) + (warnings == 1 ? " warning." : " warnings.");
  run.console.Summary(summary);
  // Warnings alone still end in Ok; a single error is enough for the failing exit level.
  if (errors > 0) return Status::Error(kLevelCheckFailed);
  return Status::Ok();
}

}  // namespace lumren
