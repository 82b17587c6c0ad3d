/* vision-e2e-acquire [producer file name] [--interrupt]

   An acquisition driven through the camera API from C, end to end, over the
   GenTL producer that GENICAM_GENTL64_PATH lists: the one whose file name is
   the argument, else the first that loads and shows a device. It sets the
   camera to Mono8 640 x 480 with an exposure of 10000 us, opens "Stream0"
   (required on the mock camera; elsewhere the first data stream when the
   device has no "Stream0"), announces eight buffers of its own, receives 1,000 frames with increasing
   frame IDs (the test pattern checked on the mock camera, ChunkWidth through
   the chunk nodes where the camera offers chunks; a frame lost because the
   program fell behind and no buffer was queued must be counted by the
   producer's underrun count), stops, revokes and closes
   everything. With --interrupt a second thread ends the wait and closes the
   library part-way; the close hands every buffer back (eight revocation
   callbacks), the calls after it give 2, and after a new initialisation the
   old handles give 10.

   Exits 0 when every step held, otherwise prints the first failing step. */

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_vision_api/vision_api.h"
#include "read_string.h"

enum { kWidth = 640, kHeight = 480, kBuffers = 8, kFrames = 1000, kInterruptAt = 50 };
static const int64_t kMono8 = 0x01080001;

static const char* step = "start";

/* The step's call, and on failure the code and the library's last error. */
#define DO(what, call)                                                  \
  do {                                                                  \
    step = what;                                                        \
    const int32_t code_ = (call);                                       \
    if (code_ != 0) return Fail(code_);                                 \
  } while (0)
#define EXPECT(what, cond)                                              \
  do {                                                                  \
    step = what;                                                        \
    if (!(cond)) return Fail(0);                                        \
  } while (0)

static int Fail(int32_t code) {
  /* The text may hold a path of any length: its size is asked first. */
  size_t size = 0;
  int32_t last = 0;
  char* text = NULL;
  if (VISION_Library_GetLastError(&last, NULL, &size) == 0 && (text = malloc(size)) != NULL &&
      VISION_Library_GetLastError(&last, text, &size) != 0)
    text[0] = '\0';
  printf("FAILED at \"%s\": code %d, last error %d \"%s\"\n", step, code, last, text != NULL ? text : "");
  free(text);
  return 1;
}

static int EndsWith(const char* text, const char* tail) {
  const size_t n = strlen(text), m = strlen(tail);
  return n >= m && strcmp(text + n - m, tail) == 0;
}

static const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

/* ---- the caller's buffers ---- */

static uint8_t* memory[kBuffers];
static int revocations;
static pthread_mutex_t revocationLock = PTHREAD_MUTEX_INITIALIZER;

static void OnRevoked(void* buffer, void* userPtr, void* context) {
  (void)context;
  pthread_mutex_lock(&revocationLock);
  if (userPtr != NULL && *(uint8_t**)userPtr == buffer) ++revocations;
  pthread_mutex_unlock(&revocationLock);
}

/* ---- node helpers ---- */

static VISION_NODE* Find(VISION_NODE_MAP* map, const char* name) {
  VISION_NODE* node = NULL;
  return VISION_NodeMap_FindNode(map, name, strlen(name) + 1, &node) == 0 ? node : NULL;
}

static int Has(VISION_NODE_MAP* map, const char* name) {
  int8_t has = 0;
  return VISION_NodeMap_GetHasNode(map, name, strlen(name) + 1, &has) == 0 && has;
}

static int32_t SetInteger(VISION_NODE_MAP* map, const char* name, int64_t value) {
  VISION_INTEGER_NODE* node = NULL;
  const int32_t code = VISION_Node_ToIntegerNode(Find(map, name), &node);
  return code != 0 ? code : VISION_IntegerNode_SetValue(node, value);
}

static int32_t GetInteger(VISION_NODE_MAP* map, const char* name, int64_t* value) {
  VISION_INTEGER_NODE* node = NULL;
  const int32_t code = VISION_Node_ToIntegerNode(Find(map, name), &node);
  return code != 0 ? code : VISION_IntegerNode_GetValue(node, 0, value);
}

/* ---- the producer ---- */

/* The system of the first producer listed that loads and shows a device, or of
   the one with that file name. */
static int32_t OpenProducer(const char* wanted, VISION_PRODUCER_LIBRARY** library, VISION_SYSTEM** system,
                            VISION_INTERFACE** itf) {
  size_t count = 0;
  int32_t code = VISION_EnvironmentInspector_UpdateCTIPaths();
  if (code != 0) return code;
  if ((code = VISION_EnvironmentInspector_GetNumCTIPaths(&count)) != 0) return code;
  for (size_t i = 0; i < count; ++i) {
    char* path = NULL;
    VISION_READ_STRING(VISION_EnvironmentInspector_GetCTIPath, i, path);
    if (path == NULL) continue;
    if (wanted != NULL && strcmp(BaseName(path), wanted) != 0) {
      free(path);
      continue;
    }
    VISION_SYSTEM_DESCRIPTOR* systemDescriptor = NULL;
    VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = NULL;
    size_t interfaces = 0, devices = 0;
    *library = NULL;
    *system = NULL;
    *itf = NULL;
    if (VISION_ProducerLibrary_Construct(path, strlen(path) + 1, library) == 0 &&
        VISION_ProducerLibrary_GetSystem(*library, &systemDescriptor) == 0 &&
        VISION_SystemDescriptor_OpenSystem(systemDescriptor, system) == 0 &&
        VISION_System_UpdateInterfaces(*system, 1000) == 0 &&
        VISION_System_GetNumInterfaces(*system, &interfaces) == 0 && interfaces > 0 &&
        VISION_System_GetInterface(*system, 0, &interfaceDescriptor) == 0 &&
        VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, itf) == 0 &&
        VISION_Interface_UpdateDevices(*itf, 1000) == 0 && VISION_Interface_GetNumDevices(*itf, &devices) == 0 &&
        devices > 0) {
      free(path);
      return 0;
    }
    free(path);
    if (*library != NULL) VISION_ProducerLibrary_Destruct(*library);
    if (wanted != NULL) break;
  }
  step = "find a producer with a device in GENICAM_GENTL64_PATH";
  return 1;
}

/* ---- the interruption ---- */

struct Interruption {
  VISION_DATA_STREAM* stream;
  pthread_mutex_t lock;
  pthread_cond_t due;
  int go;
  int32_t killCode, closeCode;
};

static void* Interrupt(void* argument) {
  struct Interruption* in = (struct Interruption*)argument;
  pthread_mutex_lock(&in->lock);
  while (!in->go) pthread_cond_wait(&in->due, &in->lock);
  pthread_mutex_unlock(&in->lock);
  in->killCode = VISION_DataStream_KillWait(in->stream);
  in->closeCode = VISION_Library_Close();
  return NULL;
}

int main(int argc, char** argv) {
  const char* wanted = NULL;
  int interrupt = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--interrupt") == 0) {
      interrupt = 1;
    } else {
      wanted = argv[i];
    }
  }

  VISION_PRODUCER_LIBRARY* library = NULL;
  VISION_SYSTEM* system = NULL;
  VISION_INTERFACE* itf = NULL;
  DO("initialise the library", VISION_Library_Initialize());
  DO("open a producer's system and first interface", OpenProducer(wanted, &library, &system, &itf));

  VISION_DEVICE_DESCRIPTOR* descriptor = NULL;
  VISION_DEVICE* device = NULL;
  DO("take the first device", VISION_Interface_GetDevice(itf, 0, &descriptor));
  DO("open the device with control access", VISION_DeviceDescriptor_OpenDevice(descriptor, 3, &device));
  char vendor[256] = "", model[256] = "";
  size_t size = sizeof vendor;
  DO("read the vendor", VISION_DeviceDescriptor_GetVendorName(descriptor, vendor, &size));
  size = sizeof model;
  DO("read the model", VISION_DeviceDescriptor_GetModelName(descriptor, model, &size));
  const int mock = strcmp(vendor, "Mock") == 0 && strcmp(model, "MockCam") == 0;

  VISION_REMOTE_DEVICE* remote = NULL;
  VISION_MODULE* module = NULL;
  VISION_NODE_MAP* map = NULL;
  DO("take the remote device", VISION_Device_GetRemoteDevice(device, &remote));
  DO("view it as a module", VISION_RemoteDevice_ToModule(remote, &module));
  DO("take its node map", VISION_Module_GetNodeMap(module, 0, &map));

  VISION_ENUMERATION_NODE* pixelFormat = NULL;
  VISION_FLOAT_NODE* exposure = NULL;
  DO("find PixelFormat", VISION_Node_ToEnumerationNode(Find(map, "PixelFormat"), &pixelFormat));
  DO("set PixelFormat Mono8", VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(pixelFormat, "Mono8", 6));
  DO("set Width 640", SetInteger(map, "Width", kWidth));
  DO("set Height 480", SetInteger(map, "Height", kHeight));
  DO("find ExposureTime", VISION_Node_ToFloatNode(Find(map, "ExposureTime"), &exposure));
  DO("set ExposureTime 10000", VISION_FloatNode_SetValue(exposure, 10000.0));
  const int chunks = Has(map, "ChunkModeActive") && Has(map, "ChunkWidth");
  if (chunks) {
    VISION_BOOLEAN_NODE* chunkMode = NULL;
    DO("find ChunkModeActive", VISION_Node_ToBooleanNode(Find(map, "ChunkModeActive"), &chunkMode));
    DO("set ChunkModeActive", VISION_BooleanNode_SetValue(chunkMode, 1));
  }

  /* "Stream0" where the device has one (the mock's must), else its first. */
  VISION_DATA_STREAM* stream = NULL;
  VISION_DATA_STREAM_DESCRIPTOR* chosen = NULL;
  size_t streams = 0;
  DO("count the data streams", VISION_Device_GetNumDataStreams(device, &streams));
  for (size_t i = 0; i < streams; ++i) {
    VISION_DATA_STREAM_DESCRIPTOR* streamDescriptor = NULL;
    char* key = NULL;
    DO("take a data stream descriptor", VISION_Device_GetDataStream(device, i, &streamDescriptor));
    VISION_READ_STRING(VISION_DataStreamDescriptor_GetKey, streamDescriptor, key);
    EXPECT("read its key", key != NULL);
    const int isStream0 = EndsWith(key, "|Stream0");
    free(key);
    if (isStream0) {
      chosen = streamDescriptor;
      break;
    }
    if (i == 0 && !mock) chosen = streamDescriptor;
  }
  EXPECT(mock ? "find Stream0" : "find a data stream", chosen != NULL);
  DO("open the data stream", VISION_DataStreamDescriptor_OpenDataStream(chosen, &stream));

  size_t payload = 0;
  DO("read the payload size", VISION_DataStream_GetPayloadSize(stream, &payload));
  EXPECT("a payload that holds a frame", payload >= (size_t)kWidth * kHeight);
  VISION_BUFFER* buffers[kBuffers];
  for (int i = 0; i < kBuffers; ++i) {
    memory[i] = (uint8_t*)malloc(payload);
    EXPECT("allocate a buffer", memory[i] != NULL);
    DO("announce a buffer", VISION_DataStream_AnnounceBuffer(stream, memory[i], payload, &memory[i], OnRevoked, NULL,
                                                            &buffers[i]));
    DO("queue a buffer", VISION_DataStream_QueueBuffer(stream, buffers[i]));
  }

  struct Interruption in = {stream, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, -1, -1};
  pthread_t interrupter;
  if (interrupt) EXPECT("start the interrupting thread", pthread_create(&interrupter, NULL, Interrupt, &in) == 0);

  DO("start the acquisition", VISION_DataStream_StartAcquisitionInfinite(stream, 0));
  size_t lastFrame = 0;
  uint64_t missing = 0, underruns = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    if (interrupt && frame == kInterruptAt) {
      pthread_mutex_lock(&in.lock);
      in.go = 1;
      pthread_cond_signal(&in.due);
      pthread_mutex_unlock(&in.lock);
      /* Only waits from here: the library may close under any other call. A
         kill that comes between two waits leaves the next to its time-out. */
      int32_t waited = 0;
      for (VISION_BUFFER* finished = NULL; waited == 0;)
        waited = VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished);
      /* Killed (3), or the close came first (2, 10), or it ran through the
         wait's own producer calls (1), or the kill came between two waits (13). */
      pthread_join(interrupter, NULL);
      EXPECT("KillWait and the close from the other thread", in.killCode == 0 && in.closeCode == 0);
      /* The close tears the stream down itself, also while a wait holds it:
         every buffer has come back, so its memory is the caller's again. */
      pthread_mutex_lock(&revocationLock);
      const int handedBack = revocations;
      pthread_mutex_unlock(&revocationLock);
      EXPECT("eight revocation callbacks at the close", handedBack == kBuffers);
      EXPECT("a call after the close gives 2", VISION_DataStream_QueueBuffer(stream, buffers[0]) == 2);
      DO("initialise again", VISION_Library_Initialize());
      EXPECT("an old stream handle gives 10", VISION_DataStream_QueueBuffer(stream, buffers[0]) == 10);
      EXPECT("an old device handle gives 10", VISION_Device_GetNumDataStreams(device, &streams) == 10);
      DO("close the library", VISION_Library_Close());
      for (int i = 0; i < kBuffers; ++i) free(memory[i]);
      printf("interrupted after %d frames (wait ended with %d, %d buffers handed back), every step held\n", frame,
             waited, handedBack);
      return 0;
    }
    VISION_BUFFER* buffer = NULL;
    const int32_t waited = VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &buffer);
    DO("wait for a finished buffer", waited);
    size_t frameId = 0;
    uint8_t* base = NULL;
    DO("read the frame ID", VISION_Buffer_GetFrameID(buffer, &frameId));
    EXPECT("increasing frame IDs", frame == 0 || frameId > lastFrame);
    if (frame != 0 && frameId != lastFrame + 1) {
      /* A consumer that falls behind loses frames, but never silently: the
         producer has counted every one by the time a later frame comes. */
      missing += frameId - lastFrame - 1;
      DO("read the underrun count", VISION_DataStream_GetNumUnderruns(stream, &underruns));
      EXPECT("every missing frame counted as an underrun", missing <= underruns);
    }
    lastFrame = frameId;
    DO("read the base pointer", VISION_Buffer_GetBasePtr(buffer, (void**)&base));
    size_t format = 0;
    DO("read the pixel format", VISION_Buffer_GetPixelFormat(buffer, &format));
    EXPECT("Mono8 frames", format == (size_t)kMono8);
    if (mock) {
      /* The mock's pattern: pixel (x, y) of frame n is x + y + n. */
      static const int points[][2] = {{0, 0}, {639, 0}, {0, 479}, {321, 123}, {639, 479}};
      for (size_t p = 0; p < sizeof points / sizeof points[0]; ++p) {
        const int x = points[p][0], y = points[p][1];
        EXPECT("the mock's test pattern", base[(size_t)y * kWidth + x] == (uint8_t)(x + y + frameId));
      }
    }
    if (chunks) {
      int64_t chunkWidth = 0;
      DO("feed the chunk nodes", VISION_NodeMap_UpdateChunkNodes(map, buffer));
      DO("read ChunkWidth", GetInteger(map, "ChunkWidth", &chunkWidth));
      EXPECT("ChunkWidth 640", chunkWidth == kWidth);
    }
    DO("queue the buffer again", VISION_DataStream_QueueBuffer(stream, buffer));
  }
  EXPECT("the interruption came", !interrupt);

  DO("stop the acquisition", VISION_DataStream_StopAcquisition(stream, 0));
  DO("flush the queues", VISION_DataStream_Flush(stream, 4));
  for (int i = 0; i < kBuffers; ++i) DO("revoke a buffer", VISION_DataStream_RevokeBuffer(stream, buffers[i]));
  EXPECT("eight revocation callbacks", revocations == kBuffers);
  DO("destroy the stream", VISION_DataStream_Destruct(stream));
  DO("destroy the device", VISION_Device_Destruct(device));
  DO("destroy the interface", VISION_Interface_Destruct(itf));
  DO("destroy the system", VISION_System_Destruct(system));
  DO("destroy the producer", VISION_ProducerLibrary_Destruct(library));
  DO("close the library", VISION_Library_Close());
  for (int i = 0; i < kBuffers; ++i) free(memory[i]);
  printf("%d frames%s%s, %llu missing and counted as underruns, every step held\n", kFrames,
         mock ? ", the mock's pattern" : "", chunks ? ", ChunkWidth through the chunk nodes" : "",
         (unsigned long long)missing);
  return 0;
}
