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
#include <cstring>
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
  const uint32_t first = dist.ticNames.FirstValue(ValueOf(dist.ticNames, r, run.config.utcOffset));
  uint32_t v = first;
  for (uint32_t tries = 0; tries < (1u << 24); ++tries, ++v) {
    path->assign(outDir);
    AppendTicName(*path, v);
    Result<TextWriter> file = run.files.OpenTextExclusive(*path);
    if (file.ok()) {
      dist.ticNames.Used(v);
      return file;
    }
    if (!NameTaken(run.fs, *path)) {
      path->assign(outDir);
      AppendTicName(*path, first);
      return file.status();
    }
  }
  path->assign(outDir);
  AppendTicName(*path, first);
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

// Whether one of the 8 bytes of `word` may be a control character: one
// below 32 (a tab too, which the byte-wise look then keeps) or 127.
bool MayHoldControl(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const uint64_t below32 = (word - kOnes * 32) & ~word & kHighs;
  const uint64_t del = word ^ (kOnes * 127);
  return (below32 | ((del - kOnes) & ~del & kHighs)) != 0;
}

// Appends `text` less its control characters. Values are looked at 8
// bytes at a time: nearly all of them hold none.
void AppendClean(std::string& out, std::string_view text) {
  size_t start = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    memcpy(&word, text.data() + i, sizeof word);
    if (!MayHoldControl(word)) continue;
    for (size_t j = i; j < i + 8; ++j) {
      if (!IsControl(text[j])) continue;
      out.append(text, start, j - start);
      start = j + 1;
    }
  }
  for (; i < text.size(); ++i) {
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

uint64_t AddressKey(const FidoAddress& a) {
  auto part = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
  return part(a.zone) << 48 | part(a.net) << 32 | part(a.node) << 16 | part(a.point);
}

// The Seenby lines: each address once, in the order given. A usual TIC
// lists a few, looked up one by one in `seen`; a hub's lists hundreds,
// which a hash set keeps.
class SeenByLines {
 public:
  SeenByLines(std::string& out, std::vector<uint64_t>& seen, size_t expected)
      : out_(out), seen_(seen) {
    seen_.clear();
    if (expected > kLookedAtOnce) many_.reserve(expected);
  }
  void Add(const FidoAddress& a) {
    if (New(AddressKey(a))) AddAddressLine(out_, "Seenby", a);
  }

 private:
  static constexpr size_t kLookedAtOnce = 32;
  bool New(uint64_t key) {
    if (!many_.empty()) return many_.insert(key).second;
    for (uint64_t k : seen_)
      if (k == key) return false;
    seen_.push_back(key);
    if (seen_.size() > kLookedAtOnce) many_.insert(seen_.begin(), seen_.end());
    return true;
  }
  std::string& out_;
  std::vector<uint64_t>& seen_;
  std::unordered_set<uint64_t> many_;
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

void AppendTicName(std::string& out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char name[] = "PT000000.TIC";
  for (int i = 7; i >= 2; --i, v >>= 4) name[i] = kDigits[v & 15];
  out.append(name, sizeof name - 1);
}

std::string TicName(uint32_t v) {
  std::string name;
  AppendTicName(name, v);
  return name;
}

DownlinkTics::DownlinkTics(const TicRecord& tic, const AreaDef& area, const FidoAddress& ownAddress,
                           std::string size)
    : tic_(tic), area_(area), own_(ownAddress), size_(std::move(size)), room_(ownRoom_) {}

DownlinkTics::DownlinkTics(const TicRecord& tic, const AreaDef& area, const FidoAddress& ownAddress,
                           std::string size, TicRoom& room)
    : tic_(tic), area_(area), own_(ownAddress), size_(std::move(size)), room_(room) {}

void DownlinkTics::BuildShared() {
  const TicRecord& tic = tic_;
  std::string& head = room_.head;
  std::string& body = room_.body;
  head.clear();
  body.clear();
  room_.seenBy.clear();
  // Room for the lines of a usual TIC, so that they are not moved as they grow.
  head.reserve(256);
  body.reserve(512);
  const size_t addresses = tic.SeenBy.size() + area_.toLinks.size() + 1;
  room_.seenBy.reserve(addresses * sizeof("Seenby 1:234/5678.9\r\n"));
  AddLine(head, "Area", tic.Area);
  AddAddressLine(head, "Origin", tic.Origin);
  AddLineWhenGiven(head, "Lfile", tic.Lfile.empty() ? tic.Fullname : tic.Lfile);
  AddAddressLine(head, "From", own_);
  AddLine(body, "File", PathName(tic.File));
  AddLineWhenGiven(body, "Replaces", tic.Replaces);
  AddLine(body, "Desc", tic.Desc);
  for (const std::string& line : tic.DescMore) AddLine(body, "Desc", line);
  for (const std::string& line : tic.LDesc) AddLine(body, "LDesc", line);
  AddLineWhenGiven(body, "Magic", tic.Magic);
  if (size_ != "0") AddLineWhenGiven(body, "Size", size_);
  AddLineWhenGiven(body, "Date", tic.Date);
  AddLine(body, "CRC", CrcDigits(tic.Crc));
  body += kCreatedLine;
  for (const std::string& entry : tic.Path) AddLine(body, "Path", entry);
  SeenByLines seenBy(room_.seenBy, room_.seen, addresses);
  for (const FidoAddress& a : tic.SeenBy) seenBy.Add(a);
  seenBy.Add(own_);
  for (const AreaLink& l : area_.toLinks) seenBy.Add(l.address);
  built_ = true;
}

const std::string& DownlinkTics::PathStampLine(int64_t epoch) {
  std::string& line = room_.stampLine;
  if (!line.empty() && epoch == room_.stampEpoch && own_ == room_.stampOwn) return line;
  line.reserve(80);  // "Path 32768:32768/32768.32768 <unix time> <date> UTC" and CR LF
  line = "Path ";
  AppendAddressTextShort(line, own_);
  line += ' ';
  AppendPathStamp(line, epoch);
  line += "\r\n";
  room_.stampEpoch = epoch;
  room_.stampOwn = own_;
  return line;
}

void DownlinkTics::For(const AreaLink& link, const platform::ClockReading& at, std::string* text) {
  if (!built_) BuildShared();
  const std::string& stamp = PathStampLine(at.epoch);
  text->clear();
  text->reserve(room_.head.size() + room_.body.size() + stamp.size() + room_.seenBy.size() + 40 +
                link.password.size());
  *text += room_.head;
  AddAddressLine(*text, "To", link.address);
  *text += room_.body;
  *text += stamp;
  *text += room_.seenBy;
  AddLine(*text, "Pw", link.password);
}

std::string DownlinkTics::For(const AreaLink& link, const platform::ClockReading& at) {
  std::string text;
  For(link, at, &text);
  return text;
}

std::string TicText(const TicRecord& tic, const AreaLink& link, const AreaDef& area,
                    const FidoAddress& ownAddress, const platform::ClockReading& at) {
  return DownlinkTics(tic, area, ownAddress, tic.Size).For(link, at);
}

Status WriteTicFile(Distribution& dist, const std::string& outDir, std::string_view text,
                    std::string* path) {
  RunContext& run = dist.run;
  Result<TextWriter> file = CreateTicFile(dist, outDir, run.clock.Now(), path);
  if (!file.ok()) {
    run.log.Error("Unable to create " + *path + ".");
    return Status::Error(file.code());
  }
  file->Write(text);
  Status closed = file->Close();
  if (!closed.ok()) {
    // A full or failing disk: no downlink is given half a TIC.
    run.log.Error(closed.message());
    (void)run.files.Delete(*path);
    return Status::Error(closed.code());
  }
  return Status::Ok();
}

Result<std::string> WriteTicFile(Distribution& dist, const std::string& outDir,
                                 std::string_view text) {
  std::string path;
  Status written = WriteTicFile(dist, outDir, text, &path);
  if (!written.ok()) return written;
  return path;
}

Result<std::string> WriteTic(Distribution& dist, const TicRecord& tic, const std::string& outDir,
                             const AreaLink& link, const AreaDef& area, Forwarding) {
  return WriteTicFile(dist, outDir,
                      TicText(tic, link, area, dist.run.mailer.address, dist.run.clock.Now()));
}

}  // namespace lumren
