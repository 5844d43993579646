#include "base/crc32.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LUMREN_CRC_X86 1
#endif

namespace lumren {

namespace {

// Slice-by-16 tables, computed by the compiler; [0] is kCrc32Table.
constexpr std::array<std::array<uint32_t, 256>, 16> BuildSlices() {
  std::array<std::array<uint32_t, 256>, 16> slices{};
  slices[0] = kCrc32Table;
  for (int k = 1; k < 16; ++k)
    for (int i = 0; i < 256; ++i) {
      uint32_t prev = slices[k - 1][i];
      slices[k][i] = (prev >> 8) ^ kCrc32Table[prev & 0xFF];
    }
  return slices;
}

constexpr std::array<std::array<uint32_t, 256>, 16> kSlices = BuildSlices();

}  // namespace

uint32_t Crc32BlockPortable(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = kSlices;
  while (n >= 16) {
    uint32_t a =
        crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
          t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
    p += 16;
    n -= 16;
  }
  while (n--) crc = UpdateCrc32(*p++, crc);
  return crc;
}

// ---- Joining blocks ---------------------------------------------------------

namespace {

// a * b mod P, both bit-reflected (bit 31 is x^0).
constexpr uint32_t MulModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// [i]: x^(8 * 2^i) mod P, bit-reflected.
constexpr std::array<uint32_t, 64> kBytePowers = [] {
  std::array<uint32_t, 64> t{};
  t[0] = 1u << 23;
  for (size_t i = 1; i < t.size(); ++i) t[i] = MulModP(t[i - 1], t[i - 1]);
  return t;
}();

}  // namespace

uint32_t Crc32Shift(uint32_t crc, uint64_t n) {
  for (size_t i = 0; n != 0; ++i, n >>= 1)
    if (n & 1) crc = MulModP(crc, kBytePowers[i]);
  return crc;
}

// ---- Carry-less multiplication folding ----------------------------------------
//
// The message is cut into 128-bit chunks. A chunk that lies D bits before
// another is "folded" onto it: its low and high 64-bit halves are
// carry-less multiplied by x^(D+32) and x^(D-32) mod P (bit-reflected, as
// the CRC is) and the two products are XORed into the later chunk; the
// remainder mod P of the whole stays the same. Several chunks are folded
// side by side, then onto each other, until one 128-bit chunk is left at
// the position of the last 16 bytes; the table finishes those 16 bytes and
// the tail. The running value enters XORed into the first four bytes.

namespace {

// x^e mod P(x), not reflected.
constexpr uint64_t XPowModP(int e) {
  uint64_t r = 1;
  for (int i = 0; i < e; ++i) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  return r;
}

// x^e mod P(x), bit-reflected and shifted left by one, as the folding
// multiplies with it.
constexpr uint64_t FoldConstant(int e) {
  uint64_t r = XPowModP(e);
  uint64_t reflected = 0;
  for (int i = 0; i < 32; ++i)
    if (r & (1ull << i)) reflected |= 1ull << (31 - i);
  return reflected << 1;
}

static_assert(FoldConstant(544) == 0x154442BD4ull && FoldConstant(480) == 0x1C6E41596ull);

[[maybe_unused]] uint32_t FinishFolded(const uint8_t folded[16], const uint8_t* tail, size_t n) {
  return Crc32BlockPortable(Crc32BlockPortable(0, folded, 16), tail, n);
}

#ifdef LUMREN_CRC_X86

constexpr uint64_t kFold128[2] = {FoldConstant(160), FoldConstant(96)};
constexpr uint64_t kFold512[2] = {FoldConstant(544), FoldConstant(480)};
constexpr uint64_t kFold1024[2] = {FoldConstant(1056), FoldConstant(992)};

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds chunks of 16 bytes onto `x` and finishes with the table.
__attribute__((target("pclmul,sse2"))) uint32_t FinishSse(__m128i x, const uint8_t* p, size_t n) {
  const __m128i k128 = Load(reinterpret_cast<const uint8_t*>(kFold128));
  for (; n >= 16; p += 16, n -= 16) x = Fold(x, k128, Load(p));
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
  return FinishFolded(folded, p, n);
}

// Four chunks side by side (64 bytes a step). n >= 64.
__attribute__((target("pclmul,sse2"))) uint32_t Crc32Pclmul(uint32_t crc, const uint8_t* p,
                                                            size_t n) {
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = Load(reinterpret_cast<const uint8_t*>(kFold512));
  for (; n >= 64; p += 64, n -= 64) {
    x0 = Fold(x0, k512, Load(p));
    x1 = Fold(x1, k512, Load(p + 16));
    x2 = Fold(x2, k512, Load(p + 32));
    x3 = Fold(x3, k512, Load(p + 48));
  }
  const __m128i k128 = Load(reinterpret_cast<const uint8_t*>(kFold128));
  __m128i x = Fold(Fold(Fold(x0, k128, x1), k128, x2), k128, x3);
  return FinishSse(x, p, n);
}

#define LUMREN_AVX2_CLMUL __attribute__((target("avx2,vpclmulqdq,pclmul")))

LUMREN_AVX2_CLMUL inline __m256i Fold256(__m256i x, __m256i k, __m256i next) {
  __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
  __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

LUMREN_AVX2_CLMUL inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Eight chunks side by side in four 256-bit registers, 128 bytes a step.
struct Lanes {
  __m256i y0, y1, y2, y3;
};

LUMREN_AVX2_CLMUL inline Lanes StartLanes(uint32_t crc, const uint8_t* p) {
  __m256i first = _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc));
  return {_mm256_xor_si256(Load256(p), first), Load256(p + 32), Load256(p + 64), Load256(p + 96)};
}

LUMREN_AVX2_CLMUL inline __m256i LanesConstant() {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kFold1024)));
}

LUMREN_AVX2_CLMUL inline void FoldLanes(Lanes& l, __m256i k1024, const uint8_t* p) {
  l.y0 = Fold256(l.y0, k1024, Load256(p));
  l.y1 = Fold256(l.y1, k1024, Load256(p + 32));
  l.y2 = Fold256(l.y2, k1024, Load256(p + 64));
  l.y3 = Fold256(l.y3, k1024, Load256(p + 96));
}

// The eight chunks in message order folded onto each other, then the n
// bytes at p.
LUMREN_AVX2_CLMUL uint32_t FinishLanes(const Lanes& l, const uint8_t* p, size_t n) {
  const __m128i k128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFold128));
  const __m256i lanes[4] = {l.y0, l.y1, l.y2, l.y3};
  __m128i x = _mm256_castsi256_si128(lanes[0]);
  x = Fold(x, k128, _mm256_extracti128_si256(lanes[0], 1));
  for (int i = 1; i < 4; ++i) {
    x = Fold(x, k128, _mm256_castsi256_si128(lanes[i]));
    x = Fold(x, k128, _mm256_extracti128_si256(lanes[i], 1));
  }
  return FinishSse(x, p, n);
}

// n >= 256.
LUMREN_AVX2_CLMUL uint32_t Crc32Vpclmul(uint32_t crc, const uint8_t* p, size_t n) {
  Lanes lanes = StartLanes(crc, p);
  const __m256i k1024 = LanesConstant();
  for (p += 128, n -= 128; n >= 128; p += 128, n -= 128) FoldLanes(lanes, k1024, p);
  return FinishLanes(lanes, p, n);
}

// ---- Reduction by a sparse multiple -----------------------------------------
//
// Q(x) = x^(8*4018) + x^(8*2091) + x^(8*1837) + 1 is a multiple of P(x), so
// adding a multiple of Q to the message leaves its remainder as it is. The
// first byte of the message holds the highest terms; adding Q times the
// value of one byte, placed with its top term on that byte, clears the byte
// and XORs its value into the bytes 1927, 2181 and 4018 places later. Gone
// through byte by byte so, the message is left with all but its last 4018
// bytes clear, and those have the remainder of the whole.
//
// In place the work goes the other way round: each byte in turn takes in
// the bytes 1927, 2181 and 4018 places before it, as they stand by then (32
// bytes at a time, as no distance is shorter). The last 4018 bytes must
// pass nothing on, so what they took in from each other is given back at
// the end.
//
// This needs loads and XORs only and leaves the multiplier, which the
// folding keeps busy at its limit, free: so Crc32Overwriting reduces the
// first half of a block while it folds the second half in the same loop,
// and joins the two remainders with one multiplication mod P.

constexpr size_t kLag1 = 1927, kLag2 = 2181, kReduceSpan = 4018;
static_assert((XPowModP(8 * kReduceSpan) ^ XPowModP(8 * (kReduceSpan - kLag1)) ^
               XPowModP(8 * (kReduceSpan - kLag2)) ^ 1) == 0);

// A block this long or longer is reduced and folded side by side.
constexpr size_t kSideBySideMin = 32768;

// Reduces 128 bytes at q in place.
LUMREN_AVX2_CLMUL inline void Reduce128(uint8_t* q) {
  for (int i = 0; i < 4; ++i, q += 32) {
    __m256i v = _mm256_xor_si256(Load256(q), Load256(q - kLag1));
    v = _mm256_xor_si256(v, _mm256_xor_si256(Load256(q - kLag2), Load256(q - kReduceSpan)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), v);
  }
}

LUMREN_AVX2_CLMUL void XorInto(uint8_t* to, const uint8_t* from, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_xor_si256(Load256(to + i), Load256(from + i)));
  for (; i < n; ++i) to[i] ^= from[i];
}

// The running value, from 0, of the bytes reduced up to `end`: their last
// kReduceSpan bytes with what they took in from each other given back.
LUMREN_AVX2_CLMUL uint32_t ReducedCrc(const uint8_t* end) {
  const uint8_t* last = end - kReduceSpan;
  alignas(32) uint8_t left[kReduceSpan];
  std::memcpy(left, last, kReduceSpan);
  XorInto(left + kLag1, last, kReduceSpan - kLag1);
  XorInto(left + kLag2, last, kReduceSpan - kLag2);
  return Crc32Vpclmul(0, left, kReduceSpan);
}

// The first half of the block (a multiple of 128 bytes) is reduced in
// place, the rest folded, in one loop. n >= kSideBySideMin; the
// kReduceSpan bytes before `d` are cleared and used.
LUMREN_AVX2_CLMUL uint32_t Crc32SideBySide(uint32_t crc, uint8_t* d, size_t n) {
  const size_t half = (n / 2) & ~size_t(127);
  std::memset(d - kReduceSpan, 0, kReduceSpan);
  for (int i = 0; i < 4; ++i) d[i] ^= static_cast<uint8_t>(crc >> (8 * i));
  uint8_t* x = d;
  const uint8_t* y = d + half;
  const uint8_t* end = d + n;
  Lanes lanes = StartLanes(0, y);
  const __m256i k1024 = LanesConstant();
  for (y += 128; x < d + half && end - y >= 128; x += 128, y += 128) {
    Reduce128(x);
    FoldLanes(lanes, k1024, y);
  }
  for (; x < d + half; x += 128) Reduce128(x);
  for (; end - y >= 128; y += 128) FoldLanes(lanes, k1024, y);
  uint32_t second = FinishLanes(lanes, y, static_cast<size_t>(end - y));
  return Crc32Shift(ReducedCrc(d + half), n - half) ^ second;
}

enum class CrcPath { kPortable, kPclmul, kVpclmul };

CrcPath DetectPath() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") &&
      __builtin_cpu_supports("pclmul"))
    return CrcPath::kVpclmul;
  if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2")) return CrcPath::kPclmul;
  return CrcPath::kPortable;
}

const CrcPath g_path = DetectPath();

#endif  // LUMREN_CRC_X86

}  // namespace

uint32_t Crc32Block(uint32_t crc, const uint8_t* data, size_t n) {
#ifdef LUMREN_CRC_X86
  if (g_path == CrcPath::kVpclmul && n >= 256) return Crc32Vpclmul(crc, data, n);
  if (g_path != CrcPath::kPortable && n >= 64) return Crc32Pclmul(crc, data, n);
#endif
  return Crc32BlockPortable(crc, data, n);
}

const char* Crc32PathName() {
#ifdef LUMREN_CRC_X86
  switch (g_path) {
    case CrcPath::kVpclmul:
      return "VPCLMULQDQ (AVX2)";
    case CrcPath::kPclmul:
      return "PCLMULQDQ";
    case CrcPath::kPortable:
      break;
  }
#endif
  return "slice-by-16";
}

uint32_t Crc32Overwriting(uint32_t crc, uint8_t* data, size_t n) {
#ifdef LUMREN_CRC_X86
  static_assert(kCrcBlockRoom >= kReduceSpan);
  if (g_path == CrcPath::kVpclmul && n >= kSideBySideMin) return Crc32SideBySide(crc, data, n);
#endif
  return Crc32Block(crc, data, n);
}

}  // namespace lumren
