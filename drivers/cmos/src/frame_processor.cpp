// The RB/TK and TK340 frame processors: raw correction, development, crop and resize.
#include "frame_processor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "catalogue.h"
#include "cdk/factory.h"
#include "hr_settings.h"
#include "pixkern/icc.h"
#include "pixkern/pixkern.h"
#include "platform/parallel.h"
#include "rbtk_modes.h"
#include "tensa/tensa.h"
#include "tk340_modes.h"

namespace kvi::cdk {

namespace {

constexpr std::uint32_t kBgr16 = 263194;  // Little CMS TYPE_BGR_16

const char* BuiltInProfileFile(int kind) {
  switch (kind) {
    case cmos::kTK310:
    case cmos::kRB240: return "KESAMT9T001-310-0.icc";
    case cmos::kRB220: return "KESAMT9D131-220-0.icc";
    case cmos::kTK330: return "KESAMT9J003-330-0.icc";
    case cmos::kTK320: return "KESAMT9P006-320-0.icc";
    case cmos::kTK340: return "KESAAR1820HS-340-0.icc";
    default: return nullptr;
  }
}

int KindOfName(const std::wstring& name) {
  for (int kind = 1; kind < cmos::kModelKindCount; ++kind)
    if (name == cmos::ModelName(kind)) return kind;
  return 0;
}

template <class T>
std::shared_ptr<T> Sub(ICameraSettings* settings, std::int32_t type) {
  return std::dynamic_pointer_cast<T>(settings->GetSubSettings(type));
}

// The reference key and shading mode of the settings (0, 0 without shading sub-settings).
std::pair<std::uint64_t, std::int32_t> ShadingKeyAndMode(ICameraSettings* settings) {
  std::uint64_t key = 0;
  std::int32_t mode = 0;
  if (auto shading = Sub<ICameraShadingCorrectionSettings>(settings, SubSettingsShadingCorrection)) {
    shading->GetReferenceKey(&key);
    mode = shading->GetShadingMode();
  }
  return {key, mode};
}

// Four quad levels of the 65536-bin histograms of a bright frame: the value above which 5 % of
// each quad position's samples lie. False when one lies above 12 bits.
bool ComputeBrightLevels(const std::uint16_t* bright, std::uint32_t width, std::uint32_t height,
                         std::uint16_t levels[4]) {
  std::vector<std::uint32_t> histograms(4 * 65536, 0);
  for (std::uint32_t row = 0; row < height; ++row)
    for (std::uint32_t column = 0; column < width; ++column)
      ++histograms[((row & 1) * 2 + (column & 1)) * 65536 + bright[std::size_t{row} * width + column]];
  const auto threshold = static_cast<std::uint64_t>(double(width) * height * 0.25 * 0.05);
  bool ok = true;
  for (int q = 0; q < 4; ++q) {
    std::uint32_t bin = 65535;
    if (threshold == 0) {
      bin = 0;
    } else {
      std::uint64_t sum = 0;
      for (;; --bin) {
        sum += histograms[q * 65536 + bin];
        if (sum >= threshold || bin == 0) break;
      }
    }
    levels[q] = static_cast<std::uint16_t>(bin);
    ok = ok && bin <= 4095;
  }
  return ok;
}

}  // namespace

// ---------------------------------------------------------------- helpers

CamRect AlignRoiToQuads(CamRect r, int widthStep, int imageWidth, int imageHeight) {
  r.width = (r.width + (r.x & 1) + widthStep - 1) / widthStep * widthStep;
  r.x &= ~1;
  r.height = (r.height + (r.y & 1) + 1) & ~1;
  r.y &= ~1;
  if (r.x + r.width > imageWidth) r.x = std::max(imageWidth - r.width, 0);
  if (r.y + r.height > imageHeight) r.y = std::max(imageHeight - r.height, 0);
  return r;
}

bool RawFrameHolds(const ICamFrame& raw) {
  const std::size_t bytes = raw.GetBytesPerSample();
  if (bytes != (raw.GetBitsPerSample() > 8 ? 2u : 1u)) return false;
  const std::size_t width = raw.GetWidth(), height = raw.GetHeight(), stride = raw.GetLineStride();
  const std::size_t row = width * bytes;
  return raw.GetData() != nullptr && width > 0 && height > 0 && stride >= row &&
         (height - 1) * stride + row <= raw.GetDataSize();
}

SampleFormat ModeSampleFormat(const ICameraMode& mode) {
  SampleFormat f;
  if (auto shading = mode.GetShadingCorrectionCapabilities()) {
    std::int32_t a = 0, b = 0;
    shading->GetDataFormat(&f.channels, &f.bytes, &a, &b, &f.bits);
  }
  return f;
}

// ---------------------------------------------------------------- engine

void FrameColorEngine::AlignedFree::operator()(std::uint16_t* p) const { std::free(p); }

FrameColorEngine::FrameColorEngine(int kind) : kind_(kind) {
  fltInitialize();
  source_ = fltCreateMosaicRawDataSource(nullptr, 0, 0, 0);
  transform_ = CreatePixfiltColorTransform();
  if (transform_) {
    transform_->Reset();
    if (source_) transform_->SetMosaicSource(source_, 12);
    const tColorCorrection identity = DefaultColorCorrection();
    transform_->SetColorCorrection(&identity);
    transform_->SetSharpness(0);
    transform_->SetCmsTransform(nullptr, false);
  }
  Update();
}

FrameColorEngine::~FrameColorEngine() {
  ReleaseIcc();
  if (source_) source_->Release();
  if (transform_) transform_->Release();
  fltUninitialize();
}

void FrameColorEngine::ReleaseIcc() {
  if (icc_) DeleteColorTransform(icc_);
  icc_ = nullptr;
}

void FrameColorEngine::Update() {
  const bool tk330Black = kind_ == cmos::kTK330 && !darkFramePresent;
  // The TK330's sensor lifts black by 3 without a dark frame; with one the dark frame takes it
  // off already, and taking it off again would crush the shadows.
  for (int c = 0; c < 3; ++c) {
    record_.offsets[c] = tk330Black ? 3.0 : 0.0;
    record_.gains[c] = tk330Black ? gains[c] * 255.0 / 252.0 : gains[c];
  }
  record_.cmsTransform = icc_;
  record_.gamma = gamma != 0 ? 1.0 / gamma : 1.0;
  record_.contrast = contrast;
  record_.brightness = brightness;
  const double s = saturation;
  if (s == 1.0) {
    record_.matrixMode = 0;
  } else {
    record_.matrixMode = 2;
    const double m[3][4] = {{0.299 + 0.701 * s, 0.587 * (1 - s), 0.114 * (1 - s), 0},
                            {0.299 * (1 - s), 0.587 + 0.413 * s, 0.114 * (1 - s), 0},
                            {0.299 * (1 - s), 0.587 * (1 - s), 0.114 + 0.886 * s, 0}};
    std::memcpy(record_.matrix, m, sizeof m);
  }
  if (!transform_) return;
  transform_->SetColorCorrection(&record_);
  transform_->SetCmsOnMosaic(preview);
  transform_->SetSharpness(sharpness);
}

void FrameColorEngine::ColorProfileStep(bool previewFlag, const std::uint8_t* id) {
  const bool matches = ColorProfileIdMatches(kind_, id);
  const char* file = BuiltInProfileFile(kind_);
  if (matches) {
    ReleaseIcc();
  } else {
    if (std::memcmp(id, lastId_.data(), lastId_.size()) != 0) {
      if (file) {
        ReleaseIcc();
        const ColorProfileId own = BuiltInColorProfileId(kind_);
        icc_ = CreateColorTransform(own.data(), id, kBgr16);
      }
      std::memcpy(lastId_.data(), id, lastId_.size());
    }
    if (!icc_ && file) icc_ = CreateColorTransform(file, kBgr16);
  }
  preview = previewFlag;
}

bool FrameColorEngine::Render(const std::uint8_t* raw, int rawBytes, std::uint8_t* destination, int width,
                              int height, int rawStride, int destinationStride, int destinationBits,
                              int destinationBytes) {
  if (!Valid() || width < 2 || height < 2) return false;
  // The TK320 and TK340 deliver 16-bit samples; the others do too when the device took the
  // 12-bit readout, so the frame's own sample size decides.
  if (rawBytes == 2) {
    workSamples_ = 0;
    source_->SetData(reinterpret_cast<const std::uint16_t*>(raw), width / 2, height / 2, rawStride / 2);
  } else {
    const std::size_t samples = std::size_t(width) * height;
    if (samples != workSamples_) {
      void* memory = std::aligned_alloc(16, (samples * 2 + 15) / 16 * 16);
      if (!memory) return false;
      work_.reset(static_cast<std::uint16_t*>(memory));
      workSamples_ = samples;
      source_->SetData(work_.get(), width / 2, height / 2, width);
    }
    for (int row = 0; row < height; ++row)
      tensa::scale(raw + std::size_t(row) * rawStride, work_.get() + std::size_t(row) * width, width, 8);
    tensa::sr(work_.get(), 4, samples);
  }
  const int bytes = destinationBits > 8 ? 2 : 1;
  // The transform writes samples as wide as their bits; 8-bit samples asked for in 16-bit words
  // are developed narrow first and widened row by row.
  const bool widen = destinationBytes == 2 && bytes == 1;
  std::uint8_t* output = destination;
  int outputStride = destinationStride;
  if (widen) {
    outputStride = 3 * width;
    narrow_.resize(std::size_t(outputStride) * height);
    output = narrow_.data();
  }
  if (!transform_->SetOutputBuffer(output, width, height, outputStride / bytes, destinationBits, false, false))
    return false;
  try {
    if (!transform_->Run(2)) return false;
  } catch (const char*) {
    return false;  // no source, output or tables: the frame is not developed
  }
  if (widen)
    for (int row = 0; row < height; ++row)
      tensa::scale(output + std::size_t(row) * outputStride,
                   reinterpret_cast<std::uint16_t*>(destination + std::size_t(row) * destinationStride),
                   std::size_t(outputStride), 0);
  return true;
}

// ---------------------------------------------------------------- RGGB histograms

namespace {

// Runs every segment and returns when all have run; one segment runs on the calling thread.
template <class Segmenter>
void RunSegments(const Segmenter& segmenter) {
  if (segmenter.segmentCount == 1) segmenter(0);
  else if (segmenter.segmentCount > 1) platform::parallelFor(segmenter.segmentCount, segmenter);
}

}  // namespace

void CRGGBHistComputer::operator()(std::uint32_t segment) const {
  const int quadRows = height_ / 2;
  const int chunk = static_cast<int>((quadRows + segmentCount - 1) / segmentCount);
  const int first = static_cast<int>(segment) * chunk, last = std::min(first + chunk, quadRows);
  if (last <= first) return;
  auto& r = (*records_)[segment];
  std::uint32_t* const hist[3] = {r.red.data(), r.green.data(), r.blue.data()};
  fltHistogramRGGB_mosaic_unp16(samples_ + std::size_t(y_ + 2 * first) * stride_ + x_, width_, 2 * (last - first),
                                stride_, hist);
}

void ComputeRggbHistogram16(FrameColorEngine& engine, std::uint16_t* samples, std::uint32_t* const out[3], int x,
                            int y, int width, int height, int stride, int bits) {
  const unsigned n = fltGetThreadCount();
  const std::size_t bins = std::size_t{1} << bits;
  // Every 16-bit value has a counter: a sample above the bit depth (a faulty frame) lands in the
  // top bin instead of past the counters.
  constexpr std::size_t kAll = 65536;
  auto& records = engine.histograms;
  if (records.size() < n) records.resize(n);
  for (auto& r : records) {
    if (r.red.size() < kAll) {
      r.red.resize(kAll);
      r.green.resize(kAll);
      r.blue.resize(kAll);
    }
    std::fill(r.red.begin(), r.red.end(), 0u);
    std::fill(r.green.begin(), r.green.end(), 0u);
    std::fill(r.blue.begin(), r.blue.end(), 0u);
  }
  if (n == 0) return;
  RunSegments(CRGGBHistComputer(n, samples, x, y, width, height, stride, bits, &records));
  for (unsigned i = 0; i < n; ++i) {
    for (std::size_t b = 0; b < bins; ++b) {
      out[0][b] += records[i].red[b];
      out[1][b] += records[i].green[b];
      out[2][b] += records[i].blue[b];
    }
    for (std::size_t b = bins; b < kAll; ++b) {
      out[0][bins - 1] += records[i].red[b];
      out[1][bins - 1] += records[i].green[b];
      out[2][bins - 1] += records[i].blue[b];
    }
  }
}

// ---------------------------------------------------------------- processor

CFrameProcessor::CFrameProcessor(std::wstring modelName, std::int32_t cameraIndex)
    : CCameraFrameProcessorBase(std::move(modelName), cameraIndex) {
  int kind = KindOfName(ModelName());
  std::shared_ptr<ICamera> camera;
  if (auto* factory = cdk_GetICameraFactory();
      factory && factory->GetCamera(ModelName().c_str(), static_cast<std::uint32_t>(cameraIndex), camera) == Ok) {
    camera_ = camera;
    if (auto* source = dynamic_cast<IModelKindSource*>(camera.get())) kind = source->ModelKind();
  }
  engine_ = std::make_unique<FrameColorEngine>(kind);
}

CFrameProcessor::~CFrameProcessor() = default;

std::uint8_t* CFrameProcessor::CropBuffer(std::size_t bytes) {
  if (crop_.size() < bytes) crop_.resize(bytes);
  return crop_.data();
}

ResultCode CFrameProcessor::ConvertFrameImpl(std::int32_t sourceKind, ICamFrame* source, std::int32_t targetKind,
                                             ICamFrame* target) {
  if (sourceKind != targetKind) return InvalidArgument;
  if (!source || !target) return InvalidArgument;
  CopyFrame(*source, *target);
  return Ok;
}

void CFrameProcessor::LoadReferenceFrames(ICameraSettings* settings) {
  const auto [key, mode] = ShadingKeyAndMode(settings);
  lastKey_ = key;
  lastShadingMode_ = mode;

  CCamFrame* dark = nullptr;
  CCamFrame* bright = nullptr;
  if (key != 0 && mode != 0) {
    auto repository = GetReferenceFrameRepository(ModelName().c_str(), CameraIndex());
    if (repository) {
      if (mode & 1) dark = dynamic_cast<CCamFrame*>(repository->GetDarkFrame(key));
      if (mode & 2) bright = dynamic_cast<CCamFrame*>(repository->GetBrightFrame(key));
    }
  }
  engine_->darkFramePresent = mode != 0 && dark != nullptr;
  if (mode == 0 || (!dark && !bright)) return;

  const auto current = settings->GetMode(-1);
  if (!current) return;
  std::uint32_t W = 0, H = 0;
  if (HighResolution()) {
    const auto* hr = dynamic_cast<const CVRNModeHR*>(current.get());
    if (!hr) return;
    W = hr->ReferenceWidth();
    H = hr->ReferenceHeight();
  } else {
    std::uint16_t w = 0, h = 0;
    current->GetImageSize(&w, &h);
    W = w;
    H = h;
  }
  const SampleFormat format = ModeSampleFormat(*current);
  const std::size_t samples = std::size_t{W} * H;
  if (samples == 0) return;
  for (const CCamFrame* frame : {dark, bright}) {
    if (!frame) continue;
    if (frame->GetDataSize() < std::size_t{format.channels} * format.bytes * samples) return;
    if (!HighResolution() && (frame->GetWidth() != W || frame->GetHeight() != H)) return;
  }

  // Both references as 12-bit samples row after row: dark first, bright after it.
  references_.assign(2 * samples, 0);
  auto widen = [&](const CCamFrame& frame, std::uint16_t* out) {
    if (format.bytes == 1) {
      tensa::scale(frame.GetData(), out, samples, 8);
      tensa::sr(out, 4, samples);
    } else {
      std::memcpy(out, frame.GetData(), samples * 2);
    }
  };
  std::uint16_t* darkSamples = dark ? references_.data() : nullptr;
  std::uint16_t* brightSamples = bright ? references_.data() + samples : nullptr;
  if (dark) widen(*dark, darkSamples);
  if (bright) widen(*bright, brightSamples);

  std::uint16_t black[4];
  if (darkSamples) {
    std::uint64_t sums[4] = {};
    for (std::uint32_t row = 0; row < H; ++row)
      for (std::uint32_t column = 0; column < W; ++column)
        sums[(row & 1) * 2 + (column & 1)] += darkSamples[std::size_t{row} * W + column];
    const std::uint64_t n = std::max<std::uint64_t>(samples / 4, 1);
    for (int q = 0; q < 4; ++q) black[q] = static_cast<std::uint16_t>((sums[q] + n / 2) / n);
  } else {
    std::uint16_t level = !HighResolution() && engine_->Kind() == cmos::kTK320 ? 60 : 0;
    if (HighResolution())
      if (const auto* hr = dynamic_cast<const CVRNModeHR*>(current.get())) level = hr->BlackLevel();
    std::fill(black, black + 4, level);
  }
  std::uint16_t brightLevels[4] = {3500, 3500, 3500, 3500};
  if (brightSamples) {
    if (darkSamples)
      for (std::size_t i = 0; i < samples; ++i)
        if (brightSamples[i] <= darkSamples[i]) brightSamples[i] = static_cast<std::uint16_t>(darkSamples[i] + 1);
    if (!ComputeBrightLevels(brightSamples, W, H, brightLevels)) std::fill(brightLevels, brightLevels + 4, 3500);
  }
  // The line stride of the references as the camera delivers them (the 8-bit corrector counts
  // it in samples of the widened copy).
  if (format.bytes == 2) {
    if (!corrector16_) corrector16_.reset(CreateShadingCorrection16Impl(e32Bits16, nullptr, nullptr));
    corrector8_.reset();
    if (corrector16_)
      corrector16_->Prepare(darkSamples, brightSamples, W, H, format.bits, format.bytes, W * 2, black, brightLevels,
                            12);
  } else {
    corrector8_.reset(CreateShadingCorrection8Impl(eSubMul8));
    corrector16_.reset();
    if (corrector8_)
      corrector8_->Prepare(darkSamples, brightSamples, W, H, format.bits, format.bytes, W, black, brightLevels, 12);
  }
}

make_sub_spread::make_sub_spread(std::uint16_t* samples, std::uint16_t black, std::uint32_t strideBytes,
                                 std::uint32_t width, std::uint32_t rows)
    : segmentCount(std::max(1u, fltGetThreadCount())),
      samples_(samples),
      black_(black),
      strideBytes_(strideBytes),
      width_(width),
      rows_(rows) {
  if (rows < 8 * segmentCount) segmentCount = 1;
}

void make_sub_spread::operator()(std::uint32_t segment) const {
  const std::uint32_t band = (rows_ + segmentCount - 1) / segmentCount;
  const std::uint32_t first = segment * band, last = std::min(first + band, rows_);
  // Rows without padding are one run of samples; padded rows go one by one.
  if (last <= first) return;
  std::uint8_t* const bytes = reinterpret_cast<std::uint8_t*>(samples_);
  if (strideBytes_ == width_ * 2) {
    sub_spread(reinterpret_cast<std::uint16_t*>(bytes + std::size_t{first} * strideBytes_), black_, 4095,
               static_cast<unsigned>(std::size_t{last - first} * width_));
    return;
  }
  for (std::uint32_t row = first; row < last; ++row)
    sub_spread(reinterpret_cast<std::uint16_t*>(bytes + std::size_t{row} * strideBytes_), black_, 4095, width_);
}

void SpreadRows(std::uint16_t* samples, std::uint16_t black, std::uint32_t strideBytes, std::uint32_t width,
                std::uint32_t rows) {
  RunSegments(make_sub_spread(samples, black, strideBytes, width, rows));
}

ResultCode CFrameProcessor::CorrectRawFrame(ICameraSettings* settings, ICamRawFrame* raw) {
  if (!settings || !raw || !RawFrameHolds(*raw)) return InvalidArgument;
  if (raw->GetStatus() & 3) return Ok;
  const auto [key, mode] = ShadingKeyAndMode(settings);
  if (mode != lastShadingMode_ || key != lastKey_) LoadReferenceFrames(settings);
  const std::int32_t effective = key != 0 ? mode : 0;
  const auto current = settings->GetMode(-1);
  if (!current) return Failed;
  if (effective & 3) {
    const bool eightBit = raw->GetBitsPerSample() <= 8;
    if (eightBit ? !corrector8_ : !corrector16_) return Failed;
    CamRect where;
    if (HighResolution()) {
      const auto* hrSettings = dynamic_cast<CVRNSettingsHR*>(settings);
      const auto* hrMode = dynamic_cast<const CVRNModeHR*>(current.get());
      if (!hrSettings || !hrMode) return Failed;
      where = hrSettings->HardwareRoi();
      where.x += static_cast<std::int32_t>(hrMode->ReferenceX());
      where.y += static_cast<std::int32_t>(hrMode->ReferenceY());
    } else {
      const auto* vrn = dynamic_cast<CVRNSettings*>(settings);
      if (!vrn) return Failed;
      where = vrn->AlignHardwareRoi();
    }
    if (where.x < 0 || where.y < 0) return Failed;
    const auto x = static_cast<unsigned>(where.x), y = static_cast<unsigned>(where.y);
    if (eightBit)
      corrector8_->Apply(raw->GetData(), x, y, raw->GetWidth(), raw->GetHeight(), raw->GetLineStride());
    else
      corrector16_->Apply(reinterpret_cast<unsigned short*>(raw->GetData()), x, y, raw->GetWidth(), raw->GetHeight(),
                          raw->GetLineStride());
  } else if (raw->GetBytesPerSample() == 2) {
    // The black level spread over 16-bit samples, row by row.
    std::uint16_t black = 0;
    if (!HighResolution() && engine_->Kind() == cmos::kTK320) black = 60;
    if (HighResolution())
      if (const auto* hrMode = dynamic_cast<const CVRNModeHR*>(current.get())) black = hrMode->BlackLevel();
    if (black != 0)
      SpreadRows(reinterpret_cast<std::uint16_t*>(raw->GetData()), black, raw->GetLineStride(), raw->GetWidth(),
                 raw->GetHeight());
  }
  raw->SetStatus(raw->GetStatus() | 3);
  return Ok;
}

namespace {

// The colour numbers of the frame-correction settings into the engine.
void ReadColourParameters(FrameColorEngine& engine, ICameraSettings* settings, bool highResolution, int outputBits) {
  auto correction = std::dynamic_pointer_cast<CFrameCorrectionSettings>(
      settings->GetSubSettings(SubSettingsFrameCorrection));
  if (!correction) return;
  double digital = 1.0;
  correction->GetCorrectionValue(4, &digital);
  for (int i = 0; i < 3; ++i) {
    double factor = 1.0;
    correction->GetCorrectionValue(i + 1, &factor);
    if (highResolution) {
      double second = 1.0;
      if (correction->GetCorrectionValue(8, &second) != Ok) second = 1.0;
      engine.gains[i] = digital * second * factor;
    } else {
      double floored = factor;
      double residual = 1.0;
      if (engine.Kind() != cmos::kTK320 && correction->GetCorrectionValue(i + 5, &floored) == Ok && floored > 0)
        residual = factor / floored;
      engine.gains[i] = digital * residual;
    }
  }
  engine.brightness = static_cast<double>(correction->Brightness()) * std::ldexp(1.0, outputBits - 8);
  double gamma = 1.0;
  if (correction->GetGamma(4, &gamma) == Ok) engine.gamma = gamma;
  engine.contrast = correction->Contrast();
  engine.saturation = correction->Saturation();
  engine.sharpness = static_cast<int>(correction->Sharpness());
}

// The development writes three samples a pixel, each two bytes wide above 8 bits (8-bit samples
// may be widened into two): a frame of other channels or samples cannot take it.
bool OutputFits(const ICamFrame& output, std::size_t width, std::size_t height) {
  const std::uint16_t bytes = output.GetBytesPerSample();
  if (output.GetChannelCount() != 3 || bytes < (output.GetBitsPerSample() > 8 ? 2 : 1) || bytes > 2) return false;
  const std::size_t lineBytes = width * 3 * bytes;
  return output.GetData() && output.GetLineStride() >= lineBytes &&
         std::size_t{output.GetLineStride()} * (height - 1) + lineBytes <= output.GetDataSize();
}

void CopyRows(const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* destination,
              std::size_t destinationStride, std::size_t lineBytes, std::size_t rows) {
  for (std::size_t r = 0; r < rows; ++r)
    tensa::copy(source + r * sourceStride, destination + r * destinationStride, lineBytes);
}

}  // namespace

ResultCode CFrameProcessor::ProcessFrameImpl(ICamRawFrame* raw, ICameraSettings* settings, ICamFrame* output) {
  if (!raw || !settings || !output || !RawFrameHolds(*raw)) return InvalidArgument;
  const auto current = settings->GetMode(-1);
  if (!current) return InvalidArgument;
  CorrectRawFrame(settings, raw);
  std::uint16_t modeChannels = 3, modeBytes = 1;
  std::int32_t a = 0, b = 0;
  current->GetPixelFormat(&modeChannels, &modeBytes, &a, &b);
  if (modeChannels == 1) {
    if (!output->GetData() || output->GetDataSize() < raw->GetDataSize()) return InvalidArgument;
    tensa::copy(raw->GetData(), output->GetData(), raw->GetDataSize());
    return Ok;
  }
  const int outputBits = output->GetBitsPerSample();
  ReadColourParameters(*engine_, settings, false, outputBits);
  if (auto ext = Sub<IExtendedSettings>(settings, SubSettingsExtended)) {
    std::uint8_t id[16] = {};
    if (ext->GetValueBlock(id) == Ok) engine_->ColorProfileStep(current->GetModeKind() == 1, id);
  }
  engine_->Update();

  const std::size_t rawWidth = raw->GetWidth(), rawHeight = raw->GetHeight();
  const std::size_t outWidth = output->GetWidth(), outHeight = output->GetHeight();
  const std::size_t offsetX = raw->GetPatternOffsetX(), offsetY = raw->GetPatternOffsetY();
  if (outWidth == 0 || outHeight == 0 || offsetX + outWidth > rawWidth || offsetY + outHeight > rawHeight ||
      !OutputFits(*output, outWidth, outHeight) || !raw->GetData())
    return InvalidArgument;
  const std::size_t pixelBytes = std::size_t{output->GetChannelCount()} * output->GetBytesPerSample();
  const bool crop = outWidth < rawWidth || outHeight < rawHeight;
  std::uint8_t* destination = output->GetData();
  std::size_t destinationStride = output->GetLineStride();
  if (crop) {
    destinationStride = pixelBytes * rawWidth;
    destination = CropBuffer(destinationStride * rawHeight);
  }
  if (!engine_->Render(raw->GetData(), raw->GetBytesPerSample(), destination, static_cast<int>(rawWidth), static_cast<int>(rawHeight),
                       raw->GetLineStride(), static_cast<int>(destinationStride), outputBits,
                       output->GetBytesPerSample()))
    return Failed;
  if (crop)
    CopyRows(destination + offsetY * destinationStride + offsetX * pixelBytes, destinationStride, output->GetData(),
             output->GetLineStride(), outWidth * pixelBytes, outHeight);
  return Ok;
}

// ---------------------------------------------------------------- high resolution

CFrameProcessorHR::CFrameProcessorHR(std::wstring modelName, std::int32_t cameraIndex, std::uint32_t maxWidth,
                                     std::uint32_t maxHeight)
    : CFrameProcessor(std::move(modelName), cameraIndex),
      resize_(new (std::nothrow) std::uint8_t[std::size_t{maxWidth} * maxHeight * 6]),
      resizeBytes_(std::size_t{maxWidth} * maxHeight * 6) {}

ResultCode CFrameProcessorHR::ProcessFrameImpl(ICamRawFrame* raw, ICameraSettings* settings, ICamFrame* output) {
  if (!raw || !settings || !output || !RawFrameHolds(*raw)) return InvalidArgument;
  const auto current = settings->GetMode(-1);
  if (!current) return InvalidArgument;
  CorrectRawFrame(settings, raw);
  auto* hrSettings = dynamic_cast<CVRNSettingsHR*>(settings);
  const auto* hrMode = dynamic_cast<const CVRNModeHR*>(current.get());
  if (!hrSettings || !hrMode) return InvalidArgument;
  const int outputBits = output->GetBitsPerSample();
  ReadColourParameters(Engine(), settings, true, outputBits);
  if (auto ext = Sub<IExtendedSettings>(settings, SubSettingsExtended)) {
    std::uint8_t id[16] = {};
    if (ext->GetValueBlock(id) == Ok) Engine().ColorProfileStep(current->GetModeKind() == 1, id);
  }
  Engine().Update();

  const CamRect hardware = hrSettings->HardwareRoi(), scaled = hrSettings->ScaledRoi();
  const std::size_t rawWidth = raw->GetWidth(), rawHeight = raw->GetHeight();
  const std::size_t outWidth = output->GetWidth(), outHeight = output->GetHeight();
  const bool resized = hrMode->Resized();
  // The part of the read frame that the ROI covers, in read-frame pixels.
  const std::size_t cropX = static_cast<std::size_t>(std::max(scaled.x - hardware.x, 0));
  const std::size_t cropY = static_cast<std::size_t>(std::max(scaled.y - hardware.y, 0));
  const std::size_t cropWidth = resized ? static_cast<std::size_t>(std::max(scaled.width, 0)) : outWidth;
  const std::size_t cropHeight = resized ? static_cast<std::size_t>(std::max(scaled.height, 0)) : outHeight;
  if (cropWidth == 0 || cropHeight == 0 || cropX + cropWidth > rawWidth || cropY + cropHeight > rawHeight ||
      outWidth == 0 || outHeight == 0 || !OutputFits(*output, outWidth, outHeight) || !raw->GetData())
    return InvalidArgument;
  const std::size_t pixelBytes = std::size_t{output->GetChannelCount()} * output->GetBytesPerSample();
  const bool crop = cropWidth < rawWidth || cropHeight < rawHeight || cropX != 0 || cropY != 0;
  std::uint8_t* target = output->GetData();
  std::size_t targetStride = output->GetLineStride();
  if (resized) {
    targetStride = cropWidth * pixelBytes;
    if (!resize_ || resizeBytes_ < targetStride * cropHeight) return InvalidArgument;
    target = resize_.get();
  }
  std::uint8_t* destination = target;
  std::size_t destinationStride = targetStride;
  if (crop) {
    destinationStride = pixelBytes * rawWidth;
    destination = CropBuffer(destinationStride * rawHeight);
  }
  if (!Engine().Render(raw->GetData(), raw->GetBytesPerSample(), destination, static_cast<int>(rawWidth), static_cast<int>(rawHeight),
                       raw->GetLineStride(), static_cast<int>(destinationStride), outputBits,
                       output->GetBytesPerSample()))
    return Failed;
  if (crop)
    CopyRows(destination + cropY * destinationStride + cropX * pixelBytes, destinationStride, target, targetStride,
             cropWidth * pixelBytes, cropHeight);
  if (resized) {
    _FRAME_BUFFER source{target, static_cast<std::uint16_t>(cropWidth), static_cast<std::uint16_t>(cropHeight),
                         static_cast<std::uint16_t>(targetStride), output->GetChannelCount(),
                         output->GetBytesPerSample()};
    _FRAME_BUFFER destinationFrame{output->GetData(), static_cast<std::uint16_t>(outWidth),
                                   static_cast<std::uint16_t>(outHeight), output->GetLineStride(),
                                   output->GetChannelCount(), output->GetBytesPerSample()};
    const unsigned threads = std::clamp(fltGetThreadCount(), 1u, CTileResizer::kMaxBands);
    resizer_.Init(source, destinationFrame, threads);
    if (threads == 1) resizer_(0);
    else platform::parallelFor(threads, [this](std::uint32_t i) { resizer_(i); });
  }
  return Ok;
}

}  // namespace kvi::cdk
