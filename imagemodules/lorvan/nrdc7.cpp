// Pyramid of one strip: bordering, low-pass and down-sampling, and the rebuild
// from the coarsest level up.
#include <algorithm>
#include <limits>
#include <new>

#include "nr_types.h"
#include "qel_parallel.h"

namespace qel::lorvan {
namespace {

constexpr int kMaxStageIndex = 6;

void message(CNrDc7Engine* engine, const wchar_t* text) {
  AppendLogLine(engine ? engine->messages : nullptr, kLogError, text);
}

template <class... Args>
void message(CNrDc7Engine* engine, const wchar_t* format, Args... args) {
  AppendLogLine(engine ? engine->messages : nullptr, kLogError, format, args...);
}

int border(const NrDc7Param& p) {
  int b = 0;
  for (int s = 0; s < p.cStageNum; ++s) b += ((p.cKerSize[s] - 1) / 2) << s;
  return b;
}

int farBorder(int size, int b, int stages) {
  const int mask = (1 << (stages - 1)) - 1;
  const int rest = (size - 1) & mask;
  return rest == 0 ? b : b + mask - rest + 1;
}

// Level s+1 brought to level s geometry: a copy at the last stage, else a
// bilinear doubling to (2w - 1) x (2h - 1).
void upsample(std::int16_t* dst, const std::int16_t* src, int w, int h, bool copyOnly) {
  if (copyOnly) {
    std::copy_n(src, std::size_t(w) * h * 3, dst);
    return;
  }
  const int dw = 2 * w - 1;
  parallelFor(h, [&](std::int64_t yy) {
    const int y = static_cast<int>(yy);
    const bool lastRow = y == h - 1;
    for (int x = 0; x < w; ++x) {
      const bool lastCol = x == w - 1;
      for (int c = 0; c < 3; ++c) {
        const int a = src[(y * w + x) * 3 + c];
        const int b = lastCol ? 0 : src[(y * w + x + 1) * 3 + c];
        const int cc = lastRow ? 0 : src[((y + 1) * w + x) * 3 + c];
        const int d = lastCol || lastRow ? 0 : src[((y + 1) * w + x + 1) * 3 + c];
        std::int16_t* row0 = dst + std::size_t(2 * y) * dw * 3;
        row0[(2 * x) * 3 + c] = static_cast<std::int16_t>(a);
        if (!lastCol) row0[(2 * x + 1) * 3 + c] = static_cast<std::int16_t>((a + b + 1) >> 1);
        if (!lastRow) {
          std::int16_t* row1 = row0 + std::size_t(dw) * 3;
          row1[(2 * x) * 3 + c] = static_cast<std::int16_t>((a + cc + 1) >> 1);
          if (!lastCol) row1[(2 * x + 1) * 3 + c] = static_cast<std::int16_t>((a + b + cc + d + 2) >> 2);
        }
      }
    }
  });
}

// Level buffers of the engine: 1, 2 and the coarsest (level S).
WorkBuffer& levelBuffer(CNrDc7Engine& e, int level, int stages) {
  if (level == stages) return e.coarsest;
  return level == 1 ? e.level1 : e.level2;
}

WorkBuffer& resultBuffer(CNrDc7Engine& e, int level, int stages) {
  if (level == stages) return e.coarsestResult;
  return level == 1 ? e.result1 : e.result2;
}

}  // namespace

int borderedSize(int size, const NrDc7Param& p) {
  const int b = border(p);
  return b + size + farBorder(size, b, p.cStageNum);
}

bool NoiseReductionDc7(CNrDc7Engine* engine, const NrImageDesc* input, NrDc7Param* param, NrImageDesc* output) {
  if (!input) return message(engine, L"NoiseReductionDc7: Input image is NULL"), false;
  if (!output) return message(engine, L"NoiseReductionDc7: Output image memory has to be allocated."), false;
  if (!param || !IsValidParam(engine, param))
    return message(engine, L"NoiseReductionDc7: NrDc7Param is NULL or invalid."), false;
  if (input->colorType == 0) return message(engine, L"NoiseReductionDc7: Error input image color type.."), false;

  output->planeFlag = input->planeFlag;
  output->channels = input->channels;
  output->bits = input->bits;
  output->reserved[0] = input->reserved[0];
  output->reserved[1] = input->reserved[1];
  output->colorType = input->colorType;

  const int w = input->width, h = input->height, stages = param->cStageNum;
  const int b = border(*param);
  const int right = farBorder(w, b, stages), bottom = farBorder(h, b, stages);
  const int pw = b + w + right, ph = b + h + bottom;
  // The record keeps level sizes in 16 bits.
  if (w < 1 || h < 1 || pw > std::numeric_limits<std::int16_t>::max() ||
      ph > std::numeric_limits<std::int16_t>::max())
    return message(engine, L"NoiseReductionDc7: input size is invalid. (%d,%d)", w, h), false;

  try {
    const std::uint64_t bordered = std::uint64_t(pw) * ph * 3;
    WorkBuffer in, out;
    if (in.allocate(bordered) != S_OK || out.allocate(bordered) != S_OK) return false;
    if (!CpyBndry(engine, in.data(), input->samples, b, right, b, bottom, w, h))
      return message(engine, L"NoiseReductionDc7: Noise reduction result false."), false;

    std::uint64_t z = bordered;
    if (stages > 1) {
      z >>= 2;
      if (engine->level1.allocate(z) != S_OK || engine->result1.allocate(z) != S_OK) return false;
    }
    if (stages > 2) {
      z >>= 2;
      if (engine->level2.allocate(z) != S_OK || engine->result2.allocate(z) != S_OK) return false;
    }
    if (engine->coarsest.allocate(z) != S_OK || engine->coarsestResult.allocate(z) != S_OK) return false;

    std::int32_t rw = pw, rh = ph;
    if (!RunNryDc7(engine, out.data(), in.data(), param, &rw, &rh, input->bits))
      return message(engine, L"NoiseReductionDc7: Noise reduction result false."), false;
    if (!Crop(engine, output->samples, out.data(), rw, rh, w, h)) return false;
    output->width = w;
    output->height = h;
    return true;
  } catch (const std::bad_alloc&) {
    return message(engine, L"NoiseReductionDc7: Error create new memory."), false;
  }
}

bool CpyBndry(CNrDc7Engine* engine, std::int16_t* dst, const std::int16_t* src, int left, int right, int top,
              int bottom, int width, int height) {
  if (!src || !dst) return message(engine, L"CpyBndry: One of params is NULL."), false;
  if (width <= 0 || height <= 0)
    return message(engine, L"CpyBndry: input size is invalid. (%d,%d)", width, height), false;
  const int dw = left + width + right;
  auto fillRow = [&](std::int16_t* row, const std::int16_t* from) {
    for (int x = 0; x < left; ++x) std::copy_n(from, 3, row + x * 3);
    std::copy_n(from, std::size_t(width) * 3, row + left * 3);
    for (int x = 0; x < right; ++x) std::copy_n(from + (width - 1) * 3, 3, row + (left + width + x) * 3);
  };
  parallelFor(top, [&](std::int64_t y) { fillRow(dst + y * dw * 3, src); });
  parallelFor(height, [&](std::int64_t y) { fillRow(dst + (top + y) * dw * 3, src + y * width * 3); });
  parallelFor(bottom, [&](std::int64_t y) {
    fillRow(dst + (top + height + y) * dw * 3, src + std::int64_t(height - 1) * width * 3);
  });
  return true;
}

bool RunNryDc7(CNrDc7Engine* engine, std::int16_t* result, std::int16_t* input, NrDc7Param* p, std::int32_t* width,
               std::int32_t* height, std::int32_t bits) {
  if (!input || !p) return message(engine, L"RunNryDc7: One of params is NULL."), false;
  if (bits <= 7) return message(engine, L"RunNryDc7: Effective bit number is invalid. (%d)", bits), false;
  const int stages = p->cStageNum;
  const int pw = *width, ph = *height;
  try {
    p->levelW[0] = static_cast<std::int16_t>(pw);
    p->levelH[0] = static_cast<std::int16_t>(ph);
    p->borderOffset[0] = 0;
    p->levelImage[0] = input;
    p->result[0] = result;
    for (int s = 1; s <= stages; ++s) {
      p->levelImage[s] = levelBuffer(*engine, s, stages).data();
      p->result[s] = resultBuffer(*engine, s, stages).data();
    }

    for (int s = 0; s < stages; ++s)
      if (!Lpf1Down(engine, p->levelImage[s + 1], p->levelImage[s], s, p))
        return message(engine, L"RunNryDc7: Low pass filter 1 & down sampling result false."), false;

    std::copy_n(p->levelImage[stages], std::size_t(p->levelW[stages]) * p->levelH[stages] * 3, p->result[stages]);
    p->resultW[stages] = p->levelW[stages];
    p->resultH[stages] = p->levelH[stages];

    const std::uint64_t full = std::uint64_t(pw) * ph * 3;
    for (int i = stages - 1; i >= 0; --i) {
      const std::uint64_t size = i == 0 ? full : (full >> stages) << (stages - i);
      WorkBuffer up, upResult;
      if (up.allocate(size) != S_OK || upResult.allocate(size) != S_OK) return false;
      p->upImage[i] = up.data();
      p->upResult[i] = upResult.data();
      if (!UpLpf2(engine, p->upImage[i], p->levelImage[i + 1], i, p))
        return message(engine, L"RunNryDc7: Low pass filter 2 & up result false."), false;
      if (!NrdDc7(engine, p->result[i], p->levelImage[i], p->upImage[i], bits, i, p))
        return message(engine, L"RunNryDc7: NrdDC7 result false."), false;
      if (!UpLpf2Add(engine, p->result[i], p->upResult[i], p->result[i + 1], bits, i, p))
        return message(engine, L"RunNryDc7: UpLpf2Add result false."), false;
      p->upImage[i] = nullptr;
      p->upResult[i] = nullptr;
    }
    *width = p->resultW[0];
    *height = p->resultH[0];
    return true;
  } catch (const std::bad_alloc&) {
    return message(engine, L"RunNryDc7: Error create new memory."), false;
  }
}

bool Lpf1Down(CNrDc7Engine* engine, std::int16_t* dst, const std::int16_t* src, int s, NrDc7Param* p) {
  if (!src || !dst || !p) return message(engine, L"Lpf1Down: One of params is NULL."), false;
  if (s > kMaxStageIndex || s < 0) return message(engine, L"Lpf1Down: input stage is invalid. (%d)", s), false;
  const int k = p->cKerSize[s];
  if (k != 3 && k != 5) return false;
  const bool last = s == p->cStageNum - 1;
  const int w = p->levelW[s], h = p->levelH[s];
  const int step = last ? 1 : 2;
  const int ow = last ? w - (k - 1) : (w - (k == 3 ? 1 : 3)) / 2;
  const int oh = last ? h - (k - 1) : (h - (k == 3 ? 1 : 3)) / 2;
  if (ow < 1 || oh < 1) return message(engine, L"Lpf1Down: input stage is invalid. (%d)", s), false;
  p->levelW[s + 1] = static_cast<std::int16_t>(ow);
  p->levelH[s + 1] = static_cast<std::int16_t>(oh);
  p->borderOffset[s + 1] = static_cast<std::uint16_t>(p->borderOffset[s] + ((k == 3 ? 1 : 2) << s));

  parallelFor(oh, [&](std::int64_t oy) {
    const int y = static_cast<int>(oy) * step;
    for (int ox = 0; ox < ow; ++ox) {
      const int x = ox * step;
      for (int c = 0; c < 3; ++c) {
        const std::int16_t* cf = c == 0 ? p->cCffy[s] : p->cCffc[s];
        auto at = [&](int dy, int dx) -> int { return src[(std::int64_t(y + dy) * w + (x + dx)) * 3 + c]; };
        int v;
        if (k == 3) {
          const int orth = at(0, 1) + at(1, 0) + at(1, 2) + at(2, 1);
          const int diag = at(0, 0) + at(0, 2) + at(2, 0) + at(2, 2);
          v = (cf[0] * at(1, 1) + cf[1] * orth + cf[2] * diag + 8) >> 4;
        } else {
          const int orth1 = at(1, 2) + at(3, 2) + at(2, 1) + at(2, 3);
          const int diag1 = at(1, 1) + at(1, 3) + at(3, 1) + at(3, 3);
          const int orth2 = at(0, 2) + at(4, 2) + at(2, 0) + at(2, 4);
          const int knight = at(0, 1) + at(0, 3) + at(4, 1) + at(4, 3) + at(1, 0) + at(3, 0) + at(1, 4) + at(3, 4);
          const int corner = at(0, 0) + at(0, 4) + at(4, 0) + at(4, 4);
          v = (cf[0] * at(2, 2) + cf[1] * orth1 + cf[2] * diag1 + cf[3] * orth2 + cf[4] * knight +
               cf[5] * corner + 128) >> 8;
        }
        dst[(std::int64_t(oy) * ow + ox) * 3 + c] = static_cast<std::int16_t>(v);
      }
    }
  });
  return true;
}

bool UpLpf2(CNrDc7Engine* engine, std::int16_t* dst, const std::int16_t* src, int s, NrDc7Param* p) {
  if (!src || !dst || !p) return message(engine, L"UpLpf2: One of params is NULL."), false;
  if (s > kMaxStageIndex || s < 0) return message(engine, L"UpLpf2: input stage is invalid. (%d)", s), false;
  const bool last = s == p->cStageNum - 1;
  const int w = p->levelW[s + 1], h = p->levelH[s + 1];
  upsample(dst, src, w, h, last);
  p->upW[s] = static_cast<std::int16_t>(last ? w : 2 * w - 1);
  p->upH[s] = static_cast<std::int16_t>(last ? h : 2 * h - 1);
  p->resultW[s] = static_cast<std::int16_t>(last ? p->resultW[s + 1] : 2 * p->resultW[s + 1] - 1);
  p->resultH[s] = static_cast<std::int16_t>(last ? p->resultH[s + 1] : 2 * p->resultH[s + 1] - 1);
  return true;
}

bool UpLpf2Add(CNrDc7Engine* engine, std::int16_t* result, std::int16_t* work, const std::int16_t* coarser,
               std::int32_t bits, int s, NrDc7Param* p) {
  if (!result || !p || !work || !coarser) return message(engine, L"UpLpf2Add: One of params is NULL."), false;
  if (bits <= 7) return message(engine, L"UpLpf2Add: input bit is invalid. (%d)", bits), false;
  if (s > kMaxStageIndex || s < 0) return message(engine, L"UpLpf2Add: input stage is invalid. (%d)", s), false;
  const bool last = s == p->cStageNum - 1;
  upsample(work, coarser, p->resultW[s + 1], p->resultH[s + 1], last);
  const int w = p->resultW[s], h = p->resultH[s];
  const int yMax = (1 << bits) - 1, cMin = -(1 << (bits - 1)), cMax = (1 << (bits - 1)) - 1;
  parallelFor(h, [&](std::int64_t y) {
    std::int16_t* row = result + y * w * 3;
    const std::int16_t* up = work + y * w * 3;
    for (int x = 0; x < w; ++x) {
      row[x * 3] = static_cast<std::int16_t>(std::clamp(row[x * 3] + up[x * 3], 0, yMax));
      for (int c = 1; c < 3; ++c)
        row[x * 3 + c] = static_cast<std::int16_t>(std::clamp(row[x * 3 + c] + up[x * 3 + c], cMin, cMax));
    }
  });
  return true;
}

bool Crop(CNrDc7Engine* engine, std::int16_t* dst, const std::int16_t* src, int srcWidth, int srcHeight, int width,
          int height) {
  if (!src || !dst) return message(engine, L"Crop: One of params is NULL."), false;
  if (srcHeight < height || srcWidth < width)
    return message(engine, L"Crop: input size is invalid. (%d,%d)", width, height), false;
  parallelFor(height, [&](std::int64_t y) {
    std::copy_n(src + y * srcWidth * 3, std::size_t(width) * 3, dst + y * width * 3);
  });
  return true;
}

}  // namespace qel::lorvan
