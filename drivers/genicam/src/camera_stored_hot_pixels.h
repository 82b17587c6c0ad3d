#pragma once
// The hot-pixel list a GenICam camera keeps in its user-data file "UserData1":
// read and checked at bring-up, published to the camera's repository, written
// anew when the settings name another list, and cut to the current region and
// binning for the correction of the frames.

#include <cstdint>
#include <vector>

#include "cdk/interfaces.h"
#include "hot_pixel_record.h"

namespace kvi::cdk {

class CVRN_CrestCamera;

// The most entries any model keeps: the ZRM800, QZ430, QZ430M, KS512C and
// KS524M keep 16000, the QZ460 4048.
inline constexpr std::uint32_t kLargestStoredHotPixelCount = 16000;

struct StoredHotPixelsRegion {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

class CCameraStoredHotPixels {
 public:
  // Reads the record through the camera; a record that fails its checks holds no list.
  CCameraStoredHotPixels(CVRN_CrestCamera* camera, std::uint32_t maximumCount);

  // The count of a record with tag and repository key, else -1.
  std::int32_t GetCount() const;
  bool IsValid(bool requireEntries) const;
  ResultCode PublishToRepository(ICameraHotPixelsRepository& repository);
  // 0, or 0xFFFF when the camera refused the new record (the record is then cleared).
  ResultCode StoreFromRepository(const ICameraHotPixelsRepository& repository, std::uint64_t key);
  ResultCode ApplyRegion(std::int32_t binning, std::int32_t subsampling, const StoredHotPixelsRegion& region);

  const StoredHotPixelsHeader& Header() const { return header_; }
  const std::vector<std::uint32_t>& FullList() const { return fullList_; }
  const std::vector<std::uint32_t>& HalfResolutionList() const { return halfList_; }
  const std::vector<std::uint32_t>& ActiveList() const { return activeList_; }

 private:
  void BuildHalfResolutionList();
  // The active list to the camera's correction, or an empty one for a record without entries.
  void HandToCamera();

  CVRN_CrestCamera* camera_;  // the owner
  StoredHotPixelsHeader header_;
  std::vector<std::uint32_t> fullList_;
  std::vector<std::uint32_t> halfList_;
  std::vector<std::uint32_t> activeList_;
  std::uint32_t maximumCount_;
};

}  // namespace kvi::cdk
