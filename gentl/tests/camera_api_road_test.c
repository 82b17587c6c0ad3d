/* The camera API over this producer as a C consumer drives it: with
 * GENICAM_GENTL64_PATH naming the output folder, the camera API finds
 * tavren_u3vgentlk.cti on the search path, lists the simulated camera, opens its
 * first data stream ("<device ID>_Stream") and acquires 100 frames, each with the
 * camera's size, a rising frame id and the camera's pattern. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qel_vision_api/vision_api.h"
#include "c_check.h"
#include "u3vsim.h"


enum { kWidth = 320, kHeight = 240, kBuffers = 4, kFrames = 100 };

static uint8_t memory[kBuffers][kWidth * kHeight];

static int EndsWith(const char* text, const char* end) {
  const size_t n = strlen(text), m = strlen(end);
  return n >= m && strcmp(text + n - m, end) == 0;
}

int main(void) {
  const int camera = u3vsim_plug("guid=GUIDW0000001;width=320;height=240;link=0;first_block=0");
  REQUIRE(camera > 0);
  REQUIRE(VISION_Library_Initialize() == 0);
  REQUIRE(VISION_EnvironmentInspector_UpdateCTIPaths() == 0);
  size_t count = 0;
  REQUIRE(VISION_EnvironmentInspector_GetNumCTIPaths(&count) == 0);
  char path[4096] = "";
  for (size_t i = 0; i < count; ++i) {
    char found[4096] = "";
    size_t size = sizeof found;
    REQUIRE(VISION_EnvironmentInspector_GetCTIPath(i, found, &size) == 0);
    if (EndsWith(found, "/tavren_u3vgentlk.cti")) snprintf(path, sizeof path, "%s", found);
  }
  REQUIRE(path[0] != '\0');

  VISION_PRODUCER_LIBRARY* library = NULL;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = NULL;
  VISION_SYSTEM* system = NULL;
  VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = NULL;
  VISION_INTERFACE* itf = NULL;
  VISION_DEVICE_DESCRIPTOR* deviceDescriptor = NULL;
  VISION_DEVICE* device = NULL;
  VISION_DATA_STREAM_DESCRIPTOR* streamDescriptor = NULL;
  VISION_DATA_STREAM* stream = NULL;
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
  char id[64] = "";
  size_t size = sizeof id;
  REQUIRE(VISION_Device_GetID(device, id, &size) == 0);
  REQUIRE(strcmp(id, "GUIDW0000001") == 0);
  size = sizeof id;
  REQUIRE(VISION_DataStream_GetID(stream, id, &size) == 0);
  REQUIRE(strcmp(id, "GUIDW0000001_Stream") == 0);

  for (size_t i = 0; i < kBuffers; ++i) {
    VISION_BUFFER* buffer = NULL;
    REQUIRE(VISION_DataStream_AnnounceBuffer(stream, memory[i], sizeof memory[i], NULL, NULL, NULL, &buffer) == 0);
    REQUIRE(VISION_DataStream_QueueBuffer(stream, buffer) == 0);
  }
  REQUIRE(VISION_DataStream_StartAcquisitionInfinite(stream, 0) == 0);
  size_t last = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    VISION_BUFFER* buffer = NULL;
    REQUIRE(VISION_DataStream_WaitForFinishedBuffer(stream, 3000, &buffer) == 0);
    void* base = NULL;
    size_t width = 0, height = 0, frameId = 0;
    REQUIRE(VISION_Buffer_GetBasePtr(buffer, &base) == 0);
    REQUIRE(VISION_Buffer_GetWidth(buffer, &width) == 0);
    REQUIRE(VISION_Buffer_GetHeight(buffer, &height) == 0);
    REQUIRE(VISION_Buffer_GetFrameID(buffer, &frameId) == 0);
    REQUIRE(width == kWidth && height == kHeight);
    REQUIRE(frame == 0 || frameId > last);
    last = frameId;
    /* The camera's pattern: its block id, then (i + block) % 251. */
    const uint8_t* data = base;
    for (size_t i = 0; i < sizeof memory[0]; ++i) {
      const uint8_t expected = i < 8 ? (uint8_t)(frameId >> (8 * i)) : (uint8_t)((i + frameId) % 251);
      REQUIRE(data[i] == expected);
    }
    REQUIRE(VISION_DataStream_QueueBuffer(stream, buffer) == 0);
  }
  REQUIRE(VISION_DataStream_Destruct(stream) == 0);
  REQUIRE(VISION_ProducerLibrary_Destruct(library) == 0);
  REQUIRE(VISION_Library_Close() == 0);
  REQUIRE(u3vsim_unplug(camera, 1) == 0);
  printf("%d frames through the camera API\n", kFrames);
  return 0;
}
