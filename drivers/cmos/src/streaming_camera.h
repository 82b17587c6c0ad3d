#pragma once
// What the RB/TK cameras and the TK340 share: one frame buffer the device
// part fills, the frame wait that keeps consuming frames while a one-shot
// white balance runs, and the processed and raw frames cut from the buffer.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cdk/camera_base.h"
#include "cdk/frame.h"
#include "convenience.h"
#include "frame_processor.h"

namespace kvi::cdk {

// White-balance states.
inline constexpr std::int32_t kBalanceIdle = 2;
inline constexpr std::int32_t kBalanceRunning = 4;
inline constexpr std::int32_t kBalanceDone = 8;
inline constexpr std::int32_t kBalanceAtCeiling = 16;
inline constexpr std::int32_t kBalanceTooBright = 32;
inline constexpr std::int32_t kBalanceTooDark = 64;

// What one measurement of the red, green and blue histograms found.
struct BalanceMeasurement {
  std::array<double, 3> factors{10.0, 10.0, 10.0};
  bool tooDark = false;
  bool tooBright = false;
};
// Means of values 2 .. 2^bits - 3 per colour; a mean within 4 % of either end stops the
// measurement, else the factors that bring each colour to the brightest, normalised to the
// smallest one.
BalanceMeasurement MeasureBalance(const std::uint32_t* const histograms[3], int bits);

// The state a measurement ends the balance with against the factor ceiling, 0 when it goes on.
// A frame too dark or too bright fails whatever the ceiling: its factors were never measured.
std::int32_t BalanceFailure(const BalanceMeasurement& m, double ceiling);

// The white-balance region in frame coordinates: grown to whole quads and clipped to the frame.
// Empty when nothing of it lies inside.
CamRect BalanceRegion(CamRect region, int frameWidth, int frameHeight);

class CVRNStreamingCamera : public CCameraBase, public ISerialNumber, public IHotPixelFuncs, public IModelKindSource {
 public:
  CVRNStreamingCamera(const wchar_t* modelName, std::uint16_t cameraIndex, int kind);
  ~CVRNStreamingCamera() override;

  ResultCode GetAcquisitionState(std::int32_t* state) override;
  std::wstring GetInfoStringImpl(std::int32_t type, void* argument) override;
  bool UsesFrameQueue() override { return true; }
  int GetStoredHotPixelCount() override { return 0; }
  int ModelKind() const override { return kind_; }

 protected:
  virtual cmos::VRNConvenience& DeviceBase() = 0;
  virtual bool RemovalSignalled() = 0;
  virtual CFrameProcessor* FrameProcessor() = 0;
  // The first step of a wait while a balance was just requested.
  virtual void StartBalanceWait() = 0;
  // One wait for a frame into the buffer; true when one arrived.
  virtual bool WaitOnce(std::uint32_t timeoutMs) = 0;
  // One step of the one-shot white balance on a corrected copy of the frame.
  virtual void BalanceStep(CCamRawFrame& frame) = 0;

  // 30 for the wrong bus, 258 without the driver's firmware path, else 2.
  static ResultCode OpenFailure(int openError);
  // Building the mode list into this camera.
  struct VRNModeListTarget ModeListTarget();
  // Neither open and present nor listed any more.
  bool DeviceGone();
  std::string ShortSerial() const;
  // Copies the complete serial into out when the short one matches; at most size - 1 characters.
  bool CopyCompleteSerial(const char* shortSerial, char* out, unsigned size);
  void RequestBalance();
  void EndBalance(std::int32_t state);
  // A running balance becomes idle, the phase 0; then (after the device has stopped) the buffer goes.
  void CancelBalance();
  void ReleaseBuffer();
  // Sizes the buffer for width x height samples of the format and describes it; 16 without memory.
  ResultCode DescribeBuffer(std::size_t width, std::size_t height, const SampleFormat& format, std::uint16_t bytes);
  ResultCode WaitForFrame(std::uint64_t timeoutNs);
  // The hardware ROI at (x, y) of the buffer, waited for, corrected, measured and developed.
  ResultCode DevelopRegion(std::int32_t x, std::int32_t y, ICamFrame* output, std::uint64_t timeoutNs,
                           IFrameHistogram* histogram);
  // Rows of the rectangle of the buffer into the caller's raw frame.
  ResultCode CopyRegion(const CamRect& region, ICamFrame* output);
  // The three red, green, blue histograms of a region of the frame, cleared first.
  std::array<std::uint32_t*, 3> CountRegion(CCamRawFrame& frame, const CamRect& region, const SampleFormat& format);

  int Kind() const { return kind_; }
  std::int32_t Phase() const { return phase_.load(); }
  void SetPhase(std::int32_t phase) { phase_.store(phase); }
  std::mutex& FrameLock() { return frameLock_; }
  std::vector<std::uint8_t>& Buffer() { return buffer_; }
  CCamRawFrame& CameraFrame() { return frame_; }
  std::int32_t Balance() const { return balanceState_.load(); }

 private:
  CCamRawFrame frame_;
  std::mutex frameLock_;
  std::vector<std::uint8_t> buffer_;
  std::atomic<std::int32_t> balanceState_{kBalanceIdle};
  int kind_;
  std::atomic<std::int32_t> phase_{0};
  std::vector<std::uint32_t> histograms_;
};

}  // namespace kvi::cdk
