/*
 * Builds inbound directories for the benchmarks: payload files, each paired with a TIC that
 * carries the CRC of the bytes written. The Make functions fill a directory that is already there,
 * with plain files, one large file or zip archives. Payload bytes come from a generator seeded by
 * the caller, so equal arguments repeat the same random data. The Cached functions pass a Make
 * function to DiskCache under a key holding the count, and ReadBatchCrcs gets the CRCs back from
 * the TICs of a directory.
 */
#include "support/batch.h"

#include <cstdio>
#include <random>

#include "base/crc32.h"
#include "config/archiver_table.h"
#include "support/bench_util.h"
#include "support/child.h"
#include "support/layout.h"

namespace lumren::bench {
namespace {

// Leads every plain payload: no archive type starts like this.
constexpr char kPlainLead[] = "LUMBNCH";

// Zero-padded hex keeps name order equal to index order: 10 gives 0000000A.TIC.
std::string TicName(int index) {
  char name[16];
  snprintf(name, sizeof name, "%08X.TIC", static_cast<unsigned>(index));
  return name;
}

// ReadBatchCrcs relies on this layout: Crc must not be the first line, and eight digits must
// follow its blank.
void WriteTic(const std::string& dir, int index, const std::string& file, const std::string& crc) {
  WriteFile(dir + TicName(index), std::string("Area ") + kArea + "\r\nFile " + file +
                                      "\r\nDesc A file for the benchmark\r\nCrc " + crc +
                                      "\r\nFrom " + kUplink + "\r\nOrigin " + kUplink + "\r\nPw " +
                                      kUplinkPassword + "\r\nSeenby " + kUplink + "\r\nPath " +
                                      kUplink + " 1700000000 Tue Nov 14 22:13:20 2023 UTC\r\n");
}

// Adding 1000000 fixes the base name at eight characters for indexes up to 8,999,999: index 12
// gives B1000012.
std::string PayloadName(int index, const char* extension) {
  char name[32];
  snprintf(name, sizeof name, "B%07d%s", 1000000 + index, extension);
  return name;
}

// Bytes before `from` stay as they are, which preserves a lead already in place.
void RandomBytes(std::mt19937_64& rng, std::string& data, size_t from) {
  for (size_t i = from; i < data.size(); ++i) data[i] = static_cast<char>(rng() >> 56);
}

bool ZipArchives(const std::string& dir, const std::string& scratch, int count, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::string data(4096, '\0');
  for (int i = 0; i < count; ++i) {
    RandomBytes(rng, data, 0);
    WriteFile(scratch + "DATA.BIN", data);
    WriteFile(scratch + "FILE_ID.DIZ", "Benchmark archive " + std::to_string(i) +
                                           "\r\nA second line of its description\r\n"
                                           "and a third one\r\n");
    // The CRC is taken from the finished archive, since zip also stores the members' file times,
    // which the seed does not fix.
    std::string name = PayloadName(i, ".ZIP");
    if (RunQuietly({"zip", "-q", "-j", "-X", dir + name, scratch + "FILE_ID.DIZ",
                    scratch + "DATA.BIN"}) != 0)
      return false;
    WriteTic(dir, i, name, CrcText(ReadFile(dir + name)));
  }
  return true;
}

// A result of 0 from MatchArchiver counts as no match; anything else ends the run.
void CheckNoSignature(const std::string& data) {
  if (MatchArchiver(reinterpret_cast<const uint8_t*>(data.data()), data.size()) != 0)
    Die("a plain payload matches an archive signature");
}

}  // namespace

std::string CrcText(const std::string& data) {
  uint32_t crc =
      Crc32Block(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(data.data()), data.size()) ^
      0xFFFFFFFFu;
  char text[16];
  snprintf(text, sizeof text, "%08X", crc);
  return text;
}

CrcSet MakePlainBatch(const std::string& dir, int count, size_t bytes, uint32_t seed) {
  std::mt19937_64 rng(seed);
  // sizeof counts the closing NUL, so a payload has at least 8 bytes: the 7 of the lead and one
  // random byte.
  std::string data(std::max(bytes, sizeof kPlainLead), '\0');
  data.replace(0, sizeof kPlainLead - 1, kPlainLead);
  CrcSet crcs;
  for (int i = 0; i < count; ++i) {
    RandomBytes(rng, data, sizeof kPlainLead - 1);
    CheckNoSignature(data);
    std::string name = PayloadName(i, ".DAT"), crc = CrcText(data);
    crcs.insert(crc);
    WriteFile(dir + name, data);
    WriteTic(dir, i, name, crc);
  }
  return crcs;
}

CrcSet MakeLargePayload(const std::string& dir, uint64_t bytes, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::string block(size_t{1} << 20, '\0');
  std::string name = PayloadName(0, ".DAT");
  FILE* out = fopen((dir + name).c_str(), "wb");
  if (out == nullptr) Die("cannot write " + dir + name);
  uint32_t crc = 0xFFFFFFFFu;
  // The CRC register runs on from block to block and is inverted once after the loop. For 1.5 MiB,
  // n is 1,048,576 and then 524,288; only the first block gets the lead.
  for (uint64_t done = 0; done < bytes;) {
    RandomBytes(rng, block, 0);
    if (done == 0) block.replace(0, sizeof kPlainLead - 1, kPlainLead);
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - done));
    crc = Crc32Block(crc, reinterpret_cast<const uint8_t*>(block.data()), n);
    if (fwrite(block.data(), 1, n, out) != n) Die("cannot write " + dir + name);
    done += n;
  }
  // Buffered data may reach the disk only here, so a full disk can first show up in fclose.
  if (fclose(out) != 0) Die("cannot write " + dir + name);
  char text[16];
  snprintf(text, sizeof text, "%08X", crc ^ 0xFFFFFFFFu);
  WriteTic(dir, 0, name, text);
  return {text};
}

bool MakeZipBatch(const std::string& dir, int count, uint32_t seed) {
  char scratchTemplate[] = "/tmp/lumren-zip.XXXXXX";
  if (mkdtemp(scratchTemplate) == nullptr) Die("cannot make a scratch directory");
  std::string scratch = std::string(scratchTemplate) + "/";
  bool made = ZipArchives(dir, scratch, count, seed);
  // The scratch directory goes whether or not zip succeeded.
  RemoveTree(scratch);
  return made;
}

CrcSet ReadBatchCrcs(const std::string& dir) {
  CrcSet crcs;
  for (const std::string& name : ListFiles(dir)) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".TIC") != 0) continue;
    std::string tic = ReadFile(dir + name);
    // The search text is 6 characters long, hence at + 6. A TIC without it adds nothing.
    size_t at = tic.find("\r\nCrc ");
    if (at != std::string::npos) crcs.insert(tic.substr(at + 6, 8));
  }
  return crcs;
}

std::string CachedPlainBatch(long tics) {
  return DiskCache("plain-" + std::to_string(tics), [&](const std::string& dir) {
    MakePlainBatch(dir, static_cast<int>(tics), kPlainBytes, static_cast<uint32_t>(tics));
  });
}

std::string CachedZipBatch(long count) {
  // Stays true when DiskCache does not call the builder; a failed zip run yields an empty path.
  bool made = true;
  std::string dir = DiskCache("zip-" + std::to_string(count), [&](const std::string& d) {
    made = MakeZipBatch(d, static_cast<int>(count), static_cast<uint32_t>(count));
  });
  return made ? dir : "";
}

}  // namespace lumren::bench
