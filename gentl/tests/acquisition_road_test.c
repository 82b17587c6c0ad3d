/* The acquisition road as a C consumer drives it over the producer's exports,
 * with one simulated USB3 Vision camera: open with control access, the data
 * stream, four announced and queued buffers, the new-buffer event, an endless
 * acquisition, and 1000 frames checked field by field and byte by byte.
 * Argument: the producer file. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_check.h"
#include "u3vsim.h"

typedef int32_t GC_ERROR;
typedef void* HANDLE;
typedef struct {
  HANDLE buffer;
  void* user;
} NewBufferData;

enum {
  kDeviceAccessControl = 3,
  kEventNewBuffer = 1,
  kInfoIsIncomplete = 7,
  kInfoSizeFilled = 9,
  kInfoWidth = 10,
  kInfoHeight = 11,
  kInfoFrameId = 16,
  kInfoPayloadType = 19,
  kInfoPixelFormat = 20,
  kInfoPixelEndianness = 26,
  kStopKill = 1,
  kQueueAllDiscard = 4
};
#define kInfinite 0xFFFFFFFFFFFFFFFFull
#define kWidth 256u
#define kHeight 64u
#define kFrames 1000
#define kBuffers 4


typedef GC_ERROR (*Plain)(void);
typedef GC_ERROR (*OneHandle)(HANDLE);
typedef GC_ERROR (*OpenOut)(HANDLE*);
typedef GC_ERROR (*Update)(HANDLE, uint8_t*, uint64_t);
typedef GC_ERROR (*OpenByName)(HANDLE, const char*, HANDLE*);
typedef GC_ERROR (*OpenDevice)(HANDLE, const char*, int32_t, HANDLE*);
typedef GC_ERROR (*GetId)(HANDLE, uint32_t, char*, size_t*);
typedef GC_ERROR (*Announce)(HANDLE, void*, size_t, void*, HANDLE*);
typedef GC_ERROR (*Queue)(HANDLE, HANDLE);
typedef GC_ERROR (*Register)(HANDLE, int32_t, HANDLE*);
typedef GC_ERROR (*Unregister)(HANDLE, int32_t);
typedef GC_ERROR (*Start)(HANDLE, int32_t, uint64_t);
typedef GC_ERROR (*Stop)(HANDLE, int32_t);
typedef GC_ERROR (*Flush)(HANDLE, int32_t);
typedef GC_ERROR (*Revoke)(HANDLE, HANDLE, void**, void**);
typedef GC_ERROR (*GetData)(HANDLE, void*, size_t*, uint64_t);
typedef GC_ERROR (*BufferInfo)(HANDLE, HANDLE, int32_t, int32_t*, void*, size_t*);

static void* producer;
static void* bind(const char* name) { return dlsym(producer, name); }

/* Reads one buffer information value of up to 8 bytes. */
static uint64_t info(BufferInfo get, HANDLE ds, HANDLE b, int32_t command, int* ok) {
  uint64_t value = 0;
  size_t size = sizeof value;
  int32_t type = 0;
  if (get(ds, b, command, &type, &value, &size) != 0) *ok = 0;
  return value;
}

int main(int argc, char** argv) {
  REQUIRE(argc == 2);
  const int camera = u3vsim_plug("guid=GUIDC0000001;width=256;height=64;link=0;first_block=0");
  REQUIRE(camera > 0);
  producer = dlopen(argv[1], RTLD_NOW);
  REQUIRE(producer != NULL);
  Plain initLib = (Plain)bind("GCInitLib"), closeLib = (Plain)bind("GCCloseLib");
  OpenOut tlOpen = (OpenOut)bind("TLOpen");
  OneHandle tlClose = (OneHandle)bind("TLClose"), devClose = (OneHandle)bind("DevClose");
  Update tlUpdate = (Update)bind("TLUpdateInterfaceList"), ifUpdate = (Update)bind("IFUpdateDeviceList");
  OpenByName openInterface = (OpenByName)bind("TLOpenInterface"), openStream = (OpenByName)bind("DevOpenDataStream");
  OpenDevice openDevice = (OpenDevice)bind("IFOpenDevice");
  GetId interfaceId = (GetId)bind("TLGetInterfaceID"), streamId = (GetId)bind("DevGetDataStreamID");
  Announce announce = (Announce)bind("DSAnnounceBuffer");
  Queue queue = (Queue)bind("DSQueueBuffer");
  Register registerEvent = (Register)bind("GCRegisterEvent");
  Unregister unregisterEvent = (Unregister)bind("GCUnregisterEvent");
  Start start = (Start)bind("DSStartAcquisition");
  Stop stop = (Stop)bind("DSStopAcquisition");
  Flush flush = (Flush)bind("DSFlushQueue");
  Revoke revoke = (Revoke)bind("DSRevokeBuffer");
  GetData getData = (GetData)bind("EventGetData");
  BufferInfo bufferInfo = (BufferInfo)bind("DSGetBufferInfo");
  REQUIRE(initLib && closeLib && tlOpen && tlClose && devClose && tlUpdate && ifUpdate && openInterface &&
          openStream && openDevice && interfaceId && streamId && announce && queue && registerEvent &&
          unregisterEvent && start && stop && flush && revoke && getData && bufferInfo);

  HANDLE tl = NULL, ifc = NULL, dev = NULL, ds = NULL, event = NULL;
  char id[128];
  size_t size = sizeof id;
  REQUIRE(initLib() == 0);
  REQUIRE(tlOpen(&tl) == 0);
  REQUIRE(tlUpdate(tl, NULL, 0) == 0);
  REQUIRE(interfaceId(tl, 0, id, &size) == 0);
  REQUIRE(openInterface(tl, id, &ifc) == 0);
  REQUIRE(ifUpdate(ifc, NULL, 0) == 0);
  REQUIRE(openDevice(ifc, "GUIDC0000001", kDeviceAccessControl, &dev) == 0);
  size = sizeof id;
  REQUIRE(streamId(dev, 0, id, &size) == 0);
  REQUIRE(strcmp(id, "GUIDC0000001_Stream") == 0);
  REQUIRE(openStream(dev, id, &ds) == 0);

  const size_t frameBytes = kWidth * kHeight;
  uint8_t* memory[kBuffers];
  HANDLE buffers[kBuffers];
  for (int i = 0; i < kBuffers; ++i) {
    memory[i] = malloc(frameBytes);
    REQUIRE(memory[i] != NULL);
    REQUIRE(announce(ds, memory[i], frameBytes, (void*)(uintptr_t)(0x1000 + i), &buffers[i]) == 0);
    REQUIRE(queue(ds, buffers[i]) == 0);
  }
  REQUIRE(registerEvent(ds, kEventNewBuffer, &event) == 0);
  REQUIRE(start(ds, 0, kInfinite) == 0);

  uint64_t last = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    NewBufferData data = {NULL, NULL};
    size = sizeof data;
    REQUIRE(getData(event, &data, &size, 3000) == 0);
    REQUIRE(size == 16);
    int index = 0;
    while (index < kBuffers && buffers[index] != data.buffer) ++index;
    REQUIRE(index < kBuffers);
    REQUIRE(data.user == (void*)(uintptr_t)(0x1000 + index));
    int ok = 1;
    REQUIRE(info(bufferInfo, ds, data.buffer, kInfoPayloadType, &ok) == 1);
    REQUIRE(info(bufferInfo, ds, data.buffer, kInfoWidth, &ok) == kWidth);
    REQUIRE(info(bufferInfo, ds, data.buffer, kInfoHeight, &ok) == kHeight);
    REQUIRE(info(bufferInfo, ds, data.buffer, kInfoPixelFormat, &ok) == 0x01080001u);
    REQUIRE(info(bufferInfo, ds, data.buffer, kInfoSizeFilled, &ok) == frameBytes);
    REQUIRE((info(bufferInfo, ds, data.buffer, kInfoIsIncomplete, &ok) & 0xFF) == 0);
    REQUIRE((int32_t)info(bufferInfo, ds, data.buffer, kInfoPixelEndianness, &ok) == 1);
    const uint64_t block = info(bufferInfo, ds, data.buffer, kInfoFrameId, &ok);
    REQUIRE(ok);
    REQUIRE(frame == 0 || block > last);
    last = block;
    /* The camera's pattern: its block id, then (i + block) % 251. */
    for (size_t i = 0; i < frameBytes; ++i) {
      const uint8_t expected = i < 8 ? (uint8_t)(block >> (8 * i)) : (uint8_t)((i + block) % 251);
      REQUIRE(memory[index][i] == expected);
    }
    REQUIRE(queue(ds, data.buffer) == 0);
  }

  REQUIRE(stop(ds, kStopKill) == 0);
  REQUIRE(flush(ds, kQueueAllDiscard) == 0);
  for (int i = 0; i < kBuffers; ++i) {
    REQUIRE(revoke(ds, buffers[i], NULL, NULL) == 0);
    free(memory[i]);
  }
  REQUIRE(unregisterEvent(ds, kEventNewBuffer) == 0);
  REQUIRE(devClose(dev) == 0);
  REQUIRE(tlClose(tl) == 0);
  REQUIRE(closeLib() == 0);
  dlclose(producer);
  u3vsim_unplug(camera, 1);
  printf("%d frames\n", kFrames);
  return 0;
}
