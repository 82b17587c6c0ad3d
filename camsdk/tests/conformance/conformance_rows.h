#pragma once
// The table of camera set-ups the conformance checks run against: each row
// names its camera, how its simulator starts and which checks do not apply
// (with the reason).

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "camsdk/camapi.h"

namespace conformance {

enum class Check {
  OpenInitDelete = 1,
  LiveStartStop,
  StillDuringLive,
  SettersDuringLive,
  CallsFromCallbacks,
  WrongState,
  ConcurrentCalls,
  DeleteAndExit,
  BadArguments,
};
constexpr int kChecks = 9;
const char* checkName(Check check);

struct Row {
  std::string name;      // ends every test name of the row: carries the model
  std::string cameraId;  // as CAM_EnumCameraEx names it
  bool attached = false;  // a real camera: no simulator, refusals with 10 skip

  // The simulator's set-up: libraries of the output folder copied into the
  // row's folder with the Sencor.ini beside them (none: the SDK as built),
  // files written into the row's working folder, environment, and the
  // CoreSim program with its product id.
  std::vector<std::string> libraries;
  std::string sencorIni;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> env;
  std::optional<int> coreSimProduct;

  // Set before live view starts: a live size (families that bin only below
  // their full size), then a region, to keep frames small.
  std::optional<std::pair<int32_t, int32_t>> liveSize;
  std::optional<tagCAM_RECTANGLE_EX> liveRegion;
  // A region live view takes while it runs, and the frame size it gives.
  std::optional<tagCAM_RECTANGLE_EX> region;
  int32_t regionWidth = 0, regionHeight = 0;
  std::string noRegion;  // why there is none
  // A binning mode live view takes while it runs, and the frame size it gives.
  std::optional<int32_t> binning;
  int32_t binnedWidth = 0, binnedHeight = 0;
  std::string noBinning;
  // Added to a region or binning setter's time limit: what the family's own
  // restart of live view takes beyond the frames (why in the row).
  std::chrono::milliseconds liveRestart{0};

  // The family's answer to a live stop while idle: the pair of a refusal, or
  // none when it takes the stop as done.
  std::optional<std::pair<int, int>> idleStopRefusal = std::pair{kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE};

  // Setters the camera refuses by design for the value its own getter reads
  // (the simulated QZ660 takes no exposure mode at all): the reason shown
  // with "not applicable" instead of a failure.
  std::map<std::string, std::string> refusals;

  // Checks that do not apply, or that a fault mended elsewhere keeps from
  // running: the reason shown in the table.
  std::map<Check, std::string> skips;
  // Checks that fail for a fault not yet mended: run, reported, not counted.
  std::map<Check, std::string> expectedFailures;
};

inline std::ostream& operator<<(std::ostream& os, const Row& row) { return os << row.name; }

// The rows of this run: the simulated families, or the one attached camera.
const std::vector<Row>& rows();
// Switches the table to one attached camera (--camera ID).
void useAttachedCamera(const std::string& id);
const Row* findRow(const std::string& name);

}  // namespace conformance
