// A test build of the camera SDK: the SDK's own objects with one scripted
// camera, "QZ630:1", in place of the hardware. It streams 1360 x 1024 live
// frames every 100 ms while live view runs and completes stills by itself.
// The bridge's process tests load it in place of Sencor64 (LD_LIBRARY_PATH);
// QZ_FAKESDK_CALL_LOG names a file that receives the camera's call log when
// the camera object ends. QZ_FAKESDK_LOSS ("continue:N", "live:N" or
// "event:N") loses each connection's camera at its Nth live frame, by that
// path first (Behaviour::Loss). QZ_FAKESDK_STILL_RETURN_MS makes each capture
// call return that long after its still completed (Behaviour::stillReturnDelay).
#include <cstdlib>
#include <string>

#include "../sdk_fake_camera.h"

namespace {

const bool kRegistered = [] {
  using namespace std::chrono_literals;
  sdkfake::Behaviour behaviour;
  behaviour.captureWidth = 1360;
  behaviour.captureHeight = 1024;
  behaviour.frameInterval = 100ms;
  behaviour.frameWidth = 1360;
  behaviour.frameHeight = 1024;
  if (const char* file = std::getenv("QZ_FAKESDK_CALL_LOG")) behaviour.callLogFile = file;
  if (const char* ms = std::getenv("QZ_FAKESDK_STILL_RETURN_MS"))
    behaviour.stillReturnDelay = std::chrono::milliseconds(std::atoi(ms));
  if (const char* loss = std::getenv("QZ_FAKESDK_LOSS")) {
    const std::string text = loss;
    const auto colon = text.find(':');
    const std::string by = text.substr(0, colon);
    behaviour.lossBy = by == "live"    ? sdkfake::Behaviour::Loss::LiveEnd
                       : by == "event" ? sdkfake::Behaviour::Loss::EventFirst
                                       : sdkfake::Behaviour::Loss::RefusedContinue;
    behaviour.lossAtFrame = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
  }
  sdkfake::registerCamera(CameraClass::QZ630, "QZ630:1", behaviour);
  return true;
}();

}  // namespace
