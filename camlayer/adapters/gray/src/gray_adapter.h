#pragma once
// The grayscale adapter: adds one gray mode for each colour mode of a camera
// that delivers colour only, converting every frame of a gray mode to one
// channel through the vector library.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kvi/cam/adapter_base.h"

namespace kvi::cam {

// The adapter's mode table: for each adapter mode, the source mode behind it.
struct CameraData {
  std::vector<std::int32_t> sourceIndices;
  std::vector<bool> grayFlags;

  std::size_t Size() const { return sourceIndices.size(); }
  bool IsGray(std::uint32_t index) const { return index < grayFlags.size() && grayFlags[index]; }
};

// Extra value of the gray weighting.
inline constexpr std::int32_t GrayWeightingId = 210;

// Weights of the first, second and third channel in memory for the weighting
// flags and the colour layout (2 red first, 3 blue first).
void GrayWeights(std::uint32_t weighting, std::uint32_t layout, float* weights);

// Converts colour frame c into gray frame g; false when g does not fit in c or
// is not described well enough to be written.
bool ConvertToGray(const CCamFrame& c, CCamFrame& g, std::uint32_t weighting);

class CGrayAdapterMode : public CAdapterBaseMode {
 public:
  CGrayAdapterMode(std::shared_ptr<ICameraMode> source, bool gray, std::uint32_t index)
      : CAdapterBaseMode(std::move(source)), gray_(gray), index_(index) {}
  bool IsGray() const { return gray_; }

  std::uint32_t GetModeIndex() const override { return index_; }
  tPixelFormat GetPixelFormat() const override;
  eCamResult GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const override;
  tCapabilities GetFeatureFlags() const override;
  eCamResult GetWhiteBalanceModes(std::int32_t* mask) const override;

 private:
  bool gray_;
  std::uint32_t index_;
};

class CGrayAdapterSettings : public CAdapterBaseSettings {
 public:
  CGrayAdapterSettings(std::shared_ptr<ICameraSettings> source, std::uint32_t modeIndex, std::int32_t weighting,
                       std::shared_ptr<const CameraData> table);

  bool InGrayMode() const { return table_ && table_->IsGray(modeIndex_); }
  std::int32_t Weighting() const;

  std::shared_ptr<ICameraSettings> Clone() const override;
  eCamResult SetModeIndex(std::uint32_t index) override;
  std::uint32_t GetModeIndex() const override { return modeIndex_; }
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) const override;
  std::int64_t Slot16() const override;
  eCamResult DescribeFrame(CCamFrame& frame) const override;
  eCamResult SetChannelValue(std::uint32_t channel, double value) override;
  eCamResult GetChannelValue(std::uint32_t channel, double* out) const override;
  eCamResult GetWhiteBalanceMode(std::int32_t* out, std::uint32_t reserved) const override;

 private:
  bool ChannelValuesRefused() const;

  std::shared_ptr<const CameraData> table_;
  std::uint32_t modeIndex_ = 0;
};

// A 16-byte aligned pixel buffer.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  ~AlignedBuffer();
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  // False, with the old buffer kept, when the memory cannot be had.
  bool Resize(std::uint32_t bytes);
  void Free();
  std::uint8_t* Data() const { return data_; }
  std::uint32_t Size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

class CGrayAdapter : public CAdapterBase {
 public:
  CGrayAdapter(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
               std::shared_ptr<ICameraReferenceFrameRepository> repository,
               std::shared_ptr<ICameraLensCorrector> lensCorrector, std::shared_ptr<void> extension);

  std::shared_ptr<ICameraSettings> GetSettings() override;
  eCamResult SetSettings(const ICameraSettings& settings) override;
  eCamResult StopAcquisition() override;
  eCamResult AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) override;
  std::uint32_t GetModeCount() override;
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) override;
  eCamResult OnSourceInitialized(const tCameraOptions* options, eCamResult sourceResult) override;
  eCamResult ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings, CCamFrame& out) override;

 private:
  std::shared_ptr<const CameraData> Table() const;

  mutable std::mutex tableLock_;
  std::shared_ptr<const CameraData> table_;
  CCamFrame workFrame_;
  AlignedBuffer workBuffer_;
  std::uint32_t currentMode_ = 0;
  std::atomic<std::uint32_t> weighting_{0};
};

}  // namespace kvi::cam
