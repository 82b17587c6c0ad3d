#include "camera_stored_hot_pixels.h"

#include <cstring>

#include "crest_camera.h"

namespace kvi::cdk {

using Hidden = CVRN_CrestCamera::CDriverHidden;

namespace {
constexpr std::uint64_t kHeaderSize = sizeof(StoredHotPixelsHeader);
}

// The record in "UserData1".

bool Hidden::ReadStoredHotPixels(StoredHotPixelsHeader& header, std::vector<std::uint32_t>& list) {
  bool result = false;
  std::int64_t size = 0;
  if (OpenCameraFile(1, true) && GetFileSize(&size)) {
    result = true;
    if (size >= static_cast<std::int64_t>(kHeaderSize)) {
      std::vector<std::uint8_t> bytes;
      result = ReadCameraFile(static_cast<std::int64_t>(kHeaderSize), 0, bytes) && bytes.size() == kHeaderSize;
      if (result) std::memcpy(&header, bytes.data(), kHeaderSize);
      // The entries only when the file holds them all and no model would refuse their count: the count
      // and the file's size both come from the camera, and neither sizes a read past what a list can be.
      const std::uint64_t entryBytes = std::uint64_t{header.count} * 4;
      if (result && header.tag == kStoredHotPixelsTag && header.count != 0 &&
          header.count <= kLargestStoredHotPixelCount && kHeaderSize + entryBytes <= static_cast<std::uint64_t>(size)) {
        bytes.clear();
        result = ReadCameraFile(static_cast<std::int64_t>(entryBytes), kHeaderSize, bytes) && bytes.size() == entryBytes;
        if (result) {
          list.assign(header.count, 0);
          std::memcpy(list.data(), bytes.data(), entryBytes);
        }
      }
    }
  }
  const bool closed = CloseCameraFile();
  return result && closed;
}

bool Hidden::WriteStoredHotPixels(const StoredHotPixelsHeader& header, const std::vector<std::uint32_t>& list) {
  bool result = false;
  if (OpenCameraFile(1, false)) {
    std::vector<std::uint8_t> bytes(kHeaderSize);
    std::memcpy(bytes.data(), &header, kHeaderSize);
    result = WriteCameraFile(kHeaderSize, 0, bytes);
    if (result && header.count != 0) {
      // The entries as the header counts them, never more than the list holds.
      const std::uint64_t entryBytes = std::uint64_t{header.count} * 4;
      result = list.size() >= header.count;
      if (result) {
        bytes.assign(entryBytes, 0);
        std::memcpy(bytes.data(), list.data(), entryBytes);
        result = WriteCameraFile(entryBytes, kHeaderSize, bytes);
      }
    }
  }
  const bool closed = CloseCameraFile();
  return result && closed;
}

// The camera's side.

// Each a call of its own when no host call holds it: the file's close asks nothing of a camera that
// left its data unanswered.
bool CVRN_CrestCamera::ReadStoredHotPixels(StoredHotPixelsHeader& header, std::vector<std::uint32_t>& list) {
  const CDriverHidden::Call call(*hidden_);
  return hidden_->ReadStoredHotPixels(header, list);
}

bool CVRN_CrestCamera::WriteStoredHotPixels(const StoredHotPixelsHeader& header,
                                            const std::vector<std::uint32_t>& list) {
  const CDriverHidden::Call call(*hidden_);
  return hidden_->WriteStoredHotPixels(header, list);
}

void CVRN_CrestCamera::SetStoredHotPixels(const std::vector<std::uint32_t>& packed) {
  hidden_->storedHotPixels.clear();
  hidden_->storedHotPixels.reserve(packed.size());
  for (std::uint32_t e : packed) hidden_->storedHotPixels.push_back({e & 0xFFFF, e >> 16});
}

void CVRN_CrestCamera::EnableStoredHotPixels(bool enable) { hidden_->storedHotPixelsEnabled = enable; }

// The RB250 finds its hot pixels in each frame and keeps no list; the others answer -1 until a list was read.
int CVRN_CrestCamera::GetStoredHotPixelCount() {
  if (modelDescription_->hotPixelMethod != 2) return 0;
  return storedHotPixels_ ? storedHotPixels_->GetCount() : -1;
}

// The list.

CCameraStoredHotPixels::CCameraStoredHotPixels(CVRN_CrestCamera* camera, std::uint32_t maximumCount)
    : camera_(camera), maximumCount_(maximumCount) {
  if (!camera_->ReadStoredHotPixels(header_, fullList_)) return;
  if (header_.tag == kStoredHotPixelsTag && header_.count > 0 && header_.count <= maximumCount_ &&
      fullList_.size() == header_.count && header_.checksum == StoredHotPixelsCrc32(fullList_)) {
    BuildHalfResolutionList();
  } else {
    header_.count = 0;
    fullList_.clear();
  }
}

std::int32_t CCameraStoredHotPixels::GetCount() const {
  return IsValid(false) ? static_cast<std::int32_t>(header_.count) : -1;
}

bool CCameraStoredHotPixels::IsValid(bool requireEntries) const {
  return header_.tag == kStoredHotPixelsTag && header_.repositoryKey != 0 && (!requireEntries || header_.count != 0);
}

void CCameraStoredHotPixels::BuildHalfResolutionList() {
  halfList_.clear();
  halfList_.reserve(fullList_.size());
  for (std::uint32_t e : fullList_) halfList_.push_back(((e & 0xFFFF) >> 1) | (((e >> 16) >> 1) << 16));
  activeList_ = fullList_;
}

void CCameraStoredHotPixels::HandToCamera() {
  if (header_.count != 0) {
    BuildHalfResolutionList();
    camera_->SetStoredHotPixels(activeList_);
  } else {
    camera_->SetStoredHotPixels({});
  }
}

ResultCode CCameraStoredHotPixels::PublishToRepository(ICameraHotPixelsRepository& repository) {
  if (!IsValid(false)) return Ok;
  repository.SetHotPixels(header_.repositoryKey, 0, std::vector<std::int32_t>(fullList_.begin(), fullList_.end()));
  HandToCamera();
  return Ok;
}

ResultCode CCameraStoredHotPixels::StoreFromRepository(const ICameraHotPixelsRepository& repository, std::uint64_t key) {
  if (key == header_.repositoryKey) return Ok;
  const std::vector<std::int32_t> list = repository.GetHotPixels(key);
  header_.tag = kStoredHotPixelsTag;
  ++header_.writeCount;
  header_.repositoryKey = key;
  header_.count = static_cast<std::uint32_t>(list.size());
  fullList_.assign(list.begin(), list.end());
  header_.checksum = StoredHotPixelsCrc32(fullList_);
  if (!camera_->WriteStoredHotPixels(header_, fullList_)) {
    header_ = {};
    fullList_.clear();
    halfList_.clear();
    activeList_.clear();
    return 0xFFFF;
  }
  HandToCamera();
  return Ok;
}

ResultCode CCameraStoredHotPixels::ApplyRegion(std::int32_t binning, std::int32_t subsampling,
                                               const StoredHotPixelsRegion& region) {
  if (header_.count == 0) return Ok;
  activeList_.clear();
  const auto& source = binning == 2 || subsampling == 2 ? halfList_ : fullList_;
  for (std::uint32_t e : source) {
    const std::int32_t x = static_cast<std::int32_t>(e & 0xFFFF), y = static_cast<std::int32_t>(e >> 16);
    if (x < region.x || y < region.y) continue;
    const std::uint16_t dx = static_cast<std::uint16_t>(x - region.x), dy = static_cast<std::uint16_t>(y - region.y);
    // The first column and the first and last rows of the region are left out.
    if (dx >= 1 && dx < region.width && dy >= 1 && dy < region.height - 1)
      activeList_.push_back(std::uint32_t{dx} | (std::uint32_t{dy} << 16));
  }
  camera_->SetStoredHotPixels(activeList_);
  return Ok;
}

}  // namespace kvi::cdk
