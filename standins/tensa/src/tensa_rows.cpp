// Row operations and the control surface of the TENSA stand-in.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/processor.h"
#include "tensa/control.h"
#include "tensa/rows.h"
#include "tensa_kernels.h"

namespace tensa {
namespace {

std::atomic<bool> g_logging{false};
std::mutex g_logLock;
std::vector<std::string> g_log;
std::atomic<int> g_combineFailures{0};

void Note(const char* name) {
  if (!g_logging.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(g_logLock);
  g_log.emplace_back(name);
}

// One pending failure taken, or every call while the count is negative.
bool CombineFails() {
  int n = g_combineFailures.load();
  while (n > 0 && !g_combineFailures.compare_exchange_weak(n, n - 1)) {
  }
  return n != 0;
}

template <typename... P>
bool Valid(std::size_t count, P... rows) {
  return count == 0 || ((rows != nullptr) && ...);
}

std::uint16_t Sat(std::uint64_t v) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535)); }

}  // namespace

// The other sources of the library log through the same list.
void NoteCall(const char* name) { Note(name); }

bool testSIMD(ESIMDUnit unit) {
  static const bool plain = [] {
    const char* level = std::getenv("TENSA_SIMD");
    return level && std::strcmp(level, "plain") == 0;
  }();
  if (plain) return false;
  const platform::cpu::Features& f = platform::cpu::features();
  switch (unit) {
    case SIMD_SSE2: return f.sse2;
    case SIMD_SSE42: return f.sse2 && f.sse41 && f.sse42;
    case SIMD_AVX: return f.avx;
    case SIMD_AVX2: return f.avx && f.avx2;
    default: return false;
  }
}

bool copy(const std::uint32_t* s, std::uint32_t* d, std::size_t n) {
  Note("copy");
  if (!Valid(n, s, d)) return false;
  if (n) std::memmove(d, s, n * sizeof *s);
  return true;
}

bool set(std::uint16_t value, std::uint16_t* d, std::size_t n) {
  Note("set");
  if (!Valid(n, d)) return false;
  std::fill(d, d + n, value);
  return true;
}

bool sr(const std::uint16_t* s, std::uint16_t* d, std::uint32_t shift, std::size_t n) {
  Note("sr");
  if (!Valid(n, s, d)) return false;
  for (std::size_t i = 0; i < n; ++i) d[i] = shift >= 16 ? 0 : static_cast<std::uint16_t>(s[i] >> shift);
  return true;
}

bool sl(const std::uint16_t* s, std::uint16_t* d, std::uint32_t shift, std::size_t n) {
  Note("sl");
  if (!Valid(n, s, d)) return false;
  for (std::size_t i = 0; i < n; ++i) d[i] = shift >= 16 ? 0 : static_cast<std::uint16_t>(s[i] << shift);
  return true;
}

bool sl(std::uint16_t* d, std::uint32_t shift, std::size_t n) { return sl(d, d, shift, n); }

bool vand(const std::uint16_t* s, std::uint16_t mask, std::uint16_t* d, std::size_t n) {
  Note("vand");
  if (!Valid(n, s, d)) return false;
  for (std::size_t i = 0; i < n; ++i) d[i] = s[i] & mask;
  return true;
}

bool vor(const std::uint16_t* s, std::uint16_t* d, std::size_t n) {
  Note("vor");
  if (!Valid(n, s, d)) return false;
  for (std::size_t i = 0; i < n; ++i) d[i] |= s[i];
  return true;
}

bool max(const std::uint16_t* s, std::uint16_t value, std::uint16_t* d, std::size_t n) {
  Note("max");
  if (!Valid(n, s, d)) return false;
  for (std::size_t i = 0; i < n; ++i) d[i] = std::max(s[i], value);
  return true;
}

bool max(std::uint16_t value, std::uint16_t* d, std::size_t n) { return max(d, value, d, n); }

bool sub(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* d, std::size_t n) {
  Note("sub");
  if (!Valid(n, a, b, d)) return false;
  for (std::size_t i = 0; i < n; ++i) d[i] = a[i] > b[i] ? static_cast<std::uint16_t>(a[i] - b[i]) : 0;
  return true;
}

bool add_sr(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* d, std::uint32_t shift, std::size_t n) {
  Note("add_sr");
  if (!Valid(n, a, b, d)) return false;
  for (std::size_t i = 0; i < n; ++i) d[i] = shift >= 17 ? 0 : Sat((std::uint32_t{a[i]} + b[i]) >> shift);
  return true;
}

bool div_sl(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* d, std::uint32_t shift, std::size_t n) {
  Note("div_sl");
  if (!Valid(n, a, b, d)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == 0) {
      d[i] = 0;
    } else if (b[i] == 0 || shift >= 32) {
      d[i] = 65535;
    } else {
      d[i] = Sat((std::uint64_t{a[i]} << shift) / b[i]);
    }
  }
  return true;
}

bool lut(const std::uint16_t* s, const std::uint16_t* table, std::uint16_t* d, std::size_t n) {
  Note("lut");
  if (!Valid(n, s, table, d)) return false;
  for (std::size_t i = LutFast(s, table, d, n); i < n; ++i) d[i] = table[s[i]];
  return true;
}

bool lut(const std::uint16_t* table, std::uint16_t* d, std::size_t n) { return lut(d, table, d, n); }

bool separate_2(const std::uint16_t* s, std::uint16_t* a, std::uint16_t* b, std::size_t n) {
  Note("separate_2");
  if (!Valid(n, s, a, b)) return false;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight pairs a step: the even samples sign-extended from the low halves of
  // 32-bit lanes, the odd ones from the high halves, packed back exactly.
  for (; i + 8 <= n; i += 8) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i + 8));
    const __m128i even = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16));
    const __m128i odd = _mm_packs_epi32(_mm_srai_epi32(p0, 16), _mm_srai_epi32(p1, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), even);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), odd);
  }
#endif
  for (; i < n; ++i) {
    a[i] = s[2 * i];
    b[i] = s[2 * i + 1];
  }
  return true;
}

bool separate_3(const std::uint16_t* s, std::uint16_t* a, std::uint16_t* b, std::uint16_t* c, std::size_t n) {
  Note("separate_3");
  if (!Valid(n, s, a, b, c)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = s[3 * i];
    b[i] = s[3 * i + 1];
    c[i] = s[3 * i + 2];
  }
  return true;
}

bool combine_2(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* d, std::size_t n) {
  Note("combine_2");
  if (!Valid(n, a, b, d) || CombineFails()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    d[2 * i] = a[i];
    d[2 * i + 1] = b[i];
  }
  return true;
}

bool combine_3(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c, std::uint16_t* d,
               std::size_t n) {
  Note("combine_3");
  if (!Valid(n, a, b, c, d) || CombineFails()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    d[3 * i] = a[i];
    d[3 * i + 1] = b[i];
    d[3 * i + 2] = c[i];
  }
  return true;
}

bool transform(std::uint16_t* t, const float m[3][4], std::size_t n) {
  Note("transform");
  if (!Valid(n, t, m)) return false;
  for (std::size_t i = 0; i < n; ++i, t += 3) {
    const float x0 = t[0], x1 = t[1], x2 = t[2];
    for (int j = 0; j < 3; ++j) {
      const float v = m[j][0] * x0 + m[j][1] * x1 + m[j][2] * x2 + m[j][3];
      t[j] = static_cast<std::uint16_t>(std::clamp(std::nearbyint(v), 0.0f, 65535.0f));
    }
  }
  return true;
}

namespace control {

void logCalls(bool on) {
  std::lock_guard lock(g_logLock);
  g_log.clear();
  g_logging = on;
}

std::vector<std::string> calls() {
  std::lock_guard lock(g_logLock);
  return g_log;
}

void failCombine(int count) { g_combineFailures = count; }

}  // namespace control
}  // namespace tensa
