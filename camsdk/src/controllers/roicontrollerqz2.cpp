#include "controllers/roicontrollerqz2.h"

namespace {

bool allZero(const tagCAM_RECTANGLE_EX& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

tagCAM_RECTANGLE_EX whole(int width, int height) { return {0, 0, width - 1, height - 1}; }

// Mirrors a region inside a frame of width x height for the orientation:
// 1 reverses the rows, 2 the columns, 3 both.
tagCAM_RECTANGLE_EX flip(tagCAM_RECTANGLE_EX r, int orientation, int width, int height) {
  if (orientation == 1 || orientation == 3) r = {r.left, height - r.bottom - 1, r.right, height - r.top - 1};
  if (orientation == 2 || orientation == 3) r = {width - r.right - 1, r.top, width - r.left - 1, r.bottom};
  return r;
}

tagCAM_RECTANGLE_EX scale(const tagCAM_RECTANGLE_EX& r, double f) {
  const int left = static_cast<int>(r.left * f);
  const int top = static_cast<int>(r.top * f);
  return {left, top, left + static_cast<int>((r.right - r.left + 1) * f) - 1,
          top + static_cast<int>((r.bottom - r.top + 1) * f) - 1};
}

bool validIndex(int index) { return index >= 0 && index < CROIControllerQZ2::kKinds; }

}  // namespace

CROIControllerQZ2::CROIControllerQZ2(int lvWidth, int lvHeight, int siaWidth, int siaHeight,
                                     const tagCAM_RECTANGLE_EX* lvRoi, const tagCAM_RECTANGLE_EX* siaRoi,
                                     const tagCAM_RECTANGLE_EX* ae, const tagCAM_RECTANGLE_EX* wb,
                                     const tagCAM_RECTANGLE_EX* bb, const tagCAM_RECTANGLE_EX* fcs)
    : lvWidth_(lvWidth), lvHeight_(lvHeight), siaWidth_(siaWidth), siaHeight_(siaHeight) {
  const tagCAM_RECTANGLE_EX* given[kKinds] = {siaRoi, lvRoi, ae, wb, bb, fcs};
  for (int i = 0; i < kKinds; ++i) {
    regions_[i] = given[i] != nullptr ? *given[i] : tagCAM_RECTANGLE_EX{};
    if (allZero(regions_[i])) regions_[i] = i == kStillRoi ? whole(siaWidth, siaHeight) : whole(lvWidth, lvHeight);
  }
}

void CROIControllerQZ2::frameOf(int index, int* width, int* height) const {
  if (index == kStillRoi) {
    *width = siaWidth_;
    *height = siaHeight_;
  } else if (index == kLiveRoi) {
    *width = lvWidth_;
    *height = lvHeight_;
  } else {
    const auto& roi = regions_[kLiveRoi];
    *width = roi.right - roi.left + 1;
    *height = roi.bottom - roi.top + 1;
  }
}

int CROIControllerQZ2::SetRegion(const tagCAM_RECTANGLE_EX* rect, int index) {
  if (!validIndex(index)) return 0;
  tagCAM_RECTANGLE_EX r = rect != nullptr ? *rect : tagCAM_RECTANGLE_EX{};
  int w = 0, h = 0;
  frameOf(index, &w, &h);
  if (allZero(r)) r = whole(w, h);
  if (!(0 <= r.left && r.left < r.right && r.right < w && 0 <= r.top && r.top < r.bottom && r.bottom < h)) return 0;
  r = flip(r, orientation_, w, h);
  if (index == kLiveRoi) {
    regions_[kLiveRoi] = r;
    for (int k = kAe; k <= kFcs; ++k) {
      const auto& e = regions_[k];
      if (e.left < r.left || e.top < r.top || e.right > r.right || e.bottom > r.bottom) regions_[k] = r;
    }
  } else if (index >= kAe) {
    const auto& roi = regions_[kLiveRoi];
    regions_[index] = {r.left + roi.left, r.top + roi.top, r.right + roi.left, r.bottom + roi.top};
  } else {
    regions_[index] = r;
  }
  return 1;
}

void CROIControllerQZ2::GetRegion(tagCAM_RECTANGLE_EX* rect, int index) {
  if (rect == nullptr || !validIndex(index)) return;
  tagCAM_RECTANGLE_EX r = regions_[index];
  if (index >= kAe) {
    const auto& roi = regions_[kLiveRoi];
    r = {r.left - roi.left, r.top - roi.top, r.right - roi.left, r.bottom - roi.top};
  }
  int w = 0, h = 0;
  frameOf(index, &w, &h);
  *rect = flip(r, orientation_, w, h);
}

void CROIControllerQZ2::GetRawRegion(tagCAM_RECTANGLE_EX* rect, int index) {
  if (rect != nullptr && validIndex(index)) *rect = regions_[index];
}

void CROIControllerQZ2::GetOrientation(int* orientation) {
  if (orientation != nullptr) *orientation = orientation_;
}

void CROIControllerQZ2::ResetLVSize(int width, int height) {
  lvWidth_ = width;
  lvHeight_ = height;
  for (int k = kLiveRoi; k <= kFcs; ++k) regions_[k] = whole(width, height);
}

void CROIControllerQZ2::ResetSIASize(int width, int height) {
  siaWidth_ = width;
  siaHeight_ = height;
  regions_[kStillRoi] = whole(width, height);
}

void CROIControllerQZ2::ChangeLVSize(int width, int height) {
  // An unknown old width cannot give a factor: start from the whole frame.
  if (lvWidth_ <= 0) return ResetLVSize(width, height);
  const double f = static_cast<double>(width) / lvWidth_;
  for (int k = kLiveRoi; k <= kFcs; ++k) regions_[k] = scale(regions_[k], f);
  lvWidth_ = width;
  lvHeight_ = height;
}

void CROIControllerQZ2::ChangeSIASize(int width, int height) {
  if (siaWidth_ <= 0) return ResetSIASize(width, height);
  const double f = static_cast<double>(width) / siaWidth_;
  regions_[kStillRoi] = scale(regions_[kStillRoi], f);
  siaWidth_ = width;
  siaHeight_ = height;
}

void CROIControllerQZ2::GetLVSize(int* width, int* height) const {
  if (width != nullptr) *width = lvWidth_;
  if (height != nullptr) *height = lvHeight_;
}

void CROIControllerQZ2::GetSIASize(int* width, int* height) const {
  if (width != nullptr) *width = siaWidth_;
  if (height != nullptr) *height = siaHeight_;
}
