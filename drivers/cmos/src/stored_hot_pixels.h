#pragma once
// Hot-pixel lists of the QZ430M and QZ460: the camera's own list, and a user
// list kept in the camera's user memory (header, entries, CRC-32) so that it
// travels with the camera. The combined list, or its halved form for 2 x 2
// binning, is programmed into the camera's correction.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cdk/interfaces.h"
#include "hot_pixel_record.h"
#include "quvi/uc480.h"

namespace cmos {

// The correction list carries a 16-bit count.
inline constexpr std::uint32_t kMaximumListCount = 0xffff;

struct HotPixelRegion {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const HotPixelRegion&) const = default;
};

class CCameraStoredHotPixels {
 public:
  CCameraStoredHotPixels(quvi::HCAM camera, std::uint32_t maximumCount, HotPixelRegion full);

  // The camera's own list; false when it cannot be read (or claims more than a list holds).
  bool ReadCameraList();
  // Reads and checks the record in user memory; true when accepted.
  bool ReadStoredRecord();
  // After open: hands the stored list to the repository and programs the camera; 0 or 0xffff.
  kvi::cdk::ResultCode PublishToRepository(kvi::cdk::ICameraHotPixelsRepository& repository);
  // Settings selected a list: stored in the camera and programmed; 0 or 0xffff.
  kvi::cdk::ResultCode StoreFromRepository(const kvi::cdk::ICameraHotPixelsRepository& repository,
                                           std::uint64_t key);
  // Binning or area changed: kind 2 binned, 1 unbinned; region = the device's current area.
  kvi::cdk::ResultCode SelectForGeometry(int kind, const HotPixelRegion& region);

  // A valid record: the tag, and a key.
  quvi::HCAM Camera() const { return camera_; }
  bool Valid() const { return header_.tag == kvi::cdk::kStoredHotPixelsTag && header_.repositoryKey != 0; }
  bool HasEntries() const { return Valid() && header_.count > 0; }
  const kvi::cdk::StoredHotPixelsHeader& Header() const { return header_; }
  const std::vector<std::uint32_t>& CameraList() const { return cameraList_; }
  const std::vector<std::uint32_t>& ActiveList() const { return activeList_; }

 private:
  void BuildDerivedLists();
  bool WriteCorrectionList(const std::vector<std::uint32_t>& list);
  bool AccessMemory(std::uint32_t command, std::uint32_t offset, void* data, std::uint32_t size);
  void Clear();

  quvi::HCAM camera_;
  kvi::cdk::StoredHotPixelsHeader header_;
  std::vector<std::uint32_t> userList_;
  std::vector<std::uint32_t> cameraList_;
  std::vector<std::uint32_t> combinedList_;
  std::vector<std::uint32_t> halvedList_;
  std::vector<std::uint32_t> activeList_;
  std::uint32_t maximumCount_;
  int geometryKind_ = 1;
  HotPixelRegion currentRegion_;
  HotPixelRegion fullRegion_;
};

}  // namespace cmos
