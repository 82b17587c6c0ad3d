#include "colour/colour_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "colour/bayer_task.h"
#include "colour/raw_task.h"
#include "colour/tables.h"
#include "core/library.h"
#include "pixkern/pixkern.h"
#include "platform/debug_output.h"

using namespace pixkern::classic;

namespace {

bool Differs(double a, double b) { return !(a == b); }  // a NaN always differs

bool IsDefault(const tColorCorrection& c) {
  const tColorCorrection d = DefaultColorCorrection();
  for (int i = 0; i < 3; ++i)
    if (Differs(c.gains[i], d.gains[i]) || Differs(c.offsets[i], d.offsets[i])) return false;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k)
      if (Differs(c.matrix[r][k], d.matrix[r][k])) return false;
  return c.cmsTransform == nullptr && c.matrixMode == 0 && !Differs(c.gamma, 1.0) && !Differs(c.contrast, 1.0) &&
         !Differs(c.pivot, 0.5) && !Differs(c.brightness, 0.0);
}

}  // namespace

// Counts the calls under way; an overlapping one is reported, not refused.
class CFltColorTransform::InUse {
 public:
  explicit InUse(std::atomic<int>& counter) : counter_(counter) {
    if (counter_.fetch_add(1) != 0)
      platform::outputDebugString("Pixfilt: overlapping calls on one colour transform\n");
  }
  ~InUse() { counter_.fetch_sub(1); }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  std::atomic<int>& counter_;
};

CFltColorTransform::CFltColorTransform() : colour_(DefaultColorCorrection()) {}

void CFltColorTransform::StoreFeedingTables(double& field, double value) {
  InUse use(inUse_);
  MarkTables(Differs(field, value));
  field = value;
}

double CFltColorTransform::Read(const double& field) {
  InUse use(inUse_);
  return field;
}

CFltColorTransform::~CFltColorTransform() {
  for (auto& w : workers_) w.Stop();
}

void CFltColorTransform::Reset() {
  InUse use(inUse_);
  colour_ = DefaultColorCorrection();
  shading_ = {};
  source_ = nullptr;
  sourceBits_ = 0;
  kind_ = -1;
  buffer_ = nullptr;
  width_ = height_ = stride_ = destinationBits_ = 0;
  binH_ = binV_ = 1;
  sharpness_ = 0;
  oddRow_ = oddColumn_ = false;
  cmsOnMosaic_ = false;
  tablesDirty_ = toneDirty_ = true;
}

bool CFltColorTransform::SetMosaicSource(IFltRawDataSource* source, int bits) {
  InUse use(inUse_);
  if (bits < 12 || bits > 16) return false;
  MarkTables(bits != sourceBits_);
  source_ = source;
  sourceBits_ = bits;
  return true;
}

bool CFltColorTransform::SetRawOutput(IFltRawDataOutput* output, int bits) {
  InUse use(inUse_);
  if (bits < 12 || bits > 16) return false;
  if (bits != destinationBits_ || kind_ != 1) tablesDirty_ = toneDirty_ = true;
  output_ = output;
  width_ = height_ = 0;
  if (output) output->GetSize(&width_, &height_);
  stride_ = 0;
  destinationBits_ = bits;
  kind_ = 1;
  return true;
}

bool CFltColorTransform::SetOutputBuffer(void* buffer, int width, int height, int stride, int bits, bool oddRow,
                                         bool oddColumn) {
  InUse use(inUse_);
  if (bits < 8 || bits > 16) return false;
  if (bits != destinationBits_ || kind_ != 0) tablesDirty_ = toneDirty_ = true;
  buffer_ = buffer, width_ = width, height_ = height, stride_ = stride, destinationBits_ = bits;
  oddRow_ = oddRow, oddColumn_ = oddColumn;
  kind_ = 0;
  return true;
}

bool CFltColorTransform::SetOutputBufferDirect(void* buffer, int width, int height, int stride, int bits,
                                               bool oddRow, bool oddColumn) {
  InUse use(inUse_);
  if (bits < 8 || bits > 16) return false;
  if (bits != destinationBits_ || kind_ != 2) tablesDirty_ = toneDirty_ = true;
  buffer_ = buffer, width_ = width, height_ = height, stride_ = stride, destinationBits_ = bits;
  oddRow_ = oddRow, oddColumn_ = oddColumn;
  kind_ = 2;
  return true;
}

void CFltColorTransform::SetBinning(int horizontal, int vertical) {
  InUse use(inUse_);
  binH_ = horizontal, binV_ = vertical;
}
void CFltColorTransform::GetBinning(int* horizontal, int* vertical) {
  InUse use(inUse_);
  if (horizontal) *horizontal = binH_;
  if (vertical) *vertical = binV_;
}
void CFltColorTransform::SetShading(const tShadingRGGB* shading) {
  InUse use(inUse_);
  shading_ = shading ? *shading : tShadingRGGB{};
}
void CFltColorTransform::GetShading(tShadingRGGB* shading) {
  InUse use(inUse_);
  if (shading) *shading = shading_;
}
void CFltColorTransform::SetSharpness(int percent) {
  InUse use(inUse_);
  sharpness_ = percent;
}
int CFltColorTransform::GetSharpness() {
  InUse use(inUse_);
  return sharpness_;
}
void CFltColorTransform::SetGains(const double gains[3]) {
  InUse use(inUse_);
  for (int i = 0; i < 3; ++i) {
    MarkTables(Differs(colour_.gains[i], gains[i]));
    colour_.gains[i] = gains[i];
  }
}
void CFltColorTransform::GetGains(double gains[3]) {
  InUse use(inUse_);
  std::copy_n(colour_.gains, 3, gains);
}
void CFltColorTransform::SetOffsets(const double offsets[3]) {
  InUse use(inUse_);
  for (int i = 0; i < 3; ++i) {
    MarkTables(Differs(colour_.offsets[i], offsets[i]));
    colour_.offsets[i] = offsets[i];
  }
}
void CFltColorTransform::GetOffsets(double offsets[3]) {
  InUse use(inUse_);
  std::copy_n(colour_.offsets, 3, offsets);
}
void CFltColorTransform::SetColorMatrix(const double matrix[3][4], int matrixMode) {
  InUse use(inUse_);
  std::memcpy(colour_.matrix, matrix, sizeof colour_.matrix);
  colour_.matrixMode = matrixMode;
}
void CFltColorTransform::GetColorMatrix(double matrix[3][4], int* matrixMode) {
  InUse use(inUse_);
  std::memcpy(matrix, colour_.matrix, sizeof colour_.matrix);
  if (matrixMode) *matrixMode = colour_.matrixMode;
}
void CFltColorTransform::SetGamma(double gamma) {
  InUse use(inUse_);
  toneDirty_ = toneDirty_ || Differs(colour_.gamma, gamma);
  colour_.gamma = gamma;
}
double CFltColorTransform::GetGamma() { return Read(colour_.gamma); }
void CFltColorTransform::SetContrast(double contrast) { StoreFeedingTables(colour_.contrast, contrast); }
double CFltColorTransform::GetContrast() { return Read(colour_.contrast); }
void CFltColorTransform::SetContrastPivot(double pivot) { StoreFeedingTables(colour_.pivot, pivot); }
double CFltColorTransform::GetContrastPivot() { return Read(colour_.pivot); }
void CFltColorTransform::SetBrightness(double brightness) { StoreFeedingTables(colour_.brightness, brightness); }
double CFltColorTransform::GetBrightness() { return Read(colour_.brightness); }
void CFltColorTransform::SetCmsTransform(void* handle, bool onMosaic) {
  InUse use(inUse_);
  MarkTables(handle != colour_.cmsTransform || onMosaic != cmsOnMosaic_);
  colour_.cmsTransform = handle;
  cmsOnMosaic_ = onMosaic;
}
void* CFltColorTransform::GetCmsTransform() {
  InUse use(inUse_);
  return colour_.cmsTransform;
}
bool CFltColorTransform::SetColorCorrection(const tColorCorrection* record) {
  InUse use(inUse_);
  if (!record) return tablesDirty_;
  const tColorCorrection& r = *record;
  toneDirty_ = toneDirty_ || Differs(r.gamma, colour_.gamma);
  for (int i = 0; i < 3; ++i)
    MarkTables(Differs(r.gains[i], colour_.gains[i]) || Differs(r.offsets[i], colour_.offsets[i]));
  MarkTables(Differs(r.brightness, colour_.brightness) || Differs(r.pivot, colour_.pivot) ||
             Differs(r.contrast, colour_.contrast) || r.cmsTransform != colour_.cmsTransform);
  colour_ = r;
  return tablesDirty_;
}
void CFltColorTransform::GetColorCorrection(tColorCorrection* record) {
  InUse use(inUse_);
  if (record) *record = colour_;
}
void CFltColorTransform::SetCmsOnMosaic(bool onMosaic) {
  InUse use(inUse_);
  MarkTables(onMosaic != cmsOnMosaic_);
  cmsOnMosaic_ = onMosaic;
}
bool CFltColorTransform::GetCmsOnMosaic() {
  InUse use(inUse_);
  return cmsOnMosaic_;
}
void CFltColorTransform::SetThreading(bool allowed) {
  InUse use(inUse_);
  threading_ = allowed;
  platform::outputDebugString("Pixfilt will use " + std::to_string(fltGetThreadCount()) + "Threads\n");
}
bool CFltColorTransform::GetThreading() {
  InUse use(inUse_);
  return threading_;
}

std::vector<int> CFltColorTransform::BandRows(int height, int n) {
  std::vector<int> rows(static_cast<std::size_t>(std::max(n, 1)), 0);
  const int r = (height / static_cast<int>(rows.size())) & ~1;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) rows[i] = r;
  rows.back() = height - r * static_cast<int>(rows.size() - 1);
  return rows;
}

CFltColorTransform::Prepared CFltColorTransform::PrepareTables() {
  if (!tables_) {
    tables_.reset(new (std::nothrow) std::uint16_t[4 * 65536]);
    if (!tables_) throw "No luts";
    tablesDirty_ = toneDirty_ = true;
  }
  const int S = sourceBits_, D = destinationBits_, K = kind_;
  const bool cms16 = colour_.cmsTransform && (K == 1 || K == 2 || cmsOnMosaic_);
  const int W = cms16 ? 16 : S;
  // Kind 2 without colour management gets 12-bit values too: the task narrows them.
  const int F = cms16 ? 16 : (K == 1 ? D : 12);
  const auto M = static_cast<std::uint16_t>((1u << W) - 1);
  if (tablesDirty_ || toneDirty_) {
    std::uint16_t* tone = tables_.get() + 3 * 65536;
    const double up = std::ldexp(1.0, W - D);
    BuildToneTable(tone, 65536, ((1 - colour_.contrast) * colour_.pivot * std::ldexp(1.0, D) + colour_.brightness) * up,
                   colour_.contrast, colour_.gamma, M);
    for (int c = 0; c < 3; ++c) {  // tables B, G, R from the record's R, G, B
      const int channel = 2 - c;
      const double g = colour_.gains[channel], o = colour_.offsets[channel];
      std::uint16_t* table = tables_.get() + c * 65536;
      BuildGainOffsetTable(table, 65536, -o * g * up, g * std::ldexp(1.0, W - S), M);
      ComposeTables(table, table, tone, 65536);
      if (F < W)
        for (int i = 0; i < 65536; ++i) table[i] = static_cast<std::uint16_t>(table[i] >> (W - F));
    }
    ++tableBuilds_;
  }
  Prepared p;
  p.workingBits = W;
  const double up = std::ldexp(1.0, W - D);
  for (int c = 0; c < 3; ++c) {  // rows B, G, R; columns B, G, R, constant
    const double* m = colour_.matrix[2 - c];
    p.coefficients[c][0] = static_cast<float>(m[2]);
    p.coefficients[c][1] = static_cast<float>(m[1]);
    p.coefficients[c][2] = static_cast<float>(m[0]);
    p.coefficients[c][3] = static_cast<float>(m[3] * up);
  }
  tablesDirty_ = toneDirty_ = false;
  p.tables = !(IsDefault(colour_) && W == S && F == W);
  return p;
}

void CFltColorTransform::FillBand(tBandSetup& s, IFltRawDataSource* source, int firstRow, int rows,
                                  const Prepared& p) const {
  s.source = source;
  s.bits = sourceBits_;
  s.firstRow = firstRow;
  s.rows = rows;
  s.width = width_;
  s.binH = binH_;
  s.binV = binV_;
  if (p.tables)
    for (int c = 0; c < 3; ++c) s.tables[c] = tables_.get() + c * 65536;
  std::memcpy(s.coefficients, p.coefficients, sizeof s.coefficients);
  s.matrixMode = colour_.matrixMode;
  s.cmsTransform = colour_.cmsTransform;
  s.shading = shading_;
}

std::unique_ptr<CPixFiltTask> CFltColorTransform::MakeTask(IFltRawDataSource* source, int band, int firstRow,
                                                           int rows, const Prepared& p, int mode) {
  if (kind_ == 1) {
    tRawTaskSetup s;
    FillBand(s, source, firstRow, rows, p);
    s.output = output_;
    return std::make_unique<CFltTransformRawCmsTask>(s);
  }
  const auto slot = static_cast<std::size_t>(band);
  const std::size_t bytes = CFltRGGB2BGRCmsTask::ScratchBytes(binH_);
  if (scratchBytes_[slot] < bytes) {
    scratch_[slot].reset(new (std::nothrow) std::uint8_t[bytes]);
    scratchBytes_[slot] = scratch_[slot] ? bytes : 0;
    if (!scratch_[slot]) return nullptr;
  }
  tBayerTaskSetup s;
  FillBand(s, source, firstRow, rows, p);
  s.buffer = buffer_;
  s.stride = stride_;
  s.destinationBits = destinationBits_;
  s.extraBits = kind_ == 0;
  s.sharpness = sharpness_;
  // Kind 2 colour-manages the 16-bit table output on the mosaic.
  s.cmsOnMosaic = cmsOnMosaic_ || (kind_ == 2 && colour_.cmsTransform);
  s.mode = mode;
  s.oddRow = oddRow_;
  s.oddColumn = oddColumn_;
  s.scratch = scratch_[slot].get();
  return std::make_unique<CFltRGGB2BGRCmsTask>(s);
}

bool CFltColorTransform::Run(int mode) {
  InUse use(inUse_);
  if (!source_) throw "No datasource ";
  if (kind_ == -1 || ((kind_ == 0 || kind_ == 2) && !buffer_) || (kind_ == 1 && !output_)) throw "Wrong output";
  if (kind_ == 1 && destinationBits_ != sourceBits_) throw "Wrong dst";
  const Prepared prepared = PrepareTables();
  lastUsedTables_ = prepared.tables;

  int n = 1;
  if (static_cast<long long>(width_) * height_ > 100000 && threading_) n = static_cast<int>(fltGetThreadCount());
  lastBands_ = n;
  const std::vector<int> rows = BandRows(height_, n);

  struct Band {
    IFltRawDataSource* source = nullptr;
    bool clone = false;
    std::unique_ptr<CPixFiltTask> task;
  };
  std::vector<Band> bands(static_cast<std::size_t>(n));
  const auto releaseClones = [&] {
    for (auto& b : bands)
      if (b.clone && b.source) b.source->Release();
  };
  const bool shareable = source_->IsShareable();
  int first = 0;
  bool made = true;
  for (int i = 0; i < n; ++i) {
    Band& b = bands[static_cast<std::size_t>(i)];
    b.source = source_;
    if (i > 0 && !shareable) {
      b.source = source_->Clone();
      b.clone = true;
    }
    if (b.source) b.task = MakeTask(b.source, i, first, rows[static_cast<std::size_t>(i)], prepared, mode);
    made = made && b.task;
    first += rows[static_cast<std::size_t>(i)];
  }
  if (!made) {
    releaseClones();
    return false;
  }
  std::array<CPixFiltTask*, 8> jobs{};
  for (int i = 0; i < n; ++i) jobs[static_cast<std::size_t>(i)] = bands[static_cast<std::size_t>(i)].task.get();
  RunBands(workers_, std::span(jobs).first(static_cast<std::size_t>(n)));
  bool ok = true;
  for (int i = 0; i < n; ++i) ok = ok && workers_[static_cast<std::size_t>(i)].Succeeded();
  for (auto& b : bands) b.task.reset();  // tasks first, then the clones they read
  releaseClones();
  return ok;
}

IFltColorTransform* CreatePixfiltColorTransformClassic() { return new (std::nothrow) CFltColorTransform; }
// "UseModernTransform" hands out the pipelined transform (with the mosaic
// source it needs from fltCreateMosaicRawDataSource).
IFltColorTransform* CreatePixfiltColorTransform() {
  if (pixkern::IsModernTransformEnabled()) return CreatePixfiltColorTransformModern();
  return CreatePixfiltColorTransformClassic();
}
