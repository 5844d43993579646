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
//   Lfile <long name>                  when received
//   From <own addr>
//   To <downlink's addr>
//   File <name>                        a bare name (no directory)
//   Replaces <name>                    when received or given to the hatch
//   Desc <description>                 the first Desc line
//   Desc <line>                        each further Desc line received
//   LDesc <line>                       each LDesc line received
//   Magic <name>                       when received
//   Size <bytes>                       the size of the file sent; none for 0
//   Date <unix time>                   when received (hatched: the file's time)
//   CRC <hex>                          always 8 upper-case hex digits
//   Created by LUMREN 0.991 <notice>
//   Path <entry>                       each Path line received, as read
//   Path <own addr> <unix> <Www Mmm dd hh:mm:ss yyyy> UTC
//   Seenby <addr>                      each address once: those received,
//                                      the own one, every downlink of the area
//   Pw <password of this downlink>     "Pw " alone when there is none
// Addresses are zone:net/node, with ".point" only when the point is not 0.
// The Path stamp is UTC, seconds and text alike, whatever the TIME
// directive says (that corrects only the local clock of the TIC names).
//
// The order matters to readers: htick refuses a TIC with a keyword it does
// not know after From (unless the link is set up to allow it), and it knows
// Lfile only under another name, so Lfile comes before From; every other
// keyword here is one it knows. htick 1.9 refuses "Size 0" as a bad TIC
// (and warns of every TIC without To), so an empty file's TIC has no Size
// line: its CRC 00000000 says as much. Values are written as received,
// less any control character (below 32 but tab, and 127): a CR in a peer's
// text would start a line of its own in the downlink's TIC.
#include "distribute/tic_writer.h"

#include <cstdint>
#include <unordered_set>

#include "base/file_ops.h"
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

std::string PathStamp(int64_t epoch) {
  platform::ClockReading u = platform::UtcTime(epoch);
  return IntStr(epoch) + " " + DayNames[static_cast<size_t>(u.weekday)] + " " +
         MonthNames[static_cast<size_t>(u.month)] + " " + TwoDigits(u.day) + " " +
         TwoDigits(u.hour) + ":" + TwoDigits(u.minute) + ":" + TwoDigits(u.second) + " " +
         IntStr(u.year) + " UTC";
}

std::string Clean(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t') || u == 127) continue;
    out += c;
  }
  return out;
}

// The CRC as 8 digits: a reader may send fewer.
std::string CrcDigits(const std::string& crc) {
  std::string digits = UpperStr(crc);
  return digits.size() >= 8 ? digits : std::string(8 - digits.size(), '0') + digits;
}

class Lines {
 public:
  void Add(const char* keyword, const std::string& value) {
    lines_.push_back(std::string(keyword) + " " + Clean(value));
  }
  void AddWhenGiven(const char* keyword, const std::string& value) {
    if (!value.empty()) Add(keyword, value);
  }
  // Each address once, in the order given: a hub's TIC lists hundreds.
  void AddSeenBy(const FidoAddress& a) {
    if (!seen_.insert(Key(a)).second) return;
    Add("Seenby", AddressTextShort(a));
  }
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  static uint64_t Key(const FidoAddress& a) {
    auto part = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
    return part(a.zone) << 48 | part(a.net) << 32 | part(a.node) << 16 | part(a.point);
  }
  std::vector<std::string> lines_;
  std::unordered_set<uint64_t> seen_;
};

}  // namespace

uint32_t TicNaming::FirstValue(uint32_t clockValue) const {
  if (have_last_ && static_cast<int32_t>(clockValue - last_value_) <= 0) return last_value_ + 1;
  return clockValue;
}

void TicNaming::Used(uint32_t value) {
  have_last_ = true;
  last_value_ = value;
}

std::string TicName(uint32_t v) { return "PT" + HexStrU(v).substr(2) + ".TIC"; }

std::vector<std::string> TicLines(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                                  const FidoAddress& ownAddress, const platform::ClockReading& at) {
  const std::string own = AddressTextShort(ownAddress);
  Lines out;
  out.Add("Area", tic.Area);
  out.Add("Origin", AddressTextShort(tic.Origin));
  out.AddWhenGiven("Lfile", tic.Lfile.empty() ? tic.Fullname : tic.Lfile);
  out.Add("From", own);
  out.Add("To", AddressTextShort(link.address));
  out.Add("File", PathName(tic.File));
  out.AddWhenGiven("Replaces", tic.Replaces);
  out.Add("Desc", tic.Desc);
  for (const std::string& line : tic.DescMore) out.Add("Desc", line);
  for (const std::string& line : tic.LDesc) out.Add("LDesc", line);
  out.AddWhenGiven("Magic", tic.Magic);
  if (tic.Size != "0") out.AddWhenGiven("Size", tic.Size);
  out.AddWhenGiven("Date", tic.Date);
  out.Add("CRC", CrcDigits(tic.Crc));
  out.Add("Created", std::string("by ") + kProgramName + " " + kVersion + " " + kNoticeLine1);
  for (const std::string& entry : tic.Path) out.Add("Path", entry);
  out.Add("Path", own + " " + PathStamp(at.epoch));
  for (const FidoAddress& a : tic.SeenBy) out.AddSeenBy(a);
  out.AddSeenBy(ownAddress);
  for (const AreaLink& l : area.toLinks) out.AddSeenBy(l.address);
  out.Add("Pw", link.password);
  return out.Take();
}

Result<std::string> WriteTicFile(Distribution& dist, const std::string& outDir,
                                 const std::vector<std::string>& lines) {
  RunContext& run = dist.run;
  std::string path;
  Result<TextWriter> file = CreateTicFile(dist, outDir, run.clock.Now(), &path);
  if (!file.ok()) {
    run.log.Error("Unable to create " + path + ".");
    return Status::Error(file.code());
  }
  for (const std::string& line : lines) file->WriteLine(line);
  Status closed = file->Close();
  if (!closed.ok()) {
    // A full or failing disk: no downlink is given half a TIC.
    run.log.Error(closed.message());
    (void)run.files.Delete(path);
    return Status::Error(closed.code());
  }
  return path;
}

Result<std::string> WriteTic(Distribution& dist, const TicRecord& tic, const std::string& outDir,
                             const AreaLink& link, const AreaDef& area, Forwarding) {
  return WriteTicFile(dist, outDir,
                      TicLines(tic, link, area, dist.run.mailer.address, dist.run.clock.Now()));
}

}  // namespace lumren
