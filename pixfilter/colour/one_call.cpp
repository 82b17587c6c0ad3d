#include "colour/one_call.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "colour/bayer_task.h"
#include "colour/colour_transform.h"
#include "colour/tables.h"
#include "colour/worker.h"
#include "core/library.h"
#include "pixkern/classic_colour.h"
#include "pixkern/pixkern.h"

using namespace pixkern::classic;

namespace {

// Everything the one-call family shares in the process, used under one lock:
// two calls at once would otherwise write each other's tables and rows.
struct Shared {
  std::mutex lock;
  std::unique_ptr<std::uint16_t[]> gamma;  // 4096 wide entries, then 4096 bytes
  std::unique_ptr<std::uint16_t[]> tables;  // B, G, R, tone of 65536 each
  std::array<std::unique_ptr<std::uint8_t[]>, 8> scratch;
  std::array<std::size_t, 8> scratchBytes{};
};

Shared& State() {
  static Shared* s = [] {
    auto* made = new Shared;
    pixkern::AddReleaseHook([made] {
      std::lock_guard hold(made->lock);
      made->gamma.reset();
      made->tables.reset();
      for (auto& r : made->scratch) r.reset();
      made->scratchBytes = {};
    });
    return made;
  }();
  return *s;
}

void FillGamma(std::uint16_t* block, double gamma) {
  auto* narrow = reinterpret_cast<std::uint8_t*>(block + 4096);
  block[0] = 0, narrow[0] = 0;
  for (int i = 1; i < 4096; ++i) {
    int v = gamma == 1.0 ? i : static_cast<int>(std::pow(i / 4096.0, gamma) * 4096);
    v = std::min(v, 4095);
    block[i] = static_cast<std::uint16_t>(v);
    narrow[i] = static_cast<std::uint8_t>(v >> 4);
  }
}

// Held lock: the gamma block, made with gamma 1 when missing.
std::uint16_t* GammaLocked(Shared& s) {
  if (!s.gamma) {
    s.gamma.reset(new (std::nothrow) std::uint16_t[4096 + 2048]);
    if (s.gamma) FillGamma(s.gamma.get(), 1.0);
  }
  return s.gamma.get();
}

// The unp16 conversions: tables from the record on every call, one
// Bayer-to-BGR task per band over a mosaic source on the caller's frame.
void ConvertUnp16(std::uint16_t* source, int width, int height, int sourceStride, void* destination,
                  int destinationWidth, int destinationBits, int sharpness, const tColorCorrection& c, bool onMosaic,
                  int mode) {
  if (!source || !destination || width < 2 || height < 2 || destinationWidth < 1) return;
  Shared& st = State();
  std::lock_guard hold(st.lock);
  if (!st.tables) st.tables.reset(new (std::nothrow) std::uint16_t[4 * 65536]);
  if (!st.tables) return;
  const bool managed16 = c.cmsTransform && onMosaic;
  const double k = c.cmsTransform ? 1.0 : 32.0 / 31.0;
  const double h = managed16 ? 1.0 : 1.0 / 16;
  const auto M = static_cast<u16>(managed16 ? 65535 : 4095);
  std::uint16_t* tone = st.tables.get() + 3 * 65536;
  BuildToneTable(tone, 65536, (c.pivot * 256 * (1 - c.contrast) + c.brightness) * 256 * h, c.contrast * h, c.gamma, M);
  tBayerTaskSetup s;
  for (int t = 0; t < 3; ++t) {  // tables B, G, R from the record's R, G, B
    const int channel = 2 - t;
    std::uint16_t* table = st.tables.get() + t * 65536;
    const double g = c.gains[channel];
    BuildGainOffsetTable(table, 65536, -(c.offsets[channel] + 8) * k * g * 256, k * g, 65535);
    ComposeTables(table, table, tone, 65536);
    s.tables[t] = table;
    const double* m = c.matrix[channel];
    s.coefficients[t][0] = static_cast<float>(m[2]);
    s.coefficients[t][1] = static_cast<float>(m[1]);
    s.coefficients[t][2] = static_cast<float>(m[0]);
    s.coefficients[t][3] = static_cast<float>(m[3]);
  }
  s.bits = 16;
  s.buffer = destination;
  s.stride = (destinationWidth * 3 + 3) & ~3;
  s.destinationBits = destinationBits;
  s.extraBits = false;
  s.width = destinationWidth;
  s.sharpness = sharpness;
  s.matrixMode = c.matrixMode;
  s.cmsTransform = c.cmsTransform;
  s.cmsOnMosaic = onMosaic;
  s.mode = mode;

  const int n = static_cast<int>(fltGetThreadCount());
  const std::vector<int> rows = CFltColorTransform::BandRows(height, n);
  auto& workers = pixkern::LibraryWorkers();
  struct Band {
    IFltMosaicDataSource* source = nullptr;
    std::unique_ptr<CPixFiltTask> task;
  };
  std::vector<Band> bands(rows.size());
  const std::size_t bytes = CFltRGGB2BGRCmsTask::ScratchBytes(1);
  int first = 0;
  bool made = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (st.scratchBytes[i] < bytes) {
      st.scratch[i].reset(new (std::nothrow) std::uint8_t[bytes]);
      st.scratchBytes[i] = st.scratch[i] ? bytes : 0;
    }
    bands[i].source = fltCreateMosaicRawDataSource(source, width / 2, height / 2, sourceStride);
    made = made && st.scratch[i] && bands[i].source;
    if (made) {
      tBayerTaskSetup b = s;
      b.source = bands[i].source;
      b.firstRow = first;
      b.rows = rows[i];
      b.scratch = st.scratch[i].get();
      bands[i].task = std::make_unique<CFltRGGB2BGRCmsTask>(b);
    }
    first += rows[i];
  }
  if (made) {
    for (std::size_t i = 0; i < bands.size(); ++i) workers[i].Run(bands[i].task.get(), i + 1 < bands.size());
    for (std::size_t i = 0; i + 1 < bands.size(); ++i) workers[i].Wait();
  }
  for (auto& b : bands) {
    b.task.reset();
    if (b.source) b.source->Release();
  }
}

}  // namespace

namespace pixkern::classic {
GammaTables CurrentGammaTables() {
  Shared& s = State();
  std::lock_guard hold(s.lock);
  std::uint16_t* block = GammaLocked(s);
  return {block, block ? reinterpret_cast<const std::uint8_t*>(block + 4096) : nullptr};
}
}  // namespace pixkern::classic

void fltSetGammaLUT(double gamma) {
  Shared& s = State();
  std::lock_guard hold(s.lock);
  if (std::uint16_t* block = GammaLocked(s)) FillGamma(block, gamma);
}

void fltRGGB2BGR_Cms_unp16(std::uint16_t* source, int width, int height, int sourceStride, std::uint8_t* destination,
                           int destinationWidth, int sharpness, tColorCorrection& correction, bool onMosaic,
                           E_FilterMode mode) {
  ConvertUnp16(source, width, height, sourceStride, destination, destinationWidth, 8, sharpness, correction, onMosaic,
               static_cast<int>(mode));
}

void fltRGGB2BGR12_Cms_unp16(std::uint16_t* source, int width, int height, int sourceStride,
                             std::uint16_t* destination, int destinationWidth, int sharpness,
                             tColorCorrection& correction, bool onMosaic, E_FilterMode mode) {
  ConvertUnp16(source, width, height, sourceStride, destination, destinationWidth, 12, sharpness, correction,
               onMosaic, static_cast<int>(mode));
}
