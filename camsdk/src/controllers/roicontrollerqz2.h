#pragma once
// Region-of-interest controllers: the interface every camera object holds and
// CROIControllerQZ2, the region store without hardware access that the
// simulated cameras use. It keeps six regions by kind, in device
// (non-oriented) coordinates:
//   0 still ROI (still image), 1 live ROI (live image),
//   2 AE, 3 WB, 4 BB, 5 focus (given relative to the live ROI).

#include <array>
#include <cstdint>

#include "camsdk/camtypes.h"

enum tagE_IMAGETYPE : int32_t {};
struct tagCAM_CCD_REGION {
  int32_t x, y, width, height;
};

class CROIControllerCore {
 public:
  virtual ~CROIControllerCore() = default;
  virtual int SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* roi, int partialReadout) = 0;
  virtual int GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* roi, int* partialReadout) = 0;
  virtual int IsActive() = 0;
  virtual int GetROIInImage(tagCAM_RECTANGLE_EX* roi, tagE_IMAGETYPE type) = 0;
  virtual int GetLineArea(tagCAM_RECTANGLE_EX* area, tagE_IMAGETYPE type) = 0;
  virtual int GetCCDROI(int bSynchronized, tagCAM_CCD_REGION* region) = 0;
  virtual int GetLastError(tagCAM_ERROR* error) = 0;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
  virtual void ChangeLVSize(int width, int height) = 0;
  virtual void ChangeSIASize(int width, int height) = 0;
  virtual int SetRegion(const tagCAM_RECTANGLE_EX* rect, int index) = 0;
  virtual void SetOrientation(int orientation) = 0;
  virtual void GetRegion(tagCAM_RECTANGLE_EX* rect, int index) = 0;
  virtual void GetRawRegion(tagCAM_RECTANGLE_EX* rect, int index) = 0;
  virtual void GetOrientation(int* orientation) = 0;
  virtual void ResetLVSize(int width, int height) = 0;
  virtual void ResetSIASize(int width, int height) = 0;
};

class CROIControllerQZ2 final : public CROIControllerCore {
 public:
  enum Kind { kStillRoi = 0, kLiveRoi = 1, kAe = 2, kWb = 3, kBb = 4, kFcs = 5, kKinds = 6 };

  // A missing or all-zero region starts as the whole frame of its kind.
  CROIControllerQZ2(int lvWidth, int lvHeight, int siaWidth, int siaHeight, const tagCAM_RECTANGLE_EX* lvRoi,
                    const tagCAM_RECTANGLE_EX* siaRoi, const tagCAM_RECTANGLE_EX* ae, const tagCAM_RECTANGLE_EX* wb,
                    const tagCAM_RECTANGLE_EX* bb, const tagCAM_RECTANGLE_EX* fcs);

  // The frame-grabber operations: not used here, they answer 0.
  int SetLVROI(int, const tagCAM_RECTANGLE_EX*, int) override { return 0; }
  int GetLVROI(int, tagCAM_RECTANGLE_EX*, int*) override { return 0; }
  int IsActive() override { return 0; }
  int GetROIInImage(tagCAM_RECTANGLE_EX*, tagE_IMAGETYPE) override { return 0; }
  int GetLineArea(tagCAM_RECTANGLE_EX*, tagE_IMAGETYPE) override { return 0; }
  int GetCCDROI(int, tagCAM_CCD_REGION*) override { return 0; }
  int GetLastError(tagCAM_ERROR*) override { return 0; }
  int GetDetailError(tagCAM_ERROR*, tagCAM_ERROR*) override { return 0; }

  // Scales the live-relative regions (or the still ROI) to the new width.
  void ChangeLVSize(int width, int height) override;
  void ChangeSIASize(int width, int height) override;
  // 1 when the region lies in its frame (all zero: the whole frame) and was stored.
  int SetRegion(const tagCAM_RECTANGLE_EX* rect, int index) override;
  void SetOrientation(int orientation) override { orientation_ = orientation; }
  // The region in application coordinates (orientation undone, 2..5 relative to the live ROI).
  void GetRegion(tagCAM_RECTANGLE_EX* rect, int index) override;
  // The region as stored (device coordinates).
  void GetRawRegion(tagCAM_RECTANGLE_EX* rect, int index) override;
  void GetOrientation(int* orientation) override;
  void ResetLVSize(int width, int height) override;
  void ResetSIASize(int width, int height) override;
  void GetLVSize(int* width, int* height) const;
  void GetSIASize(int* width, int* height) const;

 private:
  void frameOf(int index, int* width, int* height) const;

  int lvWidth_, lvHeight_, siaWidth_, siaHeight_;
  int orientation_ = 0;
  std::array<tagCAM_RECTANGLE_EX, kKinds> regions_{};
};
