#include "pipeline/colour_pipelined.h"

#include <cmath>
#include <exception>
#include <cstring>
#include <new>

#include "colour/tables.h"
#include "core/library.h"
#include "lcmsext/lcms1.h"

namespace flt {

// ---- the source

CPipelinedTransformDataSource::CPipelinedTransformDataSource(const std::uint16_t* data, int planeWidth,
                                                             int planeHeight, int stride) {
  SetData(data, planeWidth, planeHeight, stride);
}

IFltRawDataSource* CPipelinedTransformDataSource::Clone() {
  return new (std::nothrow) CPipelinedTransformDataSource(data_, planeWidth_, planeHeight_, stride_);
}

void CPipelinedTransformDataSource::GetSize(int* planeWidth, int* planeHeight) {
  if (planeWidth) *planeWidth = planeWidth_;
  if (planeHeight) *planeHeight = planeHeight_;
}

void CPipelinedTransformDataSource::SetData(const std::uint16_t* data, int planeWidth, int planeHeight, int stride) {
  data_ = data;
  planeWidth_ = planeWidth;
  planeHeight_ = planeHeight;
  stride_ = stride;
  classic_.SetData(data, planeWidth, planeHeight, stride);
}

// ---- the transform

CPipelinedColorTransform::CPipelinedColorTransform(std::int32_t threads, std::int32_t tileWidth,
                                                   std::int32_t tileHeight, CProcessorRef processor)
    : tileWidth_(tileWidth),
      tileHeight_(tileHeight),
      threads_(std::max(threads, 1)),
      processor_(std::move(processor)),
      inner_(std::make_unique<CFltColorTransform>()) {}

CPipelinedColorTransform::~CPipelinedColorTransform() {
  executor_.reset();  // holds the nodes' addresses
}

void CPipelinedColorTransform::Reset() {
  source_ = nullptr;
  usable_ = false;
  threading_ = onMosaic_ = false;
  sourceBits_ = outputBits_ = 12;
  sharpness_ = 0;
  binning_[0] = binning_[1] = 1;
  input_ = ImgView{kMono16, 0, 0, 0, 0, 0, nullptr};
  output_ = input_;
  // The record and handle too: the old handle may be gone by the next run.
  colour_ = DefaultColorCorrection();
  cmsHandle_ = nullptr;
  rebuild_ = true;
  inner_->Reset();
}

bool CPipelinedColorTransform::SetMosaicSource(IFltRawDataSource* source, int bits) {
  if (bits < 12 || bits > 16) return false;
  inner_->SetMosaicSource(source, bits);
  source_ = source;
  Mark(bits != sourceBits_);
  sourceBits_ = bits;
  auto* frame = dynamic_cast<CPipelinedTransformDataSource*>(source);
  usable_ = frame != nullptr;
  if (!frame) return false;
  const ImgView view{kBayer16,
                     0,
                     0,
                     2 * frame->planeWidth(),
                     2 * frame->planeHeight(),
                     2 * frame->stride(),  // bytes
                     reinterpret_cast<std::uint8_t*>(const_cast<std::uint16_t*>(frame->data()))};
  Mark(view.type != input_.type || view.width != input_.width || view.height != input_.height ||
       view.stride != input_.stride);
  input_ = view;
  return true;
}

bool CPipelinedColorTransform::SetOutputBuffer(void* buffer, int width, int height, int stride, int bits, bool oddRow,
                                               bool oddColumn) {
  if (bits < 8 || bits > 16) return false;
  inner_->SetOutputBuffer(buffer, width, height, stride, bits, oddRow, oddColumn);
  const std::int32_t type = bits < 9 ? kBGR8 : kBGR16;
  const ImgView view{type, 0, 0, width, height, stride * (bits < 9 ? 1 : 2), static_cast<std::uint8_t*>(buffer)};
  Mark(width != output_.width || height != output_.height || bits != outputBits_ || view.stride != output_.stride ||
       type != output_.type);
  outputBits_ = bits;
  output_ = view;
  return true;
}

bool CPipelinedColorTransform::SetOutputBufferDirect(void* buffer, int width, int height, int stride, int bits,
                                                     bool oddRow, bool oddColumn) {
  outputBits_ = bits;
  inner_->SetOutputBufferDirect(buffer, width, height, stride, bits, oddRow, oddColumn);
  return false;
}

void CPipelinedColorTransform::SetBinning(int horizontal, int vertical) {
  binning_[0] = horizontal;
  binning_[1] = vertical;
  inner_->SetBinning(horizontal, vertical);
}

void CPipelinedColorTransform::GetBinning(int* horizontal, int* vertical) {
  if (horizontal) *horizontal = binning_[0];
  if (vertical) *vertical = binning_[1];
}

void CPipelinedColorTransform::SetSharpness(int percent) {
  Mark(percent != sharpness_);
  sharpness_ = percent;
  inner_->SetSharpness(percent);
}

void CPipelinedColorTransform::StoreValue(double& field, double value, void (IFltColorTransform::*forward)(double)) {
  Mark(!(field == value));  // a NaN always differs
  field = value;
  if (forward) (inner_.get()->*forward)(value);
}

void CPipelinedColorTransform::SetGains(const double gains[3]) {
  for (int i = 0; i < 3; ++i) StoreValue(colour_.gains[i], gains[i]);
  inner_->SetGains(gains);
}

void CPipelinedColorTransform::GetGains(double gains[3]) { std::memcpy(gains, colour_.gains, sizeof colour_.gains); }

void CPipelinedColorTransform::SetOffsets(const double offsets[3]) {
  for (int i = 0; i < 3; ++i) StoreValue(colour_.offsets[i], offsets[i]);
  inner_->SetOffsets(offsets);
}

void CPipelinedColorTransform::GetOffsets(double offsets[3]) {
  std::memcpy(offsets, colour_.offsets, sizeof colour_.offsets);
}

void CPipelinedColorTransform::SetColorMatrix(const double matrix[3][4], int matrixMode) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) StoreValue(colour_.matrix[r][c], matrix[r][c]);
  Mark(matrixMode != colour_.matrixMode);
  colour_.matrixMode = matrixMode;
  inner_->SetColorMatrix(matrix, matrixMode);
}

void CPipelinedColorTransform::GetColorMatrix(double matrix[3][4], int* matrixMode) {
  std::memcpy(matrix, colour_.matrix, sizeof colour_.matrix);
  if (matrixMode) *matrixMode = colour_.matrixMode;
}

void CPipelinedColorTransform::SetGamma(double gamma) { StoreValue(colour_.gamma, gamma, &IFltColorTransform::SetGamma); }

void CPipelinedColorTransform::SetContrast(double contrast) { StoreValue(colour_.contrast, contrast, &IFltColorTransform::SetContrast); }

void CPipelinedColorTransform::SetContrastPivot(double pivot) { StoreValue(colour_.pivot, pivot, &IFltColorTransform::SetContrastPivot); }

void CPipelinedColorTransform::SetBrightness(double brightness) { StoreValue(colour_.brightness, brightness, &IFltColorTransform::SetBrightness); }

void CPipelinedColorTransform::SetCmsTransform(void* handle, bool onMosaic) {
  Mark(handle != cmsHandle_ || onMosaic != onMosaic_);
  cmsHandle_ = handle;
  onMosaic_ = onMosaic;
  inner_->SetCmsTransform(handle, onMosaic);
}

bool CPipelinedColorTransform::SetColorCorrection(const tColorCorrection* record) {
  if (!record) return inner_->SetColorCorrection(record);
  const tColorCorrection& r = *record;
  bool differs = r.cmsTransform != colour_.cmsTransform || r.matrixMode != colour_.matrixMode;
  const auto same = [](double a, double b) { return a == b; };
  for (int i = 0; i < 3; ++i) differs = differs || !same(r.gains[i], colour_.gains[i]) || !same(r.offsets[i], colour_.offsets[i]);
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 4; ++c) differs = differs || !same(r.matrix[i][c], colour_.matrix[i][c]);
  differs = differs || !same(r.gamma, colour_.gamma) || !same(r.contrast, colour_.contrast) ||
            !same(r.pivot, colour_.pivot) || !same(r.brightness, colour_.brightness);
  Mark(differs);
  colour_ = r;
  return inner_->SetColorCorrection(record);
}

void CPipelinedColorTransform::GetColorCorrection(tColorCorrection* record) {
  if (record) *record = colour_;
}

void CPipelinedColorTransform::SetCmsOnMosaic(bool onMosaic) {
  Mark(onMosaic != onMosaic_);
  onMosaic_ = onMosaic;
  inner_->SetCmsOnMosaic(onMosaic);
}

void CPipelinedColorTransform::SetThreading(bool allowed) {
  threading_ = allowed;
  inner_->SetThreading(allowed);
}

IFilterBase* CPipelinedColorTransform::colourManagement() const {
  if (lcmsBayer_) return lcmsBayer_.get();
  return lcmsBGR_.get();
}

IFilterBase* CPipelinedColorTransform::twist() const {
  if (twistRGGB_) return twistRGGB_.get();
  return twistBGR_.get();
}

// Tables of depth A over the source's S bits: gains and offsets in source
// units, the tone curve, A = 16 where the Bayer planes go through colour
// management. Outputs deeper than the source take the source's depth.
void CPipelinedColorTransform::BuildTables(bool sixteen) {
  const int S = sourceBits_, D = std::min(outputBits_, sourceBits_);
  const int A = sixteen ? 16 : S;
  const auto M = static_cast<std::uint16_t>((1u << A) - 1u);
  const double g = std::ldexp(1.0, A - S);
  for (auto& t : tables_) t.assign(65536, 0);
  const double x0 = ((1 - colour_.contrast) * std::ldexp(1.0, S) * colour_.pivot +
                     colour_.brightness * std::ldexp(1.0, S - D)) *
                    g;
  pixkern::classic::BuildToneTable(tables_[3].data(), 65536, x0, colour_.contrast, colour_.gamma, M);
  for (int c = 0; c < 3; ++c) {
    const double gain = colour_.gains[c];
    pixkern::classic::BuildGainOffsetTable(tables_[c].data(), 65536, -gain * colour_.offsets[c] * g, gain * g, M);
    pixkern::classic::ComposeTables(tables_[c].data(), tables_[c].data(), tables_[3].data(), 65536);
  }
}

void CPipelinedColorTransform::Rebuild() {
  executor_.reset();
  graph_.clear();
  IFltProcessor* p = processor_.get();
  const bool live = onMosaic_;
  // 1. The colour-management object from the transform's grid.
  std::unique_ptr<ILcms> lcms;
  if (void* handle = cmsHandle_ ? cmsHandle_ : colour_.cmsTransform) {
    int a = 0, b = 0, c = 0, count = 0;
    if (cmsExtractTransform16(handle, &a, &b, &c, &count, nullptr) && count > 0) {
      std::vector<std::uint16_t> grid(static_cast<std::size_t>(count), 0);
      if (cmsExtractTransform16(handle, &a, &b, &c, &count, grid.data())) p->CreateLcms(&lcms, grid.data(), a, b, c, count);
    }
  }
  // 2. The colour twister.
  float matrix[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (colour_.matrixMode != 0)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) matrix[r][c] = static_cast<float>(colour_.matrix[r][c]);
  const std::int32_t kind = 2;
  p->CreateColorTwister(&twister_, &kind, matrix, static_cast<i32>((1u << sourceBits_) - 1u));
  // 3. Tables: 16 bits into the Bayer colour management.
  BuildTables(live && lcms != nullptr);
  // 4. Nodes.
  const std::int32_t S = sourceBits_;
  const bool resample = input_.width != output_.width || input_.height != output_.height;
  const bool narrow = output_.type == kBGR8;
  const bool twists = colour_.matrixMode != 0;
  separate_ = std::make_unique<CBayerSeparateAndLut16>(p, tables_[0].data(), tables_[1].data(), tables_[2].data(),
                                                       input_.width, input_.height);
  interpolate_ = std::make_unique<CInterpolate9331_16>(p);
  sharpen_ = std::make_unique<CSharpness16>(p, S, sharpness_);
  interleave_ = std::make_unique<CInterleaveBGR16Filter>(p);
  cvt_ = narrow ? std::make_unique<CCvt16To8>(p, S) : nullptr;
  lcmsBayer_.reset();
  lcmsBGR_.reset();
  twistRGGB_.reset();
  twistBGR_.reset();
  if (live) {
    lcmsBayer_ = lcms ? std::make_unique<CLcmsBayer16>(p, std::move(lcms), S) : nullptr;
    average_ = std::make_unique<CRGGB2RGBAvg>(p, 0);
    zoom_ = std::make_unique<CZoomFilter>(input_.width, input_.height, output_.width, output_.height, 2,
                                          std::vector<std::int32_t>{1, 1, 0, 1});
    if (twists) twistRGGB_ = std::make_unique<CColorTwistRGGB16>(p, std::move(twister_), false);
    collect_ = std::make_unique<CRGGB2RGBCollect>();
    graph_ = {separate_.get(), average_.get()};
    if (resample) graph_.push_back(zoom_.get());
    if (lcmsBayer_) graph_.push_back(lcmsBayer_.get());
    if (twistRGGB_) graph_.push_back(twistRGGB_.get());
    graph_.insert(graph_.end(), {collect_.get(), interpolate_.get(), sharpen_.get(), interleave_.get()});
    graphName_ = "live";
  } else {
    average_.reset();
    collect_.reset();
    if (twists) twistBGR_ = std::make_unique<CColorTwistBGR16>(p, std::move(twister_));
    zoom_ = std::make_unique<CZoomFilter>(input_.width, input_.height, output_.width, output_.height, 2,
                                          std::vector<std::int32_t>{1, 1, 1});
    lcmsBGR_ = lcms ? std::make_unique<CLcmsBGR16>(p, std::move(lcms), S) : nullptr;
    graph_ = {separate_.get(), interpolate_.get()};
    if (resample) graph_.push_back(zoom_.get());
    graph_.push_back(sharpen_.get());
    if (lcmsBGR_) graph_.push_back(lcmsBGR_.get());
    if (twistBGR_) graph_.push_back(twistBGR_.get());
    graph_.push_back(interleave_.get());
    graphName_ = "snap";
  }
  if (cvt_) graph_.push_back(cvt_.get());
  // 5. The executor.
  executor_ = factory_.Create(threads_, ChooseTileWidth(256, threads_, output_.width),
                              ChooseTileHeight(256, threads_, output_.height), {input_}, {output_}, graph_, graphName_);
  rebuild_ = false;
  ++rebuilds_;
}

bool CPipelinedColorTransform::Run(int) {
  // The frame may be new every time: its description is read again.
  if (!source_ || !processor_ || !SetMosaicSource(source_, sourceBits_)) return false;
  if (!input_.data || input_.width < 2 || input_.height < 2 || !output_.data || output_.width < 1 ||
      output_.height < 1)
    return false;
  // A graph that cannot be built or run (memory, an impossible tiling) fails the run;
  // nothing is thrown to the caller.
  try {
    if (rebuild_ || !executor_) Rebuild();
    executor_->Run({input_}, {output_});
  } catch (const std::exception&) {
    executor_.reset();
    rebuild_ = true;
    return false;
  }
  return true;
}

}  // namespace flt

IFltMosaicDataSource* fltCreateMosaicRawDataSourceModern(const std::uint16_t* data, int planeWidth, int planeHeight,
                                                         int stride) {
  return new (std::nothrow) flt::CPipelinedTransformDataSource(data, planeWidth, planeHeight, stride);
}

IFltColorTransform* CreatePixfiltColorTransformModernEx(int threads, int tileWidth, int tileHeight) {
  try {
    return new flt::CPipelinedColorTransform(threads, tileWidth, tileHeight);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

IFltColorTransform* CreatePixfiltColorTransformModern() {
  return CreatePixfiltColorTransformModernEx(pixkern::GetModernThreadCount(4), pixkern::GetModernTileWidth(256),
                                             pixkern::GetModernTileHeight(256));
}
