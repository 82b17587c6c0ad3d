// The exported CORE_USB_* functions over CCoreComm.
#include <cstring>
#include <new>
#include <thread>

#include "CCoreComm.h"
#include "CUsbDriver.h"
#include "CUsbDriverSim.h"
#include "wirelink/wirelink.h"

namespace {

CCoreComm* connection(CORE_USB_HANDLE handle) { return static_cast<CCoreComm*>(handle); }

// 0 success, 1 failure, 2 null handle; no exception leaves the library.
template <class Call>
std::uint32_t transaction(CORE_USB_HANDLE handle, Call&& call) {
  CCoreComm* c = connection(handle);
  if (!c) return 2;
  try {
    return call(*c) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

template <class Call>
std::uint32_t threadControl(CORE_USB_HANDLE handle, Call&& call) {
  CCoreComm* c = connection(handle);
  if (!c) return 0;
  try {
    return call(*c);
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

std::uint32_t CORE_USB_Enum(char** names, std::uint32_t count) {
  try {
    return CCoreComm::Enum(names, count);
  } catch (...) {
    return 0;
  }
}

CORE_USB_HANDLE CORE_USB_Create(const char* name, std::uint32_t frameSize, std::uint32_t stillSize) {
  try {
    std::unique_ptr<IUsbDriver> driver;
    if (name && std::strncmp(name, "SIM", 3) == 0)
      driver = std::make_unique<CUsbDriverSim>();
    else
      driver = std::make_unique<CUsbDriver>();
    auto c = std::make_unique<CCoreComm>(std::move(driver));
    if (!c->Initialize(name, frameSize, stillSize)) return nullptr;  // the destructor finalizes
    return c.release();
  } catch (...) {
    return nullptr;
  }
}

void CORE_USB_Destroy(CORE_USB_HANDLE handle) {
  CCoreComm* c = connection(handle);
  if (!c) return;
  if (c->IsCallbackThread()) {
    // A callback thread cannot wait for itself to end: nothing more is
    // delivered from here, and the connection goes once the callback has
    // returned.
    c->EndDeliveries();
    try {
      std::thread([c] { delete c; }).detach();
      return;
    } catch (...) {
      return;
    }
  }
  delete c;
}

void CORE_USB_SetCallbacks(CORE_USB_HANDLE handle, CORE_USB_FRAME_CALLBACK frameCallback,
                           CORE_USB_EVENT_CALLBACK eventCallback, void* user) {
  if (CCoreComm* c = connection(handle)) c->SetCallbacks(frameCallback, eventCallback, user);
}

void CORE_USB_SetTimeout(CORE_USB_HANDLE handle, std::uint32_t milliseconds) {
  if (CCoreComm* c = connection(handle)) c->SetTimeout(milliseconds);
}

std::uint32_t CORE_USB_GetTimeout(CORE_USB_HANDLE handle) {
  CCoreComm* c = connection(handle);
  return c ? c->GetTimeout() : 0;
}

std::uint32_t CORE_USB_SetCameraData(CORE_USB_HANDLE handle, std::uint32_t commandId, const std::uint32_t* params,
                                     const void* data, std::uint32_t dataBytes, std::uint32_t* response) {
  return transaction(handle, [&](CCoreComm& c) { return c.SetCameraData(commandId, params, data, dataBytes, response); });
}

std::uint32_t CORE_USB_GetCameraData(CORE_USB_HANDLE handle, std::uint32_t commandId, const std::uint32_t* params,
                                     void* buffer, std::uint32_t capacity, std::uint32_t* received,
                                     std::uint32_t* response) {
  return transaction(handle, [&](CCoreComm& c) {
    return c.GetCameraData(commandId, params, buffer, capacity, received, response);
  });
}

std::uint32_t CORE_USB_ExecuteCommand(CORE_USB_HANDLE handle, std::uint32_t commandId, const std::uint32_t* params,
                                      std::uint32_t* response) {
  return transaction(handle, [&](CCoreComm& c) { return c.ExecuteCommand(commandId, params, response); });
}

std::uint32_t CORE_USB_SetCameraProperty(CORE_USB_HANDLE handle, std::uint32_t propertyId, const void* values,
                                         std::uint32_t count) {
  return transaction(handle, [&](CCoreComm& c) { return c.SetCameraProperty(propertyId, values, count); });
}

std::uint32_t CORE_USB_GetCameraProperty(CORE_USB_HANDLE handle, std::uint32_t propertyId, void* values,
                                         std::uint32_t count) {
  return transaction(handle, [&](CCoreComm& c) { return c.GetCameraProperty(propertyId, values, count); });
}

std::uint32_t CORE_USB_StartLiveThread(CORE_USB_HANDLE handle) {
  return threadControl(handle, [](CCoreComm& c) { return c.StartLiveThread(); });
}

std::uint32_t CORE_USB_StopLiveThread(CORE_USB_HANDLE handle) {
  return threadControl(handle, [](CCoreComm& c) { return c.StopLiveThread(); });
}

std::uint32_t CORE_USB_StartStillThread(CORE_USB_HANDLE handle) {
  return threadControl(handle, [](CCoreComm& c) { return c.StartStillThread(); });
}

std::uint32_t CORE_USB_StopStillThread(CORE_USB_HANDLE handle, int abort) {
  return threadControl(handle, [abort](CCoreComm& c) { return c.StopStillThread(abort); });
}

std::uint32_t CORE_USB_StartTrigThread(CORE_USB_HANDLE handle) {
  return threadControl(handle, [](CCoreComm& c) { return c.StartTrigThread(); });
}

std::uint32_t CORE_USB_StopTrigThread(CORE_USB_HANDLE handle) {
  return threadControl(handle, [](CCoreComm& c) { return c.StopTrigThread(); });
}

}  // extern "C"
