// Acquisition: starting and stopping the camera's data stream and handing the
// newest frame to the camera layer, unpacked or converted into the target
// pixel format, hot pixels corrected and mirrored where the format asks.
#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "crest_camera.h"
#include "frame_conversion.h"
#include "pixkern/pixkern.h"
#include "platform/debug_output.h"
#include "platform/events.h"
#include "vision/image_from_buffer.h"

namespace kvi::cdk {

using Hidden = CVRN_CrestCamera::CDriverHidden;

namespace {

void Log(const char* operation, const std::exception& e) {
  platform::outputDebugString(std::string("### ") + operation + ": " + e.what() + "\n");
}

constexpr std::uint64_t kMono10p = 0x010A0046, kBayerRG10p = 0x010A0058;

std::int32_t CameraApiLastError() {
  std::int32_t code = 0;
  std::size_t size = 0;
  VISION_Library_GetLastError(&code, nullptr, &size);
  return code;
}

// The bytes the producer filled; a producer that does not tell fills them all.
std::uint64_t FilledBytes(const vision::core::Buffer& buffer) {
  try {
    return buffer.DeliveredDataSize();
  } catch (const vision::core::NotAvailableException&) {
    return buffer.Size();
  }
}

// A buffer the producer could not fill whole (a block cut short by the link, a system that slept)
// holds pieces of an older frame: it is no frame.
bool ReceivedWhole(const vision::core::Buffer& buffer) {
  try {
    return !buffer.IsIncomplete();
  } catch (const vision::core::NotAvailableException&) {
    return true;
  }
}

std::chrono::milliseconds Remaining(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

// Camera hooks.

ResultCode CVRN_CrestCamera::StartCamera() {
  std::lock_guard lock(lock_);
  const CDriverHidden::Call call(*hidden_);
  if (closedByHost_) return WrongState;
  // A camera that did not take the last stop still acquires: it starts once it has taken it.
  if (!FinishStop()) return 0xFFFF;
  // A camera that left since it was opened starts only once it is back and opened again.
  if (hidden_->LostSinceOpened() && !Reopen()) return 0xFFFF;
  bool started = hidden_->StartCamera();
  // A start refused by a camera that left and came back between two looks of the update thread
  // (its handles are dead): opened anew, and started.
  if (!started && hidden_->FoundGone() && Reopen()) started = hidden_->StartCamera();
  if (!started) return 0xFFFF;
  hidden_->streaming.store(true);
  return Ok;
}

// Without waiting for the camera lock: a frame call that waits holds it, and ends its wait now.
ResultCode CVRN_CrestCamera::StopCamera() {
  const CDriverHidden::Call call(*hidden_);
  hidden_->RequestStop();
  std::unique_lock lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // A call that ends at the stop lets the camera go at once; one that holds it longer (a
    // re-open under way) finishes the stop itself as it leaves.
    hidden_->AbortWait();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (!lock.try_lock()) {
      if (std::chrono::steady_clock::now() >= end) return Ok;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  hidden_->StopCamera();
  return Ok;
}

bool CVRN_CrestCamera::FinishStop() {
  std::lock_guard lock(lock_);
  return hidden_->streaming.load() || hidden_->StopCamera();
}

ResultCode CVRN_CrestCamera::StartAcquisition() {
  const CDriverHidden::Call call(*hidden_);
  return CCameraBase::StartAcquisition();
}

ResultCode CVRN_CrestCamera::AcquireRawFrame(ICamFrame* frame, std::uint64_t timeoutNs) {
  const CDriverHidden::Call call(*hidden_);
  return CCameraBase::AcquireRawFrame(frame, timeoutNs);
}

ResultCode CVRN_CrestCamera::StopAcquisition() {
  const CDriverHidden::Call call(*hidden_);
  const ResultCode r = CCameraBase::StopAcquisition();
  // A stop the camera has not taken (it did not answer, or another call held the camera), or for a
  // later stop the one it did not take before, is sent now: the answer is what the camera did.
  if ((r != Ok && r != WrongState) || !hidden_->StopOwed()) return r;
  if (hostClosing_.load()) return r == Ok ? 0xFFFF : r;  // the close sends it
  std::lock_guard lock(lock_);
  // Sent meanwhile by the hook that held the camera, or a start under way has it streaming again.
  if (!hidden_->StopOwed()) return r;
  if (closedByHost_) return r == Ok ? 0xFFFF : r;
  return FinishStop() ? Ok : 0xFFFF;
}

ResultCode CVRN_CrestCamera::AcquireFrameImpl(ICamFrame*, std::uint64_t, IFrameHistogram*) { return NotSupported; }

ResultCode CVRN_CrestCamera::AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) {
  std::lock_guard lock(lock_);
  const CDriverHidden::Call call(*hidden_);
  if (closedByHost_) return WrongState;
  std::int32_t r = AcquireWithReconnect(frame, timeoutNs);
  // A frame that came in after the host's stop is not answered as one: the stop has returned.
  if (r == 0 && !hidden_->streaming.load()) r = 19;
  FinishStop();
  if (r == 0) frame->SetStatus(0);
  return static_cast<ResultCode>(r);
}

std::int32_t CVRN_CrestCamera::AcquireWithReconnect(ICamFrame* frame, std::uint64_t timeoutNs) {
  const auto start = std::chrono::steady_clock::now();
  std::int32_t r = hidden_->AcquireRawFrame(frame, timeoutNs);
  // An earlier re-open's stop that the camera did not take: it is opened anew.
  if (r == 19 && hidden_->OwesOwnStop()) r = 1;
  if (r != 1) return r;
  // The device left (or never answered): it is opened anew as soon as it is back, however soon
  // that is, and a stop ends the wait for it at once. A re-open begins only within the call's
  // time-out, so that a camera that does not answer costs the call one request past it at most.
  for (;;) {
    if (!hidden_->streaming.load()) return 19;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) >= timeoutNs)
      return 1;
    if (Reopen(true)) break;
    if (!hidden_->StreamingAfter(std::chrono::milliseconds(100))) return 19;
  }
  // A stop that came while the camera was opened again ends the call as stopped.
  if (!hidden_->streaming.load()) return 19;
  // The camera took the whole re-open: what it left unanswered before does not keep this attempt
  // from asking it (its trigger above all).
  const CDriverHidden::Call again(*hidden_, CDriverHidden::Call::Kind::BringUp);
  return hidden_->AcquireRawFrame(frame, timeoutNs);
}

bool CVRN_CrestCamera::Reopen(bool forFrames) {
  std::lock_guard lock(lock_);
  // A camera the host closed stays closed, whatever a call that raced the close found.
  if (closedByHost_) return false;
  // A close, or for a frame call a stop, that comes meanwhile ends the re-open at its next step:
  // it waits for the request in flight, no more.
  const auto ended = [&] { return hostClosing_.load() || (forFrames && !hidden_->streaming.load()); };
  if (ended()) return false;
  // The camera is brought up anew: whatever it left unanswered before is asked again.
  const CDriverHidden::Call call(*hidden_, CDriverHidden::Call::Kind::BringUp);
  // A camera that does not take the stop may still acquire: it is not closed, and owes the stop
  // (to the host's stop or close, or to the next re-open while the host streams).
  if (!hidden_->StopCamera()) return false;
  if (ended()) return false;
  EndEventWorker();
  {
    std::lock_guard device(deviceLifetime_);
    hidden_->ExitCamera();
    // Closed now: until a bring-up is through, the camera counts as gone, so that the next start,
    // setter or frame call opens it anew.
    hidden_->RecordDeparture();
    if (ended()) return false;
    std::int32_t deviceIndex = 0;
    if (hidden_->CheckCamera(cameraIndex_, modelType_, &deviceIndex) != 0 || ended()) return false;
    if (hidden_->InitCamera(static_cast<std::uint32_t>(deviceIndex), modelType_) != 0) {
      hidden_->ExitCamera();  // nothing of a half-done bring-up stays open
      hidden_->RecordDeparture();
      return false;
    }
  }
  {
    std::lock_guard worker(workerLock_);
    workerHeld_ = false;
  }
  StartEventWorker();
  const auto current = CurrentSettings();
  reopening_ = true;
  const bool applied = current && ApplySettings(current, true) == Ok;
  reopening_ = false;
  // Open, but not as the host set it: the next call opens it anew.
  if (!applied) {
    hidden_->RecordDeparture();
    return false;
  }
  // Whichever call found the camera gone, it streams again as the host left it; a stop that comes
  // meanwhile is finished by the hook that holds the camera.
  if (hidden_->streaming.load() && !hidden_->StartCamera()) return false;
  // The start cleared the stop request: a stop that came meanwhile asks again.
  if (!hidden_->streaming.load()) hidden_->stopRequested.store(true);
  return true;
}

// Private part.

bool Hidden::StartCamera() {
  if (started) return true;
  const auto entry = std::find_if(bitDepthTable.begin(), bitDepthTable.end(), [this](const BitDepthEntry& e) {
    return e.bitDepth == static_cast<std::int32_t>(bitDepth);
  });
  if (entry == bitDepthTable.end()) return false;
  pixelFormatCode = entry->pixelFormatCode;
  mirrored = entry->mirrored;
  if (modelDescription->hotPixelMethod == 1) CalculateDefectPixelCorrectionGain();
  // A camera that did not answer the gain read is asked nothing more: the start fails.
  if (!CallAnswered()) return false;
  started = true;
  stopRequested.exchange(false);
  SetDataStream(nullptr);
  try {
    if (!device) throw vision::core::NotInitializedException("The camera is not open.");
    OpenFirstDataStream();
    SetEnumValue("AcquisitionMode", "EnumEntry_AcquisitionMode_Continuous");
    std::int64_t payload = 0;
    GetIntegerValue("PayloadSize", &payload);
    if (payload <= 0 || payload > 0xFFFFFFFFll)
      throw vision::core::OutOfRangeException("The payload size " + std::to_string(payload) + " is out of range.");
    const auto payloadSize = static_cast<std::size_t>(payload);
    for (auto& memory : bufferPool) {
      // The camera fills every announced byte: a buffer smaller than the payload would overflow.
      if (memory.size() < payloadSize) memory.assign(payloadSize, 0);
      dataStream->QueueBuffer(dataStream->AnnounceBuffer(memory.data(), payloadSize, nullptr, {}));
    }
    SetIntegerValue("TLParamsLocked", std::int64_t{1});
    // The stream's start writes the camera's stream registers.
    Exchanged([this] {
      dataStream->StartAcquisition(vision::core::AcquisitionStartMode::Default, static_cast<std::uint64_t>(-1));
    });
    ExecuteCommand("AcquisitionStart", true);
    return true;
  } catch (const std::exception& e) {
    Log("StartCamera", e);
    // What the camera took of the start (its stream, its parameters locked) is taken back as a stop
    // takes it; a camera that does not answer owes that stop.
    StopCamera();
    return false;
  }
}

void Hidden::RequestStop() {
  {
    std::lock_guard lock(stopLock_);
    streaming.store(false);
    stopRequested.exchange(true);
  }
  stopped_.notify_all();
}

bool Hidden::StreamingAfter(std::chrono::nanoseconds limit) {
  std::unique_lock lock(stopLock_);
  return !stopped_.wait_for(lock, limit, [this] { return !streaming.load(); });
}

void Hidden::AbortWait() {
  const auto stream = StreamHandle();
  if (!stream) return;
  try {
    stream->KillWait();
  } catch (const std::exception& e) {
    Log("StopCamera", e);
  }
}

void Hidden::OpenFirstDataStream() {
  const auto streams = device->DataStreams();
  if (streams.empty()) throw vision::core::NotAvailableException("The camera has no data stream.");
  // The open reads the camera's stream registers.
  std::shared_ptr<vision::core::DataStream> opened;
  Exchanged([&] { opened = streams.front()->OpenDataStream(); });
  SetDataStream(std::move(opened));
}

void Hidden::SetDataStream(std::shared_ptr<vision::core::DataStream> stream) {
  std::shared_ptr<vision::core::DataStream> old;
  {
    std::lock_guard lock(streamHandleLock_);
    old = std::exchange(dataStream, std::move(stream));
  }
  // A stream closes here, outside the lock, where a stop may still hold a copy.
  old.reset();
}

std::shared_ptr<vision::core::DataStream> Hidden::StreamHandle() {
  std::lock_guard lock(streamHandleLock_);
  return dataStream;
}

bool Hidden::StopCamera() {
  if (!started) return true;
  stopRequested.exchange(true);
  // A camera that has gone took its stream with it.
  if (!dataStream || LostSinceOpened()) {
    started = false;
    return true;
  }
  // A camera that refuses the abort (or has none) still has its stream stopped, its parameters
  // unlocked and its buffers taken back before the pool goes. One that left an exchange of this call
  // unanswered is asked nothing more: the stop stays owed.
  if (Answering()) {
    try {
      ExecuteCommand("AcquisitionAbort", true);
    } catch (const std::exception& e) {
      Log("StopCamera", e);
    }
  }
  bool stopped = Answering();
  if (stopped) {
    try {
      if (dataStream->IsGrabbing()) {
        Exchanged([this] { dataStream->StopAcquisition(vision::core::AcquisitionStopMode::Kill); });
        dataStream->KillWait();
      }
      SetIntegerValue("TLParamsLocked", std::int64_t{0});
      std::lock_guard lock(streamLock);
      dataStream->Flush(vision::core::DataStreamFlushMode::DiscardAll);
      for (const auto& buffer : dataStream->AnnouncedBuffers()) dataStream->RevokeBuffer(buffer);
    } catch (const std::exception& e) {
      Log("StopCamera", e);
      stopped = false;
    }
  }
  // Refused by handles that died with a camera that left (and may be back already): its stream
  // went with it, and nothing is owed.
  if (!stopped && CallAnswered() && FoundGone()) stopped = true;
  if (stopped) started = false;
  return stopped;
}

bool Hidden::StopOwed() { return started && !streaming.load() && !LostSinceOpened(); }

bool Hidden::OwesOwnStop() {
  std::lock_guard lock(stopLock_);
  return started && streaming.load() && stopRequested.load() && !LostSinceOpened();
}

std::int32_t Hidden::AcquireRawFrame(ICamFrame* frame, std::uint64_t timeoutNs) {
  // A device that left since it was opened has dead handles, whether or not it is back.
  if (!Connected() || LostSinceOpened()) return 1;
  if (!started) return 15;
  if (stopRequested.load()) return 19;
  try {
    if (frame == nullptr) throw vision::core::InvalidArgumentException("The given frame is a nullptr!");
    if (!dataStream) throw vision::core::NotInitializedException("The camera has no open data stream.");
    if (softwareTrigger) ExecuteCommand("TriggerSoftware", false);
    const std::uint32_t timeoutMs = static_cast<std::uint32_t>(timeoutNs / 1000000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::shared_ptr<vision::core::Buffer> buffer;
    {
      std::lock_guard lock(streamLock);
      if (stopRequested.load()) return 19;
      // Only the newest frame counts: older finished buffers go back unread.
      for (auto waiting = dataStream->NumBuffersAwaitDelivery(); waiting > 1; --waiting)
        if (auto older = dataStream->WaitForFinishedBuffer(vision::core::Timeout(0))) dataStream->QueueBuffer(older);
      buffer = dataStream->WaitForFinishedBuffer(vision::core::Timeout(timeoutMs));
      // A buffer not received whole goes back, and the next whole frame is waited for in what is
      // left of the time-out.
      while (!ReceivedWhole(*buffer)) {
        dataStream->QueueBuffer(buffer);
        if (stopRequested.load()) return 19;
        const auto left = Remaining(deadline);
        if (left.count() == 0) throw FrameDoesNotFit("No frame was received whole within the time-out.");
        buffer = dataStream->WaitForFinishedBuffer(vision::core::Timeout(static_cast<std::uint64_t>(left.count())));
      }
    }

    std::uint8_t* const data = frame->GetData();
    const std::uint64_t frameBytes = frame->GetDataSize();
    const std::uint64_t width = frame->GetWidth(), height = frame->GetHeight();
    pxcore::Image output;
    {
      std::lock_guard lock(streamLock);
      if (stopRequested.load()) return 19;
      // The buffer goes back to the queue whatever the conversion does.
      std::exception_ptr failure;
      try {
        RequireFit(width * height * SampleBytes(pixelFormatCode), frameBytes, "The frame's memory is too small");
        output = pxcore::Image(static_cast<std::int32_t>(pixelFormatCode), data, frameBytes, width, height);
        const std::uint64_t format = buffer ? buffer->PixelFormat() : 0;
        if (format == kMono10p || format == kBayerRG10p) {
          const std::uint64_t pixels = width * height;
          RequireFit(pixels * 2, frameBytes, "The unpacked frame does not fit the frame");
          RequireFit((pixels * 10 + 7) / 8, FilledBytes(*buffer), "The packed frame is larger than the delivered bytes");
          unpack10(static_cast<const std::uint8_t*>(buffer->BasePtr()), reinterpret_cast<std::uint16_t*>(data), pixels);
        } else {
          const pxcore::Image delivered = vision::ImageFromBuffer(buffer);
          if (buffer->HasImage())
            RequireFit(buffer->ImageOffset() + pxcore::CalculateStorageSizeOfPixels(
                                                   delivered.PixelFormat(), delivered.Width() * delivered.Height()),
                       FilledBytes(*buffer), "The image is larger than the delivered bytes");
          const auto target = static_cast<std::int32_t>(pixelFormatCode);
          const std::uint64_t bytes =
              pxcore::CalculateStorageSizeOfPixels(target, delivered.Width() * delivered.Height());
          RequireFit(bytes, frameBytes, "The converted frame does not fit the frame");
          output = ConvertIntoFrame(delivered, target, data, bytes);
        }
      } catch (...) {
        failure = std::current_exception();
      }
      dataStream->QueueBuffer(buffer);
      if (failure) std::rethrow_exception(failure);
    }
    if (stopRequested.load()) return 19;

    const auto method = modelDescription->hotPixelMethod;
    if (method == 1 || (method == 2 && storedHotPixelsEnabled && !storedHotPixels.empty())) {
      pxcore::Image corrected = method == 1 ? CorrectDetectedHotPixels(hotPixelCorrector, output)
                                            : CorrectListedHotPixels(hotPixelCorrector, output, storedHotPixels);
      if (corrected.Handle() != 0 && corrected.PixelFormat() != 0) output = std::move(corrected);
    }
    if (stopRequested.load()) return 19;

    PlaceIntoFrame(output, mirrored, SampleBytes(pixelFormatCode), data, frameBytes);
    return stopRequested.load() ? 19 : 0;
  } catch (const FrameDoesNotFit& e) {
    Log("AcquireRawFrame", e);
    return 3;
  } catch (const CameraNotAsked& e) {
    Log("AcquireRawFrame", e);
    return 3;
  } catch (const std::exception& e) {
    const std::int32_t code = CameraApiLastError();
    if (LostSinceOpened()) return 1;  // the device went away under the call
    if (stopRequested.load() && code == 3) return 19;
    // A call the camera failed that no stop ended and that is no time-out: a camera that left
    // (removed in order, its waits end aborted; pulled; back already with dead handles) is found
    // gone here, whether or not the update thread has looked since.
    if (code != 13 && FoundGone()) return 1;
    if (code == 3) return Connected() ? 19 : 1;
    if (code == 1) return 1;
    Log("AcquireRawFrame", e);
    return 3;
  }
}

void Hidden::CalculateDefectPixelCorrectionGain() {
  try {
    double value = 1.0;
    GetFloatValue("Gain", &value);
    hotPixelCorrector.SetGainFactorPercent(static_cast<std::int32_t>(value * 100.0));
  } catch (const std::exception& e) {
    Log("CalculateDefectPixelCorrectionGain", e);
  }
}

}  // namespace kvi::cdk
