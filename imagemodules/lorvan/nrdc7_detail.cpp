// Detail noise reduction of one pyramid level: noise level from the luma
// brightness, directional smoothing, coring and the two detail gains.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "nr_types.h"
#include "qel_parallel.h"

namespace qel::lorvan {
namespace {

struct Offset {
  int dy, dx;
};

// Direction k: the four pixels compared with the centre, and the four detail
// positions averaged along it.
constexpr Offset kDirectionPixels[8][4] = {
    {{0, 1}, {0, -1}, {0, 2}, {0, -2}},   {{0, 1}, {0, -1}, {1, -2}, {-1, 2}},
    {{-2, 2}, {-1, 1}, {1, -1}, {2, -2}}, {{-1, 0}, {1, 0}, {2, -1}, {-2, 1}},
    {{-1, 0}, {1, 0}, {-2, 0}, {2, 0}},   {{-1, 0}, {1, 0}, {2, 1}, {-2, -1}},
    {{-1, -1}, {1, 1}, {-2, -2}, {2, 2}}, {{0, 1}, {0, -1}, {-1, -2}, {1, 2}},
};
constexpr Offset kDetailPixels[8][4] = {
    {{0, 1}, {0, 2}, {0, -1}, {0, -2}},   {{0, 1}, {-1, 2}, {0, -1}, {1, -2}},
    {{-1, 1}, {-2, 2}, {1, -1}, {2, -2}}, {{-1, 0}, {-2, 1}, {1, 0}, {2, -1}},
    {{-1, 0}, {-2, 0}, {1, 0}, {2, 0}},   {{-1, 0}, {-2, -1}, {1, 0}, {2, 1}},
    {{-1, -1}, {-2, -2}, {1, 1}, {2, 2}}, {{0, -1}, {-1, -2}, {0, 1}, {1, 2}},
};
// Edge strength: horizontal, rising diagonal, vertical, falling diagonal.
constexpr Offset kEdgePixels[4][4] = {
    {{0, 1}, {0, -1}, {0, 2}, {0, -2}},
    {{-2, 2}, {-1, 1}, {1, -1}, {2, -2}},
    {{1, 0}, {-1, 0}, {2, 0}, {-2, 0}},
    {{-1, -1}, {-2, -2}, {1, 1}, {2, 2}},
};

// One channel's values at one stage.
struct Channel {
  const std::uint16_t* knots;
  int lvlGain, smtFlg, oriFlg, csFlg, varTh, varSlope, coefMax, coefMin, smtTh, smtSlope, crGainMin, crTh, orGain,
      nrGain;
};

Channel channelOf(const NrDc7Param& p, int c, int s) {
  if (c == 0)
    return {p.sNrMdlY[s], p.sNrLvlGainY[s], p.cSmtFlgY[s], p.cOriFlgY[s], p.cCsFlgY[s], p.sVarThY[s],
            p.sVarSlopeY[s], p.sCoefMaxY[s], p.sCoefMinY[s], p.sSmtThY[s], p.sSmtSlopeY[s], p.sCrGainMinY[s],
            p.sCrThY[s], p.sOrGainY[s], p.sNrGainY[s]};
  if (c == 1)
    return {p.sNrMdlCb[s], p.sNrLvlGainCb[s], p.cSmtFlgCb[s], p.cOriFlgCb[s], p.cCsFlgCb[s], p.sVarThCb[s],
            p.sVarSlopeCb[s], p.sCoefMaxCb[s], p.sCoefMinCb[s], p.sSmtThCb[s], p.sSmtSlopeCb[s],
            p.sCrGainMinCb[s], p.sCrThCb[s], p.sOrGainCb[s], p.sNrGainCb[s]};
  return {p.sNrMdlCr[s], p.sNrLvlGainCr[s], p.cSmtFlgCr[s], p.cOriFlgCr[s], p.cCsFlgCr[s], p.sVarThCr[s],
          p.sVarSlopeCr[s], p.sCoefMaxCr[s], p.sCoefMinCr[s], p.sSmtThCr[s], p.sSmtSlopeCr[s], p.sCrGainMinCr[s],
          p.sCrThCr[s], p.sOrGainCr[s], p.sNrGainCr[s]};
}

// Noise level over the brightness index, linear between the model's knots.
void fillNoiseTable(std::int16_t* table, int entries, const Channel& ch, int bits) {
  const int s = bits - 3;
  for (int m = 0; m < entries; ++m) {
    const int k = (m >> s) & 7;
    const int k0 = ch.knots[k], k1 = ch.knots[k + 1];
    const int n = ((k0 + (((m - k * (1 << s)) * (k1 - k0) + (1 << (bits - 4))) >> s)) * ch.lvlGain) >> 4;
    table[m] = static_cast<std::int16_t>(static_cast<std::uint16_t>(n));
  }
}

// Soft threshold; the threshold product is taken in 64 bits.
int core(int value, std::int64_t scaledNoise, std::int64_t ct, int max) {
  const int t = static_cast<int>(std::min<std::int64_t>((scaledNoise * ct + 512) >> 10, max));
  return value >= 0 ? std::max(value - t, 0) : std::min(value + t, 0);
}

}  // namespace

bool NrdDc7(CNrDc7Engine* engine, std::int16_t* result, const std::int16_t* levelA, const std::int16_t* upC,
            std::int32_t bits, int stage, NrDc7Param* p) {
  LogList* list = engine ? engine->messages : nullptr;
  if (!levelA || !p || !result || !upC) return AppendLogLine(list, kLogError, L"NrdDc7: One of params is NULL."), false;
  if (bits < 8) return AppendLogLine(list, kLogError, L"NrdDc7: Effective bit number is invalid. (%d)", bits), false;
  if (stage > 6 || stage < 0)
    return AppendLogLine(list, kLogError, L"NrdDc7: input stage is invalid. (%d)", stage), false;
  const int mode = p->cAdpcMode;
  if (mode > 2) return false;

  const int b = bits, stages = p->cStageNum, i = stage;
  const bool lastStage = i == stages - 1;
  const int vMin = -(1 << b), vMax = (1 << b) - 1;
  const int q6 = b - 6;
  const int refShift = mode == 0 ? b - 6 : mode == 1 ? b - 4 : b - 3;
  const int entries = (3 << b) / 2 + 1;

  // All three tables filled before the rows read them.
  WorkBuffer tables[3];
  Channel channels[3];
  try {
    for (int c = 0; c < 3; ++c) {
      if (tables[c].allocate(entries) != S_OK) return false;
      channels[c] = channelOf(*p, c, i);
      fillNoiseTable(tables[c].data(), entries, channels[c], b);
    }
  } catch (const std::bad_alloc&) {
    return AppendLogLine(list, kLogError, L"NrDc7: Error create new memory for optimize."), false;
  }

  const int aw = p->levelW[i], cw = p->upW[i];
  const int rw = p->resultW[i], rh = p->resultH[i];
  const int dA = (p->borderOffset[stages] - p->borderOffset[i]) >> i;
  const int dC = (p->borderOffset[stages] - p->borderOffset[i + 1]) >> i;

  parallelFor(rh, [&](std::int64_t yy) {
    const int y = static_cast<int>(yy);
    for (int x = 0; x < rw; ++x) {
      const std::int16_t* a0 = levelA + (std::int64_t(y + dA) * aw + (x + dA)) * 3;
      const std::int16_t* c0 = upC + (std::int64_t(y + dC) * cw + (x + dC)) * 3;
      auto A = [&](int dy, int dx, int c) -> int { return a0[(std::int64_t(dy) * aw + dx) * 3 + c]; };
      auto C = [&](int dy, int dx, int c) -> int { return c0[(std::int64_t(dy) * cw + dx) * 3 + c]; };

      int ring = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dy || dx) ring += A(dy, dx, 0);
      int m = (7 * (ring >> 3) + A(0, 0, 0)) >> 3;
      if (m < 0) m = (1 << b) - m;
      m = std::clamp(m, 0, entries - 1);  // brightness outside the model's range

      std::int16_t* out = result + (std::int64_t(y) * rw + x) * 3;
      for (int c = 2; c >= 0; --c) {
        const Channel& ch = channels[c];
        const int n = static_cast<std::uint16_t>(tables[c].data()[m]);
        const std::int64_t ct = std::int64_t(ch.crTh) << (b - 8);
        const int d0 = A(0, 0, c) - C(0, 0, c);
        auto finish = [&](int cored) {
          const int v = (ch.orGain * d0 + ch.nrGain * cored + 32) >> 6;
          out[c] = static_cast<std::int16_t>(std::clamp(v, vMin, vMax));
        };

        if (lastStage || (i == 0 && c != 0)) {
          if (lastStage && stages == 1 && c != 0) {
            out[c] = 0;  // one stage: only luma carries detail
            continue;
          }
          const int dc = std::clamp(d0, vMin, vMax);
          finish(core(dc, (std::int64_t(n) * 255) >> 7, ct, vMax));
          continue;
        }

        // Edge strength around the reference of the edge window.
        auto edge = [&](int dy, int dx) { return ch.smtFlg ? C(dy, dx, c) : A(dy, dx, c); };
        int ref;
        if (mode == 0) {
          ref = edge(0, 0) >> refShift;
        } else {
          int sum = edge(-1, 0) + edge(1, 0) + edge(0, -1) + edge(0, 1);
          if (mode == 2) sum += edge(-2, 0) + edge(2, 0) + edge(0, -2) + edge(0, 2);
          ref = sum >> refShift;
        }
        int e = 0;
        for (const auto& group : kEdgePixels) {
          int sum = 0;
          for (const auto& o : group) sum += std::abs(ref - (edge(o.dy, o.dx) >> q6));
          e = std::max(e, sum);
        }

        // Direction of least change.
        auto dir = [&](int dy, int dx) { return ch.oriFlg ? C(dy, dx, c) : A(dy, dx, c); };
        const int centre = A(0, 0, c) >> q6;
        int best = 0, bestSum = 0;
        for (int k = 0; k < 8; ++k) {
          int sum = 0;
          for (const auto& o : kDirectionPixels[k]) sum += std::abs(centre - (dir(o.dy, o.dx) >> q6));
          if (k == 0 || sum < bestSum) best = k, bestSum = sum;
        }
        int d[5] = {d0, 0, 0, 0, 0};
        for (int j = 0; j < 4; ++j) {
          const Offset o = kDetailPixels[best][j];
          d[j + 1] = A(o.dy, o.dx, c) - C(o.dy, o.dx, c);
        }
        const int mean = (d[1] + d[2] + d[3] + d[4] + 2) >> 2;

        int w = 255;
        if (!ch.csFlg) {
          int v = 0;
          for (int j = 0; j < 5; ++j) v += std::abs((d[j] >> q6) - (mean >> q6));
          v = std::min(255, v);
          const int g = std::min(255, (ch.varTh * n + 64) >> 7);
          const int t = std::clamp(ch.varSlope * (v - g), 0, 255);
          w = std::max(ch.coefMin, ch.coefMax - t);
        }
        const int sd = std::clamp(d0 - (((d0 - mean) * w + 128) >> 8), vMin, vMax);

        const int g = std::min(255, (ch.smtTh * n + 64) >> 7);
        const int h = std::clamp(ch.smtSlope * (e - g), 0, 255);
        const int f = std::max(ch.crGainMin, 255 - h);
        finish(core(sd, (std::int64_t(f) * n) >> 7, ct, vMax));
      }
    }
  });
  return true;
}

}  // namespace qel::lorvan
