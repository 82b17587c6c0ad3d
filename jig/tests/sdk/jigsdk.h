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
  // PreCapture, Orientation, DefectMode (missing ones read 0; shutters 1/1).
  std::map<std::string, int32_t> settings;
  // Operations that fail (e.g. "SetIPPixelDefectsMode") with the error they leave.
  std::map<std::string, tagCAM_ERROR> refusals;
  std::map<uint32_t, uint16_t> memory;  // camera memory words (missing ones read 0)
  std::vector<double> temperatures;     // readings in turn, the last repeating (none: 25.0)
  std::vector<std::vector<uint16_t>> stills;  // frames of the stills in turn, the last repeating
  bool completeStills = true;           // false: a still is started and never completes
};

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

// The test clock: milliseconds the jig waited since the last reset.
JIGSDK_API uint64_t clockMs();
JIGSDK_API void resetClock();

}  // namespace jigsdk
