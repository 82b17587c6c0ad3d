#pragma once
// Control surface of the jig's test build of the camera SDK: the SDK's own
// entry layer over one scripted camera, built as libSencor64.so in a folder
// of its own. The scripted camera keeps its settings, camera memory words and
// last error, answers the kind and colour queries, reads temperatures from a
// sequence, completes stills from scripted frames on its own SDK thread and
// logs every call. Its clock runs the jig's waits at once.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camsdk/camtypes.h"

#define JIGSDK_API __attribute__((visibility("default")))

namespace jigsdk {

struct Script {
  std::string name = "QZ640:1";  // what CAM_CreateCameraEx is given
  int32_t kind = 5;              // parameter 2 of CAM_EST_GetInternalParameterEx
  bool kindFails = false;        // the query fails (error 10), as the simulated cameras do
  int32_t colour = 0;            // 1 monochrome, 0 colour
  bool colourFails = false;      // the colour query fails (error 4)
  // Settings by name: ImageType, Width, Height, SizeMode, Iso, IsoGain, IsoGainCds,
  // ExpMode, AeLock, ShutterNum, ShutterDen, AeShutterNum, AeShutterDen, AeAdjust,
  // PreCapture, Orientation, DefectMode, LvBinning, SiaBinning, WbRed, WbGreen,
  // WbBlue (thousandths), RoiLeft, RoiTop, RoiRight, RoiBottom and the same
  // four of AeRegion (missing ones read 0; shutters 1/1).
  std::map<std::string, int32_t> settings;
  // Operations that fail (e.g. "SetIPPixelDefectsMode") with the error they leave;
  // a count after the name refuses only that call of it ("RegisterCallback#2":
  // the second registration).
  std::map<std::string, tagCAM_ERROR> refusals;
  // The camera is lost from the call of this index in calls() on: that call
  // and every later one fails with error 12 (-1: never).
  int lostFromCall = -1;
  std::map<uint32_t, uint16_t> memory;  // camera memory words (missing ones read 0)
  std::vector<double> temperatures;     // readings in turn, the last repeating (none: 25.0)
  // Frames of the stills in turn, the last repeating; without any a still is
  // a frame of zeros of the still size. The camera writes it into the buffer
  // it was given, whatever the jig has done with it meanwhile, and takes no
  // other still while one is under way.
  std::vector<std::vector<uint16_t>> stills;
  bool completeStills = true;           // false: a still is started and never completes
  uint32_t stillDelayMs = 0;            // a still completes this long (test clock) after its capture

  // QZ420/QZ450: live view, camera parameters and a light model for stills.
  // CAM_LV_GetMovieStateEx answers 0 while true. A live view writes every
  // frame (the live size of its start, 4 bytes a pixel) into the buffer it
  // was last given, and runs on after a refused stop.
  bool liveRunning = false;
  std::vector<int32_t> exposedStatus;   // AE status of successive live frames, the last repeating (none: 1)
  std::map<uint16_t, std::vector<uint32_t>> params;  // 32-bit camera parameters by identifier
  // Parameters that clear themselves after a non-zero write: reads until they
  // read 0 (0: at once, -1: never).
  std::map<uint16_t, int> clearAfterReads = {{0xF008, 0}, {0xF009, 0}, {0x8075, 0}, {0x8076, 0}};
  // When lightSlope > 0 a still of stillWidth x stillHeight gets, in the rows
  // lightTop to lightBottom - 1, 32 + lightSlope x exposure in microseconds
  // (the right half times rightGain), clipped at 4095.
  double lightSlope = 0.0;
  double rightGain = 1.0;
  uint32_t stillWidth = 1940;
  uint32_t stillHeight = 1456;
  uint32_t lightTop = 0;
  uint32_t lightBottom = 1456;

  // QZ660 camera data of group 1: 32-bit words by set (0 and 1 registered
  // defects, 2 and 3 new ones). A set's words are announced (32787), then
  // written (32789); the conversion (32810) must come before the store (32791).
  std::map<uint32_t, std::vector<uint32_t>> dataSets;
  bool loseWord = false;  // the conversion drops the last word of the first non-empty new set
};

// Refusals of camera-data requests are named "SetCameraData(<id>)" or
// "GetCameraData(<id>)"; calls are logged with the identifier and the record.
// Camera parameters: "SetCameraParam" and "GetCameraParam" refuse every write
// or read, "SetCameraParam(0xF00A)" and "GetCameraParam(0xF00A)" those of one
// parameter (identifier in upper-case hexadecimal).

// Puts the scripted camera in every class slot of the SDK's factory; the next
// CAM_CreateCameraEx of any known name makes it.
JIGSDK_API void install(const Script& script);

// State of the camera made last (it stays readable after its deletion).
JIGSDK_API std::vector<std::string> calls();
JIGSDK_API int32_t setting(const std::string& name);
JIGSDK_API uint16_t memoryWord(uint32_t address);
JIGSDK_API std::map<uint32_t, uint16_t> memory();
JIGSDK_API int doneMarks();  // CAM_SetDetectAndSetPixelDefectsDone calls that succeeded
JIGSDK_API int stillsTaken();
JIGSDK_API std::vector<uint32_t> param(uint16_t id);
JIGSDK_API int liveFrames();  // live frames delivered
JIGSDK_API std::vector<uint32_t> dataSet(uint32_t set);
// The callback and user pointer registered last, as the camera holds them.
JIGSDK_API CAM_CALLBACK registeredCallback(void** user);

// The test clock: milliseconds the jig waited since the last reset.
JIGSDK_API uint64_t clockMs();
JIGSDK_API void resetClock();

}  // namespace jigsdk

// The test clock's sleep, which the jig's waits call (a frame of a running live
// view is delivered at each call).
extern "C" JIGSDK_API void RigkitTestClockSleep(uint32_t milliseconds);
