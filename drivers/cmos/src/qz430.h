#pragma once
// The QZ430 camera model: a colour sensor with five acquisition modes, two
// pixel clocks split at 7 s of exposure, the run-time log, and a dummy frame
// after software-trigger settings that change the exposure class, the mode or
// the sensor area. Its siblings (QZ430M, QZ460, PVC7710M) build on it with
// their own tables, templates and timing constants.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime_log.h"
#include "vrn_base_camera.h"
#include "vrn_base_mode.h"

namespace kvi::cdk {

// One row of a model's mode table.
struct ModeRow {
  const wchar_t* name;
  std::uint16_t readoutWidth, readoutHeight, readoutX, readoutY, bits, binning;
  std::int32_t subsampling;
  float maxFrameRate;  // not above 0: measured at initialisation
  std::int32_t property16, property17;
  std::uint16_t outputWidth, outputHeight;
};

// A mode table of the process whose measured frame rates stay for later
// cameras of the model. Two cameras may initialise at once: the rows are read
// and measured under the lock.
struct SharedModeTable {
  explicit SharedModeTable(std::vector<ModeRow> table) : initial(table), rows(std::move(table)) {}
  std::vector<ModeRow> Rows() {
    std::lock_guard guard(lock);
    return rows;
  }
  // Back to the unmeasured rows (tests only).
  void Reset() {
    std::lock_guard guard(lock);
    rows = initial;
  }
  const std::vector<ModeRow> initial;
  std::mutex lock;
  std::vector<ModeRow> rows;
};

class CQZ430Mode : public CVRNBaseMode {
 public:
  CQZ430Mode(const CVRNBaseMode& base, std::uint16_t readoutWidth, std::uint16_t readoutHeight)
      : CVRNBaseMode(base), readoutWidth_(readoutWidth), readoutHeight_(readoutHeight) {}
  ResultCode GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const override;
  bool IsAcquisitionMode() const override { return true; }
  bool SupportsHardwareRoi() const override { return true; }
  std::uint16_t ReadoutWidth() const { return readoutWidth_; }
  std::uint16_t ReadoutHeight() const { return readoutHeight_; }

 private:
  std::uint16_t readoutWidth_;
  std::uint16_t readoutHeight_;
};

// Constants of a model's timing estimates, in nanoseconds.
struct QZTimingConstants {
  std::uint64_t sameBinningAreasDiffer;
  std::uint64_t otherBinningAreasDiffer;
  std::uint64_t otherBinningSameAreas;
  std::uint64_t subsamplingDiffers;     // the two modes' subsampling factors differ
  std::uint64_t binnedAgainstSubsampled;  // one side binned, the other subsampled
  std::uint64_t triggeredPenalty;        // software trigger with a binned or subsampled mode
};
extern const QZTimingConstants kQZ430Timing;

class CQZ430Settings : public CVRNBaseSettings {
 public:
  class CQZ430TimingSettings : public CVRNBaseSettings::CTimingSettings {
   public:
    CQZ430TimingSettings(CQZ430Settings* owner, const QZTimingConstants& constants)
        : CTimingSettings(owner), constants_(constants) {}
    std::uint64_t GetFrameTime() const override;
    std::uint64_t GetSettingsSwitchTime(ICameraSettings* to) const override;

   private:
    const QZTimingConstants& constants_;
  };

  CQZ430Settings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure, const CamRect& roi,
                 std::shared_ptr<SharedParams> constraints, double gain = 0.0,
                 const QZTimingConstants& constants = kQZ430Timing);
  CQZ430Settings(const CQZ430Settings& other);

  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CQZ430Settings>(*this); }
  bool IsConsistent() const override { return true; }
  std::shared_ptr<ICameraTimingSettings> GetTimingSettings() const override { return timing_; }
  ResultCode TransferTo(const std::shared_ptr<ICameraSettings>& target) const override;
  ResultCode RoiToSensor(const CamRect* in, CamRect* out) const override;
  ResultCode RoiFromSensor(const CamRect* in, CamRect* out) const override;

  // The current mode when it is of this model's class; its image and readout sizes.
  virtual const CQZ430Mode* ReadoutMode() const;
  const QZTimingConstants& Constants() const { return constants_; }

 protected:
  void SetTiming(std::shared_ptr<ICameraTimingSettings> timing) { timing_ = std::move(timing); }

 private:
  const QZTimingConstants& constants_;
  std::shared_ptr<ICameraTimingSettings> timing_;
};

class CQZ430Camera : public CVRNBaseCamera {
 public:
  explicit CQZ430Camera(std::uint16_t cameraIndex, kvi::cdk::CRunTimeLog::Timing timing = kvi::cdk::CRunTimeLog::DefaultTiming());

  ResultCode InitCamera() override;
  ResultCode ExitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override;
  ResultCode OnInitialized() override;
  int GetSensorValue() override { return 15; }
  bool IsUsablePixelClock(std::uint32_t clock) override { return clock == 395 || clock == slowClock_; }
  int GetExposureRange(std::uint32_t clock, double* range) override;

  bool RestartPending() const { return restartPending_; }
  kvi::cdk::CRunTimeLog& RunTimeLog() { return runTimeLog_; }

 protected:
  // What a sibling model changes: its kind, log word, second clock and the end of the long range.
  struct Model {
    int kind;
    const wchar_t* logWord;
    std::uint32_t slowClock;
    double longRangeEndMs;
  };
  CQZ430Camera(std::uint16_t cameraIndex, const Model& model, kvi::cdk::CRunTimeLog::Timing timing);

  // Mode building: the table (a copy for a read-only table), the template and the model's parts.
  virtual std::vector<ModeRow> TableRows() const;
  // The process-wide table measured once before the modes are built; none: measured per mode.
  virtual SharedModeTable* SharedTable() const { return nullptr; }
  virtual void FillTemplate(CCameraModeBase& kit);
  // The colour template with the defaults of the three colour-correction factors.
  void FillColourTemplate(CCameraModeBase& kit, double red, double green, double blue);
  virtual std::int32_t TimingValue(const ModeRow& row) {
    return row.binning == 1 ? GetSensorValue() / 2 : GetSensorValue() * 2;
  }
  virtual std::shared_ptr<CQZ430Mode> MakeMode(const CVRNBaseMode& base, const ModeRow& row) {
    return std::make_shared<CQZ430Mode>(base, row.readoutWidth, row.readoutHeight);
  }
  virtual void AddCapabilities(CQZ430Mode& mode, int index, const ModeRow& row);
  // Only the QZ430 raises the vertical steps of unbinned modes to 4.
  virtual bool RaisesVerticalSteps() const { return true; }
  virtual std::shared_ptr<ICameraSettings> MakeFirstSettings(std::uint64_t exposure, const CamRect& roi,
                                                             std::shared_ptr<SharedParams> constraints);

  // Open steps shared by the models: feature 90 and the run-time log.
  void StartRunTimeSteps();
  // A link below speed: the lamp off with `state`, then the device closed, so that it can be found again.
  void CloseAfterSlowLink(std::uint32_t lampState);
  // The software-trigger restart rule after the base applied the settings.
  ResultCode UpdateRestartPending(const std::shared_ptr<ICameraSettings>& current,
                                  const std::shared_ptr<ICameraSettings>& settings, bool force);

 private:
  // 1 / minimum frame time of a row at 395 MHz and 1 ms; false when a step fails.
  bool MeasureFrameRate(const ModeRow& row, bool alignedArea, float* rate);
  void MeasureSharedTable(SharedModeTable& table);

  Model model_;
  kvi::cdk::CRunTimeLog runTimeLog_;
  bool restartPending_ = false;
  std::uint32_t slowClock_;
};

}  // namespace kvi::cdk
