#pragma once
// Wirelink: the USB transport of the USB-core cameras. Flat C functions over
// one connection per camera; "0/1/2" results are 0 success, 1 failure, 2 null
// handle, and the thread start and stop functions answer 1 for success.

#include <cstdint>

#if defined(WIRELINK_BUILD)
#define WIRELINK_API __attribute__((visibility("default")))
#else
#define WIRELINK_API
#endif

extern "C" {

typedef void* CORE_USB_HANDLE;

// A frame (valid during the call only) or, with a null frame, error 1: a receive thread failed.
typedef void (*CORE_USB_FRAME_CALLBACK)(std::uint32_t size, void* frame, std::uint32_t error, void* user);
// A camera event other than those that drive the still and trigger threads.
typedef void (*CORE_USB_EVENT_CALLBACK)(std::uint32_t eventId, std::uint32_t value, void* user);

// Thread messages of the callback threads.
#define WM_CORE_FRAME 0x8106
#define WM_CORE_EVENT 0x8107

// Device paths of the cameras, then "SIM", into buffers of 96 characters; the number of paths plus 1.
WIRELINK_API std::uint32_t CORE_USB_Enum(char** names, std::uint32_t count);
// A name starting with "SIM" reaches the simulator; any other is matched in the device paths.
WIRELINK_API CORE_USB_HANDLE CORE_USB_Create(const char* name, std::uint32_t frameSize, std::uint32_t stillSize);
WIRELINK_API void CORE_USB_Destroy(CORE_USB_HANDLE handle);
WIRELINK_API void CORE_USB_SetCallbacks(CORE_USB_HANDLE handle, CORE_USB_FRAME_CALLBACK frameCallback,
                                        CORE_USB_EVENT_CALLBACK eventCallback, void* user);
WIRELINK_API void CORE_USB_SetTimeout(CORE_USB_HANDLE handle, std::uint32_t milliseconds);
WIRELINK_API std::uint32_t CORE_USB_GetTimeout(CORE_USB_HANDLE handle);

// Vendor transactions; params are four words (zeros when null), response receives four words.
WIRELINK_API std::uint32_t CORE_USB_SetCameraData(CORE_USB_HANDLE handle, std::uint32_t commandId,
                                                  const std::uint32_t* params, const void* data,
                                                  std::uint32_t dataBytes, std::uint32_t* response);
WIRELINK_API std::uint32_t CORE_USB_GetCameraData(CORE_USB_HANDLE handle, std::uint32_t commandId,
                                                  const std::uint32_t* params, void* buffer, std::uint32_t capacity,
                                                  std::uint32_t* received, std::uint32_t* response);
WIRELINK_API std::uint32_t CORE_USB_ExecuteCommand(CORE_USB_HANDLE handle, std::uint32_t commandId,
                                                   const std::uint32_t* params, std::uint32_t* response);
WIRELINK_API std::uint32_t CORE_USB_SetCameraProperty(CORE_USB_HANDLE handle, std::uint32_t propertyId,
                                                      const void* values, std::uint32_t count);
WIRELINK_API std::uint32_t CORE_USB_GetCameraProperty(CORE_USB_HANDLE handle, std::uint32_t propertyId,
                                                      void* values, std::uint32_t count);

WIRELINK_API std::uint32_t CORE_USB_StartLiveThread(CORE_USB_HANDLE handle);
WIRELINK_API std::uint32_t CORE_USB_StopLiveThread(CORE_USB_HANDLE handle);
WIRELINK_API std::uint32_t CORE_USB_StartStillThread(CORE_USB_HANDLE handle);
WIRELINK_API std::uint32_t CORE_USB_StopStillThread(CORE_USB_HANDLE handle, int abort);
WIRELINK_API std::uint32_t CORE_USB_StartTrigThread(CORE_USB_HANDLE handle);
WIRELINK_API std::uint32_t CORE_USB_StopTrigThread(CORE_USB_HANDLE handle);

}  // extern "C"
