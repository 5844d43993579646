// Generated batches: payloads and the TICs that announce them, written
// into a batch directory (Layout::Batch) once and linked into the inbound
// before each run.
//
// TIC i is named %08X.TIC, from the uplink 1:2/3 with its password, for
// the area BENCH:
//   Area BENCH / File <name> / Desc ... / Crc <hex> / From 1:2/3 /
//   Origin 1:2/3 / Pw SECRET / Seenby 1:2/3 / Path 1:2/3 <stamp>
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

namespace lumren::bench {

// The CRC texts of a batch's payloads (an index made for it must hold
// none of them, or its TICs become duplicates).
using CrcSet = std::unordered_set<std::string>;

// The CRC-32 of bytes as a TIC writes it: 8 upper-case hex digits.
std::string CrcText(const std::string& data);

// The payload size of the plain batches: the 4 KiB of a small archive.
inline constexpr size_t kPlainBytes = 4096;

// `count` payloads of `bytes` bytes, seeded random bytes behind a leading
// text that matches no archive signature, so that no unpacker runs.
CrcSet MakePlainBatch(const std::string& dir, int count, size_t bytes, uint32_t seed);
// One payload of `bytes` bytes (large: written in blocks) and its TIC.
CrcSet MakeLargePayload(const std::string& dir, uint64_t bytes, uint32_t seed);
// `count` ZIP archives made by zip, each holding a FILE_ID.DIZ of three
// lines and 4 KiB of seeded random bytes. False when zip cannot be run.
bool MakeZipBatch(const std::string& dir, int count, uint32_t seed);
// The CRC texts of the TICs in `dir`.
CrcSet ReadBatchCrcs(const std::string& dir);

// The batches the benchmarks share, kept on the build directory's file
// system (DiskCache): `tics` plain 4 KiB payloads (seeded with `tics`), or
// `count` ZIP payloads (empty when zip cannot make them).
std::string CachedPlainBatch(long tics);
std::string CachedZipBatch(long count);

}  // namespace lumren::bench
