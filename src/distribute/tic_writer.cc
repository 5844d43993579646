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

#include "base/program.h"
#include "base/text.h"
#include "distribute/distribution.h"
#include "platform/clock.h"

namespace lumren {
namespace {

uint32_t ValueOf(const platform::ClockReading& r, double utcOffset) {
  uint32_t t = static_cast<uint32_t>(UnixTime(DateTimeOf(r)));
  // Toward zero; an offset beyond what 32 bits hold (TIME 1e300,...) is
  // held at the bound instead of overflowing the conversion.
  double seconds = utcOffset * 3600;
  int32_t s = seconds >= 2147483647.0    ? INT32_MAX
              : seconds <= -2147483648.0 ? INT32_MIN
                                         : static_cast<int32_t>(seconds);
  uint32_t magnitude = static_cast<uint32_t>(s < 0 ? -static_cast<int64_t>(s) : s);
  if (utcOffset > 0) t += magnitude;
  if (utcOffset < 0) t -= magnitude;
  return t * 100u + static_cast<uint32_t>(r.hundredths);
}

bool NameTaken(platform::FileSystem& fs, const std::string& path) {
  platform::DirEntry entry;
  return fs.StatEntry(path, &entry) == platform::kDosOk;
}

// Creates outDir + a free name; *path is the path created, or the first
// path tried when none could be.
Result<TextWriter> CreateTicFile(Distribution& dist, const std::string& outDir,
                                 const platform::ClockReading& r, std::string* path) {
  RunContext& run = dist.run;
  uint32_t v = dist.ticNames.FirstValue(ValueOf(r, run.config.utcOffset));
  *path = outDir + TicName(v);
  for (uint32_t tries = 0; tries < (1u << 24); ++tries, ++v) {
    std::string candidate = outDir + TicName(v);
    Result<TextWriter> file = run.files.OpenTextExclusive(candidate);
    if (file.ok()) {
      dist.ticNames.Used(v);
      *path = candidate;
      return file;
    }
    if (!NameTaken(run.fs, candidate)) return file.status();
  }
  return Status::Error(platform::kDosAccessDenied);
}

std::string PathStamp(const platform::ClockReading& r) {
  DateTimeRec dt = DateTimeOf(r);
  return IntStr(UnixTime(dt)) + " " + DayNames[static_cast<size_t>(r.weekday)] + " " +
         MonthNames[dt.month] + " " + TwoDigits(dt.day) + " " + TwoDigits(dt.hour) + ":" +
         TwoDigits(dt.minute) + ":" + TwoDigits(dt.second) + " " + IntStr(dt.year);
}

void WriteLines(TextWriter& file, const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                Forwarding how, const FidoAddress& ownAddress, const platform::ClockReading& r) {
  const std::string own = AddressTextShort(ownAddress);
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

uint32_t TicNaming::FirstValue(uint32_t clockValue) const {
  if (have_last_ && static_cast<int32_t>(clockValue - last_value_) <= 0) return last_value_ + 1;
  return clockValue;
}

void TicNaming::Used(uint32_t value) {
  have_last_ = true;
  last_value_ = value;
}

std::string StripLeadingZeros(const std::string& text) {
  size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TicName(uint32_t v) { return "PT" + HexStrU(v).substr(2) + ".TIC"; }

Result<std::string> WriteTic(Distribution& dist, const TicRecord& tic, const std::string& outDir,
                             const AreaLink& link, const AreaDef& area, Forwarding how) {
  platform::ClockReading r = dist.run.clock.Now();
  std::string path;
  Result<TextWriter> file = CreateTicFile(dist, outDir, r, &path);
  if (!file.ok()) {
    dist.run.log.Error("Unable to create " + path + ".");
    return Status::Error(file.code());
  }
  WriteLines(*file, tic, link, area, how, dist.run.mailer.address, r);
  Status closed = file->Close();
  if (!closed.ok()) return closed;
  return path;
}

}  // namespace lumren
