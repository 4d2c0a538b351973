// The shared pseudo-random generator: Knuth's subtractive generator with 55
// words in wrapping unsigned 32-bit arithmetic. Its sequence after the
// load-time seed is fixed, which callers may rely on.
#include <ctime>

#include "zub/zubproc.h"

CZubRng g_cxRng;

namespace {
constexpr uint32_t kLoadSeed = 161803398u;
// Seeds at load time, after g_cxRng (defined above in this unit) exists.
struct LoadSeed {
  LoadSeed() { g_cxRng.Seed(kLoadSeed); }
} g_xLoadSeed;
}  // namespace

void CZubRng::Seed(uint32_t seed) {
  m_auWords[54] = seed;
  uint32_t mj = seed, mk = 1;
  for (unsigned i = 1; i <= 54; ++i) {
    unsigned k = (21 * i) % 55;
    m_auWords[k - 1] = mk;
    mk = mj - mk;
    mj = m_auWords[k - 1];
  }
  for (int round = 0; round < 4; ++round)
    for (unsigned i = 31; i <= 85; ++i) m_auWords[i - 31] -= m_auWords[i % 55];
  m_uNext = 0;
  m_uNextPrime = 31;
}

uint32_t CZubRng::Next() {
  m_uNext = (m_uNext + 1) % 55;
  m_uNextPrime = (m_uNextPrime + 1) % 55;
  uint32_t v = m_auWords[m_uNext] - m_auWords[m_uNextPrime];
  m_auWords[m_uNext] = v;
  return v;
}

uint32_t ZUBLIB_InitRNG() {
  g_cxRng.Seed(static_cast<uint32_t>(time(nullptr)));
  return 0;
}

uint32_t ZUBLIB_DeinitRNG() { return 0; }

unsigned int ZUBLIB_Random(unsigned int n) {
  uint32_t v = g_cxRng.Next();
  return n ? v % n : 0;  // no value lies below 0
}

unsigned int ZUBLIB_Random() { return g_cxRng.Next() % 0xFFFFFFFFu; }
