#pragma once
// A frame-grabber camera model for tests: the QZ610 family's permission rows
// for the operations built so far, recording fake parts, and the simulated
// board's identifiers ("QZB6x0" in its board-id parameter; the board keeps
// its own texts and the models accept them).

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "controllers/blackbalancerqz.h"
#include "controllers/coordinatesconverterqz610.h"
#include "controllers/exposurecontrollerqz610.h"
#include "controllers/focusindicatorqz.h"
#include "controllers/whitebalancerqz610.h"
#include "framegrabber/cameraqz.h"
#include "processing/imageprocesserqz610.h"

namespace fgtest {

// What the fake parts were asked, for the tests to read.
struct PartLog {
  std::mutex lock;
  std::vector<std::string> calls;
  void add(const std::string& call) {
    std::lock_guard l(lock);
    calls.push_back(call);
  }
  std::vector<std::string> all() {
    std::lock_guard l(lock);
    return calls;
  }
};

class FakeExposureController final : public CExposureControllerQZ610 {
 public:
  FakeExposureController(PartLog* log, bool fail) : CExposureControllerQZ610(nullptr), log_(log), fail_(fail) {}
  ~FakeExposureController() override { log_->add("delete exposure"); }
  int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) override {
    *last = static_cast<tagCAM_ERROR>(fail_ ? 29 : 0);
    *detail = static_cast<tagCAM_ERROR>(1000);
    return 1;
  }
  int SetDefaultParameters() override {
    log_->add("exposure defaults");
    return fail_ ? 0 : 1;
  }

 private:
  PartLog* log_;
  bool fail_;
};

// The real balancers and focus indicator, telling the log when they go and
// what time-out they were given.
class LoggedWhiteBalancer final : public CWhiteBalancerQZ610 {
 public:
  LoggedWhiteBalancer(void** parts, PartLog* log) : CWhiteBalancerQZ610(parts, 2), log_(log) {}
  ~LoggedWhiteBalancer() override { log_->add("delete white"); }
  void SetTimeout(uint32_t ms) override {
    log_->add("white timeout " + std::to_string(ms));
    CWhiteBalancerQZ610::SetTimeout(ms);
  }

 private:
  PartLog* log_;
};

class LoggedBlackBalancer final : public CBlackBalancerQZ {
 public:
  LoggedBlackBalancer(void** parts, PartLog* log) : CBlackBalancerQZ(parts, 2), log_(log) {}
  ~LoggedBlackBalancer() override { log_->add("delete black"); }
  void SetTimeout(uint32_t ms) override {
    log_->add("black timeout " + std::to_string(ms));
    CBlackBalancerQZ::SetTimeout(ms);
  }

 private:
  PartLog* log_;
};

class LoggedFocusIndicator final : public CFocusIndicatorQZ {
 public:
  LoggedFocusIndicator(void** parts, PartLog* log) : CFocusIndicatorQZ(parts), log_(log) {}
  ~LoggedFocusIndicator() override { log_->add("delete focus"); }

 private:
  PartLog* log_;
};

class FakeImageProcesser final : public CImageProcesserQZ610 {
 public:
  FakeImageProcesser(void** parts, PartLog* log, tagCAM_ERROR startError)
      : CImageProcesserQZ610(parts), log_(log), startError_(startError) {}
  ~FakeImageProcesser() override { log_->add("delete processer"); }
  int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) override {
    *last = startError_;
    *detail = static_cast<tagCAM_ERROR>(startError_ == kCAM_NO_ERROR ? 1000 : 1234);
    return 1;
  }
  int ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) override {
    log_->add("default table " + std::to_string(mode));
    return 1;
  }

 private:
  PartLog* log_;
  tagCAM_ERROR startError_;
};

// Every model slot answers its neutral value; CTestModelQZ overrides what the
// tests need.
class CTestModelBase : public CCameraQZ {
 public:
  using CCameraQZ::CCameraQZ;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FG_OWN(pos, ret, name, params)
#define FG_LATER(pos, ret, name, params, answer)
#define FG_MODEL(pos, ret, name, params, answer) \
  ret name params override { return fgSlotAnswer<ret>(answer); }
#include "framegrabber/cameraqz_slots.inc"
#pragma GCC diagnostic pop
};

struct ModelOptions {
  bool failCommonParts = false;
  bool failParts = false;
  bool failExposureDefaults = false;
  tagCAM_ERROR processerError = kCAM_NO_ERROR;
};

class CTestModelQZ : public CTestModelBase {
 public:
  CTestModelQZ() : CTestModelQZ(ModelOptions{}) {}
  explicit CTestModelQZ(ModelOptions options) : CTestModelBase(0x1000), options_(options) {}
  ~CTestModelQZ() override {
    // The threads may still call the model slots: stop them while they exist.
    Exit();
  }

  int GetFuncEnable(int32_t function, int32_t state) override {
    if (state < 0 || state >= ID_CAMSTT_COUNT) return 0;
    auto in = [&](std::initializer_list<int> states) {
      for (int s : states)
        if (s == state) return 1;
      return 0;
    };
    switch (function) {
      case 1: case 4: case 5: case 6: case 7: case 9: case 10: case 15: return in({1, 2, 4});
      case 2: case 3: case 161: return in({1, 2, 4, 5, 6, 7});
      case 8: case 13: case 14: case 16: return in({1, 2, 4, 5, 6});
      case 17: case 18: case 19: case 20: return in({2, 4, 5, 6});
      case 21: return in({0, 1, 2, 4, 5, 6});
      case 162: case 163: case 173: case 174: return in({4, 5, 6});
      case 175: return in({0, 1, 2, 3, 4, 5, 6, 7});
      default: return 0;
    }
  }
  void GetTypeID(char* text, long size) override { std::strncpy(text, "CCameraQZ610", static_cast<size_t>(size)); }
  int CreateCameraCommonParts() override {
    if (options_.failCommonParts) return 0;
    parts_[kPartBoard] = m_pCCameraDriver;
    m_pCCoordinatesConverter = new CCoordinatesConverterQZ610;
    parts_[kPartConverter] = m_pCCoordinatesConverter;
    m_pCErrorConverter = new CErrorConverterQZ(parts_, &CCameraQZ::BoardCameraErrorReader);
    parts_[kPartErrorConverter] = m_pCErrorConverter;
    return 1;
  }
  int CreateCameraParts() override {
    m_pCExposureController = new FakeExposureController(&log, options_.failExposureDefaults);
    if (options_.failParts) return 0;
    m_pCFocusIndicator = new LoggedFocusIndicator(parts_, &log);
    m_pCWhiteBalancer = new LoggedWhiteBalancer(parts_, &log);
    m_pCBlackBalancer = new LoggedBlackBalancer(parts_, &log);
    m_pCImageProcesser = new FakeImageProcesser(parts_, &log, options_.processerError);
    return 1;
  }
  long GetLvTransSizeX(tagE_IMAGETYPE) override { return 680; }
  long GetLvTransSizeY(tagE_IMAGETYPE) override { return 512; }
  int CheckHWVersion() override {
    char text[32] = {};
    if (!GetVersionFromHW(kCAM_IFCARD_FPGA_SDRAMC, text)) return 0;
    m_lHWRevision = std::strncmp(text, "V01.01", 6) == 0 ? 0 : 1;
    return 1;
  }
  int IsInitializeParam() override { return m_lInitializeParam == kCAM_INITIALIZE_DEFAULT ? 1 : 0; }
  int CheckDeviceID(tagCAM_DEVICE_ID device) override { return device >= 0 && device <= 21 && device != 9; }
  int GetCameraNameFromID(const char* boardId, char* name, long size) override {
    static const char* const kHeads[][2] = {
        {"QZB610", "QZ610:"}, {"QZB620", "QZ620:"}, {"QZB630", "QZ630:"}};
    for (const auto& h : kHeads) {
      if (std::strncmp(boardId, h[0], 6) == 0) {
        std::strncpy(name, h[1], static_cast<size_t>(size));
        return 1;
      }
    }
    return 0;
  }
  // The QZ610 family has no external trigger.
  int SetTriggerCondition(int, int, double, int, int, int) override { return NotSupported(); }
  int GetTriggerCondition(int*, int*, double*, int*, int*, int*) override { return NotSupported(); }
  int SetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX) override { return NotSupported(); }
  int GetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX*) override { return NotSupported(); }
  void SetErrorLightPathShutter() override { log.add("light path error"); }

  // Test access.
  using CCameraQZ::CameraBoardCallback;
  using CCameraQZ::m_lCurrentState;
  using CCameraQZ::SendEvent;
  using CCameraQZ::SitCallback;
  int32_t HWRevision() const { return m_lHWRevision; }
  bool HasParts() const { return m_pCExposureController || m_pCCoordinatesConverter || m_pCErrorConverter; }
  CCameraBoardQZSimulator* SimBoard() const { return dynamic_cast<CCameraBoardQZSimulator*>(m_pCCameraDriver); }

  PartLog log;

 private:
  ModelOptions options_;
  void* parts_[kPartCount] = {};
};

}  // namespace fgtest
