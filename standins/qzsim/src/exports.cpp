#include <cstdlib>
#include <string_view>
// Entry points and control surface of the simulator library.
#include <array>
#include <mutex>
#include <new>
#include <type_traits>

#include "control.h"
#include "simcamera.h"

namespace qzsim::control {
namespace {

struct Controls {
  std::mutex mutex;
  std::array<int32_t, kOperationCount> failures{};  // remaining refusals, -1 = always
  std::array<std::atomic<int64_t>, kOperationCount> calls{};
  int32_t frameErrorKind = 0, frameErrorCount = 0;
  std::atomic<int64_t> intervalUs{33333};
  std::atomic<int32_t> format{-1}, liveRaw{-1}, stillRaw{-1};
  std::atomic<bool> hold{false}, failCreate{false}, failInit{false};
  std::atomic<int32_t> objects{0};
  std::atomic<int64_t> posted{0};
};

// Part of the library's own data, so unloading the library frees it. Nothing
// runs at its destruction (every member is trivially destructible), so a
// render thread still reading it while the process exits reads valid memory.
static_assert(std::is_trivially_destructible_v<Controls>);
Controls& controls() {
  static constinit Controls c;
  return c;
}

}  // namespace

bool admit(int position) {
  auto& c = controls();
  if (position < 0 || position >= kOperationCount) return true;
  c.calls[position].fetch_add(1);
  std::lock_guard lock(c.mutex);
  int32_t& f = c.failures[position];
  if (f == 0) return true;
  if (f > 0) --f;
  return false;
}

int32_t takeFrameError() {
  auto& c = controls();
  std::lock_guard lock(c.mutex);
  if (c.frameErrorCount == 0) return 0;
  if (c.frameErrorCount > 0) --c.frameErrorCount;
  return c.frameErrorKind;
}

int64_t frameIntervalUs() { return controls().intervalUs.load(); }
int32_t forcedFormat() { return controls().format.load(); }
int32_t forcedLiveRaw() { return controls().liveRaw.load(); }
int32_t forcedStillRaw() { return controls().stillRaw.load(); }
// QZSIM_HOLD_STILLS=1 holds stills in a program that tests cannot call into.
bool holdStills() {
  static const bool fromEnvironment = [] {
    const char* v = std::getenv("QZSIM_HOLD_STILLS");
    return v != nullptr && std::string_view(v) == "1";
  }();
  return fromEnvironment || controls().hold.load();
}
bool failInitialize() { return controls().failInit.load(); }
bool failCreate() { return controls().failCreate.load(); }
void objectMade() { controls().objects.fetch_add(1); }
void objectGone() { controls().objects.fetch_sub(1); }
void framePosted(int64_t change) { controls().posted.fetch_add(change); }

}  // namespace qzsim::control

using namespace qzsim;

QZSIM_API int32_t QELSIM_CreateSimlatorObject(int32_t model, CCameraSimulator** out) {
  if (out == nullptr || model < kQZ430 || model > kQZ660 || control::failCreate()) return 0;
  try {
    *out = new SimCamera(static_cast<Model>(model));
    return 1;
  } catch (...) {
    return 0;
  }
}

QZSIM_API int32_t QELSIM_DeleteSimlatorObject(CCameraSimulator* object) {
  delete static_cast<SimCamera*>(object);
  return 1;
}

QZSIM_API void QzSimControl_Reset() {
  auto& c = control::controls();
  {
    std::lock_guard lock(c.mutex);
    c.failures.fill(0);
    c.frameErrorKind = c.frameErrorCount = 0;
  }
  for (auto& n : c.calls) n.store(0);
  c.intervalUs = 33333;
  c.format = c.liveRaw = c.stillRaw = -1;
  c.hold = c.failCreate = c.failInit = false;
  c.posted = 0;
}

QZSIM_API void QzSimControl_FailOperation(int32_t position, int32_t count) {
  auto& c = control::controls();
  if (position < 0 || position >= kOperationCount) return;
  std::lock_guard lock(c.mutex);
  c.failures[position] = count;
}

QZSIM_API void QzSimControl_FailCreate(int32_t failCreate, int32_t failInitialize) {
  control::controls().failCreate = failCreate != 0;
  control::controls().failInit = failInitialize != 0;
}

QZSIM_API void QzSimControl_InjectFrameError(int32_t kind, int32_t count) {
  auto& c = control::controls();
  std::lock_guard lock(c.mutex);
  c.frameErrorKind = kind;
  c.frameErrorCount = count;
}

QZSIM_API void QzSimControl_SetFrameInterval(int64_t microseconds) {
  control::controls().intervalUs = microseconds < 0 ? 0 : microseconds;
}

QZSIM_API void QzSimControl_ForceFrameFormat(int32_t formatCode, int32_t liveRaw, int32_t stillRaw) {
  auto& c = control::controls();
  c.format = formatCode;
  c.liveRaw = liveRaw;
  c.stillRaw = stillRaw;
}

QZSIM_API void QzSimControl_HoldStills(int32_t hold) { control::controls().hold = hold != 0; }
QZSIM_API int32_t QzSimControl_ObjectCount() { return control::controls().objects.load(); }
QZSIM_API int64_t QzSimControl_FramesPosted() { return control::controls().posted.load(); }
QZSIM_API int64_t QzSimControl_CallCount(int32_t position) {
  if (position < 0 || position >= kOperationCount) return 0;
  return control::controls().calls[position].load();
}
