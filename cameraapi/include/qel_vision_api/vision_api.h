#ifndef QEL_VISION_API_VISION_API_H
#define QEL_VISION_API_VISION_API_H
/* The C interface of qel_vision_api: return codes, handle types, callback
   types and the 405 VISION_* functions. Every function returns a
   VISION_RETURN_CODE; on a code other than 0 the calling thread's last error
   (VISION_Library_GetLastError) holds the same code with a text. */

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(QEL_VISION_API_BUILD)
#define VISION_API __declspec(dllexport)
#else
#define VISION_API __declspec(dllimport)
#endif
#else
#define VISION_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VISION_RETURN_CODE;
enum {
  VISION_RETURN_CODE_SUCCESS = 0,
  VISION_RETURN_CODE_ERROR = 1,
  VISION_RETURN_CODE_NOT_INITIALIZED = 2,
  VISION_RETURN_CODE_ABORTED = 3,
  VISION_RETURN_CODE_BAD_ACCESS = 4,
  VISION_RETURN_CODE_BAD_ALLOC = 5,
  VISION_RETURN_CODE_BUFFER_TOO_SMALL = 6,
  VISION_RETURN_CODE_INVALID_ADDRESS = 7,
  VISION_RETURN_CODE_INVALID_ARGUMENT = 8,
  VISION_RETURN_CODE_INVALID_CAST = 9,
  VISION_RETURN_CODE_INVALID_HANDLE = 10,
  VISION_RETURN_CODE_NOT_FOUND = 11,
  VISION_RETURN_CODE_OUT_OF_RANGE = 12,
  VISION_RETURN_CODE_TIMEOUT = 13,
  VISION_RETURN_CODE_NOT_AVAILABLE = 14,
  VISION_RETURN_CODE_NOT_IMPLEMENTED = 15,
  VISION_RETURN_CODE_CTI_LOADING_ERROR = 16
};

/* Handle kinds 0 to 33: a handle is a pointer to one of these opaque types. */
typedef struct VISION_PRODUCER_LIBRARY VISION_PRODUCER_LIBRARY;
typedef struct VISION_SYSTEM_DESCRIPTOR VISION_SYSTEM_DESCRIPTOR;
typedef struct VISION_SYSTEM VISION_SYSTEM;
typedef struct VISION_INTERFACE_DESCRIPTOR VISION_INTERFACE_DESCRIPTOR;
typedef struct VISION_INTERFACE VISION_INTERFACE;
typedef struct VISION_DEVICE_DESCRIPTOR VISION_DEVICE_DESCRIPTOR;
typedef struct VISION_DEVICE VISION_DEVICE;
typedef struct VISION_REMOTE_DEVICE VISION_REMOTE_DEVICE;
typedef struct VISION_DATA_STREAM_DESCRIPTOR VISION_DATA_STREAM_DESCRIPTOR;
typedef struct VISION_DATA_STREAM VISION_DATA_STREAM;
typedef struct VISION_BUFFER VISION_BUFFER;
typedef struct VISION_BUFFER_CHUNK VISION_BUFFER_CHUNK;
typedef struct VISION_BUFFER_PART VISION_BUFFER_PART;
typedef struct VISION_MODULE_DESCRIPTOR VISION_MODULE_DESCRIPTOR;
typedef struct VISION_MODULE VISION_MODULE;
typedef struct VISION_NODE_MAP VISION_NODE_MAP;
typedef struct VISION_NODE VISION_NODE;
typedef struct VISION_INTEGER_NODE VISION_INTEGER_NODE;
typedef struct VISION_BOOLEAN_NODE VISION_BOOLEAN_NODE;
typedef struct VISION_COMMAND_NODE VISION_COMMAND_NODE;
typedef struct VISION_FLOAT_NODE VISION_FLOAT_NODE;
typedef struct VISION_STRING_NODE VISION_STRING_NODE;
typedef struct VISION_REGISTER_NODE VISION_REGISTER_NODE;
typedef struct VISION_CATEGORY_NODE VISION_CATEGORY_NODE;
typedef struct VISION_ENUMERATION_NODE VISION_ENUMERATION_NODE;
typedef struct VISION_ENUMERATION_ENTRY_NODE VISION_ENUMERATION_ENTRY_NODE;
typedef struct VISION_PORT VISION_PORT;
typedef struct VISION_PORT_URL VISION_PORT_URL;
typedef struct VISION_EVENT_SUPPORTING_MODULE VISION_EVENT_SUPPORTING_MODULE;
typedef struct VISION_EVENT_CONTROLLER VISION_EVENT_CONTROLLER;
typedef struct VISION_EVENT VISION_EVENT;
typedef struct VISION_FIRMWARE_UPDATER VISION_FIRMWARE_UPDATER;
typedef struct VISION_FIRMWARE_UPDATE_INFORMATION VISION_FIRMWARE_UPDATE_INFORMATION;
typedef struct VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER;

/* Kind 34: one registered callback, a pointer-sized value handed out by the
   Register functions and taken back by value by the Unregister functions. */
typedef struct VISION_CALLBACK_HANDLE_VALUE* VISION_CALLBACK_HANDLE;

/* Callbacks get back the context given at registration as their last
   argument. Strings point into the library's memory, valid during the call,
   with a size that counts the terminating NUL. */
typedef void (*VISION_INTERFACE_FOUND_CALLBACK)(VISION_INTERFACE_DESCRIPTOR* descriptor, void* context);
typedef void (*VISION_INTERFACE_LOST_CALLBACK)(const char* id, size_t idSize, void* context);
typedef void (*VISION_DEVICE_FOUND_CALLBACK)(VISION_DEVICE_DESCRIPTOR* descriptor, void* context);
typedef void (*VISION_DEVICE_LOST_CALLBACK)(const char* id, size_t idSize, void* context);
typedef void (*VISION_NODE_CHANGED_CALLBACK)(VISION_NODE* node, void* context);
typedef void (*VISION_INFORMATION_CHANGED_CALLBACK)(const int32_t* changedRoles, size_t numChangedRoles,
                                                    void* context);
typedef void (*VISION_BUFFER_REVOCATION_CALLBACK)(void* buffer, void* userPtr, void* context);
typedef void (*VISION_FIRMWARE_UPDATE_STARTED_CALLBACK)(VISION_FIRMWARE_UPDATE_INFORMATION* information,
                                                        uint32_t value, void* context);
typedef void (*VISION_FIRMWARE_UPDATE_STEP_STARTED_CALLBACK)(int32_t step, uint32_t value, const char* description,
                                                             size_t descriptionSize, void* context);
typedef void (*VISION_FIRMWARE_UPDATE_STEP_PROGRESS_CHANGED_CALLBACK)(int32_t step, double progress, void* context);
typedef void (*VISION_FIRMWARE_UPDATE_STEP_FINISHED_CALLBACK)(int32_t step, void* context);
typedef void (*VISION_FIRMWARE_UPDATE_FINISHED_CALLBACK)(void* context);
typedef void (*VISION_FIRMWARE_UPDATE_FAILED_CALLBACK)(const char* message, size_t messageSize, void* context);

#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args) \
  VISION_API VISION_RETURN_CODE name params;
#include "qel_vision_api/vision_exports.inc"
#undef VISION_EXPORT

#ifdef __cplusplus
}
#endif

#endif
