#pragma once
// What every feature controller of the frame-grabber cameras shares: the
// common-parts triple it was made from, its own error pair, the live-view
// condition its region was set in, and the one lock that serialises its
// operations against the camera's frame path and timer thread.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "camsdk/camtypes.h"
#include "controllers/coordinatesconverterqz.h"
#include "framegrabber/fgtypes.h"

class CVirtualCamera;
class CErrorConverterQZ;

class CFgController {
 public:
  CFgController(const CFgController&) = delete;
  CFgController& operator=(const CFgController&) = delete;

  // a / b rounded half up (b / 2 truncated); 0 when b is 0.
  static uint64_t RoundDiv(uint64_t a, uint64_t b);

 protected:
  explicit CFgController(void** parts);
  ~CFgController();

  void SetError(tagCAM_ERROR error);
  void ConvertCameraBoardFuncError(int32_t result);
  int CopyLastError(tagCAM_ERROR* last) const;
  int CopyDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) const;
  int MemoryLVCondition();
  // Board parameter access; the caller checks that a board exists. A failure
  // leaves the converted board error in the pair.
  bool WriteParam(int id, uint16_t* words, long bytes);
  bool ReadParam(int id, uint16_t* words, long bytes);
  // Region -> sensor area words x, y, width, height; false when the region leaves the sensor.
  bool SensorArea(const tagCAM_RECTANGLE_EX* region, int noOrientation, uint16_t words[4]);
  // Converts a region to its sensor area and writes it with `write`; with
  // `lastArea` the write is skipped when the area did not change, and the area
  // written is remembered. A region off the sensor sets `invalid`.
  template <class Write>
  bool PlaceRegion(const tagCAM_RECTANGLE_EX& region, int noOrientation, tagCAM_ERROR invalid, uint16_t* lastArea,
                   const char* trace, Write write) {
    uint16_t area[4] = {};
    if (!SensorArea(&region, noOrientation, area)) {
      SetError(invalid);
      return false;
    }
    if (trace) TraceArea(trace, area);
    if (lastArea && SameArea(lastArea, area)) return true;
    if (!write(area)) return false;
    if (lastArea) CopyArea(lastArea, area);
    return true;
  }
  static void TraceArea(const char* format, const uint16_t area[4]);
  static bool SameArea(const uint16_t a[4], const uint16_t b[4]);
  static void CopyArea(uint16_t* to, const uint16_t from[4]);
  // The caller's region, or the whole live region for null.
  tagCAM_RECTANGLE_EX RegionOrFull(const tagCAM_RECTANGLE_EX* region);

  CVirtualCamera* m_pBoard;
  CCoordinatesConverterQZ* m_pConverter;
  CErrorConverterQZ* m_pErrorConverter;
  tagCAM_LV_CONDITION m_stLVCondition{};
  mutable std::recursive_mutex m_lock;

 private:
  std::atomic<uint64_t> m_errorPair;
};
