#pragma once
// Test doubles for camera classes: RecordingCamera logs every operation with
// its arguments and answers with a scripted result (1 unless told otherwise);
// ScriptedCamera adds the answers the factory and the enumeration read.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "camsdk/cameracore.h"
#include "entry/cameraregistry.h"

namespace fake {

// Every call, construction and destruction of every fake, in order.
inline std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}

template <class T>
std::string formatArg(const T& value) {
  char text[64];
  if constexpr (std::is_pointer_v<T>) {
    if (value == nullptr) return "null";
    std::snprintf(text, sizeof text, "%p", reinterpret_cast<const void*>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
  } else if constexpr (std::is_enum_v<T>) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else if constexpr (std::is_signed_v<T>) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  }
  return text;
}

inline std::string formatArgs() { return {}; }
template <class First, class... Rest>
std::string formatArgs(const First& first, const Rest&... rest) {
  std::string s = formatArg(first);
  ((s += ", " + formatArg(rest)), ...);
  return s;
}

class RecordingCamera : public CCameraCore {
 public:
  explicit RecordingCamera(std::string label) : label_(std::move(label)) {}
  ~RecordingCamera() override { calls().push_back("~" + label_); }

  // Result of an operation by position (default 1).
  std::map<int, long long> results;
  // Every operation throws this after logging its call (for the export guard).
  enum class Fault { None, Error, NoMemory } fault = Fault::None;
  const std::string& label() const { return label_; }

#define CAMERACORE_OP(pos, ret, name, params, args) \
  ret name params override { return static_cast<ret>(called(pos, #name, formatArgs args)); }
#include "core/cameracore_ops.inc"

 protected:
  long long called(int position, const char* name, const std::string& args) {
    calls().push_back(label_ + "." + name + "(" + args + ")");
    if (fault == Fault::Error) throw std::runtime_error("fault in " + std::string(name));
    if (fault == Fault::NoMemory) throw std::bad_alloc();
    const auto it = results.find(position);
    return it == results.end() ? 1 : it->second;
  }

 private:
  std::string label_;
};

// What a scripted camera answers to the factory and the enumeration.
struct Script {
  int initialize = 1;
  int32_t connectCount = 0;
  std::map<int32_t, std::string> names;       // GetCameraName by index
  std::map<int32_t, std::string> boardNames;  // GetPCIBoardIDName by index
  tagCAM_ERROR error = kCAM_NO_ERROR;         // read by GetDetailError after opening
  tagCAM_ERROR detail = kCAM_DETAIL_NONE;
  int deleteResult = 1;
  tagCAM_ERROR fatal = kCAM_NO_ERROR;
};

class ScriptedCamera : public RecordingCamera {
 public:
  ScriptedCamera(std::string label, Script script) : RecordingCamera(std::move(label)), script_(std::move(script)) {}

  int Initialize() override {
    RecordingCamera::Initialize();
    return script_.initialize;
  }
  int32_t GetConnectCountMax() override {
    RecordingCamera::GetConnectCountMax();
    return script_.connectCount;
  }
  int GetCameraName(int32_t index, char* buffer, int32_t size) override {
    RecordingCamera::GetCameraName(index, buffer, size);
    return answerName(script_.names, index, buffer, size);
  }
  int GetPCIBoardIDName(int32_t index, char* buffer, int32_t size) override {
    RecordingCamera::GetPCIBoardIDName(index, buffer, size);
    return answerName(script_.boardNames, index, buffer, size);
  }
  int GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) override {
    RecordingCamera::GetDetailError(bSynchronized, error, detail);
    *error = script_.error;
    *detail = script_.detail;
    return 1;
  }
  int DeleteCamera(int bSynchronized) override {
    RecordingCamera::DeleteCamera(bSynchronized);
    return script_.deleteResult;
  }
  Script& script() { return script_; }

  tagCAM_ERROR IsFatalError() override {
    RecordingCamera::IsFatalError();
    return script_.fatal;
  }

 private:
  static int answerName(const std::map<int32_t, std::string>& names, int32_t index, char* buffer, int32_t size) {
    const auto it = names.find(index);
    if (it == names.end() || static_cast<int32_t>(it->second.size()) >= size) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return 1;
  }
  Script script_;
};

// Puts a scripted class in the factory's table; every object made logs
// "new <class>(<frame buffer size>)".
inline void registerScripted(CameraClass cameraClass, Script script) {
  setCameraConstructor(cameraClass, [cameraClass, script](uint32_t size) -> std::unique_ptr<CCameraCore> {
    const std::string label = cameraClassName(cameraClass);
    calls().push_back("new " + label + "(" + std::to_string(size) + ")");
    return std::make_unique<ScriptedCamera>(label, script);
  });
}

inline void clearRegistry() {
  for (int c = 0; c < static_cast<int>(CameraClass::Count); ++c) setCameraConstructor(static_cast<CameraClass>(c), {});
}

}  // namespace fake
