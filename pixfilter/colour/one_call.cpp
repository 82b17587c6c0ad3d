#include "colour/one_call.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "colour/bayer_task.h"
#include "colour/colour_transform.h"
#include "colour/tables.h"
#include "colour/unpack_task.h"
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
  // The older path's tasks of the packed forms, one set per output width.
  std::array<std::unique_ptr<CFltUnpackCmsTask>, 8> unpack8, unpack16;
};

Shared& State() {
  static Shared* s = [] {
    auto* made = new Shared;
    pixkern::AddReleaseHook([made] {
      std::lock_guard hold(made->lock);
      made->gamma.reset();
      made->tables.reset();
      for (auto& r : made->scratch) r.reset();
      for (auto& t : made->unpack8) t.reset();
      for (auto& t : made->unpack16) t.reset();
      made->scratchBytes = {};
    });
    return made;
  }();
  return *s;
}

// Held lock: room for the tables B, G, R and tone, 65536 entries each.
bool TablesLocked(Shared& s) {
  if (!s.tables) s.tables.reset(new (std::nothrow) std::uint16_t[4 * 65536]);
  return s.tables != nullptr;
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

// Tables B, G, R (and the tone table) from the record, rebuilt on every
// call: 4096 entries for packed input, 65536 for one word per sample.
void BuildRecordTables(Shared& st, const tColorCorrection& c, bool onMosaic, bool packed, tBandSetup& s) {
  const bool managed16 = c.cmsTransform && onMosaic;
  const double k = c.cmsTransform ? 1.0 : 32.0 / 31.0;
  const unsigned count = packed ? 4096 : 65536;
  const double scale = packed ? 16 : 256;  // offsets and brightness in 8-bit levels
  const double h = packed ? (managed16 ? 16.0 : 1.0) : (managed16 ? 1.0 : 1.0 / 16);
  const auto M = static_cast<u16>(managed16 ? 65535 : 4095);
  std::uint16_t* tone = st.tables.get() + 3 * 65536;
  BuildToneTable(tone, count, (c.pivot * 256 * (1 - c.contrast) + c.brightness) * scale * h, c.contrast * h, c.gamma,
                 M);
  for (int t = 0; t < 3; ++t) {  // tables B, G, R from the record's R, G, B
    const int channel = 2 - t;
    std::uint16_t* table = st.tables.get() + t * 65536;
    const double g = c.gains[channel];
    BuildGainOffsetTable(table, count, -(c.offsets[channel] + 8) * k * g * scale, k * g, packed ? 4095 : 65535);
    ComposeTables(table, table, tone, count);
    s.tables[t] = table;
    const double* m = c.matrix[channel];
    s.coefficients[t][0] = static_cast<float>(m[2]);
    s.coefficients[t][1] = static_cast<float>(m[1]);
    s.coefficients[t][2] = static_cast<float>(m[0]);
    s.coefficients[t][3] = static_cast<float>(m[3]);
  }
  s.matrixMode = c.matrixMode;
  s.cmsTransform = c.cmsTransform;
}

// The first n tasks as bands on the shared workers, the last on this thread.
template <class Tasks>
void RunBands(Tasks& tasks, std::size_t n) {
  std::array<CPixFiltTask*, 8> jobs{};
  for (std::size_t i = 0; i < n && i < jobs.size(); ++i) jobs[i] = tasks[i].get();
  ::RunBands(pixkern::LibraryWorkers(), std::span(jobs).first(std::min(n, jobs.size())));
}

// One Bayer-to-BGR task per band over a source on the caller's frame. Held
// lock.
void ConvertWithBayerTask(Shared& st, const std::function<IFltRawDataSource*()>& makeSource, int bits, int height,
                          void* destination, int destinationWidth, int destinationBits, int sharpness,
                          const tColorCorrection& c, bool onMosaic, int mode, bool packed) {
  tBayerTaskSetup s;
  BuildRecordTables(st, c, onMosaic, packed, s);
  s.bits = bits;
  s.buffer = destination;
  s.stride = (destinationWidth * 3 + 3) & ~3;
  s.destinationBits = destinationBits;
  s.extraBits = false;
  s.width = destinationWidth;
  s.sharpness = sharpness;
  s.cmsOnMosaic = onMosaic;
  s.mode = mode;

  const std::vector<int> rows = CFltColorTransform::BandRows(height, static_cast<int>(fltGetThreadCount()));
  std::vector<IFltRawDataSource*> sources(rows.size(), nullptr);
  std::vector<std::unique_ptr<CPixFiltTask>> tasks(rows.size());
  const std::size_t bytes = CFltRGGB2BGRCmsTask::ScratchBytes(1);
  int first = 0;
  bool made = true;
  for (std::size_t i = 0; i < rows.size() && made; ++i) {
    if (st.scratchBytes[i] < bytes) {
      st.scratch[i].reset(new (std::nothrow) std::uint8_t[bytes]);
      st.scratchBytes[i] = st.scratch[i] ? bytes : 0;
    }
    sources[i] = makeSource();
    made = st.scratch[i] && sources[i];
    if (made) {
      tBayerTaskSetup b = s;
      b.source = sources[i];
      b.firstRow = first;
      b.rows = rows[i];
      b.scratch = st.scratch[i].get();
      tasks[i] = std::make_unique<CFltRGGB2BGRCmsTask>(b);
    }
    first += rows[i];
  }
  if (made) RunBands(tasks, tasks.size());
  tasks.clear();
  for (auto* source : sources)
    if (source) source->Release();
}

void ConvertUnp16(std::uint16_t* source, int width, int height, int sourceStride, void* destination,
                  int destinationWidth, int destinationBits, int sharpness, const tColorCorrection& c, bool onMosaic,
                  int mode) {
  if (!source || !destination || width < 2 || height < 2 || destinationWidth < 1) return;
  Shared& st = State();
  std::lock_guard hold(st.lock);
  if (!TablesLocked(st)) return;
  ConvertWithBayerTask(
      st, [&] { return fltCreateMosaicRawDataSource(source, width / 2, height / 2, sourceStride); }, 16, height,
      destination, destinationWidth, destinationBits, sharpness, c, onMosaic, mode, false);
}

bool NewPackedPath() {
  static const bool chosen = pixkern::ReadPixFiltInt("NewCC12Code", 0) != 0;
  return chosen;
}

// The packed forms. The newer path reads no field offset, so a frame with
// one takes the older path, which does.
void ConvertPacked(std::uint16_t* source, int width, int height, int sourceStride, int fieldOffset,
                   void* destination, int destinationWidth, bool sixteen, int sharpness, const tColorCorrection& c,
                   bool onMosaic) {
  if (!source || !destination || destinationWidth < 1) return;
  Shared& st = State();
  if (NewPackedPath() && fieldOffset == 0) {
    if (width < 2 || height < 2) return;
    std::lock_guard hold(st.lock);
    if (!TablesLocked(st)) return;
    ConvertWithBayerTask(
        st, [&] { return fltCreatePackedRawDataSource(source, width / 2, height / 2, sourceStride); }, 12, height,
        destination, destinationWidth, sixteen ? 12 : 8, sharpness, c, onMosaic, 1, true);
    return;
  }
  // The older task's row rules and edge columns need 8 x 5 at least.
  if (width < 8 || height < 5) return;
  std::lock_guard hold(st.lock);
  if (!TablesLocked(st)) return;
  tUnpackCmsSetup s;
  tBandSetup tables;
  BuildRecordTables(st, c, onMosaic, true, tables);
  s.source = source;
  s.width = width, s.height = height, s.stride = sourceStride, s.fieldOffset = fieldOffset;
  s.destination = destination, s.sixteen = sixteen, s.destinationWidth = destinationWidth;
  s.sharpness = sharpness;
  std::copy(std::begin(tables.tables), std::end(tables.tables), s.tables);
  std::memcpy(s.coefficients, tables.coefficients, sizeof s.coefficients);
  s.matrixMode = tables.matrixMode;
  s.cmsTransform = tables.cmsTransform;
  s.onMosaic = onMosaic;

  auto& set = sixteen ? st.unpack16 : st.unpack8;
  const std::vector<int> rows = CFltColorTransform::BandRows(height, static_cast<int>(fltGetThreadCount()));
  int first = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!set[i]) set[i] = std::make_unique<CFltUnpackCmsTask>();
    tUnpackCmsSetup b = s;
    b.firstRow = first;
    b.rows = rows[i];
    first += rows[i];
    if (!set[i]->SetUp(b)) return;
  }
  RunBands(set, rows.size());
}

}  // namespace

namespace pixkern::classic {
std::mutex& OneCallLock() { return State().lock; }

GammaTables GammaTablesHeld() {
  std::uint16_t* block = GammaLocked(State());
  return {block, block ? reinterpret_cast<const std::uint8_t*>(block + 4096) : nullptr};
}

GammaTables CurrentGammaTables() {
  std::lock_guard hold(State().lock);
  return GammaTablesHeld();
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

void fltRGGB2BGR_Cms(std::uint16_t* source, int width, int height, int sourceStride, int fieldOffset,
                     std::uint8_t* destination, int destinationWidth, int sharpness, tColorCorrection& correction,
                     bool onMosaic) {
  ConvertPacked(source, width, height, sourceStride, fieldOffset, destination, destinationWidth, false, sharpness,
                correction, onMosaic);
}

void fltRGGB2BGR12_Cms(std::uint16_t* source, int width, int height, int sourceStride, int fieldOffset,
                       std::uint16_t* destination, int destinationWidth, int sharpness, tColorCorrection& correction,
                       bool onMosaic) {
  ConvertPacked(source, width, height, sourceStride, fieldOffset, destination, destinationWidth, true, sharpness,
                correction, onMosaic);
}
