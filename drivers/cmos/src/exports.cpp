// The plug-in's three queries beside the kit's factory entry.
#include <cstring>
#include <memory>
#include <vector>

#include "camera_lookup.h"
#include "cdk/camera_base.h"
#include "cdk/factory.h"
#include "quvi_api.h"

namespace cmos {
namespace {

// Sensor identifiers counted for each query type.
bool SensorOfType(int type, std::uint32_t sensor) {
  switch (type) {
    case 1: return sensor == 91 || sensor == 537;
    case 2: return sensor == 547;
    case 4: return sensor == 567;
    case 5: return sensor == 575;
    case 6: return sensor == 566;
    default: return false;
  }
}

// Calls `visit` with every initialised, idle camera the camera layer holds, until it answers true.
template <class Visit>
bool VisitInitialisedCameras(Visit visit) {
  // The list head of this plug-in itself (never a same-named entry of another module).
  kvi::cdk::ICameraFactory* factory = kvi::cdk::CCameraFactoryBase::Head();
  if (factory == nullptr) return false;
  std::vector<wchar_t> name(64);
  for (std::uint32_t i = 0;; ++i) {
    std::size_t length = name.size();
    kvi::cdk::ResultCode r = factory->GetCameraName(i, &length, name.data());
    if (r == kvi::cdk::BufferTooSmall) {
      name.resize(length);
      r = factory->GetCameraName(i, &length, name.data());
    }
    if (r != kvi::cdk::Ok) return false;
    for (int j = 0;; ++j) {
      const auto camera = kvi::cdk::CCameraFactoryBase::FindCachedCamera(name.data(), j);
      if (!camera) break;
      const auto* base = dynamic_cast<kvi::cdk::CCameraBase*>(camera.get());
      if (base && base->State() == kvi::cdk::StateInitialized && visit(*camera)) return true;
    }
  }
}

}  // namespace
}  // namespace cmos

extern "C" CDK_EXPORT int VRNGetCameraCount(int type) {
  using namespace cmos;
  const auto listed = cmos::ListCameras();
  if (!listed) return 0;
  int found = 0;
  for (const auto& entry : *listed)
    if (SensorOfType(type, entry.sensorId)) ++found;
  return found;
}

extern "C" CDK_EXPORT int VRNGetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size) {
  if (shortSerial == nullptr || out == nullptr) return 0;
  return cmos::VisitInitialisedCameras([&](kvi::cdk::ICamera& camera) {
           auto* serial = dynamic_cast<kvi::cdk::ISerialNumber*>(&camera);
           return serial && serial->GetCompleteSerialNumber(shortSerial, out, size);
         })
             ? 1
             : 0;
}

extern "C" CDK_EXPORT int VRNGetStoredHotPixelCount(void*, int* count) {
  if (count == nullptr) return 0;
  return cmos::VisitInitialisedCameras([&](kvi::cdk::ICamera& camera) {
           auto* hot = dynamic_cast<kvi::cdk::IHotPixelFuncs*>(&camera);
           if (!hot) return false;
           *count = hot->GetStoredHotPixelCount();
           return true;
         })
             ? 1
             : 0;
}
