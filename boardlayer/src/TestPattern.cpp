#include "boardlayer/TestPattern.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "movie_reader.h"
#include "platform/regular_file.h"

namespace {

// Shared by every pattern source of the process, as the boards expect; kept
// atomic (and the copy memory locked) so two boards never race on them.
std::atomic<uint8_t> g_phase{0};
std::atomic<int32_t> g_noise{1};
struct CopyMemory {
  std::mutex mutex;
  int parts = 0, width = 0, height = 0;
};
CopyMemory& copyMemory() {
  static CopyMemory m;
  return m;
}

bool hasExtension(const char* path, const char* ext) {
  const size_t n = std::strlen(path);
  return n >= 4 && strcasecmp(path + n - 4, ext) == 0;
}

int32_t le32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t le16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

uint8_t CTestPattern::Phase() { return g_phase.load(); }
void CTestPattern::SetPhase(uint8_t phase) { g_phase = phase; }

CTestPattern::CTestPattern(int monochrome) : m_bMonochrome(monochrome) {}

CTestPattern::~CTestPattern() {
  FreeBitmap();
  m_movie.reset();
}

void CTestPattern::FreeBitmap() {
  delete[] m_pBitmapPixels;
  m_pBitmapPixels = nullptr;
  m_nBitmapBytes = 0;
  delete[] m_pBitmapHeader;
  m_pBitmapHeader = nullptr;
}

// ---- patterns ----------------------------------------------------------------

void CTestPattern::DrawPatternAt(int kind, uint8_t* buffer, int width, int height, int pixelBytes, bool advance) {
  if (!buffer || kind < 0 || kind > 2 || width <= 0 || height <= 0) return;
  const unsigned P = g_phase.load();
  const long s = static_cast<long>(width) * pixelBytes;
  const long n = s - 1;  // the row's last byte is left as it is
  // Kinds 1 and 2 are a fixed row plus a per-row offset (kind 2 leaves every
  // fourth byte 0), so each row is one add pass; all sums wrap at 8 bits.
  std::vector<uint8_t> base, mask;
  if (kind != 0 && n > 0) {
    base.resize(static_cast<size_t>(n));
    mask.resize(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
      const long c = i % 4;
      base[i] = static_cast<uint8_t>(kind == 1 ? i / 2 : c == 0 ? i / 2 : c == 1 ? i : c == 2 ? i / 3 : 0);
      mask[i] = kind == 2 && c == 3 ? 0 : 0xFF;
    }
  }
  for (long j = 0; j < height; ++j) {
    uint8_t* row = buffer + j * s;
    if (kind == 0) {
      // (i * j) / 2: from an even i0 on, ((i0 + k) * j) / 2 = i0 / 2 * j + (k * j) / 2,
      // so each run of 32 bytes is one row of 32 values plus an offset (8-bit sums).
      uint8_t run[32];
      for (uint32_t k = 0; k < 32; ++k) run[k] = static_cast<uint8_t>((k * static_cast<uint32_t>(j)) >> 1);
      const uint32_t start = P + static_cast<uint32_t>(j);
      long i = 0;
      for (; i + 32 <= n; i += 32) {
        const auto offset = static_cast<uint8_t>(start + static_cast<uint32_t>(i / 2) * static_cast<uint32_t>(j));
        for (int k = 0; k < 32; ++k) row[i + k] = static_cast<uint8_t>(run[k] + offset);
      }
      for (; i < n; ++i) row[i] = static_cast<uint8_t>(start + ((static_cast<uint32_t>(i) * static_cast<uint32_t>(j)) >> 1));
    } else {
      const auto offset = static_cast<uint8_t>(P + (kind == 1 ? 2 : 4) * j);
      const uint8_t* b = base.data();
      const uint8_t* m = mask.data();
      for (long i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(b[i] + (offset & m[i]));
    }
  }
  if (advance) g_phase = static_cast<uint8_t>(P + 4);
}

void CTestPattern::DrawPattern(int kind, uint8_t* buffer, int width, int height) {
  DrawPatternAt(kind, buffer, width, height, PixelBytes(), true);
}

void CTestPattern::DrawPatternHeld(int kind, uint8_t* buffer, int width, int height, int advance) {
  DrawPatternAt(kind, buffer, width, height, PixelBytes(), advance != 0);
}

void CTestPattern::DrawBayerPattern(int kind, uint8_t* buffer, int width, int height) {
  if (!buffer || kind < 0 || kind > 2 || width <= 0 || height <= 0) return;
  const unsigned P = g_phase.load();
  const long s = static_cast<long>(width) * 4;
  for (long i = 0; i <= s - 2; ++i) {
    for (long j = 0; j < height; ++j) {
      unsigned v = 0;
      if (kind == 0) {
        v = P + i * height + j + (i * j) / 2;
      } else if (kind == 1) {
        v = P + i * height + i / 2 + 2 * j;
      } else {
        const unsigned base = P + 3 * height * i;
        switch (i % 4) {
          case 0: v = base + i / 2 + 4 * j; break;
          case 1: v = base + i + 4 * j; break;
          case 2: v = base + i / 3 + 4 * j; break;
          default: v = 0; break;
        }
      }
      buffer[j * s + i] = static_cast<uint8_t>(v);
    }
  }
  const long last = s - 1;
  const unsigned next = kind == 2 ? P + 3 * height * last + 4 : P + last * height + 4;
  g_phase = static_cast<uint8_t>(next);
}

// ---- file frames -------------------------------------------------------------

bool CTestPattern::LoadBitmapFile(const char* path, uint8_t** header, uint8_t** pixels, size_t* pixelBytes) {
  if (!header || !pixels) return false;
  *header = nullptr;
  *pixels = nullptr;
  if (pixelBytes) *pixelBytes = 0;
  std::FILE* f = path ? platform::openRegularFile(path) : nullptr;
  if (!f) return false;
  uint8_t fileHeader[14];
  auto fail = [&] {
    std::fclose(f);
    delete[] *header;
    delete[] *pixels;
    *header = nullptr;
    *pixels = nullptr;
    return false;
  };
  *header = new uint8_t[1064]();
  if (std::fread(fileHeader, 1, 14, f) != 14 || std::fread(*header, 1, 40, f) != 40) return fail();
  const int bits = le16(*header + 14);
  if (bits <= 8 && std::fread(*header + 40, 1, (size_t{1} << bits) * 4, f) != (size_t{1} << bits) * 4) return fail();
  const uint32_t offset = static_cast<uint32_t>(le32(fileHeader + 10));
  if (std::fseek(f, offset, SEEK_SET) != 0) return fail();
  int64_t size = static_cast<uint32_t>(le32(*header + 20));
  const int64_t width = le32(*header + 4), height = le32(*header + 8);
  if (size == 0) size = (bits / 8) * width * height;
  if (size <= 0 || size > (int64_t{1} << 30)) return fail();
  *pixels = new uint8_t[static_cast<size_t>(size)];
  if (std::fread(*pixels, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) return fail();
  std::fclose(f);
  if (pixelBytes) *pixelBytes = static_cast<size_t>(size);
  return true;
}

void CTestPattern::ReadFileFrame(const char* path, uint8_t* buffer, int width, int height, double xOffset,
                                 double yOffset, double zoom, int parts, int part) {
  ReadFrame(path, buffer, width, height, xOffset, yOffset, zoom, parts, part, PixelBytes());
}

void CTestPattern::ReadBayerFileFrame(const char* path, uint8_t* buffer, int width, int height, double xOffset,
                                      double yOffset, double zoom, int parts, int part) {
  ReadFrame(path, buffer, width, height, xOffset, yOffset, zoom, parts, part, 4);
}

void CTestPattern::ReadFrame(const char* path, uint8_t* buffer, int width, int height, double xOffset,
                             double yOffset, double zoom, int parts, int part, int pixelBytes) {
  if (!path || !buffer) return;
  if (zoom <= 0) zoom = 1;
  const bool bitmap = hasExtension(path, ".bmp");
  const bool movie = hasExtension(path, ".avi");
  if (!bitmap && !movie) return;
  auto fallBack = [&] { DrawPattern(2, buffer, width, height); };

  int W = 0, H = 0, B = 0;
  const uint8_t* source = nullptr;
  size_t sourceBytes = 0;
  boardlayer::MovieFrame movieFrame;
  if (bitmap) {
    if (std::strncmp(path, m_szCurrentPath, sizeof m_szCurrentPath) != 0) {
      FreeBitmap();
      m_szCurrentPath[0] = '\0';
      m_movie.reset();
      if (!LoadBitmapFile(path, &m_pBitmapHeader, &m_pBitmapPixels, &m_nBitmapBytes)) return fallBack();
      std::snprintf(m_szCurrentPath, sizeof m_szCurrentPath, "%s", path);
    }
    W = le32(m_pBitmapHeader + 4);
    H = le32(m_pBitmapHeader + 8);
    B = le16(m_pBitmapHeader + 14);
    source = m_pBitmapPixels;
    sourceBytes = m_nBitmapBytes;
  } else {
    bool ok = false;
    if (std::strncmp(path, m_szCurrentPath, sizeof m_szCurrentPath) != 0) {
      m_szCurrentPath[0] = '\0';
      FreeBitmap();
      m_movie = boardlayer::MovieReader::open(path);
      if (m_movie) {
        ok = m_movie->frame(m_nMovieFrame, movieFrame);
        ++m_nMovieFrame;
        if (!ok) m_nMovieFrame = 0;
      }
      if (!ok) {
        m_movie.reset();
        return fallBack();
      }
      std::snprintf(m_szCurrentPath, sizeof m_szCurrentPath, "%s", path);
    } else {
      ok = m_movie && m_movie->frame(m_nMovieFrame, movieFrame);
      ++m_nMovieFrame;
      if (!ok) {
        m_nMovieFrame = 1;
        ok = m_movie && m_movie->frame(0, movieFrame);
      }
      if (!ok) return fallBack();
    }
    W = movieFrame.width;
    H = movieFrame.height;
    B = movieFrame.bitsPerPixel;
    source = movieFrame.pixels.data();
    sourceBytes = movieFrame.pixels.size();
  }
  const int sourcePixelBytes = B / 8;
  // Pictures of fewer than 8 bits per pixel have no whole bytes to copy.
  if (sourcePixelBytes <= 0 || W <= 0 || H <= 0) return fallBack();
  const size_t start = static_cast<size_t>((static_cast<int64_t>(W) * B * static_cast<int64_t>(yOffset * H)) / 8 +
                                           (static_cast<int64_t>(B) * static_cast<int64_t>(xOffset * W)) / 8);
  if (start >= sourceBytes) return fallBack();
  CopyScaled(buffer, width, height, pixelBytes, source + start, static_cast<int>(W / zoom), static_cast<int>(H / zoom),
             W, sourcePixelBytes, parts, part, sourceBytes - start);
}

void CTestPattern::CopyScaled(uint8_t* target, int targetWidth, int targetHeight, int targetPixelBytes,
                              const uint8_t* source, int zoomedWidth, int zoomedHeight, int sourceWidth,
                              int sourcePixelBytes, int parts, int part, size_t sourceBytes) {
  if (!target || !source || targetWidth <= 0 || targetHeight <= 0) return;
  {
    auto& memory = copyMemory();
    std::lock_guard lock(memory.mutex);
    if (part >= parts || parts == 1 || parts != memory.parts || zoomedWidth != memory.width ||
        zoomedHeight != memory.height) {
      memory.parts = parts;
      memory.width = zoomedWidth;
      memory.height = zoomedHeight;
      part = 0;
    }
  }
  int C = 0, F = 0;
  switch (parts) {
    case 1: C = 1; F = 1; break;
    case 2: C = 1; F = 2; break;
    case 3: C = 3; F = 1; break;
    case 6: C = 3; F = 2; break;
    case 12: C = 3; F = 4; break;
    case 15: C = 3; F = 5; break;
    default: return;
  }
  if (part < 0) part = 0;
  const int64_t R = (static_cast<int64_t>(sourceWidth) * sourcePixelBytes + 3) & ~int64_t{3};
  int64_t start = (R * (part / F)) / C + static_cast<int64_t>(part % F) * (zoomedHeight / F) * R;
  start = (start + sourcePixelBytes - 1) / sourcePixelBytes * sourcePixelBytes;
  const double xStep = std::fabs(static_cast<double>(zoomedWidth / C) / targetWidth);
  const double yStep = std::fabs(static_cast<double>(zoomedHeight / F) / targetHeight);
  auto at = [&](int64_t pos) -> uint8_t {
    return pos >= 0 && static_cast<uint64_t>(pos) < sourceBytes ? source[pos] : 0;
  };
  uint8_t* out = target;
  for (int y = 0; y < targetHeight; ++y) {
    const int64_t rowStart = start + R * static_cast<int64_t>(y * yStep);
    for (int x = 0; x < targetWidth; ++x) {
      const int64_t pos = rowStart + static_cast<int64_t>(sourcePixelBytes) * static_cast<int64_t>(x * xStep);
      if (targetPixelBytes == 4) {
        out[0] = at(pos);
        out[1] = at(pos + 1);
        out[2] = at(pos + 2);
        out[3] = part != 0 ? 128 : 0;
        out += 4;
      } else {
        *out++ = at(pos);
      }
    }
  }
}

// ---- effects -------------------------------------------------------------------

void CTestPattern::ApplyEffects(uint8_t* image, int width, int height, int mode, int brightness, int noise,
                                int sharpness, CBalance balance, double weight2, double weight1, double weight0,
                                const uint8_t* table2, const uint8_t* table1, const uint8_t* table0) {
  if (!image || width <= 0 || height <= 0) return;
  const int p = PixelBytes();
  const long count = static_cast<long>(width) * height;
  const int S = 40 * sharpness;
  auto clampByte = [](double v) { return static_cast<int>(std::min(255.0, std::max(0.0, v))); };
  if (noise == 0) {
    // Without noise every byte's level is a function of its value: one table
    // per byte, so a frame costs a pass of lookups.
    uint8_t level[3][256];
    const double gains[3] = {balance.gain0, balance.gain1, balance.gain2};
    const int blacks[3] = {balance.black0, balance.black1, balance.black2};
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) level[c][v] = static_cast<uint8_t>(clampByte(v * gains[c] + brightness - blacks[c]));
    uint8_t identity[256];
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<uint8_t>(v);
    const uint8_t* t0 = table0 ? table0 : identity;
    const uint8_t* t1 = table1 ? table1 : identity;
    const uint8_t* t2 = table2 ? table2 : identity;
    if (p == 4 && mode != 1 && mode != 5) {
      // Colour bytes: a byte's level is its table value, or the sharpened one
      // where its neighbour below differs by more than 30, both tables made once.
      uint8_t flat[3][256], sharpened[3][256], looked[3][256];
      const uint8_t* tables[3] = {t0, t1, t2};
      for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
          looked[c][v] = tables[c][v];
          flat[c][v] = level[c][tables[c][v]];
          sharpened[c][v] = level[c][std::clamp(tables[c][v] + S, 0, 255)];
        }
      for (long y = 0; y < height; ++y) {
        uint8_t* row = image + y * width * 4;
        const long first = y * width;
        long x = 0;
        if (sharpness != 0 && y < height - 1) {
          // Neighbours lie after the pixel (the row's first one looks at the
          // row's last), so they are read before they are changed.
          const uint8_t* left = image + (first + width - 1) * 4;
          const uint8_t* right = image + (first + width + 1) * 4;
          const long inside = first + 2 * width < count ? width : width - 1;
          auto pick = [&](int c, uint8_t v, uint8_t neighbour) {
            return std::abs(looked[c][v] - neighbour) > 30 ? sharpened[c][v] : flat[c][v];
          };
          for (; x < inside; ++x) {
            uint8_t* b = row + x * 4;
            const uint8_t v0 = b[0], v1 = b[1], v2 = b[2];
            const uint8_t n0 = left[x * 4], n1 = right[x * 4 + 1], n2 = left[x * 4 + 2];
            b[0] = pick(0, v0, n0);
            b[1] = pick(1, v1, n1);
            b[2] = pick(2, v2, n2);
          }
          if (x < width) {
            // The last pixel of the row above the last: byte 1 has no neighbour.
            uint8_t* b = row + x * 4;
            const uint8_t v0 = b[0], v1 = b[1], v2 = b[2];
            b[0] = pick(0, v0, left[x * 4]);
            b[1] = flat[1][v1];
            b[2] = pick(2, v2, left[x * 4 + 2]);
            ++x;
          }
        }
        for (; x < width; ++x) {
          uint8_t* b = row + x * 4;
          b[0] = flat[0][b[0]];
          b[1] = flat[1][b[1]];
          b[2] = flat[2][b[2]];
        }
      }
      return;
    }
    for (long y = 0; y < height; ++y) {
      uint8_t* row = image + y * width * p;
      const bool sharp = sharpness != 0 && y < height - 1;
      const long first = y * width;
      for (long x = 0; x < width; ++x) {
        uint8_t* b = row + x * p;
        int b0 = t0[b[0]];
        if (p == 1) {
          if (sharp) {
            const long other = first + x + width - 1;
            if (other < count && std::abs(b0 - image[other]) > 30) b0 = std::clamp(b0 + S, 0, 255);
          }
          b[0] = level[0][b0];
          continue;
        }
        int b1 = t1[b[1]], b2 = t2[b[2]];
        if (sharp) {
          const long down = first + x + width;
          if (down - 1 < count && std::abs(b0 - image[(down - 1) * 4]) > 30) b0 = std::clamp(b0 + S, 0, 255);
          if (down + 1 < count && std::abs(b1 - image[(down + 1) * 4 + 1]) > 30) b1 = std::clamp(b1 + S, 0, 255);
          if (down - 1 < count && std::abs(b2 - image[(down - 1) * 4 + 2]) > 30) b2 = std::clamp(b2 + S, 0, 255);
        }
        const int r0 = level[0][b0], r1 = level[1][b1], r2 = level[2][b2];
        if (mode == 1) {
          const auto grey = static_cast<uint8_t>(std::trunc(r2 * 0.299 + r1 * 0.587 + r0 * 0.114));
          b[0] = b[1] = b[2] = grey;
        } else if (mode == 5) {
          const auto grey =
              static_cast<uint8_t>(std::trunc(std::min(r2 * weight2 + r1 * weight1 + r0 * weight0, 255.0)));
          b[0] = b[1] = b[2] = grey;
        } else {
          b[0] = static_cast<uint8_t>(r0);
          b[1] = static_cast<uint8_t>(r1);
          b[2] = static_cast<uint8_t>(r2);
        }
      }
    }
    return;
  }
  auto sharpen = [&](int value, long pixel, long offset, int byteIndex) {
    const long other = pixel + offset;
    if (other < 0 || other >= count) return value;
    const int neighbour = image[other * p + byteIndex];
    if (std::abs(value - neighbour) > 30) return std::clamp(value + S, 0, 255);
    return value;
  };
  for (long px = 0; px < count; ++px) {
    uint8_t* b = image + px * p;
    int b0 = table0 ? table0[b[0]] : b[0];
    int b1 = 0, b2 = 0;
    if (p == 4) {
      b1 = table1 ? table1[b[1]] : b[1];
      b2 = table2 ? table2[b[2]] : b[2];
    }
    if (sharpness != 0 && px / width < height - 1) {
      b0 = sharpen(b0, px, width - 1, 0);
      if (p == 4) {
        b1 = sharpen(b1, px, width + 1, 1);
        b2 = sharpen(b2, px, width - 1, 2);
      }
    }
    int m = brightness;
    if (noise != 0) {
      const uint32_t state = static_cast<uint32_t>(g_noise.load()) * 214013u + 2531011u;
      g_noise = static_cast<int32_t>(state);
      m += noise & (static_cast<int32_t>(state) >> 16);
    }
    const int r0 = clampByte(b0 * balance.gain0 + m - balance.black0);
    if (p == 1) {
      b[0] = static_cast<uint8_t>(r0);
      continue;
    }
    const int r1 = clampByte(b1 * balance.gain1 + m - balance.black1);
    const int r2 = clampByte(b2 * balance.gain2 + m - balance.black2);
    if (mode == 1) {
      const auto grey = static_cast<uint8_t>(std::trunc(r2 * 0.299 + r1 * 0.587 + r0 * 0.114));
      b[0] = b[1] = b[2] = grey;
    } else if (mode == 5) {
      const auto grey = static_cast<uint8_t>(std::trunc(std::min(r2 * weight2 + r1 * weight1 + r0 * weight0, 255.0)));
      b[0] = b[1] = b[2] = grey;
    } else {
      b[0] = static_cast<uint8_t>(r0);
      b[1] = static_cast<uint8_t>(r1);
      b[2] = static_cast<uint8_t>(r2);
    }
  }
}

// ---- image information -----------------------------------------------------------

namespace {
void putBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
void putBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
template <class T>
void putLE(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
// Areas are written as values 2, 1, 4, 3. The records are packed: their
// arrays are copied out rather than referenced.
void putAreaBE(uint8_t* p, const void* area) {
  uint16_t a[4];
  std::memcpy(a, area, sizeof a);
  putBE16(p, a[1]);
  putBE16(p + 2, a[0]);
  putBE16(p + 4, a[3]);
  putBE16(p + 6, a[2]);
}
void putAreaLE(uint8_t* p, const void* area) {
  uint16_t a[4];
  std::memcpy(a, area, sizeof a);
  putLE<uint16_t>(p, a[1]);
  putLE<uint16_t>(p + 2, a[0]);
  putLE<uint16_t>(p + 4, a[3]);
  putLE<uint16_t>(p + 6, a[2]);
}
}  // namespace

int CImageInfo::BytesPerPixel(uint8_t pixelType, uint8_t depthFlag) {
  switch (pixelType) {
    case 0: return 4;
    case 1:
    case 5: return (depthFlag & 1) ? 2 : 1;
    case 4: return 2;
    default: return 0;
  }
}

int CImageInfo::WriteImageInfo(uint8_t* frame, const CAM_IMAGE_INFO& info) {
  const int bpp = BytesPerPixel(info.pixelType, info.depthFlag);
  if (!frame || bpp == 0) return 0;
  uint8_t* h = frame;
  std::memset(h, 0, 4096);
  putBE32(h, info.startTag);
  putLE<uint16_t>(h + 4, 4096);
  h[6] = info.version;
  h[8] = static_cast<uint8_t>((info.liveFlag & 1) | ((info.stillFlag & 1) << 1));
  h[9] = info.reg601 & 3;
  h[10] = info.pixelType & 7;
  h[11] = static_cast<uint8_t>((info.reg604 & 3) | ((info.reg0F02Bit6 & 1) << 2));
  h[12] = info.depthFlag & 1;
  h[13] = info.reg050B & 1;
  putLE<uint16_t>(h + 16, info.width);
  putLE<uint16_t>(h + 20, info.height);
  putBE16(h + 36, info.exposureNumerator);
  putBE16(h + 40, info.exposureDenominator);

  uint8_t* t = frame + 4096 + static_cast<size_t>(info.width) * info.height * bpp;
  std::memset(t, 0, 4096);
  putBE32(t, info.endTag);
  putLE<uint16_t>(t + 4, 4096);
  putLE<uint16_t>(t + 10, info.trailerWord);
  putLE<uint32_t>(t + 12, info.exposureLevel[0]);
  for (int i = 0; i < 4; ++i) putLE<uint32_t>(t + 16 + 4 * i, info.exposureLevel[i]);
  putAreaBE(t + 32, info.area0102);
  for (int i = 0; i < 4; ++i) putLE<uint32_t>(t + 40 + 4 * i, info.white[i]);
  putAreaBE(t + 56, info.area0201);
  putLE<uint32_t>(t + 64, info.largestByte);
  putAreaBE(t + 68, info.area0401);
  for (int i = 0; i < 4; ++i) putLE<uint32_t>(t + 76 + 4 * i, info.black[i]);
  putAreaBE(t + 92, info.area0301);
  putLE<uint32_t>(t + 100, info.imageNumber);
  t[104] = info.partCount;
  t[106] = info.partNumber;
  t[108] = static_cast<uint8_t>(info.liveFlag & info.changed & 1);
  return 1;
}

int CImageInfo::WriteImageInfoV2(uint8_t* frame, const CAM_IMAGE_INFO_V2& info) {
  // The CIF3 heads' Bayer frames (types 6 and 7) are packed into 30 bits of
  // four bytes; without their header and trailer they could not be read.
  const bool bayer = info.pixelType == 6 || info.pixelType == 7;
  const int bpp = bayer ? 4 : BytesPerPixel(info.pixelType, info.depthFlag);
  if (!frame || bpp == 0) return 0;
  uint8_t* h = frame;
  std::memset(h, 0, 4096);
  putBE32(h, info.startTag);
  putLE<uint16_t>(h + 4, 4096);
  h[6] = info.version;
  putLE<uint16_t>(h + 8, info.word2);
  putLE<uint16_t>(h + 10, info.word1);
  putLE<uint16_t>(h + 12, info.exposureNumerator);
  putLE<uint16_t>(h + 14, info.exposureDenominator);
  putLE<uint32_t>(h + 16, info.dword1);
  h[20] = info.frameCounter;
  putLE<uint32_t>(h + 24, info.dword2);

  uint8_t* t = frame + 4096 + static_cast<size_t>(info.width) * info.height * bpp;
  std::memset(t, 0, 8192);
  putBE32(t, info.endTag);
  putLE<uint16_t>(t + 4, 8192);
  for (int i = 0; i < 4; ++i) putLE<uint64_t>(t + 8 + 8 * i, info.exposureLevel[i]);
  putAreaLE(t + 40, info.area0102);
  for (int i = 0; i < 4; ++i) putLE<uint64_t>(t + 48 + 8 * i, info.white[i]);
  putAreaLE(t + 80, info.area0201);
  for (int i = 0; i < 4; ++i) putLE<uint64_t>(t + 88 + 8 * i, info.black[i]);
  putAreaLE(t + 120, info.area0301);
  putLE<uint64_t>(t + 128, info.largestByte);
  putAreaLE(t + 136, info.area0401);
  putLE<uint32_t>(t + 144, info.status);
  t[146] = static_cast<uint8_t>((t[146] & ~1) | (info.liveFlag & info.changed & 1));
  std::memcpy(t + 256, info.blocks, sizeof info.blocks);
  return 1;
}
