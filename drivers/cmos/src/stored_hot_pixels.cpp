#include "stored_hot_pixels.h"

#include <cstring>

#include "quvi_api.h"

namespace cmos {

namespace {
constexpr std::uint32_t kEntriesOffset = sizeof(kvi::cdk::StoredHotPixelsHeader);

std::uint32_t halved(std::uint32_t entry) { return ((entry & 0xffff) / 2) | (((entry >> 16) / 2) << 16); }
}  // namespace

CCameraStoredHotPixels::CCameraStoredHotPixels(quvi::HCAM camera, std::uint32_t maximumCount, HotPixelRegion full)
    : camera_(camera), maximumCount_(maximumCount), currentRegion_(full), fullRegion_(full) {}

bool CCameraStoredHotPixels::ReadCameraList() {
  cameraList_.clear();
  if (uc::is_HotPixel(camera_, quvi::IS_HOTPIXEL_GET_CAMERA_USER_LIST_EXISTS, nullptr, 0u) != quvi::IS_SUCCESS)
    return true;
  std::uint32_t count = 0;
  if (uc::is_HotPixel(camera_, quvi::IS_HOTPIXEL_GET_CAMERA_USER_LIST_NUMBER, &count, 4u) != quvi::IS_SUCCESS)
    return false;
  if (count == 0) return true;
  // The list's own count is 16 bits: a larger answer cannot be a list, and no buffer is sized from it.
  if (count > kMaximumListCount) return false;
  std::vector<std::uint16_t> buffer(std::size_t{count} * 2 + 1);
  if (uc::is_HotPixel(camera_, quvi::IS_HOTPIXEL_GET_CAMERA_USER_LIST, buffer.data(),
                      static_cast<std::uint32_t>(buffer.size() * 2)) != quvi::IS_SUCCESS)
    return false;
  const std::size_t listed = std::min<std::size_t>(buffer[0], count);
  for (std::size_t i = 0; i < listed; ++i)
    cameraList_.push_back(std::uint32_t{buffer[1 + 2 * i]} | std::uint32_t{buffer[2 + 2 * i]} << 16);
  return true;
}

bool CCameraStoredHotPixels::AccessMemory(std::uint32_t command, std::uint32_t offset, void* data,
                                          std::uint32_t size) {
  quvi::UserMemoryAccess access{offset, size, 0, static_cast<std::uint8_t*>(data)};
  return uc::is_UserMemory(camera_, command, &access, static_cast<std::uint32_t>(sizeof access)) ==
         quvi::IS_SUCCESS;
}

void CCameraStoredHotPixels::Clear() {
  header_ = {};
  userList_.clear();
  combinedList_.clear();
  halvedList_.clear();
  activeList_.clear();
}

bool CCameraStoredHotPixels::ReadStoredRecord() {
  header_ = {};
  kvi::cdk::StoredHotPixelsHeader header;
  if (!AccessMemory(quvi::IS_USER_MEMORY_CMD_READ, 0, &header, sizeof header) ||
      header.tag != kvi::cdk::kStoredHotPixelsTag || header.count > maximumCount_) {
    Clear();
    return false;
  }
  std::vector<std::uint32_t> entries(header.count);
  if (header.count > 0 && (!AccessMemory(quvi::IS_USER_MEMORY_CMD_READ, kEntriesOffset, entries.data(),
                                         header.count * 4) ||
                           kvi::cdk::StoredHotPixelsCrc32(entries) != header.checksum)) {
    Clear();
    return false;
  }
  header_ = header;
  userList_ = std::move(entries);
  if (header_.count > 0) BuildDerivedLists();
  return true;
}

void CCameraStoredHotPixels::BuildDerivedLists() {
  combinedList_ = userList_;
  combinedList_.insert(combinedList_.end(), cameraList_.begin(), cameraList_.end());
  halvedList_.clear();
  for (std::uint32_t e : combinedList_) halvedList_.push_back(halved(e));
  activeList_ = combinedList_;
}

bool CCameraStoredHotPixels::WriteCorrectionList(const std::vector<std::uint32_t>& list) {
  if (list.empty()) return true;
  if (list.size() > kMaximumListCount) return false;
  std::vector<std::uint16_t> buffer{static_cast<std::uint16_t>(list.size())};
  for (std::uint32_t e : list) {
    buffer.push_back(static_cast<std::uint16_t>(e & 0xffff));
    buffer.push_back(static_cast<std::uint16_t>(e >> 16));
  }
  return uc::is_HotPixel(camera_, quvi::IS_HOTPIXEL_SET_SOFTWARE_USER_LIST, buffer.data(),
                         static_cast<std::uint32_t>(buffer.size() * 2)) == quvi::IS_SUCCESS;
}

kvi::cdk::ResultCode CCameraStoredHotPixels::PublishToRepository(kvi::cdk::ICameraHotPixelsRepository& repository) {
  repository.SetHotPixels(header_.repositoryKey, 0, std::vector<std::int32_t>(userList_.begin(), userList_.end()));
  std::uint32_t command = quvi::IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION;
  if (header_.count > 0) {
    if (!WriteCorrectionList(activeList_)) return kvi::cdk::Failed;
    command = quvi::IS_HOTPIXEL_ENABLE_SOFTWARE_USER_CORRECTION;
  }
  return uc::is_HotPixel(camera_, command, nullptr, 0u) == quvi::IS_SUCCESS ? kvi::cdk::Ok : kvi::cdk::Failed;
}

kvi::cdk::ResultCode CCameraStoredHotPixels::StoreFromRepository(
    const kvi::cdk::ICameraHotPixelsRepository& repository, std::uint64_t key) {
  if (key != header_.repositoryKey) {
    const std::vector<std::int32_t> list = repository.GetHotPixels(key);
    if (list.size() > maximumCount_) return kvi::cdk::Failed;  // would not be read back
    kvi::cdk::StoredHotPixelsHeader header;
    header.tag = kvi::cdk::kStoredHotPixelsTag;
    header.writeCount = header_.writeCount + 1;
    header.repositoryKey = key;
    header.count = static_cast<std::uint32_t>(list.size());
    std::vector<std::uint32_t> entries(list.begin(), list.end());
    header.checksum = kvi::cdk::StoredHotPixelsCrc32(entries);
    if (!AccessMemory(quvi::IS_USER_MEMORY_CMD_WRITE, 0, &header, sizeof header) ||
        (header.count > 0 &&
         !AccessMemory(quvi::IS_USER_MEMORY_CMD_WRITE, kEntriesOffset, entries.data(), header.count * 4))) {
      Clear();
      return kvi::cdk::Failed;
    }
    header_ = header;
    userList_ = std::move(entries);
    if (header_.count > 0) {
      BuildDerivedLists();
      if (!WriteCorrectionList(activeList_)) return kvi::cdk::Failed;
    }
  }
  const std::uint32_t command = header_.count > 0 ? quvi::IS_HOTPIXEL_ENABLE_SOFTWARE_USER_CORRECTION
                                                  : quvi::IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION;
  return uc::is_HotPixel(camera_, command, nullptr, 0u) == quvi::IS_SUCCESS ? kvi::cdk::Ok : kvi::cdk::Failed;
}

kvi::cdk::ResultCode CCameraStoredHotPixels::SelectForGeometry(int kind, const HotPixelRegion& region) {
  bool changed = false;
  if (kind == 2 && !(region == currentRegion_)) {
    currentRegion_ = region;
    changed = true;
  }
  if (kind != geometryKind_) {
    geometryKind_ = kind;
    if (kind == 1) currentRegion_ = fullRegion_;
  } else if (!changed) {
    return kvi::cdk::Ok;
  }
  if (changed) {
    activeList_.clear();
    const HotPixelRegion& r = currentRegion_;
    for (std::uint32_t e : halvedList_) {
      const std::int32_t x = static_cast<std::int32_t>(e & 0xffff), y = static_cast<std::int32_t>(e >> 16);
      if (x >= r.x && y >= r.y && x - r.x < r.width && y - r.y < r.height)
        activeList_.push_back(static_cast<std::uint32_t>(x - r.x) | static_cast<std::uint32_t>(y - r.y) << 16);
    }
  } else {
    activeList_ = kind == 1 ? combinedList_ : halvedList_;
  }
  return WriteCorrectionList(activeList_) ? kvi::cdk::Ok : kvi::cdk::Failed;
}

}  // namespace cmos
