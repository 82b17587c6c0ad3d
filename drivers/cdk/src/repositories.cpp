#include "cdk/repositories.h"

#include <cstdlib>
#include <cstring>

namespace kvi::cdk {

struct CCameraFrameRepository::Entry {
  CCamFrame bright;
  CCamFrame dark;
  FreeFunction free;
  bool brightFromCaller = false;
  bool darkFromCaller = false;
  std::uint32_t tag = 0;

  Entry() = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    release(bright.GetData(), brightFromCaller);
    release(dark.GetData(), darkFromCaller);
  }

  void release(std::uint8_t* buffer, bool fromCaller) {
    if (buffer == nullptr) return;
    if (fromCaller && free) free(buffer);
    else std::free(buffer);
  }

  // Copies one reference frame; a frame whose buffer cannot be obtained stays without data.
  void fill(CCamFrame& target, bool& fromCaller, const ICamFrame& source, const AllocateFunction& allocate) {
    target.SetSize(source.GetWidth(), source.GetHeight());
    target.SetBitsPerSample(source.GetBitsPerSample());
    target.SetBytesPerSample(source.GetBytesPerSample());
    target.SetChannelCount(source.GetChannelCount());
    target.SetLineStride(source.GetLineStride());
    target.SetColorType(source.GetColorType());
    const std::uint32_t size = source.GetDataSize();
    if (source.GetData() == nullptr || size == 0) return;
    void* buffer = nullptr;
    if (allocate) {
      buffer = allocate(size);
      fromCaller = buffer != nullptr;
    }
    if (buffer == nullptr) buffer = std::malloc(size);
    if (buffer == nullptr) return;
    std::memcpy(buffer, source.GetData(), size);
    target.SetData(static_cast<std::uint8_t*>(buffer), size);
  }
};

CCameraFrameRepository::CCameraFrameRepository(std::wstring path, std::int32_t id)
    : path_(std::move(path)), id_(id) {}

CCameraFrameRepository::~CCameraFrameRepository() = default;

ResultCode CCameraFrameRepository::StoreReferenceFrames(std::uint64_t key, std::uint32_t tag, ICamFrame* bright,
                                                        ICamFrame* dark, AllocateFunction allocate,
                                                        FreeFunction free) {
  if (entries_.count(key) != 0) return Failed;
  auto entry = std::make_unique<Entry>();
  entry->tag = tag;
  entry->free = std::move(free);
  if (bright) entry->fill(entry->bright, entry->brightFromCaller, *bright, allocate);
  if (dark) entry->fill(entry->dark, entry->darkFromCaller, *dark, allocate);
  entries_.emplace(key, std::move(entry));
  return Ok;
}

ResultCode CCameraFrameRepository::Clear() {
  entries_.clear();
  return Ok;
}

ICamFrame* CCameraFrameRepository::GetBrightFrame(std::uint64_t key) {
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second->bright.GetData() == nullptr) return nullptr;
  return &it->second->bright;
}

ICamFrame* CCameraFrameRepository::GetDarkFrame(std::uint64_t key) {
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second->dark.GetData() == nullptr) return nullptr;
  return &it->second->dark;
}

std::shared_ptr<ICameraHotPixelsRepository> CCameraHotPixelsRepository::Create(const std::wstring& path,
                                                                               std::int32_t id) {
  return std::make_shared<CCameraHotPixelsRepository>(path, id);
}

ResultCode CCameraHotPixelsRepository::SetHotPixels(std::uint64_t key, std::uint32_t,
                                                    const std::vector<std::int32_t>& list) {
  std::lock_guard lock(lock_);
  lists_[key] = list;
  return Ok;
}

std::vector<std::int32_t> CCameraHotPixelsRepository::GetHotPixels(std::uint64_t key) const {
  std::lock_guard lock(lock_);
  const auto it = lists_.find(key);
  return it == lists_.end() ? std::vector<std::int32_t>{} : it->second;
}

}  // namespace kvi::cdk
