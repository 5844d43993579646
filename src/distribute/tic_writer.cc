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
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/file_ops.h"
#include "base/program.h"
#include "base/text.h"
#include "distribute/distribution.h"
#include "platform/clock.h"

namespace lumren {
namespace {

uint32_t ValueOf(TicNaming& names, const platform::ClockReading& r, double utcOffset) {
  uint32_t t = names.LocalSeconds(r);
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
  uint32_t v = dist.ticNames.FirstValue(ValueOf(dist.ticNames, r, run.config.utcOffset));
  *path = outDir + TicName(v);
  for (uint32_t tries = 0; tries < (1u << 24); ++tries, ++v) {
    std::string candidate = tries == 0 ? *path : outDir + TicName(v);
    Result<TextWriter> file = run.files.OpenTextExclusive(candidate);
    if (file.ok()) {
      dist.ticNames.Used(v);
      *path = std::move(candidate);
      return file;
    }
    if (!NameTaken(run.fs, candidate)) return file.status();
  }
  return Status::Error(platform::kDosAccessDenied);
}

void AppendTwoDigits(std::string& out, int n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// "<unix time> Www Mmm dd hh:mm:ss yyyy UTC".
void AppendPathStamp(std::string& out, int64_t epoch) {
  platform::ClockReading u = platform::UtcTime(epoch);
  out += IntStr(epoch);
  out += ' ';
  out += DayNames[static_cast<size_t>(u.weekday)];
  out += ' ';
  out += MonthNames[static_cast<size_t>(u.month)];
  out += ' ';
  AppendTwoDigits(out, u.day);
  out += ' ';
  AppendTwoDigits(out, u.hour);
  out += ':';
  AppendTwoDigits(out, u.minute);
  out += ':';
  AppendTwoDigits(out, u.second);
  out += ' ';
  out += IntStr(u.year);
  out += " UTC";
}

const std::string kCreatedLine =
    std::string("Created by ") + kProgramName + " " + kVersion + " " + kNoticeLine1 + "\r\n";

bool IsControl(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u < 32 && c != '\t') || u == 127;
}

// Appends `text` less its control characters.
void AppendClean(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsControl(text[i])) continue;
    out.append(text, start, i - start);
    start = i + 1;
  }
  out.append(text, start);
}

// The CRC as 8 digits: a reader may send fewer.
std::string CrcDigits(const std::string& crc) {
  std::string digits = UpperStr(crc);
  return digits.size() >= 8 ? digits : std::string(8 - digits.size(), '0') + digits;
}

// One line: the keyword, a blank, the value, CR LF.
void AddLine(std::string& out, std::string_view keyword, std::string_view value) {
  out += keyword;
  out += ' ';
  AppendClean(out, value);
  out += "\r\n";
}

void AddLineWhenGiven(std::string& out, std::string_view keyword, const std::string& value) {
  if (!value.empty()) AddLine(out, keyword, value);
}

void AddAddressLine(std::string& out, std::string_view keyword, const FidoAddress& a) {
  out += keyword;
  out += ' ';
  AppendAddressTextShort(out, a);
  out += "\r\n";
}

// The Seenby lines: each address once, in the order given (a hub's TIC
// lists hundreds).
class SeenByLines {
 public:
  SeenByLines(std::string& out, size_t expected) : out_(out) { seen_.reserve(expected); }
  void Add(const FidoAddress& a) {
    if (seen_.insert(Key(a)).second) AddAddressLine(out_, "Seenby", a);
  }

 private:
  static uint64_t Key(const FidoAddress& a) {
    auto part = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
    return part(a.zone) << 48 | part(a.net) << 32 | part(a.node) << 16 | part(a.point);
  }
  std::string& out_;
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

uint32_t TicNaming::LocalSeconds(const platform::ClockReading& r) {
  const DateTimeRec dt = DateTimeOf(r);
  const DateTimeRec& was = secondsOf_;
  const bool same = dt.year == was.year && dt.month == was.month && dt.day == was.day &&
                    dt.hour == was.hour && dt.minute == was.minute && dt.second == was.second;
  if (!have_seconds_ || !same) {
    seconds_ = static_cast<uint32_t>(UnixTime(dt));
    secondsOf_ = dt;
    have_seconds_ = true;
  }
  return seconds_;
}

std::string TicName(uint32_t v) {
  std::string name = "PT" + HexStrU(v) + ".TIC";
  name.erase(2, 2);  // the low 24 bits: six digits
  return name;
}

DownlinkTics::DownlinkTics(const TicRecord& tic, const AreaDef& area, const FidoAddress& ownAddress,
                           std::string size)
    : tic_(tic), area_(area), own_(ownAddress), size_(std::move(size)) {}

void DownlinkTics::BuildShared() {
  const TicRecord& tic = tic_;
  // Room for the lines of a usual TIC, so that they are not moved as they grow.
  head_.reserve(256);
  body_.reserve(512);
  const size_t addresses = tic.SeenBy.size() + area_.toLinks.size() + 1;
  seenBy_.reserve(addresses * sizeof("Seenby 1:234/5678.9\r\n"));
  AddLine(head_, "Area", tic.Area);
  AddAddressLine(head_, "Origin", tic.Origin);
  AddLineWhenGiven(head_, "Lfile", tic.Lfile.empty() ? tic.Fullname : tic.Lfile);
  AddAddressLine(head_, "From", own_);
  AddLine(body_, "File", PathName(tic.File));
  AddLineWhenGiven(body_, "Replaces", tic.Replaces);
  AddLine(body_, "Desc", tic.Desc);
  for (const std::string& line : tic.DescMore) AddLine(body_, "Desc", line);
  for (const std::string& line : tic.LDesc) AddLine(body_, "LDesc", line);
  AddLineWhenGiven(body_, "Magic", tic.Magic);
  if (size_ != "0") AddLineWhenGiven(body_, "Size", size_);
  AddLineWhenGiven(body_, "Date", tic.Date);
  AddLine(body_, "CRC", CrcDigits(tic.Crc));
  body_ += kCreatedLine;
  for (const std::string& entry : tic.Path) AddLine(body_, "Path", entry);
  SeenByLines seenBy(seenBy_, addresses);
  for (const FidoAddress& a : tic.SeenBy) seenBy.Add(a);
  seenBy.Add(own_);
  for (const AreaLink& l : area_.toLinks) seenBy.Add(l.address);
  built_ = true;
}

const std::string& DownlinkTics::PathStampLine(int64_t epoch) {
  if (!stampLine_.empty() && epoch == stampEpoch_) return stampLine_;
  stampLine_.reserve(80);  // "Path 32768:32768/32768.32768 <unix time> <date> UTC" and CR LF
  stampLine_ = "Path ";
  AppendAddressTextShort(stampLine_, own_);
  stampLine_ += ' ';
  AppendPathStamp(stampLine_, epoch);
  stampLine_ += "\r\n";
  stampEpoch_ = epoch;
  return stampLine_;
}

std::string DownlinkTics::For(const AreaLink& link, const platform::ClockReading& at) {
  if (!built_) BuildShared();
  const std::string& stamp = PathStampLine(at.epoch);
  std::string text;
  text.reserve(head_.size() + body_.size() + stamp.size() + seenBy_.size() + 40 +
               link.password.size());
  text += head_;
  AddAddressLine(text, "To", link.address);
  text += body_;
  text += stamp;
  text += seenBy_;
  AddLine(text, "Pw", link.password);
  return text;
}

std::string TicText(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                    const FidoAddress& ownAddress, const platform::ClockReading& at) {
  return DownlinkTics(tic, area, ownAddress, tic.Size).For(link, at);
}

Result<std::string> WriteTicFile(Distribution& dist, const std::string& outDir,
                                 std::string_view text) {
  RunContext& run = dist.run;
  std::string path;
  Result<TextWriter> file = CreateTicFile(dist, outDir, run.clock.Now(), &path);
  if (!file.ok()) {
    run.log.Error("Unable to create " + path + ".");
    return Status::Error(file.code());
  }
  file->Write(text);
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
                      TicText(tic, link, area, dist.run.mailer.address, dist.run.clock.Now()));
}

}  // namespace lumren
