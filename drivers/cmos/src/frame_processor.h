#pragma once
// The frame processors of the RB/TK cameras and the TK340: reference-frame
// correction of the raw mosaic, development to BGR through pixkern's colour
// transform, cropping to the ROI, tile resizing of the TK340's resized modes,
// and the RGGB histograms the camera layer and the white balance measure.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cdk/frame.h"
#include "cdk/repositories.h"
#include "pixkern/resizer.h"
#include "pixkern/shading.h"
#include "pixkern/transforms.h"
#include "rbtk_settings.h"

namespace kvi::cdk {

class CVRNMode;
class CVRNModeHR;
class CVRNSettingsHR;

// One worker's red, green and blue counts.
struct RggbHistogramRecord {
  std::vector<std::uint32_t> red, green, blue;
};

// The colour pipeline of one processor: the record and transform of pixkern and the numbers
// the frame-correction settings give per frame.
class FrameColorEngine {
 public:
  explicit FrameColorEngine(int kind);
  ~FrameColorEngine();
  FrameColorEngine(const FrameColorEngine&) = delete;
  FrameColorEngine& operator=(const FrameColorEngine&) = delete;

  bool Valid() const { return transform_ && source_; }
  void SetKind(int kind) { kind_ = kind; }
  int Kind() const { return kind_; }
  // Record, preview flag and sharpening into the transform.
  void Update();
  // Keeps or drops the ICC conversion for the requested output profile.
  void ColorProfileStep(bool preview, const std::uint8_t* id);
  // Develops a raw frame (8-bit rows without padding, or 16-bit samples) into three-channel
  // samples of destinationBytes each (0: as many as the bits need).
  bool Render(const std::uint8_t* raw, int rawBytes, std::uint8_t* destination, int width, int height, int rawStride,
              int destinationStride, int destinationBits, int destinationBytes = 0);

  double gamma = 1.0, brightness = 0.0, contrast = 1.0, saturation = 0.0;
  std::array<double, 3> gains{1.0, 1.0, 1.0};
  int sharpness = 0;
  bool preview = false;
  bool darkFramePresent = false;
  std::vector<RggbHistogramRecord> histograms;

  const tColorCorrection& Record() const { return record_; }
  void* IccTransform() const { return icc_; }

 private:
  void ReleaseIcc();

  struct AlignedFree {
    void operator()(std::uint16_t* p) const;
  };
  std::unique_ptr<std::uint16_t, AlignedFree> work_;
  std::size_t workSamples_ = 0;
  std::vector<std::uint8_t> narrow_;  // 8-bit samples on their way into 16-bit ones
  ColorProfileId lastId_{};
  int kind_;
  tColorCorrection record_ = DefaultColorCorrection();
  IFltColorTransform* transform_ = nullptr;
  IFltMosaicDataSource* source_ = nullptr;
  void* icc_ = nullptr;
};

// Counts an even rectangle of a 16-bit mosaic, one band of quad rows per segment, each segment
// into its own worker record.
class CRGGBHistComputer {
 public:
  CRGGBHistComputer(std::uint32_t segments, std::uint16_t* samples, int x, int y, int width, int height, int stride,
                    int bits, std::vector<RggbHistogramRecord>* records)
      : segmentCount(segments), samples_(samples), x_(x), y_(y), width_(width), height_(height), stride_(stride),
        bits_(bits), records_(records) {}
  void operator()(std::uint32_t segment) const;

  std::uint32_t segmentCount;

 private:
  std::uint16_t* samples_;
  int x_, y_, width_, height_;
  int stride_;  // in samples
  int bits_;
  std::vector<RggbHistogramRecord>* records_;
};

// Adds the counts of an even rectangle of a 16-bit mosaic to the three histograms, one band of
// quad rows per worker.
void ComputeRggbHistogram16(FrameColorEngine& engine, std::uint16_t* samples, std::uint32_t* const out[3], int x,
                            int y, int width, int height, int stride, int bits);

// Spreads the width samples of each 16-bit row from a black level up to 4095, one band of rows
// per segment: one segment per worker, or a single one when there are fewer than eight rows a
// worker. Only the samples are touched: a row's padding, and the bytes after the last row (which
// a frame need not have), are no part of the frame.
class make_sub_spread {
 public:
  make_sub_spread(std::uint16_t* samples, std::uint16_t black, std::uint32_t strideBytes, std::uint32_t width,
                  std::uint32_t rows);
  void operator()(std::uint32_t segment) const;

  std::uint32_t segmentCount;

 private:
  std::uint16_t* samples_;
  std::uint16_t black_;
  std::uint32_t strideBytes_;
  std::uint32_t width_;
  std::uint32_t rows_;
};
void SpreadRows(std::uint16_t* samples, std::uint16_t black, std::uint32_t strideBytes, std::uint32_t width,
                std::uint32_t rows);

// What a processor reads of the camera it was made for.
class IModelKindSource {
 public:
  virtual int ModelKind() const = 0;

 protected:
  ~IModelKindSource() = default;
};

class CFrameProcessor : public CCameraFrameProcessorBase {
 public:
  CFrameProcessor(std::wstring modelName, std::int32_t cameraIndex);
  ~CFrameProcessor() override;

  ResultCode ProcessFrameImpl(ICamRawFrame* raw, ICameraSettings* settings, ICamFrame* output) override;
  ResultCode ConvertFrameImpl(std::int32_t sourceKind, ICamFrame* source, std::int32_t targetKind,
                              ICamFrame* target) override;
  ResultCode MeasureFrame(ICamRawFrame* raw, ICameraSettings* settings, IFrameHistogram* sink) override;
  ResultCode UpdateFromSettings(ICameraSettings* settings, ICamRawFrame* raw) override {
    return CorrectRawFrame(settings, raw);
  }
  // Idempotent per frame: the status bits 0 and 1 mark a corrected frame.
  ResultCode CorrectRawFrame(ICameraSettings* settings, ICamRawFrame* raw);

  FrameColorEngine& Engine() { return *engine_; }
  std::uint64_t LastReferenceKey() const { return lastKey_; }
  bool HasCorrector16() const { return corrector16_ != nullptr; }
  bool HasCorrector8() const { return corrector8_ != nullptr; }
  const std::vector<std::uint16_t>& ReferenceBuffer() const { return references_; }
  // The camera the plug-in's factory list gave for the model name and index, while it lives.
  std::shared_ptr<ICamera> Camera() const { return camera_.lock(); }

 protected:
  virtual bool HighResolution() const { return false; }
  void LoadReferenceFrames(ICameraSettings* settings);
  // The crop buffer at least `bytes` long.
  std::uint8_t* CropBuffer(std::size_t bytes);

 private:
  std::weak_ptr<ICamera> camera_;
  std::uint64_t lastKey_ = static_cast<std::uint64_t>(-1);
  std::int32_t lastShadingMode_ = 0;
  std::unique_ptr<FrameColorEngine> engine_;
  std::unique_ptr<IShadingCorrection16> corrector16_;
  std::unique_ptr<IShadingCorrection8> corrector8_;
  std::vector<std::uint16_t> references_;
  std::vector<std::uint8_t> crop_;
  std::vector<std::uint32_t> rescale_;
};

class CFrameProcessorHR : public CFrameProcessor {
 public:
  CFrameProcessorHR(std::wstring modelName, std::int32_t cameraIndex, std::uint32_t maxWidth, std::uint32_t maxHeight);

  ResultCode ProcessFrameImpl(ICamRawFrame* raw, ICameraSettings* settings, ICamFrame* output) override;
  // Zero when the buffer for the largest frame could not be had.
  std::size_t ResizeBufferSize() const { return resize_ ? resizeBytes_ : 0; }

 protected:
  bool HighResolution() const override { return true; }

 private:
  std::unique_ptr<std::uint8_t[]> resize_;
  std::size_t resizeBytes_ = 0;
  CTileResizer resizer_;
};

// The ROI of raw frames and measurements grown to whole quads: an odd start takes one more column
// (row) and starts one earlier; widths to a multiple of `widthStep`, heights even; kept inside
// the image by moving, not shrinking.
CamRect AlignRoiToQuads(CamRect roi, int widthStep, int imageWidth, int imageHeight);

// True when a raw mosaic frame holds what it claims: samples of one byte up to 8 bits and of two
// above, each row of width samples inside its stride, every row inside the frame's data.
bool RawFrameHolds(const ICamFrame& raw);

// The bits and bytes of a mode's shading capability (8 and 1 without one).
struct SampleFormat {
  std::uint16_t channels = 1;
  std::uint16_t bytes = 1;
  std::uint16_t bits = 8;
};
SampleFormat ModeSampleFormat(const ICameraMode& mode);

}  // namespace kvi::cdk
