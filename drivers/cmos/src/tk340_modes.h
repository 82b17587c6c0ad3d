#pragma once
// The TK340's modes: one per entry of its mode table, with exposures from the
// entry's measured grid, and the mode list with the first settings.

#include <cstdint>
#include <memory>

#include "cdk/mode_base.h"
#include "rbtk_modes.h"
#include "tk340_device.h"

namespace kvi::cdk {

class CVRNModeHR : public CCameraModeBase {
 public:
  // A mode of table entry `index`, described from the kit template and the entry.
  CVRNModeHR(const CCameraModeBase& kit, std::shared_ptr<SharedModeHR> timing, std::uint32_t index);
  CVRNModeHR(const CVRNModeHR&) = default;

  ResultCode GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const override;
  ResultCode RoundExposureUp(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode RoundExposureDown(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode GetListedValueEntry(std::uint16_t index, std::int32_t* value, std::int32_t* extra) const override;
  bool IsAcquisitionMode() const override { return true; }
  bool SupportsHardwareRoi() const override { return true; }

  const std::shared_ptr<SharedModeHR>& Timing() const { return timing_; }
  int TimingGroup() const { return timingGroup_; }
  std::uint32_t TableIndex() const { return tableIndex_; }
  int Kind() const { return kind_; }
  bool Resized() const { return resized_; }
  std::uint16_t AreaWidth() const { return areaWidth_; }
  std::uint16_t AreaHeight() const { return areaHeight_; }
  // The size of the mode's reference frames and where the frame lies in them.
  std::uint16_t ReferenceWidth() const { return referenceWidth_; }
  std::uint16_t ReferenceHeight() const { return referenceHeight_; }
  std::uint32_t ReferenceX() const { return referenceX_; }
  std::uint32_t ReferenceY() const { return referenceY_; }
  // The black level spread out of uncorrected frames (0: none; the table gives every mode 0).
  std::uint16_t BlackLevel() const { return blackLevel_; }
  void SetBlackLevel(std::uint16_t level) { blackLevel_ = level; }
  // The first word of the parameter block.
  std::uint32_t FeatureWord() const;
  const std::vector<ExposurePoint>& Grid() const;

 private:
  std::shared_ptr<SharedModeHR> timing_;
  int timingGroup_;
  std::uint32_t tableIndex_;
  int kind_;
  bool resized_;
  std::uint16_t areaWidth_, areaHeight_;
  std::uint16_t referenceWidth_, referenceHeight_;
  std::uint32_t referenceX_, referenceY_;
  std::uint16_t blackLevel_ = 0;
};

// The 28 modes of the open device part and the first settings (the 8-bit Normal standard mode
// at binning 1, 12 ms). 0.
ResultCode BuildTK340ModeList(VRNModeListTarget& target, const CVRNHiddenHR& device);

}  // namespace kvi::cdk
