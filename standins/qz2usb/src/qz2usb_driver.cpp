// The cameras plugged into the simulated driver, their device names and
// interfaces, the call log and the control exports.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device_io.h"
#include "platform/ini.h"
#include "qz2usb/qz2usb_control.h"
#include "qz2usb_camera.h"

namespace qz2usb {
namespace {

struct Plugged {
  std::string path;
  std::shared_ptr<Camera> camera;
};

struct State {
  std::mutex mutex;
  std::vector<Plugged> cameras;
  std::mutex logMutex;
  std::vector<QZ2USB_CALL> log;
  // Only a test that cleared the log reads it: an application's run keeps
  // none, so that every camera it opens and deletes leaves nothing here.
  bool keepLog = false;
};

State& state() {
  static State* s = new State;  // outlives every camera, whatever the exit order
  return *s;
}

std::shared_ptr<Camera> camera(int index) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (index < 0 || index >= static_cast<int>(s.cameras.size())) return nullptr;
  return s.cameras[static_cast<std::size_t>(index)].camera;
}

// Runs the step on the camera of that index: 1, or 0 when there is no such camera.
template <class Step>
int32_t steer(int index, Step step) {
  auto c = camera(index);
  if (!c) return 0;
  step(*c);
  return 1;
}

}  // namespace

void logCall(int camera, bool write, std::uint16_t code, std::uint16_t length, const std::uint8_t* data) {
  QZ2USB_CALL call{};
  call.camera = camera;
  call.write = write ? 1 : 0;
  call.code = code;
  call.length = length;
  if (data) std::memcpy(call.words, data, std::min<std::size_t>(length, sizeof call.words));
  auto& s = state();
  std::lock_guard lock(s.logMutex);
  if (s.keepLog) s.log.push_back(call);
}

}  // namespace qz2usb

using qz2usb::camera;
using qz2usb::steer;
using qz2usb::state;

extern "C" {

int32_t qz2usb_plug_from_ini(const char* iniPath) {
  namespace ini = platform::ini;
  const std::filesystem::path file = iniPath ? iniPath : "";
  int32_t plugged = 0;
  for (int section = 0; section < 8; ++section) {
    const std::string name = "Camera" + std::to_string(section);
    bool present = false;
    for (const auto& s : ini::sections(file))
      if (strcasecmp(s.c_str(), name.c_str()) == 0) present = true;
    if (!present) continue;
    qz2usb::CameraConfig config;
    config.model = ini::getString(file, name, "Model", "QZ420-CU");
    config.version = ini::getString(file, name, "Version", config.version);
    const std::string build = ini::getString(file, name, "Build", "1,0");
    unsigned b0 = 0, b1 = 0;
    if (std::sscanf(build.c_str(), "%u , %u", &b0, &b1) >= 1) {
      config.build[0] = b0;
      config.build[1] = b1;
    }
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08d", section + 1);
    config.serial = ini::getString(file, name, "Serial", serial);
    config.stall = ini::getInt(file, name, "Stall", 0) == 1;
    config.readFails = ini::getInt(file, name, "ReadFails", 0) == 1;
    config.hangFile = ini::getString(file, name, "HangFile", "");
    config.hangOnStill = ini::getString(file, name, "HangOnStill", "");

    auto& s = state();
    std::lock_guard lock(s.mutex);
    const int index = static_cast<int>(s.cameras.size());
    const std::string pid = config.model.rfind("QZ450", 0) == 0 ? "0450" : "0420";
    const std::string path = "\\\\?\\usb#vid_1a2e&pid_" + pid + "#" + std::to_string(section) + "&" + config.serial +
                             "#" + qz2usb::kInterfaceClass;
    auto device = std::make_shared<qz2usb::Camera>(index, config);
    if (!platform::registerDevice(path, device)) continue;
    platform::registerDeviceInterface(qz2usb::kInterfaceClass, path);
    s.cameras.push_back({path, std::move(device)});
    ++plugged;
  }
  return plugged;
}

void qz2usb_unplug_all(void) {
  std::vector<qz2usb::Plugged> gone;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    gone.swap(s.cameras);
  }
  for (const auto& p : gone) {
    platform::unregisterDeviceInterface(qz2usb::kInterfaceClass, p.path);
    platform::unregisterDevice(p.path);
    p.camera->unplug();
  }
}

int32_t qz2usb_camera_count(void) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<int32_t>(s.cameras.size());
}

int32_t qz2usb_fail_requests(int32_t index, int32_t count) {
  return steer(index, [&](qz2usb::Camera& c) { c.failRequests(count); });
}

int32_t qz2usb_fail_reads(int32_t index, int32_t on) {
  return steer(index, [&](qz2usb::Camera& c) { c.failReads(on != 0); });
}

int32_t qz2usb_stall(int32_t index, int32_t on) {
  return steer(index, [&](qz2usb::Camera& c) { c.stall(on != 0); });
}

int32_t qz2usb_hold_requests(int32_t index, int32_t on) {
  return steer(index, [&](qz2usb::Camera& c) { c.holdRequests(on != 0); });
}

int32_t qz2usb_set_frame_interval(int32_t index, uint32_t microseconds) {
  return steer(index, [&](qz2usb::Camera& c) { c.frameInterval(microseconds); });
}

int32_t qz2usb_short_frames(int32_t index, int32_t count) {
  return steer(index, [&](qz2usb::Camera& c) { c.shortFrames(count); });
}

int32_t qz2usb_cut_frames(int32_t index, int32_t count) {
  return steer(index, [&](qz2usb::Camera& c) { c.cutFrames(count); });
}

int32_t qz2usb_skew_exposure(int32_t index, int32_t count, int32_t offset) {
  return steer(index, [&](qz2usb::Camera& c) { c.skewExposure(count, offset); });
}

int32_t qz2usb_one_push_reads(int32_t index, int32_t count) {
  return steer(index, [&](qz2usb::Camera& c) { c.onePushReads(count); });
}

int32_t qz2usb_overlong_answers(int32_t index, int32_t on) {
  return steer(index, [&](qz2usb::Camera& c) { c.overlongAnswers(on != 0); });
}

int32_t qz2usb_open_handles(int32_t index) {
  auto c = camera(index);
  return c ? c->openHandles() : -1;
}

int64_t qz2usb_frames_sent(int32_t index) {
  auto c = camera(index);
  return c ? c->framesSent() : -1;
}

int64_t qz2usb_reads_received(int32_t index) {
  auto c = camera(index);
  return c ? c->readsReceived() : -1;
}

int32_t qz2usb_get_values(int32_t index, uint16_t code, uint32_t* values, int32_t count) {
  auto c = camera(index);
  if (!c || !values) return -1;
  return c->values(code, values, count);
}

size_t qz2usb_log_count(void) {
  auto& s = state();
  std::lock_guard lock(s.logMutex);
  return s.log.size();
}

int32_t qz2usb_log_get(size_t index, QZ2USB_CALL* call) {
  auto& s = state();
  std::lock_guard lock(s.logMutex);
  if (!call || index >= s.log.size()) return 0;
  *call = s.log[index];
  return 1;
}

void qz2usb_log_clear(void) {
  auto& s = state();
  std::lock_guard lock(s.logMutex);
  s.log.clear();
  s.keepLog = true;
}

}  // extern "C"
