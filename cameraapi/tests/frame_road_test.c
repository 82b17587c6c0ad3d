/* The frame road as a C caller drives it, over the mock producer whose path
   is the first argument: a data stream opened from its descriptor, four
   buffers of the caller's memory announced and queued, acquisition without
   limit, 100 finished buffers checked and queued again, then the stream's
   destruction handing every buffer back through its revocation callback. */

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_vision_api/vision_api.h"
#include "read_string.h"

static int failures = 0;

#define CHECK(cond)                                                 \
  do {                                                              \
    if (!(cond)) {                                                  \
      ++failures;                                                   \
      printf("FAILED line %d: %s\n", __LINE__, #cond);              \
    }                                                               \
  } while (0)
#define REQUIRE(cond)                                               \
  do {                                                              \
    if (!(cond)) {                                                  \
      printf("FAILED line %d: %s\n", __LINE__, #cond);              \
      return 1;                                                     \
    }                                                               \
  } while (0)

enum { kWidth = 640, kHeight = 480, kBuffers = 4, kFrames = 100 };
static const size_t kMono8 = 0x01080001;

static uint8_t memory[kBuffers][kWidth * kHeight];
static int revoked[kBuffers];

static void OnRevoked(void* buffer, void* userPtr, void* context) {
  const size_t index = (size_t)((uint8_t(*)[kWidth * kHeight])buffer - memory);
  if (index < kBuffers && userPtr == (void*)(memory[index] + 1) && context == (void*)revoked) ++revoked[index];
}

typedef void (*ResetFn)(void);
typedef void (*FormatFn)(uint32_t, uint32_t, uint32_t);
typedef int32_t (*LogFn)(char*, size_t*);

int main(int argc, char** argv) {
  REQUIRE(argc == 2);
  const char* path = argv[1];
  void* mock = dlopen(path, RTLD_NOW);
  REQUIRE(mock != NULL);
  ResetFn reset = (ResetFn)dlsym(mock, "MockTL_Reset");
  FormatFn format = (FormatFn)dlsym(mock, "MockTL_SetStreamFormat");
  LogFn callLog = (LogFn)dlsym(mock, "MockTL_GetCallLog");
  REQUIRE(reset && format && callLog);
  reset();
  format(kWidth, kHeight, (uint32_t)kMono8);

  VISION_PRODUCER_LIBRARY* library = NULL;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = NULL;
  VISION_SYSTEM* system = NULL;
  VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = NULL;
  VISION_INTERFACE* itf = NULL;
  VISION_DEVICE_DESCRIPTOR* deviceDescriptor = NULL;
  VISION_DEVICE* device = NULL;
  VISION_DATA_STREAM_DESCRIPTOR* streamDescriptor = NULL;
  VISION_DATA_STREAM* stream = NULL;
  REQUIRE(VISION_Library_Initialize() == 0);
  REQUIRE(VISION_ProducerLibrary_Construct(path, strlen(path) + 1, &library) == 0);
  REQUIRE(VISION_ProducerLibrary_GetSystem(library, &systemDescriptor) == 0);
  REQUIRE(VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system) == 0);
  REQUIRE(VISION_System_UpdateInterfaces(system, 0) == 0);
  REQUIRE(VISION_System_GetInterface(system, 0, &interfaceDescriptor) == 0);
  REQUIRE(VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf) == 0);
  REQUIRE(VISION_Interface_UpdateDevices(itf, 0) == 0);
  REQUIRE(VISION_Interface_GetDevice(itf, 0, &deviceDescriptor) == 0);
  REQUIRE(VISION_DeviceDescriptor_OpenDevice(deviceDescriptor, 3, &device) == 0);
  REQUIRE(VISION_Device_GetDataStream(device, 0, &streamDescriptor) == 0);
  REQUIRE(VISION_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream) == 0);

  char* deviceKey = NULL;
  char* streamKey = NULL;
  VISION_READ_STRING(VISION_Device_GetKey, device, deviceKey);
  VISION_READ_STRING(VISION_DataStream_GetKey, stream, streamKey);
  REQUIRE(deviceKey != NULL && streamKey != NULL);
  const size_t deviceKeyLength = strlen(deviceKey);
  CHECK(strncmp(streamKey, deviceKey, deviceKeyLength) == 0 && strcmp(streamKey + deviceKeyLength, "|Stream0") == 0);
  free(deviceKey);
  free(streamKey);

  VISION_BUFFER* handles[kBuffers];
  for (size_t i = 0; i < kBuffers; ++i) {
    REQUIRE(VISION_DataStream_AnnounceBuffer(stream, memory[i], sizeof memory[i], memory[i] + 1, OnRevoked,
                                             (void*)revoked, &handles[i]) == 0);
    REQUIRE(VISION_DataStream_QueueBuffer(stream, handles[i]) == 0);
  }
  REQUIRE(VISION_DataStream_StartAcquisitionInfinite(stream, 0) == 0);
  size_t logSize = 0;
  REQUIRE(callLog(NULL, &logSize) == 0);
  char* log = malloc(logSize + 1);
  REQUIRE(log != NULL && callLog(log, &logSize) == 0);
  log[logSize] = '\0';
  CHECK(strstr(log, "DSStartAcquisition 0 18446744073709551615\n") != NULL);
  free(log);

  for (size_t frame = 1; frame <= kFrames && failures == 0; ++frame) {
    VISION_BUFFER* buffer = NULL;
    REQUIRE(VISION_DataStream_WaitForFinishedBuffer(stream, 1000, &buffer) == 0);
    size_t index = kBuffers;
    for (size_t i = 0; i < kBuffers; ++i)
      if (handles[i] == buffer) index = i;
    REQUIRE(index < kBuffers);
    void* base = NULL;
    size_t width = 0, height = 0, pixelFormat = 0, frameId = 0;
    REQUIRE(VISION_Buffer_GetBasePtr(buffer, &base) == 0);
    REQUIRE(VISION_Buffer_GetWidth(buffer, &width) == 0);
    REQUIRE(VISION_Buffer_GetHeight(buffer, &height) == 0);
    REQUIRE(VISION_Buffer_GetPixelFormat(buffer, &pixelFormat) == 0);
    REQUIRE(VISION_Buffer_GetFrameID(buffer, &frameId) == 0);
    CHECK(base == (void*)memory[index]);
    CHECK(width == kWidth && height == kHeight && pixelFormat == kMono8);
    CHECK(frameId == frame);
    /* Pixel (x, y) of frame n is x + y + n. */
    for (size_t y = 0; y < kHeight; y += 37)
      for (size_t x = 0; x < kWidth; x += 53) CHECK(memory[index][y * kWidth + x] == (uint8_t)(x + y + frame));
    REQUIRE(VISION_DataStream_QueueBuffer(stream, buffer) == 0);
  }

  REQUIRE(VISION_DataStream_Destruct(stream) == 0);
  for (size_t i = 0; i < kBuffers; ++i) CHECK(revoked[i] == 1);
  size_t width = 0;
  CHECK(VISION_Buffer_GetWidth(handles[0], &width) == 10);
  REQUIRE(VISION_ProducerLibrary_Destruct(library) == 0);
  REQUIRE(VISION_Library_Close() == 0);
  dlclose(mock);
  printf("%s\n", failures == 0 ? "frame road passed" : "frame road FAILED");
  return failures == 0 ? 0 : 1;
}
