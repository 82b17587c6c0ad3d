// CCameraQZSim: object life, the start-up and frame threads, the road of a
// frame to the application's callback, timers, size conditions and regions.
#include "simulated/cameraqzsim.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/message_queue.h"
#include "simulated/simtrace.h"

namespace {

#define SIM(op) "CCameraQZSim::" op

// The init time-out changes nothing in a simulated camera (nor does the live one).
void initExpiry(uint32_t, void*) {}

void releaseFrame(qzsim::FrameRecord* frame) {
  if (frame != nullptr) std::atomic_ref<int32_t>(frame->inUse).store(0, std::memory_order_release);
}

void putWord(uint8_t* record, int offset, int32_t value) { std::memcpy(record + offset, &value, sizeof value); }

}  // namespace

uint8_t* CLazyBuffer::Data() {
  if (!data_ && size_ != 0) data_.reset(new (std::nothrow) uint8_t[size_]);
  return data_.get();
}

CCameraQZSim::CCameraQZSim() = default;

CCameraQZSim::~CCameraQZSim() {
  // Nothing may run on after the object: threads, timers, the simulator.
  StopFrameThread();
  paramThread_.wait();
  StopTimer(initTimer_.exchange(0));
  StopTimer(liveTimer_.exchange(0));
}

void CCameraQZSim::SetError(tagCAM_ERROR error, tagCAM_ERROR detail) { SetErrorPair(error, detail); }
void CCameraQZSim::SetState(int32_t state) { state_.store(state); }
int CCameraQZSim::CheckFuncEnable(int32_t, int32_t) { return 0; }
void CCameraQZSim::GetMaxFrameSize(int32_t*, int32_t*) {}

bool CCameraQZSim::Admit(const char* source, int bSynchronized, Sync rule, int32_t functionId, unsigned leaveOut,
                         std::source_location where) {
  if ((leaveOut & kOwnStartLine) == 0) SIM_TRACE_AT(where, source, "%s Start.\n", source);
  bool ok = true;
  switch (rule) {
    case Sync::MustBe1: ok = bSynchronized == 1; break;
    case Sync::Not0: ok = bSynchronized != 0; break;
    case Sync::MustBe0: ok = bSynchronized == 0; break;
    case Sync::Not1: ok = bSynchronized != 1; break;
    case Sync::Any: break;
  }
  if (!ok) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE, kCAM_DETAIL_NONE);
    if ((leaveOut & kNoModeLine) == 0) SIM_TRACE_AT(where, source, "%s End(Error:kCAM_WRONG_SYNCHRONIZED_MODE).\n", source);
    return false;
  }
  return functionId < 0 || CheckFuncEnable(functionId, state_.load()) != 0;
}

int CCameraQZSim::Fail(const char* source, tagCAM_ERROR error, const char* name, std::source_location where) {
  SetError(error, kCAM_DETAIL_NONE);
  SIM_TRACE_AT(where, source, "%s End(Error:%s).\n", source, name);
  return 0;
}

int CCameraQZSim::EndOk(const char* source, std::source_location where) {
  SIM_TRACE_AT(where, source, "%s End.\n", source);
  return 1;
}

void CCameraQZSim::Callback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) {
  callback_.Call(this, CallbackNotice{id, wParam, lParam, error});
}

bool CCameraQZSim::OnFrameThread() const {
  const uint32_t id = frameThreadId_.load();
  return id != 0 && id == platform::currentThreadId();
}

int CCameraQZSim::Initialize() {
  SIM_TRACE(SIM("Initialize"), "CCameraQZSim::Initialize Start.\n");
  if (link_) {
    SetError(kCAM_API_OBJECT_ALREADY_CREATED, kCAM_DETAIL_NONE);
    SIM_TRACE(SIM("Initialize"), "CCameraQZSim::Initialize End(Error:kCAM_API_OBJECT_ALREADY_CREATED).\n");
    return 0;
  }
  std::unique_ptr<CCommunicationQelQZSim> link(new (std::nothrow) CCommunicationQelQZSim);
  if (!link) {
    SetError(kCAM_OUT_OF_MEMORY, kCAM_DETAIL_NONE);
    SIM_TRACE(SIM("Initialize"), "CCameraQZSim::Initialize End(Error:%d).\n", static_cast<int>(kCAM_OUT_OF_MEMORY));
    return 0;
  }
  const tagCAM_ERROR r = link->Initialize();
  if (r != kCAM_NO_ERROR) {
    link->Finalize();
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE(SIM("Initialize"), "CCameraQZSim::Initialize Error(InitializeKesaSdk).");
    SIM_TRACE(SIM("Initialize"), "CCameraQZSim::Initialize End(Error:%d).\n", static_cast<int>(r));
    return 0;
  }
  link_ = std::move(link);
  SetError(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
  SIM_TRACE(SIM("Initialize"), "CCameraQZSim::Initialize End.\n");
  return 1;
}

int CCameraQZSim::Finalize() {
  if (link_) {
    // A simulated camera still running would outlive its library: end it first.
    if (link_->HasCameraObject()) {
      StopFrameThread();
      paramThread_.wait();
      link_->DeleteCamera();
    }
    link_->Finalize();
    link_.reset();
  }
  roi_.reset();
  return 1;
}

int CCameraQZSim::InitializeCamera(int32_t, int32_t*, int) {
  SIM_TRACE(SIM("InitializeCamera"), "CCameraQZSim::InitializeCamera Start.\n");
  char name[33] = {};
  GetCameraName(0, name, 33);
  name[32] = '\0';
  const tagCAM_ERROR r = link_ ? link_->CreateCamera(name) : kCAM_API_INTERNAL_ERROR;
  if (r != kCAM_NO_ERROR) {
    SIM_TRACE(SIM("InitializeCamera"), "CCameraQZSim::InitializeCamera End(Error:CreateCamera %d).\n", static_cast<int>(r));
    SetError(r, kCAM_DETAIL_NONE);
    return 0;
  }
  SetState(1);
  SIM_TRACE(SIM("InitializeCamera"), "CCameraQZSim::InitializeCamera End.\n");
  return 1;
}

void CCameraQZSim::CloseCaptureEvent() { captureFinished_.reset(); }

void CCameraQZSim::DeleteFrameBuffers() {
  workA_.Reset(0);
  workB_.Reset(0);
}

bool CCameraQZSim::StartFrameThread() {
  // The thread makes its queue and tells its id before anyone posts to it.
  platform::Event started(platform::Event::Reset::Manual);
  try {
    frameThread_ = std::thread([this, &started] { ReceiveCameraFrameThread(&started); });
  } catch (...) {
    return false;
  }
  started.wait();
  return true;
}

void CCameraQZSim::StopFrameThread() {
  if (!frameThread_.joinable()) return;
  platform::postThreadMessage(frameThreadId_.load(), kQuitMessage, 0, 0);
  frameThread_.join();
  frameThreadId_ = 0;
}

int CCameraQZSim::InitCamera(int bSynchronized, void*) {
  if (!Admit(SIM("InitCamera"), bSynchronized, Sync::Not1, 3)) return 0;
  // A new start-up ends the frame and start-up threads, one of which is ours.
  if (InsideOwnCallback())
    return Fail(SIM("InitCamera"), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  if (callback_.Callback() == nullptr) {
    SetError(kCAM_NO_CALLBACK_FUNC, kCAM_DETAIL_NONE);
    SIM_TRACE(SIM("InitCamera"), "CCameraQZSim::InitCamera End(Error:kCAM_NO_CALLBACK_FUNC.)\n");
    return 0;
  }
  if (!link_) {
    SetError(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
    SIM_TRACE(SIM("InitCamera"), "CCameraQZSim::InitCamera End(Error:kCAM_API_INTERNAL_ERROR.)\n");
    return 0;
  }
  const int32_t previous = state_.load();
  SetState(2);
  CloseCaptureEvent();
  DeleteFrameBuffers();

  bool ok = true;
  int32_t width = 0, height = 0;
  GetMaxFrameSize(&width, &height);
  // Sized in 64 bits; the memory is taken only if something writes it, and
  // nothing of the simulated cameras does.
  const uint64_t pixels = static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
  workA_.Reset(static_cast<std::size_t>(pixels * 8));
  workB_.Reset(static_cast<std::size_t>(pixels * 4));
  try {
    captureFinished_ = std::make_unique<platform::Event>(platform::Event::Reset::Manual, false);
  } catch (...) {
    ok = false;
  }
  if (ok) {
    StopFrameThread();
    ok = StartFrameThread();
    if (!ok) SIM_TRACE(SIM("InitCamera"), "CCameraQZSim::InitCamera Error(_beginthreadex(ReceiveCameraFrameThread).)\n");
  }
  if (ok) {
    link_->SetReceiveThreadID(frameThreadId_.load(), kFrameMessage);
    paramThread_.wait();
    ok = StartTimer(timeout_.load(), initExpiry, &initTimer_) == 1;
    if (!ok) SIM_TRACE(SIM("InitCamera"), "CCameraQZSim::InitCamera Error(Failed timeSetEvent.)\n");
  }
  if (ok) {
    try {
      paramThread_.start([this] { InitializeCameraParamThread(); });
    } catch (...) {
      ok = false;
      SIM_TRACE(SIM("InitCamera"), "CCameraQZSim::InitCamera Error(_beginthreadex(InitializeCameraParamThread).)\n");
    }
  }
  if (ok) {
    SIM_TRACE(SIM("InitCamera"), "CCameraQZSim::InitCamera End.\n");
    return 1;
  }
  SetError(kCAM_API_LIB_INITIALIZE_ERROR, kCAM_DETAIL_NONE);
  SetState(previous);
  StopTimer(initTimer_.exchange(0));
  StopFrameThread();
  CloseCaptureEvent();
  DeleteFrameBuffers();
  SIM_TRACE(SIM("InitCamera"), "CCameraQZSim::InitCamera End(Error).\n");
  return 0;
}

void CCameraQZSim::InitializeCameraParamThread() {
  const int r = InitCameraParam();
  StopTimer(initTimer_.exchange(0));
  ProcInitCallback(r == 1 ? kCAM_NO_ERROR : kCAM_API_LIB_INITIALIZE_ERROR);
}

int CCameraQZSim::InitCameraParam() {
  InitDefaultCameraParamLv();
  InitDefaultCameraParamSia();
  InitDefaultCameraParamExp();
  InitDefaultCameraParamWB();
  InitDefaultCameraParamBB();
  InitDefaultCameraParamFcs();
  InitDefaultCameraParamIP();
  try {
    roi_ = std::make_unique<CROIControllerQZ2>(lvWidth_, lvHeight_, siaWidth_, siaHeight_, &lvRoi_, &siaRoi_, &aeRegion_,
                                               &wbRegion_, &bbRegion_, &fcsRegion_);
  } catch (...) {
    return 0;
  }
  roi_->SetOrientation(orientation_);
  return 1;
}

int CCameraQZSim::InitDefaultCameraParamLv() { return 1; }
int CCameraQZSim::InitDefaultCameraParamSia() { return 1; }
int CCameraQZSim::InitDefaultCameraParamExp() { return 1; }
int CCameraQZSim::InitDefaultCameraParamWB() { return 1; }
int CCameraQZSim::InitDefaultCameraParamBB() { return 1; }
int CCameraQZSim::InitDefaultCameraParamFcs() { return 1; }
int CCameraQZSim::InitDefaultCameraParamIP() { return 1; }

int CCameraQZSim::RunDefaultHook(const char* className, const char* hookName, const char* failureOwner,
                                 std::initializer_list<DefaultStep> steps) {
  const std::string hook = std::string(className) + "::" + hookName;
  const std::string owner = std::string(className) + "::" + failureOwner;
  SIM_TRACE(hook.c_str(), "%s Start.\n", hook.c_str());
  for (const auto& step : steps) {
    if (step.call && step.call() != kCAM_NO_ERROR) {
      SIM_TRACE(owner.c_str(), "%s End(Error:%s).\n", owner.c_str(), step.failureName);
      return 0;
    }
  }
  SIM_TRACE(hook.c_str(), "%s End.\n", hook.c_str());
  return 1;
}

int CCameraQZSim::ProcInitCallback(tagCAM_ERROR error) {
  {
    std::lock_guard lock(initCallbackLock_);
    if (state_.load() != 2) return 1;
    SetError(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
    SetState(error == kCAM_NO_ERROR ? 3 : 1);
  }
  if (error != kCAM_NO_ERROR)
    SIM_TRACE(SIM("ProcInitCallback"), "CCameraQZSim::ProcInitCallback-Callback(kCAM_INITCAMERAEX) ErrorID:%d\n",
              static_cast<int>(error));
  Callback(kCAM_INITCAMERAEX, 0, 0, error);
  return 1;
}

int CCameraQZSim::DeleteCamera(int bSynchronized) {
  if (!Admit(SIM("DeleteCamera"), bSynchronized, Sync::Not0, 0, kNoModeLine)) return 0;
  // Deleting ends the thread the callback runs on: it cannot wait for itself.
  if (InsideOwnCallback())
    return Fail(SIM("DeleteCamera"), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  if (!link_) return 1;
  StopFrameThread();
  paramThread_.wait();
  StopTimer(liveTimer_.exchange(0));
  link_->DeleteCamera();
  CloseCaptureEvent();
  DeleteFrameBuffers();
  SetState(1);
  SIM_TRACE(SIM("DeleteCamera"), "CCameraQZSim::DeleteCamera End.\n");
  return 1;
}

int CCameraQZSim::SetLastError(int bSynchronized, tagCAM_ERROR error, void*) {
  if (!Admit(SIM("SetLastError"), bSynchronized, Sync::Not0, 1)) return 0;
  if (error < 0 || error > 225) return Fail(SIM("SetLastError"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  SetError(error, kCAM_DETAIL_NONE);
  return EndOk(SIM("SetLastError"));
}

int CCameraQZSim::GetLastError(int bSynchronized, tagCAM_ERROR* error) {
  if (!Admit(SIM("GetLastError"), bSynchronized, Sync::Not0, 2)) return 0;
  if (error == nullptr) return FailNull(SIM("GetLastError"));
  *error = LastErrorValue();
  return EndOk(SIM("GetLastError"));
}

int CCameraQZSim::GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  // The error pair is answered in every state: the factory reads it right
  // after a failed creation, when a refusal would hide why it failed.
  if (!Admit(SIM("GetDetailError"), bSynchronized, Sync::Not0, -1)) return 0;
  if (error == nullptr || detail == nullptr) {
    SetError(kCAM_API_INVALID_PARAM, kCAM_DETAIL_NONE);
    return 0;
  }
  *error = LastErrorValue();
  *detail = DetailErrorValue();
  SIM_TRACE(SIM("GetDetailError"), "CCameraQZSim::GetDetailError End.\n");
  return 1;
}

int CCameraQZSim::OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) {
  if (!Admit(SIM("OnRegisteredCallback"), 0, Sync::Any, 4)) return 0;
  if (callback_.Callback() == nullptr) {
    SetError(kCAM_NO_CALLBACK_FUNC, kCAM_DETAIL_NONE);
    return 0;
  }
  if (id < 0 || id > 21) {
    SetError(static_cast<tagCAM_ERROR>(15), kCAM_DETAIL_NONE);
    return 0;
  }
  if ((error < 0 || error > 225) && !(error >= 10000 && error <= 10003)) {
    SetError(static_cast<tagCAM_ERROR>(16), kCAM_DETAIL_NONE);
    return 0;
  }
  Callback(id, wParam, lParam, error);
  return EndOk(SIM("OnRegisteredCallback"));
}

int CCameraQZSim::RegisterCallback(CAM_CALLBACK callback, void* userData) {
  if (!Admit(SIM("RegisterCallback"), 0, Sync::Any, 5)) return 0;
  if (callback == nullptr) {
    SetError(static_cast<tagCAM_ERROR>(17), kCAM_DETAIL_NONE);
    return 0;
  }
  callback_.Set(callback, userData);
  return EndOk(SIM("RegisterCallback"));
}

int CCameraQZSim::GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) {
  if (!Admit(SIM("GetRegisteredCallback"), 0, Sync::Any, 6)) return 0;
  if (callback == nullptr || userData == nullptr) {
    SetError(kCAM_API_INVALID_PARAM, kCAM_DETAIL_NONE);
    return 0;
  }
  *callback = callback_.Callback();
  *userData = callback_.UserData();
  return 1;
}

int CCameraQZSim::GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) {
  if (!Admit(SIM("GetVersion"), bSynchronized, Sync::MustBe1, 7, kNoModeLine)) return 0;
  if (text == nullptr) {
    SetError(kCAM_API_INVALID_PARAM, kCAM_DETAIL_NONE);
    return 0;
  }
  const tagCAM_ERROR r = link_ ? link_->GetVersion(device, text) : kCAM_API_INTERNAL_ERROR;
  if (r != kCAM_NO_ERROR) {
    SetError(r, kCAM_DETAIL_NONE);
    return 0;
  }
  return EndOk(SIM("GetVersion"));
}

int CCameraQZSim::SetTimeout(int bSynchronized, uint32_t timeout) {
  if (!Admit(SIM("SetTimeout"), bSynchronized, Sync::MustBe1, 8)) return 0;
  timeout_ = timeout;
  return EndOk(SIM("SetTimeout"));
}

int CCameraQZSim::GetTimeout(int bSynchronized, uint32_t* timeout) {
  if (!Admit(SIM("GetTimeout"), bSynchronized, Sync::MustBe1, 9)) return 0;
  if (timeout == nullptr) return FailNull(SIM("GetTimeout"));
  *timeout = timeout_.load();
  return EndOk(SIM("GetTimeout"));
}

int CCameraQZSim::GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) {
  if (!Admit(SIM("GetSerialNumber"), bSynchronized, Sync::MustBe1, 12)) return 0;
  if (serial == nullptr) return FailNull(SIM("GetSerialNumber"));
  if (device != 0) return Fail(SIM("GetSerialNumber"), kCAM_EST_INVALID_DEVICE_ID, "kCAM_EST_INVALID_DEVICE_ID");
  const tagCAM_ERROR r = link_ ? link_->GetSerialNumberEx(0, serial) : kCAM_API_INTERNAL_ERROR;
  if (r != kCAM_NO_ERROR) {
    SetError(r, kCAM_DETAIL_NONE);
    return 0;
  }
  return 1;
}

int CCameraQZSim::GetRECRecordState(int, uint32_t, uint32_t*, uint32_t*, tagCAM_DISK_SIZE_EX*) { return 1; }
tagCAM_ERROR CCameraQZSim::IsFatalError() { return kCAM_NO_ERROR; }

// ---- Timers -----------------------------------------------------------------

int CCameraQZSim::StartTimer(uint32_t delayMs, mmtimer::Procedure procedure, std::atomic<uint32_t>* timerId) {
  if (delayMs == 0) {
    *timerId = 0;
    return 1;
  }
  std::lock_guard lock(timerLock_);
  if (const uint32_t old = timerId->exchange(0)) mmtimer::kill(old);
  const uint32_t id = mmtimer::start(delayMs, procedure, this);
  *timerId = id;
  return id != 0 ? 1 : 0;
}

int CCameraQZSim::StopTimer(uint32_t timerId) {
  if (timerId == 0) return 1;
  std::lock_guard lock(timerLock_);
  mmtimer::kill(timerId);
  return 0;
}

// ---- Frame thread -------------------------------------------------------------

void CCameraQZSim::ReceiveCameraFrameThread(platform::Event* started) {
  platform::createThreadQueue();
  frameThreadId_ = platform::currentThreadId();
  started->set();
  // One record of each kind, reused for every frame.
  std::array<uint8_t, kLvInfoBytes> lvInfo{};
  std::array<uint8_t, kSiaInfoBytes> siaInfo{};
  for (;;) {
    const auto message = platform::getThreadMessage();
    if (!message) {
      SIM_TRACE(SIM("ReceiveCameraFrameThread"), "CCameraQZSim::ReceiveCameraFrameThread-GetMessage Error\n");
      break;
    }
    if (message->message == kQuitMessage) {
      SIM_TRACE(SIM("ReceiveCameraFrameThread"), "CCameraQZSim::ReceiveCameraFrameThread-GetMessage WM_QUIT\n");
      break;
    }
    SIM_TRACE(SIM("ReceiveCameraFrameThread"), "CCameraQZSim::ReceiveCameraFrameThread-GetMessage MsgCode : 0x%04X",
              message->message);
    if (message->message != kFrameMessage) continue;
    HandleFrameMessage(message->wParam, message->lParam, lvInfo.data(), siaInfo.data());
  }
  // Frames still waiting go back to the simulator unseen.
  for (const auto& left : platform::closeThreadQueue())
    if (left.message == kFrameMessage && left.lParam == 0)
      releaseFrame(reinterpret_cast<qzsim::FrameRecord*>(static_cast<uintptr_t>(left.wParam)));
}

void CCameraQZSim::HandleFrameMessage(uint64_t wParam, int64_t lParam, uint8_t* lvInfo, uint8_t* siaInfo) {
  // Marked before the state is read: a StopLVMovie that has set the idle state
  // either sees the mark and waits for this frame, callback included, or this
  // thread sees the idle state.
  liveFrameInProgress_ = 1;
  struct Unmark {
    std::atomic<int32_t>& flag;
    std::atomic<uint64_t>& handled;
    ~Unmark() {
      handled.fetch_add(1);
      flag = 0;
    }
  } unmark{liveFrameInProgress_, framesHandled_};
  {
    std::lock_guard lock(frameLock_);
    HandleFrameLocked(wParam, lParam, lvInfo, siaInfo);
  }
  // The application may call anything from its callback, this camera's frame
  // lock included, so the lock is released first.
  if (const auto notice = std::exchange(frameNotice_, std::nullopt)) callback_.Call(this, *notice);
}

void CCameraQZSim::HandleFrameLocked(uint64_t wParam, int64_t lParam, uint8_t* lvInfo, uint8_t* siaInfo) {
  auto* frame = reinterpret_cast<qzsim::FrameRecord*>(static_cast<uintptr_t>(wParam));
  const int32_t state = state_.load();
  const int32_t kind = static_cast<int32_t>(lParam);
  if ((state == 4 || state == 6) && kind != 0) {
    SIM_TRACE(SIM("ReceiveCameraFrameThread"), "CCameraQZSim::ReceiveCameraFrameThread-GetMessage Error : %d", kind);
    RequestFrameErrorProc(state, kind);  // the record is not read
    return;
  }
  if (state == 4) {
    StopTimer(liveTimer_.exchange(0));
    if (frame != nullptr && CheckFrameData(frame) == 1 && frameRequest_.load() == 1) {
      frameRequest_ = 0;
      tagCAM_ERROR error = kCAM_NO_ERROR;
      if (CopyLvImage(frame) == 1) {
        SetLvInformation(lvInfo, frame);
      } else {
        std::memset(lvInfo, 0, kLvInfoBytes);
        error = kCAM_LV_MOVIE_ERROR;
        SIM_TRACE(SIM("ReceiveCameraFrameThread"),
                  "CCameraQZSim::ReceiveCameraFrameThread-Callback(kCAM_1FRAMETRANSFEREX) ErrorID:%d\n", error);
      }
      releaseFrame(frame);
      frameNotice_ = CallbackNotice{kCAM_1FRAMETRANSFEREX, reinterpret_cast<uint64_t>(lvInfo), 0, error};
    } else {
      releaseFrame(frame);
    }
    return;
  }
  if (state == 6) {
    StopTimer(stillTimer_.exchange(0));
    tagCAM_ERROR error = kCAM_NO_ERROR;
    if (frame != nullptr && CopySiaImage(frame) == 1) {
      SetSiaInformation(siaInfo, frame);
    } else {
      std::memset(siaInfo, 0, kSiaInfoBytes);
      error = kCAM_SIA_CAPTURE_ERROR;
      SIM_TRACE(SIM("ReceiveCameraFrameThread"),
                "CCameraQZSim::ReceiveCameraFrameThread-Callback(kCAM_SIA_CAPTUREEX) ErrorID:%d\n", error);
    }
    std::memcpy(lastStillInfo_.data(), siaInfo, kSiaInfoBytes);
    releaseFrame(frame);
    SetState(3);
    // Decided under the frame lock: a StopSIA either saw the capture running
    // and is waiting for the event, or it finds the camera idle.
    if (stopRequest_.load() == 0)
      frameNotice_ = CallbackNotice{kCAM_SIA_CAPTUREEX, 0, 0, error};
    else if (captureFinished_)
      captureFinished_->set();
    return;
  }
  releaseFrame(frame);
}

int CCameraQZSim::CheckFrameData(const qzsim::FrameRecord*) { return 1; }

void CCameraQZSim::RequestFrameErrorProc(int32_t state, int32_t errorKind) {
  tagCAM_CALLBACK_ID id;
  tagCAM_ERROR error;
  if (state == 4) {
    StopTimer(liveTimer_.exchange(0));
    if (link_) link_->StopLvMovie();
    id = kCAM_1FRAMETRANSFEREX;
    error = errorKind == qzsim::kFrameTimeout ? kCAM_LV_MOVIE_TIMEOUT : kCAM_LV_MOVIE_ERROR;
  } else if (state == 6 && errorKind == qzsim::kFrameCancelled) {
    SetState(3);
    if (captureFinished_) captureFinished_->set();
    SIM_TRACE(SIM("RequestFrameErrorProc"),
              "CCameraQZSim::RequestFrameErrorProc End(ID_QZ430_REQ_FRAME_CAPTURE_CANCEL).\n");
    return;
  } else if (state == 6) {
    StopTimer(stillTimer_.exchange(0));
    error = errorKind == qzsim::kFrameTimeout ? kCAM_SIA_CAPTURE_TIMEOUT : kCAM_SIA_CAPTURE_ERROR;
    SetError(error, kCAM_DETAIL_NONE);
    id = kCAM_SIA_CAPTUREEX;
  } else {
    return;
  }
  SIM_TRACE(SIM("RequestFrameErrorProc"), "CCameraQZSim::RequestFrameErrorProc-Callback(%d) ErrorID:%d\n",
            static_cast<int>(id), static_cast<int>(error));
  SetState(3);
  // A still that ended in an error also releases a waiting StopSIA.
  if (id == kCAM_SIA_CAPTUREEX && stopRequest_.load() != 0 && captureFinished_) captureFinished_->set();
  frameNotice_ = CallbackNotice{id, 0, 0, error};
}

void CCameraQZSim::SetLvInformation(uint8_t* info, const qzsim::FrameRecord* frame) {
  if (info == nullptr || frame == nullptr) return;
  std::memset(info, 0, kLvInfoBytes);
  putWord(info, 0, frame->width);
  putWord(info, 4, frame->height);
  putWord(info, 8, frame->timeMs);
  putWord(info, 12, frame->formatCode);
  putWord(info, 16, orientation_);
  putWord(info, 20, frame->bytesPerChannel);
  putWord(info, 24, frame->frameNumber);
  putWord(info, 28, frame->exposureUs);
  putWord(info, 108, frame->binning);
  putWord(info, 112, frame->iso);
  putWord(info, 116, 0);
}

void CCameraQZSim::SetSiaInformation(uint8_t* info, const qzsim::FrameRecord* frame) {
  if (info == nullptr || frame == nullptr) return;
  std::memset(info, 0, kSiaInfoBytes);
  putWord(info, 0, frame->width);
  putWord(info, 4, frame->height);
  putWord(info, 8, frame->stillNumber);
  putWord(info, 12, frame->formatCode);
  putWord(info, 16, orientation_);
  putWord(info, 20, frame->bytesPerChannel);
  putWord(info, 24, frame->frameNumber);
  putWord(info, 28, frame->exposureUs);
  putWord(info, 32, frame->iso);
}

// ---- Size conditions and regions ------------------------------------------------

int CCameraQZSim::SetLvSizeCondition(int32_t width, int32_t height, int32_t binning, int32_t reset) {
  if (IsValidLvImageSize(width, height, binning) != 1) return 0;
  if (!link_ || !roi_) return 0;
  if (link_->SetLvBinningMode(binning) != kCAM_NO_ERROR) return 0;
  if (link_->SetLvImageSize(width, height) != kCAM_NO_ERROR) return 0;
  if (reset == 1)
    roi_->ResetLVSize(width, height);
  else
    roi_->ChangeLVSize(width, height);
  for (int kind = CROIControllerQZ2::kLiveRoi; kind <= CROIControllerQZ2::kFcs; ++kind) {
    tagCAM_RECTANGLE_EX region{};
    roi_->GetRawRegion(&region, kind);
    if (SetRegionToCamera(&region, kind) != 1) return 0;
  }
  return 1;
}

int CCameraQZSim::SetSiaSizeCondition(int32_t width, int32_t height, int32_t binning, int32_t, int32_t reset) {
  if (!link_ || !roi_) return 0;
  if (link_->SetSiaImageSize(width, height) != kCAM_NO_ERROR) {
    SIM_TRACE(SIM("SetSiaSizeCondition"), "CCameraQZSim::SetSiaSizeCondition End(Error:SetSiaImageSizeEx).\n");
    return 0;
  }
  if (const tagCAM_ERROR r = link_->SetSiaBinningMode(binning); r != kCAM_NO_ERROR) {
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE(SIM("SetSiaSizeCondition"), "CCameraQZSim::SetSiaSizeCondition End(Error:SetSiaBinningModeEx).\n");
    return 0;
  }
  if (reset == 1)
    roi_->ResetSIASize(width, height);
  else
    roi_->ChangeSIASize(width, height);
  tagCAM_RECTANGLE_EX region{};
  roi_->GetRawRegion(&region, CROIControllerQZ2::kStillRoi);
  SetRegionToCamera(&region, CROIControllerQZ2::kStillRoi);
  return 1;
}

int CCameraQZSim::SetRegionToCamera(const tagCAM_RECTANGLE_EX* region, int32_t kind) {
  if (!link_) return 0;
  tagCAM_ERROR r;
  switch (kind) {
    case CROIControllerQZ2::kStillRoi: r = link_->SetSiaRoi(region); break;
    case CROIControllerQZ2::kLiveRoi: r = link_->SetLvRoi(region); break;
    case CROIControllerQZ2::kAe: r = link_->SetAeRegionEx(region); break;
    case CROIControllerQZ2::kWb: r = link_->SetWbRegion(region); break;
    case CROIControllerQZ2::kBb: r = link_->SetBbRegion(region); break;
    case CROIControllerQZ2::kFcs: r = link_->SetFcsRegion(region); break;
    default: return 0;
  }
  if (r != kCAM_NO_ERROR) {
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE(SIM("SetRegionToCamera"), "CCameraQZSim::SetRegionToCamera End(Error:SetRegionEx).\n");
    return 0;
  }
  return 1;
}
