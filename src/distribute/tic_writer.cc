// The TIC file written for one downlink.
//
// Name: "PT" + six upper-case hex digits + ".TIC". The digits are the low 24
// bits of v = (local Unix time + utcOffset hours) * 100 + hundredths, in 32
// bits with wrap-around. The file is created exclusively: a name that
// exists (another program's, or one written earlier in the same clock tick)
// is never replaced; the next v is tried instead. Within a run v never goes
// back: when the clock has not passed the last value used, the name starts
// at that value + 1, so n TICs in one tick cost n creations.
//
// Content, lines ended by CR LF, in this order:
//   Area <area>
//   Origin <addr>                      the TIC's origin
//   From <own addr>
//   File <name>                        a bare name (no directory)
//   Replaces <name>                    hatched files only, when given
//   Desc <description>
//   CRC <hex>                          leading zeros dropped ("CRC " for 0)
//   Created by LUMREN 0.991 <notice>
//   Path <entry>                       each Path line received, as read
//   Path <own addr> <unix> <Www Mmm dd hh:mm:ss yyyy> UTC
//   Seenby <addr>                      each Seenby line received
//   Seenby <own addr>
//   Seenby <addr>                      every downlink of the area
//   Pw <password of this downlink>     "Pw " alone when there is none
// Addresses are zone:net/node, with ".point" only when the point is not 0.
// The time stamp is the local clock's, written as the reader expects it.
#include "distribute/tic_writer.h"

#include <cstdint>

#include "base/file_ops.h"
#include "base/text.h"
#include "config/mailer_setup.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

bool g_have_last = false;
uint32_t g_last_value = 0;

uint32_t ValueOf(const platform::ClockReading& r) {
  uint32_t t = static_cast<uint32_t>(UnixTime(DateTimeOf(r)));
  // Toward zero; an offset beyond what 32 bits hold (TIME 1e300,...) is
  // held at the bound instead of overflowing the conversion.
  double seconds = gRun.utcOffset * 3600;
  int32_t s = seconds >= 2147483647.0    ? INT32_MAX
              : seconds <= -2147483648.0 ? INT32_MIN
                                         : static_cast<int32_t>(seconds);
  uint32_t magnitude = static_cast<uint32_t>(s < 0 ? -static_cast<int64_t>(s) : s);
  if (gRun.utcOffset > 0) t += magnitude;
  if (gRun.utcOffset < 0) t -= magnitude;
  return t * 100u + static_cast<uint32_t>(r.hundredths);
}

// The first value to try: the clock's, unless it has not passed the last
// value used in this run.
uint32_t FirstValue(const platform::ClockReading& r) {
  uint32_t v = ValueOf(r);
  if (g_have_last && static_cast<int32_t>(v - g_last_value) <= 0) v = g_last_value + 1;
  return v;
}

bool NameTaken(const std::string& path) {
  platform::DirEntry entry;
  return platform::StatEntry(path, &entry) == platform::kDosOk;
}

// Creates outDir + a free name; returns 0 and the path, or the DOS code and
// the first path tried.
int CreateTicFile(TextFile& file, const std::string& outDir, const platform::ClockReading& r,
                  std::string* path) {
  uint32_t v = FirstValue(r);
  *path = outDir + TicName(v);
  for (uint32_t tries = 0; tries < (1u << 24); ++tries, ++v) {
    std::string candidate = outDir + TicName(v);
    int code = OpenTextExclusive(file, candidate);
    if (code == 0) {
      g_have_last = true;
      g_last_value = v;
      *path = candidate;
      return 0;
    }
    if (!NameTaken(candidate)) return code;
  }
  return platform::kDosAccessDenied;
}

std::string PathStamp(const platform::ClockReading& r) {
  DateTimeRec dt = DateTimeOf(r);
  return IntStr(UnixTime(dt)) + " " + DayNames[static_cast<size_t>(r.weekday)] + " " +
         MonthNames[dt.month] + " " + TwoDigits(dt.day) + " " + TwoDigits(dt.hour) + ":" +
         TwoDigits(dt.minute) + ":" + TwoDigits(dt.second) + " " + IntStr(dt.year);
}

void WriteLines(TextFile& file, const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                Forwarding how, const platform::ClockReading& r) {
  const std::string own = AddressTextShort(gMailer.address);
  file.WriteLine("Area " + tic.Area);
  file.WriteLine("Origin " + AddressTextShort(tic.Origin));
  file.WriteLine("From " + own);
  file.WriteLine("File " + PathName(tic.File));
  if (how == Forwarding::kHatch && !tic.Replaces.empty())
    file.WriteLine("Replaces " + tic.Replaces);
  file.WriteLine("Desc " + tic.Desc);
  file.WriteLine("CRC " + StripLeadingZeros(tic.Crc));
  file.WriteLine(std::string("Created by ") + kProgramName + " " + kVersion + " " + kNoticeLine1);
  for (const std::string& entry : tic.Path) file.WriteLine("Path " + entry);
  file.WriteLine("Path " + own + " " + PathStamp(r) + " UTC");
  for (const FidoAddress& a : tic.SeenBy) file.WriteLine("Seenby " + AddressTextShort(a));
  file.WriteLine("Seenby " + own);
  for (const AreaLink& l : area.toLinks) file.WriteLine("Seenby " + AddressTextShort(l.address));
  file.WriteLine("Pw " + link.password);
}

}  // namespace

std::string StripLeadingZeros(const std::string& text) {
  size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TicName(uint32_t v) { return "PT" + HexStrU(v).substr(2) + ".TIC"; }

void ResetTicNaming() {
  g_have_last = false;
  g_last_value = 0;
}

std::string WriteTic(const TicRecord& tic, const std::string& outDir, const AreaLink& link,
                     const AreaDef& area, Forwarding how) {
  platform::ClockReading r = platform::Now();
  TextFile file;
  std::string path;
  if (CreateTicFile(file, outDir, r, &path) != 0) {
    ErrorMessageHandler("Unable to create " + path + ".");
    return path;
  }
  WriteLines(file, tic, link, area, how, r);
  CloseTextFile(file);
  return path;
}

}  // namespace lumren
