#pragma once
// The camera-layer cameras' link to the function wrapper QZKESAAPI: loads it
// from beside the SDK library and binds its 88 exports, makes one wrapper
// camera with two frame buffers, pulls frames on a live and a still request
// thread and posts them to the camera object's receive thread, and forwards
// the camera object's feature calls.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "camlayer/linktrace.h"
#include "camsdk/camtypes.h"
#include "kesa/kesa_api.h"
#include "platform/events.h"
#include "platform/fair_lock.h"
#include "platform/message_queue.h"
#include "platform/module.h"

// The camera object's frame description; the link fills in width and height per frame.
struct AcqFrmInfo {
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t bytesPerChannel;
  int32_t colorMode;
  int32_t colorSpace;
  int32_t orientation;
  int32_t lvBinning;
  int32_t lvImageType;
  int32_t siaBinning;
  int32_t siaImageType;
  int32_t recBinning;
};

struct RequestFrameBuffer {
  uint8_t* buffer = nullptr;
  std::atomic<int32_t> inUse{0};
  int32_t frameNumber = 0;
  AcqFrmInfo info{};
  tagCAM_RATIONAL shutter{};
  int32_t focusValue = 0;
};

// The thread message that carries a frame record (wParam) or a request error (lParam).
inline constexpr uint32_t WM_REQUEST_FRAME = 0x8106;

namespace QZ430_COMMON_DEFINE {
enum QZ430_REQEST_FRAME_ERROR : int32_t { kRequestFailed = 1, kRequestTimeout = 2, kRequestCanceled = 3 };
}

// Commands of InstructCamera.
enum : int32_t {
  ID_QZ430_SDKCMD_LV_START = 0,
  ID_QZ430_SDKCMD_LV_STOP = 1,
  ID_QZ430_SDKCMD_LV_PAUSE_ON = 2,
  ID_QZ430_SDKCMD_LV_PAUSE_OFF = 3,
  ID_QZ430_SDKCMD_SGL_START = 4,
  ID_QZ430_SDKCMD_SGL_CANCEL = 5,
};

struct KesaFunctionTable {
#define KESA_FUNCTION(name) decltype(&::KESA_##name) name = nullptr;
#include "camlayer/kesafunctions.inc"
#undef KESA_FUNCTION
};

class CCommunicationKESASDK {
 public:
  CCommunicationKESASDK();
  virtual ~CCommunicationKESASDK();
  CCommunicationKESASDK(const CCommunicationKESASDK&) = delete;
  CCommunicationKESASDK& operator=(const CCommunicationKESASDK&) = delete;

  virtual tagCAM_ERROR Initialize();
  virtual tagCAM_ERROR Finalize();
  virtual tagCAM_ERROR GetConnetedCameraCount(int32_t* count);
  virtual tagCAM_ERROR GetConnetedCameraName(int32_t index, char* dst, uint32_t dstSize, int32_t* next);
  virtual tagCAM_ERROR CreateCamera(const char* cameraId, uint32_t bufferSize);
  virtual tagCAM_ERROR DeleteCamera();
  virtual tagCAM_ERROR InitCamera();
  virtual tagCAM_ERROR SetLastErrorEx(int32_t code);
  virtual tagCAM_ERROR GetLastErrorEx(int32_t* code);
  virtual tagCAM_ERROR SetTimeoutEx(int32_t timeout);
  virtual tagCAM_ERROR GetTimeoutEx(int32_t* timeout);
  virtual tagCAM_ERROR GetVersion(uint32_t kind, char* text);
  virtual tagCAM_ERROR GetSerialNumberEx(uint32_t device, char* text);
  virtual tagCAM_ERROR IsCameraObjectValidEx();
  virtual tagCAM_ERROR GetImagerPixelSizeEx(int32_t width, int32_t height, double* x, double* y);
  virtual tagCAM_ERROR SetAeAdjustmentEx(int32_t coefficient);
  virtual tagCAM_ERROR GetAeAdjustmentEx(int32_t* coefficient);
  virtual tagCAM_ERROR SetAeRegionEx(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetAeRegionEx(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetAeExposedStatusEx(int32_t* status);
  virtual tagCAM_ERROR SetExpModeEx(int32_t mode);
  virtual tagCAM_ERROR GetExpModeEx(int32_t* mode);
  virtual tagCAM_ERROR SetExpShutterSpeed(const tagCAM_RATIONAL* speed);
  virtual tagCAM_ERROR GetExpShutterSpeed(tagCAM_RATIONAL* speed);
  virtual tagCAM_ERROR SetExpGainedExposureModeEx(int32_t mode);
  virtual tagCAM_ERROR GetExpGainedExposureModeEx(int32_t* mode);
  virtual tagCAM_ERROR SetExpRealExposureLimitEx(const tagCAM_RATIONAL* limit);
  virtual tagCAM_ERROR GetExpRealExposureLimitEx(tagCAM_RATIONAL* limit);
  virtual tagCAM_ERROR SetExpGain(double gain);
  virtual tagCAM_ERROR GetExpGain(double* gain);
  virtual tagCAM_ERROR WbCalibrateBalanceEx();
  virtual tagCAM_ERROR SetWbModeEx(int32_t mode);
  virtual tagCAM_ERROR GetWbModeEx(int32_t* mode);
  virtual tagCAM_ERROR SetWbRegionEx(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetWbRegionEx(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR SetWbRGBGainEx(double red, double green, double blue);
  virtual tagCAM_ERROR GetWbRGBGainEx(double* red, double* green, double* blue);
  virtual tagCAM_ERROR GetFcsIndicatorValueEx(int32_t* current, int32_t* peak);
  virtual tagCAM_ERROR GetFcsRealIndicatorValueEx(int32_t* current, int32_t* peak);
  virtual tagCAM_ERROR GetFcsRealIndicatorValue32Ex(int32_t* current, int32_t* peak);
  virtual tagCAM_ERROR SetFcsRegionEx(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetFcsRegionEx(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR FcsResetEx();
  virtual tagCAM_ERROR FcsStartEx();
  virtual tagCAM_ERROR FcsStopEx();
  virtual tagCAM_ERROR SetIpSaturation(double value);
  virtual tagCAM_ERROR GetIpSaturation(double* value);
  virtual tagCAM_ERROR SetIpGamma(double value);
  virtual tagCAM_ERROR GetIpGamma(double* value);
  virtual tagCAM_ERROR SetIpBrightness(int32_t value);
  virtual tagCAM_ERROR GetIpBrightness(int32_t* value);
  virtual tagCAM_ERROR SetIpSharpness(double value);
  virtual tagCAM_ERROR GetIpSharpness(double* value);
  virtual tagCAM_ERROR SetIpColorEx(int32_t colorMode);
  virtual tagCAM_ERROR GetIpColorEx(int32_t* colorMode);
  virtual tagCAM_ERROR SetIpContrast(double value);
  virtual tagCAM_ERROR GetIpContrast(double* value);
  virtual tagCAM_ERROR SetIpColorSpace(int32_t mode);
  virtual tagCAM_ERROR GetIpColorSpace(int32_t* mode);
  virtual tagCAM_ERROR GetIpShadingDataSize(int32_t* size);
  virtual tagCAM_ERROR CalcShadingData(uint32_t firstCount, uint16_t** firstSets, uint32_t secondCount,
                                       uint16_t** secondSets, uint16_t* firstResult, uint16_t* secondResult);
  virtual tagCAM_ERROR SetIpShadingMode(int32_t key, int32_t mode);
  virtual tagCAM_ERROR GetIpShadingMode(int32_t* mode);
  virtual tagCAM_ERROR SetIpShadingDataToCamera(int32_t key, void* first, void* second);
  virtual tagCAM_ERROR SetLvBytesAChannelEx(int32_t bytes);
  virtual tagCAM_ERROR GetLvBytesAChannelEx(int32_t* bytes);
  virtual tagCAM_ERROR SetLvImageSizeEx(int32_t width, int32_t height);
  virtual tagCAM_ERROR GetLvImageSizeEx(int32_t* width, int32_t* height);
  virtual tagCAM_ERROR SetLvBinningModeEx(int32_t mode);
  virtual tagCAM_ERROR GetLvBinningModeEx(int32_t* mode);
  virtual tagCAM_ERROR SetLvRoi(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetLvRoi(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR SetLvCCDImageTypeEx(int32_t type);
  virtual tagCAM_ERROR GetLvCCDImageTypeEx(int32_t* type);
  virtual tagCAM_ERROR SetSiaBytesAChannelEx(int32_t bytes);
  virtual tagCAM_ERROR GetSiaBytesAChannelEx(int32_t* bytes);
  virtual tagCAM_ERROR SetSiaImageSizeEx(int32_t width, int32_t height);
  virtual tagCAM_ERROR GetSiaImageSizeEx(int32_t* width, int32_t* height);
  virtual tagCAM_ERROR SetSiaBinningModeEx(int32_t mode);
  virtual tagCAM_ERROR GetSiaBinningModeEx(int32_t* mode);
  virtual tagCAM_ERROR GetSiaCaptureImageSizeEx(int32_t* width, int32_t* height);
  virtual tagCAM_ERROR SetSiaRoi(const tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR GetSiaRoi(tagCAM_RECTANGLE_EX* region);
  virtual tagCAM_ERROR SetSiaCCDImageTypeEx(int32_t type);
  virtual tagCAM_ERROR GetSiaCCDImageTypeEx(int32_t* type);
  virtual tagCAM_ERROR UpdateAcqFrmInfo(const AcqFrmInfo* info);
  virtual void SetReceiveThreadID(uint32_t threadId);
  virtual tagCAM_ERROR InstructCamera(int32_t command);

  // The wrapper held for several calls in a row from this thread (a read of
  // a setting, then its write): they wait once for the live capture in
  // progress instead of once each. Nothing that waits for the live thread may
  // run while it is held.
  // A live capture whose frame does not come within its exposure and
  // kNoFrameFor is not waited for: it is given up, live view ends with its
  // time-out, and the run holds nothing and fails with kCAM_LV_MOVIE_TIMEOUT.
  class CallRun {
   public:
    explicit CallRun(CCommunicationKESASDK& link);
    ~CallRun();
    CallRun(const CallRun&) = delete;
    CallRun& operator=(const CallRun&) = delete;
    // kCAM_NO_ERROR, or why nothing may be sent.
    tagCAM_ERROR Result() const { return m_result; }

   private:
    CCommunicationKESASDK& m_link;
    bool m_owns;
    tagCAM_ERROR m_result = kCAM_NO_ERROR;
  };
  CallRun HoldCalls() { return CallRun(*this); }

  // 1 when all 88 exports are bound, else 0 with the table cleared.
  int LoadFunctionPointer(const platform::Module* library);
  tagCAM_ERROR GetKesaSdkError();

  // Tests load the wrapper from a folder of their own; empty: beside the SDK library.
  static void SetLibraryFolderForTests(const std::filesystem::path& folder);

 protected:
  // The wrapper's failure as this link's result, traced under the operation's name.
  // A setting waits for the capture in progress; a read answers from what the
  // wrapper holds at once, also beside a capture and from inside a callback.
  template <typename... A>
  tagCAM_ERROR Forward(const char* operation, int (*const& export_)(KesaCameraHandle, int, A...), A... args) {
    return Pass(operation, true, export_, args...);
  }
  template <typename... A>
  tagCAM_ERROR Read(const char* operation, int (*const& export_)(KesaCameraHandle, int, A...), A... args) {
    return Pass(operation, false, export_, args...);
  }

  tagCAM_ERROR DispatchCmdLvStart();
  tagCAM_ERROR DispatchCmdLvStop();
  tagCAM_ERROR DispatchCmdLvPauseOn();
  tagCAM_ERROR DispatchCmdLvPauseOff();
  tagCAM_ERROR DispatchCmdSglStart();
  tagCAM_ERROR DispatchCmdSglCancel();
  void RequestCameraFrameThread_Lv();
  void RequestCameraFrameThread_Sgl();
  void ReleaseAllBuffer();
  void CloseAllEventHandle();
  // Every record free again.
  void FreeAllRecords();
  // The live thread's capture in the wrapper, marked so that a command can end
  // it (false: a stop or a pause came first, no capture is to begin).
  bool BeginLiveCapture();
  void EndLiveCapture();
  // Waits until done() holds; a live capture that holds the wait, a frame that
  // may never come, is ended with the wrapper's live stop. True when that
  // stop was sent (the wrapper's live view is stopped).
  template <class Done>
  bool EndLiveCaptureUntil(Done&& done);
  // How far one wait has gone in ending the live capture that holds it.
  struct CaptureEnd {
    bool stopped = false;  // the wrapper's live view stopped under the capture
    bool stillStopped = false;
    std::chrono::steady_clock::time_point stoppedAt;
  };
  // One look at the live capture for a wait that it holds: when due(its time
  // in the wrapper) says so, the wrapper's live view is stopped, which ends it
  // (given up: the live thread reports it as its time-out); a capture that came
  // in late all the same waits as a still, and that is stopped a while later.
  void EndLiveCapture(CaptureEnd& end, const std::function<bool(std::chrono::steady_clock::duration)>& due,
                      bool giveUp);
  // The longest the live capture in progress should take: the exposure of the
  // last live frame or the one the wrapper holds now, whichever is longer.
  std::chrono::microseconds LiveExposure();
  RequestFrameBuffer* FirstFreeRecord();

  std::unique_ptr<platform::Module> m_hLibrary;
  // The live thread asks again right after each capture: an operation waits only
  // for the capture in progress.
  platform::FairLock m_csLock;
  std::atomic<std::thread::id> m_lockHolder{};  // the thread of a CallRun, which Forward does not lock again
  std::mutex m_csCommand;  // one command at a time: a pause never meets a half-made start
  std::atomic<KesaCameraHandle> m_pCameraObj{nullptr};
  std::vector<std::unique_ptr<RequestFrameBuffer>> m_vecFrameBuffer;
  std::thread m_hRequestFrameThread_Lv;
  std::thread m_hRequestFrameThread_Sgl;
  std::atomic<int32_t> m_bLvThreadRun{0};
  std::atomic<uint32_t> m_dwReceiveThreadID{0};
  std::mutex m_infoLock;  // the description is copied on the request threads
  AcqFrmInfo m_AcqFrmInfo{};
  char m_szCameraName[10][33] = {};
  std::atomic<int32_t> m_lTimeout{0};
  std::atomic<int32_t> m_bLvPauseRequest{0};
  std::atomic<int32_t> m_bLvPaused{0};
  std::atomic<int32_t> m_bLvThreadEnded{0};
  std::mutex m_lvCaptureLock;  // the live capture's mark against a command's stop
  bool m_bLvCapturing = false;
  std::atomic<int32_t> m_bLvGivenUp{0};  // a call gave the live capture up: live view ends timed out
  std::atomic<int64_t> m_lvExposureUs{0};  // of the last live frame
  std::chrono::steady_clock::time_point m_lvCaptureSince;
  std::atomic<int32_t> m_bSglThreadRun{0};
  std::atomic<int32_t> m_bSglRequest{0};
  std::atomic<int32_t> m_bSglCancel{0};
  std::unique_ptr<platform::Event> m_hSglEvent;
  KesaFunctionTable m_functions;

 private:
  AcqFrmInfo CurrentInfo();
  template <typename... A>
  tagCAM_ERROR Pass(const char* operation, bool inTurn, int (*const& export_)(KesaCameraHandle, int, A...), A... args);
};

// How long past its exposure a live capture may wait for its frame while a
// call waits for it: longer, the camera is taken as not answering.
inline constexpr std::chrono::milliseconds kNoFrameFor{1500};

// Defined here: both of the link's sources forward, and an instantiation
// that one of them inlines everywhere is not emitted for the other.
template <typename... A>
tagCAM_ERROR CCommunicationKESASDK::Pass(const char* operation, bool inTurn,
                                         int (*const& export_)(KesaCameraHandle, int, A...), A... args) {
  const KesaCameraHandle camera = m_pCameraObj.load();
  if (!camera || !export_) {
    LinkTrace(operation, "End(Error:m_pCameraObj == null).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  std::optional<CallRun> run;
  if (inTurn) {
    run.emplace(*this);
    if (const tagCAM_ERROR refused = run->Result(); refused != kCAM_NO_ERROR) {
      LinkTrace(operation, "End(Error:%d).\n", refused);
      return refused;
    }
  }
  if (export_(camera, 1, args...) == 1) {
    LinkTrace(operation, "End.\n");
    return kCAM_NO_ERROR;
  }
  const tagCAM_ERROR code = GetKesaSdkError();
  LinkTrace(operation, "End(Error:%d).\n", code);
  return code;
}
