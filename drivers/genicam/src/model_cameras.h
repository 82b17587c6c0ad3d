#pragma once
// The seven model cameras: the GenICam camera with the model's run-time log,
// hot-pixel repository and camera-stored list, and its status LED at bring-up.

#include <cstdint>
#include <memory>
#include <mutex>

#include "crest_camera.h"
#include "runtime_log.h"

namespace kvi::cdk {

class CCrestModelCamera : public CVRN_CrestCamera {
 public:
  // The QZ430M's status lamp for the camera layer. It may outlive its camera
  // there: it reaches the camera through a link the camera cuts when it goes,
  // and then answers 6.
  class CStatusLampCtrl : public CStatusLampCtrlBase {
   public:
    struct Link {
      std::mutex lock;
      CCrestModelCamera* camera = nullptr;
    };
    explicit CStatusLampCtrl(std::weak_ptr<Link> link) : link_(std::move(link)) {}
    // States 0 off, 1 camera status, 2 blinking slowly, 3 blinking fast.
    ResultCode SetLampState(std::uint8_t state) override;
    // 1 for any lit state, 0 for off.
    ResultCode GetLampState(std::uint8_t* state) override;

   private:
    std::weak_ptr<Link> link_;
  };

  CCrestModelCamera(std::int32_t cameraIndex, std::int32_t modelType,
                    CRunTimeLog::Timing timing = CRunTimeLog::DefaultTiming());
  ~CCrestModelCamera() override;

  int GetInterfaceVersion() const override { return 3; }
  // The repository of the camera's hot-pixel lists; 6 and empty for the RB250, which keeps none.
  ResultCode GetHotPixelsRepository(std::shared_ptr<ICameraHotPixelsRepository>& out) override;
  // The QZ430M's lamp control once it has come up with a status LED; none for the other models.
  std::shared_ptr<ICameraStatusLampCtrl> GetStatusLampCtrl() override;
  ResultCode InitCamera() override;
  ResultCode ExitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode OnInitialized() override;

  // The log's file-name model text; null for the models that keep no log.
  static const wchar_t* LogModelText(std::int32_t modelType);
  // The most entries a camera-stored list of the model may have; 0 for none.
  static std::uint32_t MaximumStoredCount(std::int32_t modelType);
  CRunTimeLog* RunTimeLog() const { return runTimeLog_.get(); }
  std::uint8_t LampState() const { return lampState_; }

 private:
  void SwitchStatusLedAtBringUp();

  std::shared_ptr<CStatusLampCtrl::Link> lampLink_;  // QZ430M
  std::shared_ptr<CStatusLampCtrl> statusLampCtrl_;  // QZ430M: made at each successful bring-up
  std::unique_ptr<CRunTimeLog> runTimeLog_;
  std::uint8_t lampState_ = 1;  // QZ430M: the state last asked for, applied at each bring-up
  std::shared_ptr<ICameraHotPixelsRepository> hotPixelRepository_;
};

template <std::int32_t Type>
class CModelCamera final : public CCrestModelCamera {
 public:
  explicit CModelCamera(std::int32_t cameraIndex, CRunTimeLog::Timing timing = CRunTimeLog::DefaultTiming())
      : CCrestModelCamera(cameraIndex, Type, std::move(timing)) {}
};

using CZRM800Camera = CModelCamera<kModelZRM800>;
using CQZ430Camera = CModelCamera<kModelQZ430>;
using CQZ430MCamera = CModelCamera<kModelQZ430M>;
using CQZ460Camera = CModelCamera<kModelQZ460>;
using CRB250Camera = CModelCamera<kModelRB250>;
using CKS512CCamera = CModelCamera<kModelKS512C>;
using CKS524MCamera = CModelCamera<kModelKS524M>;

// True when the plug-in's settings file cannot be found or its DisableLED reads 1.
bool IsStatusLedDisabled();

}  // namespace kvi::cdk
