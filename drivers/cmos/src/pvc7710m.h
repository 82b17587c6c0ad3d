#pragma once
// The PVC7710M camera model ("Tavren ZRM800-CAM-M"): the QZ430's operations
// with a 12-bit monochrome template, its own five modes, clocks of 395 and
// 197 MHz and its own switch times.

#include <cstdint>
#include <memory>

#include "qz430.h"

namespace kvi::cdk {

class CPVC7710MMode : public CQZ430Mode {
 public:
  using CQZ430Mode::CQZ430Mode;
};

class CPVC7710MSettings : public CQZ430Settings {
 public:
  CPVC7710MSettings(const CCameraBase& camera, std::uint64_t exposure, const CamRect& roi,
                    std::shared_ptr<SharedParams> constraints);
  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CPVC7710MSettings>(*this); }
  const CQZ430Mode* ReadoutMode() const override { return dynamic_cast<const CPVC7710MMode*>(CurrentMode().get()); }
};

class CPVC7710MCamera : public CQZ430Camera {
 public:
  explicit CPVC7710MCamera(std::uint16_t cameraIndex,
                           kvi::cdk::CRunTimeLog::Timing timing = kvi::cdk::CRunTimeLog::DefaultTiming());
  int GetInterfaceVersion() const override { return 3; }

 protected:
  std::vector<ModeRow> TableRows() const override;
  SharedModeTable* SharedTable() const override;
  void FillTemplate(CCameraModeBase& kit) override;
  std::int32_t TimingValue(const ModeRow& row) override {
    return row.binning == 1 ? GetSensorValue() * 2 : GetSensorValue() * 8;
  }
  std::shared_ptr<CQZ430Mode> MakeMode(const CVRNBaseMode& base, const ModeRow& row) override {
    return std::make_shared<CPVC7710MMode>(base, row.readoutWidth, row.readoutHeight);
  }
  void AddCapabilities(CQZ430Mode& mode, int index, const ModeRow& row) override;
  bool RaisesVerticalSteps() const override { return false; }
  std::shared_ptr<ICameraSettings> MakeFirstSettings(std::uint64_t exposure, const CamRect& roi,
                                                     std::shared_ptr<SharedParams> constraints) override;
};

// The process-wide table back to its unmeasured rows (tests only).
void ResetPVC7710MTableForTests();

}  // namespace kvi::cdk
