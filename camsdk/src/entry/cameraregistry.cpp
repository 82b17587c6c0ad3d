#include "entry/cameraregistry.h"

#include <array>
#include <mutex>
#include <new>

#include "camlayer/cameraqz460.h"
#include "core/cameracorebase.h"
#include "framegrabber/cameraqz630.h"
#include "framegrabber/cameraqz640.h"
#include "framegrabber/cameraqz810.h"
#include "pcicamera/cameraqz650.h"
#include "simulated/cameraqzsimmodels.h"
#include "usbcore/cameraqz660.h"
#include "usbdirect/cameraqz420.h"
#include "usbdirect/cameraqz450.h"

namespace {

// Stands in for a family that is not built yet: it finds no device.
class CNoDeviceCamera final : public CCameraCoreBase {
 public:
  int Initialize() override { return 1; }
  int Finalize() override { return 1; }
  int32_t GetConnectCountMax() override { return 0; }
  int GetCameraName(int32_t, char*, int32_t) override { return 0; }
  int GetPCIBoardIDName(int32_t, char*, int32_t) override { return 0; }
  int InitializeCamera(int32_t, int32_t*, int) override { return NotFound(); }
  int InitializeBoard(int32_t, int32_t*) override { return NotFound(); }
  int DeleteCamera(int) override { return 1; }
  tagCAM_ERROR IsFatalError() override { return kCAM_NO_ERROR; }

 private:
  int NotFound() {
    SetErrorPair(kCAM_API_CAMERA_NOT_FOUND, kCAM_DETAIL_NONE);
    return 0;
  }
};

// The frame-grabber classes take their transfer-buffer size.
template <class Camera>
CameraConstructor makeSized() {
  return [](uint32_t size) { return std::unique_ptr<CCameraCore>(new Camera(size)); };
}

template <class Camera>
CameraConstructor make() {
  return [](uint32_t) { return std::unique_ptr<CCameraCore>(new Camera); };
}

// The families' own constructors, entered here as each family is built.
CameraConstructor builtInConstructor(CameraClass cameraClass) {
  switch (cameraClass) {
    case CameraClass::QZ630:
      // The enumeration's probes ask for no buffer: the model's own size then.
      return [](uint32_t bufferSize) {
        return std::unique_ptr<CCameraCore>(bufferSize ? new CCameraQZ630(bufferSize) : new CCameraQZ630());
      };
    case CameraClass::QZ640: return makeSized<CCameraQZ640>();
    case CameraClass::QZ810:
      return [](uint32_t bufferSize) {
        return std::unique_ptr<CCameraCore>(bufferSize ? new CCameraQZ810(bufferSize) : new CCameraQZ810());
      };
    case CameraClass::QZCIF3: return makeSized<CCameraQZCIF3>();
    case CameraClass::QZ420: return make<CCameraQZ420>();
    case CameraClass::QZ420Sim: return make<CCameraQZ420Sim>();
    case CameraClass::QZ430: return make<CCameraQZ430>();
    case CameraClass::QZ430Sim: return make<CCameraQZ430Sim>();
    case CameraClass::QZ450: return make<CCameraQZ450>();
    case CameraClass::QZ450Sim: return make<CCameraQZ450Sim>();
    case CameraClass::QZ460: return make<CCameraQZ460>();
    case CameraClass::QZ460Sim: return make<CCameraQZ460Sim>();
    case CameraClass::QZ650: return make<CCameraQZ650>();
    case CameraClass::QZ650Sim: return make<CCameraQZ650Sim>();
    case CameraClass::QZM650: return make<CCameraQZM650>();
    case CameraClass::QZ660: return make<CCameraQZ660>();
    case CameraClass::QZ660Sim: return make<CCameraQZ660Sim>();
    default: return {};
  }
}

constexpr std::size_t kClasses = static_cast<std::size_t>(CameraClass::Count);

struct Registry {
  std::mutex mutex;
  std::array<CameraConstructor, kClasses> overrides;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

const char* cameraClassName(CameraClass cameraClass) {
  static constexpr const char* kNames[kClasses] = {
      "CCameraQZ630",    "CCameraQZ640",    "CCameraQZ810",    "CCameraQZCIF3", "CCameraQZ420",    "CCameraQZ420Sim",
      "CCameraQZ430",    "CCameraQZ430Sim", "CCameraQZ450",    "CCameraQZ450Sim", "CCameraQZ460",  "CCameraQZ460Sim",
      "CCameraQZ650",    "CCameraQZ650Sim", "CCameraQZM650",   "CCameraQZ660",  "CCameraQZ660Sim"};
  const auto i = static_cast<std::size_t>(cameraClass);
  return i < kClasses ? kNames[i] : "?";
}

void setCameraConstructor(CameraClass cameraClass, CameraConstructor constructor) {
  const auto i = static_cast<std::size_t>(cameraClass);
  if (i >= kClasses) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.overrides[i] = std::move(constructor);
}

std::unique_ptr<CCameraCore> constructCamera(CameraClass cameraClass, uint32_t frameBufferSize) {
  const auto i = static_cast<std::size_t>(cameraClass);
  if (i >= kClasses) return nullptr;
  CameraConstructor constructor;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    constructor = r.overrides[i];
  }
  if (!constructor) constructor = builtInConstructor(cameraClass);
  try {
    if (constructor) return constructor(frameBufferSize);
    return std::make_unique<CNoDeviceCamera>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
