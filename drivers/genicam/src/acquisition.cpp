// Acquisition: starting and stopping the camera's data stream and handing the
// newest frame to the camera layer, unpacked or converted into the target
// pixel format, hot pixels corrected and mirrored where the format asks.
#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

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

}  // namespace

// Camera hooks.

ResultCode CVRN_CrestCamera::StartCamera() {
  std::lock_guard lock(lock_);
  // A camera that left since it was opened starts only once it is back and opened again.
  if (hidden_->LostSinceOpened() && (!hidden_->BackSinceLost() || !Reopen())) return 0xFFFF;
  return hidden_->StartCamera() ? Ok : 0xFFFF;
}

// Without the camera lock: a frame call that waits holds it.
ResultCode CVRN_CrestCamera::StopCamera() {
  hidden_->StopCamera();
  return Ok;
}

ResultCode CVRN_CrestCamera::AcquireFrameImpl(ICamFrame*, std::uint64_t, IFrameHistogram*) { return NotSupported; }

ResultCode CVRN_CrestCamera::AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) {
  std::lock_guard lock(lock_);
  const std::int32_t r = AcquireWithReconnect(frame, timeoutNs);
  if (r == 0) frame->SetStatus(0);
  return static_cast<ResultCode>(r);
}

std::int32_t CVRN_CrestCamera::AcquireWithReconnect(ICamFrame* frame, std::uint64_t timeoutNs) {
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t r = hidden_->AcquireRawFrame(frame, timeoutNs);
  if (r != 1) return r;
  // Connected, or back after it left: a device that came back counts as connected again, but
  // its old handles are dead, and a re-open that failed leaves it so until the next attempt.
  const auto present = [this] {
    return hidden_->LostSinceOpened() ? hidden_->BackSinceLost() : hidden_->Connected();
  };
  for (;;) {
    if (present()) break;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    if (static_cast<std::uint64_t>(elapsed.count()) >= timeoutNs) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!Reopen() || !hidden_->StartCamera()) return 1;
  return hidden_->AcquireRawFrame(frame, timeoutNs);
}

bool CVRN_CrestCamera::Reopen() {
  std::lock_guard lock(lock_);
  hidden_->StopCamera();
  // The exposure-end worker reads the device and its node map: it goes before them, and comes
  // again for the receiver over the device opened anew.
  hidden_->eventWorker.reset();
  hidden_->ExitCamera();
  std::int32_t deviceIndex = 0;
  if (hidden_->CheckCamera(cameraIndex_, modelType_, &deviceIndex) != 0) return false;
  if (hidden_->InitCamera(static_cast<std::uint32_t>(deviceIndex), modelType_) != 0) {
    hidden_->ExitCamera();  // nothing of a half-done bring-up stays open
    return false;
  }
  if (signalReceiver_ != nullptr && hidden_->exposureEndEvents)
    hidden_->eventWorker = std::make_unique<CEventWorker>(
        hidden_->device, hidden_->remoteNodeMap, static_cast<platform::Event*>(signalReceiver_->GetEventHandle()));
  const auto current = CurrentSettings();
  return current && ApplySettings(current, true) == Ok;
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
  started = true;
  stopRequested.exchange(false);
  dataStream.reset();
  try {
    if (!device) throw vision::core::NotInitializedException("The camera is not open.");
    const auto streams = device->DataStreams();
    if (streams.empty()) throw vision::core::NotAvailableException("The camera has no data stream.");
    dataStream = streams.front()->OpenDataStream();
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
    dataStream->StartAcquisition(vision::core::AcquisitionStartMode::Default, static_cast<std::uint64_t>(-1));
    ExecuteCommand("AcquisitionStart", true);
    return true;
  } catch (const std::exception& e) {
    Log("StartCamera", e);
    started = false;
    return false;
  }
}

void Hidden::StopCamera() {
  if (!started) return;
  stopRequested.exchange(true);
  if (dataStream) {
    // A camera that cannot abort still has its stream stopped, its parameters
    // unlocked and its buffers taken back before the pool goes.
    try {
      ExecuteCommand("AcquisitionAbort", true);
    } catch (const std::exception& e) {
      Log("StopCamera", e);
    }
    try {
      if (dataStream->IsGrabbing()) {
        dataStream->StopAcquisition(vision::core::AcquisitionStopMode::Kill);
        dataStream->KillWait();
      }
      SetIntegerValue("TLParamsLocked", std::int64_t{0});
      std::lock_guard lock(streamLock);
      dataStream->Flush(vision::core::DataStreamFlushMode::DiscardAll);
      for (const auto& buffer : dataStream->AnnouncedBuffers()) dataStream->RevokeBuffer(buffer);
    } catch (const std::exception& e) {
      Log("StopCamera", e);
    }
  }
  started = false;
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
    std::shared_ptr<vision::core::Buffer> buffer;
    {
      std::lock_guard lock(streamLock);
      if (stopRequested.load()) return 19;
      // Only the newest frame counts: older finished buffers go back unread.
      for (auto waiting = dataStream->NumBuffersAwaitDelivery(); waiting > 1; --waiting)
        if (auto older = dataStream->WaitForFinishedBuffer(vision::core::Timeout(0))) dataStream->QueueBuffer(older);
      buffer = dataStream->WaitForFinishedBuffer(
          vision::core::Timeout(static_cast<std::uint32_t>(timeoutNs / 1000000)));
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
          RequireFit((pixels * 10 + 7) / 8, buffer->Size(), "The packed frame is larger than the delivered bytes");
          unpack10(static_cast<const std::uint8_t*>(buffer->BasePtr()), reinterpret_cast<std::uint16_t*>(data), pixels);
        } else {
          const pxcore::Image delivered = vision::ImageFromBuffer(buffer);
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
  } catch (const std::exception& e) {
    const std::int32_t code = CameraApiLastError();
    if (LostSinceOpened()) return 1;  // the device went away under the call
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
