// Camera creation through the camera factory and the adapter plug-ins, the
// handle model, the information queries, and initialisation with its modes.
#include <cstdio>
#include <cstring>

#include "kesa/customizations.h"
#include "kesa_context.h"
#include "kesa_values.h"
#include "kvi/cam/adapter_binder.h"

namespace kesa {

namespace {

// The text of a camera as the caller's buffer takes it: the low byte of each
// character, at most 255 of them, terminated.
bool CopyInfo(KesaCameraContext& c, std::uint32_t type, char* text) {
  CCamString value;
  if (c.camera->GetInfoString(type, &value, 0) != CamOk) {
    c.Record(ErrFailed);
    return false;
  }
  const wchar_t* w = value.GetText();
  std::size_t n = 0;
  for (; w[n] != L'\0' && n < 255; ++n) text[n] = static_cast<char>(static_cast<unsigned>(w[n]) & 0xFF);
  text[n] = '\0';
  return true;
}

struct ModeKey {
  tBinning binning;
  tImageSize size;
  std::uint32_t usage = 0;
  std::int32_t colourSpace = 0;
  tPixelFormat format;
  bool operator==(const ModeKey&) const = default;
};

ModeKey KeyOf(const ICameraMode& mode) {
  ModeKey k;
  k.binning = mode.GetBinning();
  k.size = mode.GetImageSize();
  k.usage = mode.GetUsageFlags();
  mode.GetColorSpace(&k.colourSpace);
  k.format = mode.GetPixelFormat();
  return k;
}

}  // namespace

std::uint64_t ShadingKey(const ICameraMode& mode, std::uint32_t contextKey) {
  return StoreKey(mode.GetReferenceModeIndex(), contextKey);
}

AlignedBuffer AllocateAligned(std::size_t bytes) {
  if (bytes == 0) return {};
  return AlignedBuffer(static_cast<std::uint8_t*>(std::aligned_alloc(16, (bytes + 15) & ~std::size_t{15})));
}

void SelectMode(KesaCameraContext& c, ICameraSettings& settings, std::uint32_t index) {
  if (settings.GetModeIndex() == index) return;
  const auto mode = settings.GetMode(index);
  if (!mode) return;
  const tImageSize size = mode->GetImageSize();
  const std::uint64_t exposure = settings.GetExposureTime(0);
  settings.SetModeIndex(index);
  if (c.cameraSettings) c.cameraSettings->TransferTo(settings);
  settings.SetRoi({0, 0, size.width, size.height});
  settings.SetExposureTime(exposure, 0);
  settings.SetShadingKey(ShadingKey(*mode, c.shadingKey));
}

bool SearchMode(KesaCameraContext& c, ICameraSettings& settings, SearchAttribute attribute, std::int32_t a,
                std::int32_t b) {
  const auto current = settings.GetMode(CurrentMode);
  if (!current) return false;
  ModeKey wanted = KeyOf(*current);
  switch (attribute) {
    case SearchAttribute::ImageSize:
      wanted.size = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)};
      if (current->GetImageSize() == wanted.size) return true;
      break;
    case SearchAttribute::Binning:
      wanted.binning = {static_cast<std::uint16_t>(1u << a), static_cast<std::uint16_t>(1u << a)};
      if (current->GetBinning() == wanted.binning) return true;
      break;
    case SearchAttribute::BytesPerChannel:
      wanted.format.bytesPerChannel = static_cast<std::uint16_t>(a);
      wanted.format.significantBits = a < 2 ? 8 : 10;
      if (current->GetPixelFormat().bytesPerChannel == wanted.format.bytesPerChannel) return true;
      break;
    case SearchAttribute::ColourType:
      wanted.format.colorType = static_cast<std::uint32_t>(a);
      wanted.format.channels = a == 1 ? 1 : 3;
      if (current->GetPixelFormat().colorType == wanted.format.colorType) return true;
      break;
    case SearchAttribute::ColourSpace:
      wanted.colourSpace = a;
      if (KeyOf(*current).colourSpace == a) return true;
      break;
  }
  const std::uint32_t count = c.camera->GetModeCount();
  // The image size keeps the binning when it can, and takes another only when it must.
  for (int pass = 0; pass < (attribute == SearchAttribute::ImageSize ? 2 : 1); ++pass) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto mode = c.camera->GetMode(i);
      if (!mode) continue;
      ModeKey key = KeyOf(*mode);
      if (pass == 1) key.binning = wanted.binning;
      if (key == wanted) {
        SelectMode(c, settings, i);
        return true;
      }
    }
  }
  return false;
}

bool ApplyLive(KesaCameraContext& c) {
  if (c.state.load() != StateLive) return true;
  if (c.camera->SetSettings(*c.live) == CamOk) return true;
  c.Record(ErrFailed);
  return false;
}

namespace {

// Wraps the layer's camera with every adapter plug-in in load order.
bool BindAdapters(tCameraInterfaceSet& set) {
  for (const AdapterBinding& a : Adapters()) {
    if (!a.useAdapter) continue;
    auto* binder = reinterpret_cast<IAdapterBinder* (*)()>(a.useAdapter)();
    if (!binder) return false;
    tCameraInterfaceSet next = set;
    bool bound = false;
    try {
      bound = binder->Bind(set, next, a.id);
    } catch (...) {
      binder->Release();
      throw;
    }
    binder->Release();
    if (bound) set = std::move(next);
  }
  return true;
}

KesaCameraHandle Create(const char* identifier) {
  char name[33] = {};
  long index = 0;
  if (!identifier || std::sscanf(identifier, "%32[^:]:%ld", name, &index) != 2 || index < 1 || index > 9)
    return nullptr;
  const KesaModelEntry* model = nullptr;
  for (const auto& m : kModels)
    if (std::strcmp(m.identifierModel, name) == 0) model = &m;
  if (!model) return nullptr;
  const auto factory = Factory();
  if (!factory) return nullptr;
  std::vector<std::uint64_t> drivers;
  factory->GetDrivers(drivers);
  std::shared_ptr<ICamera> camera;
  std::uint64_t chosenDriver = 0;
  std::uint16_t chosenIndex = 0;
  long counted = 0;
  for (const std::uint64_t driver : drivers) {
    for (std::uint16_t d = 0; !camera; ++d) {
      std::shared_ptr<ICamera> candidate;
      factory->CreateCamera(candidate, driver, model->layerModel, d);
      if (!candidate) break;
      // A camera that has its context already counts without being asked:
      // opening or closing it would act on that context's camera.
      const bool created = HeldByContext(candidate);
      const eCamResult r = created ? CamAlreadyDone : candidate->Initialize(NoOptions());
      if (r == CamOk) candidate->Uninitialize();
      else if (r != CamAlreadyDone) break;
      if (++counted == index) {
        // A second context would share the camera, and its delete close it
        // under the first: refused, and nothing of the first is touched.
        if (created) return nullptr;
        camera = std::move(candidate);
        chosenDriver = driver;
        chosenIndex = d;
        // Ours now: the enumeration's timer must not close it.
        if (r == CamAlreadyDone) TakeFromKeepAlive(camera);
      }
    }
    if (camera) break;
  }
  if (!camera) return nullptr;
  tCameraInterfaceSet set;
  factory->CreateFrameProcessor(set.processor, chosenDriver, model->layerModel, chosenIndex);
  factory->CreateReferenceFrameRepository(set.repository, chosenDriver, model->layerModel, chosenIndex);
  if (!set.processor || !set.repository) return nullptr;
  ICameraFeatureRepository::Get()->AttachCustomization(
      const_cast<CDefaultCustomization*>(FindModelCustomization(model->layerModel)), camera, 0);
  set.camera = camera;
  if (!BindAdapters(set) || !set.camera || !set.processor || !set.repository) return nullptr;
  auto context = std::make_shared<KesaCameraContext>();
  context->camera = std::move(set.camera);
  context->layerCamera = camera;
  context->processor = std::move(set.processor);
  context->repository = std::move(set.repository);
  context->model = model;
  KesaCameraHandle handle = context.get();
  AddContext(std::move(context));
  return handle;
}

}  // namespace

}  // namespace kesa

using namespace kesa;

extern "C" {

KESA_API KesaCameraHandle KESA_CreateCameraEx(const char* identifier, int flag) {
  if (flag == 0) return nullptr;
  // The layer's and the binders' exceptions end the creation, never the caller.
  try {
    // One step from the held-camera check to the new context in the list, and none beside an end.
    const auto lifecycle = LockLifecycle();
    if (!Initialised()) return nullptr;
    return Create(identifier);
  } catch (...) {
    return nullptr;
  }
}

KESA_API int KESA_DeleteCameraEx(KesaCameraHandle handle, int flag) {
  if (flag == 0) return 0;
  try {
    const auto lifecycle = LockLifecycle();
    ContextPtr c = RemoveContext(handle);
    if (!c) return 0;
    // A context left by a termination was closed then; its camera may serve another context now.
    if (!c->detached) {
      try {
        c->camera->Uninitialize();
      } catch (...) {
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

KESA_API int KESA_IsCameraObjectValidEx(KesaCameraHandle handle) { return FindContext(handle) ? 1 : 0; }

KESA_API int KESA_SetLastErrorEx(KesaCameraHandle handle, int flag, int code) {
  const auto c = Enter(handle, flag, {}, {});
  if (!c) return 0;
  c->Record(code);
  return 1;
}

KESA_API int KESA_GetLastErrorEx(KesaCameraHandle handle, int flag, int* code) {
  const auto c = FindContext(handle);
  if (!c) return 0;
  if (flag == 0) {
    c->Record(ErrFlag);
    return 0;
  }
  if (!code) return 0;  // the last error stays as it is
  *code = c->lastError.load();
  return 1;
}

KESA_API int KESA_SetTimeoutEx(KesaCameraHandle handle, int flag, int milliseconds) {
  const auto c = Enter(handle, flag, {}, {StateInitialised});
  if (!c) return 0;
  c->timeout = static_cast<std::uint32_t>(milliseconds);
  return 1;
}

KESA_API int KESA_GetTimeoutEx(KesaCameraHandle handle, int flag, int* milliseconds) {
  const auto c = Enter(handle, flag, {milliseconds}, {StateInitialised});
  if (!c) return 0;
  *milliseconds = static_cast<int>(c->timeout.load());
  return 1;
}

KESA_API int KESA_GetSerialNumberEx(KesaCameraHandle handle, int flag, int device, char* text) {
  const auto c = Enter(handle, flag, {text}, {StateInitialised, StateLive});
  if (!c) return 0;
  return Guarded(c, [&] {
    if (device != 0) {
      c->Record(ErrNoArgument);
      return 0;
    }
    return CopyInfo(*c, InfoSerialNumber, text) ? 1 : 0;
  });
}

KESA_API int KESA_GetVersionEx(KesaCameraHandle handle, int flag, int kind, char* text) {
  const auto c = Enter(handle, flag, {text}, {StateInitialised, StateLive});
  if (!c) return 0;
  return Guarded(c, [&] {
    const std::uint32_t type = kind == 5 ? 5 : kind == 7 ? InfoDriverPath : kind == 10 ? 1 : 0;
    if (type == 0) {
      c->Record(ErrNoArgument);
      return 0;
    }
    return CopyInfo(*c, type, text) ? 1 : 0;
  });
}

KESA_API int KESA_GetImagerPixelSizeEx(KesaCameraHandle handle, int flag, int widthFactor, int heightFactor, double* x,
                                       double* y) {
  const auto c = Enter(handle, flag, {x, y}, {StateInitialised});
  if (!c) return 0;
  return Guarded(c, [&] {
    const tPixelSize pitch = c->camera->GetPixelSize();
    *x = widthFactor * 0.001 * pitch.horizontal;
    *y = heightFactor * 0.001 * pitch.vertical;
    return 1;
  });
}

KESA_API int KESA_InitCameraEx(KesaCameraHandle handle, int flag) {
  if (flag == 0) return 0;
  const auto found = FindContext(handle);
  if (!found) return 0;
  const Entered c(found);
  if (c->detached || c->state.load() != StateCreated) {
    c->Record(ErrState);
    return 0;
  }
  return Guarded(c, [&] {
    const eCamResult r = c->camera->Initialize(NoOptions());
    if (r != CamOk && r != CamAlreadyDone) return 0;
    auto settings = c->camera->GetSettings();
    if (!settings) return 0;
    c->live = settings->Clone();
    c->still = settings->Clone();
    c->cameraSettings = settings;
    if (!c->live || !c->still) return 0;
    c->live->SetUsage(UsageLive);
    c->still->SetUsage(UsageStill);
    c->live->SetExposureMode(0, 0);
    c->still->SetExposureMode(0, 0);
    bool haveLive = false, haveStill = false;
    for (std::uint32_t i = 0; !(haveLive && haveStill); ++i) {
      const auto mode = c->camera->GetMode(i);
      if (!mode) break;
      std::int32_t space = 0;
      if (mode->GetColorSpace(&space) != CamOk || space != 1) continue;
      const std::uint32_t usage = mode->GetUsageFlags();
      if ((usage & UsageStill) && !haveStill) {
        SelectMode(*c, *c->still, i);
        haveStill = true;
      } else if ((usage & UsageLive) && !haveLive) {
        SelectMode(*c, *c->live, i);
        haveLive = true;
      }
    }
    c->live->SetExtraValue(20, 66'666'000);
    c->live->SetExtraValue(19, 1);
    c->still->SetExtraValue(19, 0);
    c->whiteBalanceRegion = {-1, -1, -1, -1};
    {
      std::lock_guard lock(c->focusLock);
      c->focusRegion = {-1, -1, -1, -1};
      c->currentFocus = c->peakFocus = 0.0;
    }
    c->liveImageType = c->stillImageType = 0;
    c->state = StateInitialised;
    return 1;
  });
}

__attribute__((visibility("default"))) void* KesaTest_CameraOf(KesaCameraHandle handle) {
  const auto c = FindContext(handle);
  return c ? c->camera.get() : nullptr;
}

}  // extern "C"
