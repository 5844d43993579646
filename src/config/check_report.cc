// The table that "--check" shows after the configuration and the mailer
// set-up have been read and checked. Passwords never appear in it.
#include "config/check_report.h"

#include <cstdio>

#include "base/text.h"
#include "config/archiver_table.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "platform/console.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

std::string OnOff(bool on) { return on ? "ON" : "OFF"; }

std::string OrNone(const std::string& text) { return text.empty() ? "(none)" : text; }

std::string FlowText(uint8_t flow) {
  switch (flow) {
    case kFlowHold:
      return "hold";
    case kFlowCrash:
      return "crash";
    default:
      return "normal";
  }
}

std::string Hours(double hours) {
  char text[32];
  std::snprintf(text, sizeof text, "%+g", hours);
  return text;
}

std::string PasswordWord(const AreaLink& link) { return link.password.empty() ? "none" : "set"; }

std::string FromLine(const AreaLink& link) {
  return "    FROM " + PadRight(AddressTextShort(link.address), 18) + " password " +
         PasswordWord(link);
}

std::string ToLine(const AreaLink& link) {
  return "    TO   " + PadRight(AddressTextShort(link.address), 18) + " password " +
         PadRight(PasswordWord(link), 6) + PadRight(link.sendTic ? "TIC" : "NOTIC", 7) +
         FlowText(link.flow);
}

void AddSettings(std::vector<std::string>& out) {
  out.push_back("Settings");
  out.push_back("  LIMIT       " + std::to_string(gRun.diskReserve) + " bytes kept free");
  out.push_back("  DUPECHECK   " + PadRight(OnOff(gRun.dupeCheck), 5) + "CHANGEDATE  " +
                PadRight(OnOff(gRun.changeDate), 5) + "REPLACE  " + OnOff(gRun.replaceFiles));
  out.push_back("  TIME        " + gRun.timeSpec + "  (now " + Hours(gRun.utcOffset) +
                " hours from local time to GMT)");
}

void AddArea(std::vector<std::string>& out, const AreaDef& area) {
  std::string head = "  " + PadRight(area.name, 20) + "  ";
  if (IsPassthru(area)) {
    out.push_back(head + "PASSTHRU");
  } else {
    out.push_back(head + "directory " + area.directory);
    out.push_back(std::string(24, ' ') + "DIR list  " + area.dirListPath);
  }
  for (const AreaLink& link : area.fromLinks) out.push_back(FromLine(link));
  for (const AreaLink& link : area.toLinks) out.push_back(ToLine(link));
}

void AddArchivers(std::vector<std::string>& out) {
  out.push_back("Unpacking programs");
  for (const ArchiverEntry& entry : gArchivers)
    out.push_back("  " + PadRight(entry.extension, 6) + OrNone(entry.toolPath));
}

void AddMailer(std::vector<std::string>& out) {
  out.push_back("Mailer " + gMailer.mailer + ", set-up in " + gMailer.setupPath);
  out.push_back("  Address     " + AddressTextShort(gMailer.address));
  for (const std::string& dir : gMailer.inPath) out.push_back("  Inbound     " + dir);
  out.push_back("  Outbound    " + gMailer.outPath);
  out.push_back("  Netmail     " + OrNone(gMailer.MSGpath));
  out.push_back("  Mailer log  " + OrNone(gMailer.mailerLog));
}

}  // namespace

bool IsCheckRun(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (word == "--check") return true;
  return false;
}

std::vector<std::string> CheckReportLines() {
  std::vector<std::string> out;
  AddSettings(out);
  out.push_back("Areas: " + std::to_string(gAreaList.size()));
  for (const AreaDef& area : gAreaList) AddArea(out, area);
  AddArchivers(out);
  AddMailer(out);
  return out;
}

void ShowCheckReport() {
  for (const std::string& line : CheckReportLines()) platform::ConsoleWriteLine(line);
  platform::ConsoleWriteLine("");
  LogLine("Configuration checked: " + std::to_string(gAreaList.size()) + " areas, mailer " +
          gMailer.mailer + ".  Nothing imported.");
}

}  // namespace lumren
