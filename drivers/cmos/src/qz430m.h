#pragma once
// The QZ430M camera model: the monochrome sibling of the QZ430 with four
// modes, a status lamp the camera layer switches, hot-pixel lists stored in
// the camera and exposures up to 25 s.

#include <cstdint>
#include <memory>
#include <mutex>

#include "hot_pixel_models.h"
#include "qz430.h"

namespace kvi::cdk {

class CQZ430MMode : public CQZ430Mode {
 public:
  using CQZ430Mode::CQZ430Mode;
};

class CQZ430MSettings : public CHotPixelModelSettings {
 public:
  CQZ430MSettings(const CCameraBase& camera, std::uint64_t exposure, const CamRect& roi,
                  std::shared_ptr<SharedParams> constraints, double gain);
  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CQZ430MSettings>(*this); }
  const CQZ430Mode* ReadoutMode() const override { return dynamic_cast<const CQZ430MMode*>(CurrentMode().get()); }
};

class CQZ430MCamera : public CHotPixelModelCamera {
 public:
  // The lamp control may outlive its camera in the camera layer: it reaches the
  // camera through a link the camera cuts when it goes, and then answers 6.
  class CStatusLampCtrl : public CStatusLampCtrlBase {
   public:
    struct Link {
      std::mutex lock;
      CQZ430MCamera* camera = nullptr;
    };
    explicit CStatusLampCtrl(std::weak_ptr<Link> link) : link_(std::move(link)) {}
    // The lamp is on or off: states 0 and 1.
    ResultCode SetLampState(std::uint8_t state) override;
    ResultCode GetLampState(std::uint8_t* state) override;
    // Sends the state last asked for again (to a camera opened anew).
    void ResendLampState();

   private:
    // Under the link's lock, with the camera there.
    static ResultCode Send(CQZ430MCamera& camera);
    std::weak_ptr<Link> link_;
  };

  explicit CQZ430MCamera(std::uint16_t cameraIndex,
                         kvi::cdk::CRunTimeLog::Timing timing = kvi::cdk::CRunTimeLog::DefaultTiming());
  ~CQZ430MCamera() override;

  std::shared_ptr<ICameraStatusLampCtrl> GetStatusLampCtrl() override { return lampCtrl_; }
  ResultCode InitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;

  bool LampOn() const { return lampOn_; }

 protected:
  std::vector<ModeRow> TableRows() const override;
  SharedModeTable* SharedTable() const override;
  void FillTemplate(CCameraModeBase& kit) override;
  std::shared_ptr<CQZ430Mode> MakeMode(const CVRNBaseMode& base, const ModeRow& row) override {
    return std::make_shared<CQZ430MMode>(base, row.readoutWidth, row.readoutHeight);
  }
  void AddCapabilities(CQZ430Mode& mode, int index, const ModeRow& row) override;
  bool RaisesVerticalSteps() const override { return false; }
  std::shared_ptr<ICameraSettings> MakeFirstSettings(std::uint64_t exposure, const CamRect& roi,
                                                     std::shared_ptr<SharedParams> constraints) override;

 private:
  std::shared_ptr<CStatusLampCtrl::Link> lampLink_;
  std::shared_ptr<CStatusLampCtrl> lampCtrl_;
  bool lampOn_ = true;
};

// The process-wide table back to its unmeasured rows (tests only).
void ResetQZ430MTableForTests();

}  // namespace kvi::cdk
