#pragma once
// Reference-frame and hot-pixel repositories, and the frame processor base.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cdk/frame.h"
#include "cdk/interfaces.h"

namespace kvi::cdk {

// Pairs of reference frames by key. No lock: the camera layer stores while no
// frames are processed, and processors only read.
class CCameraFrameRepository : public ICameraReferenceFrameRepository {
 public:
  CCameraFrameRepository(std::wstring path, std::int32_t id);
  ~CCameraFrameRepository() override;
  CCameraFrameRepository(const CCameraFrameRepository&) = delete;
  CCameraFrameRepository& operator=(const CCameraFrameRepository&) = delete;

  int GetInterfaceVersion() const override { return 2; }
  ResultCode StoreReferenceFrames(std::uint64_t key, std::uint32_t tag, ICamFrame* bright, ICamFrame* dark,
                                  AllocateFunction allocate, FreeFunction free) override;
  ResultCode Clear() override;
  ICamFrame* GetBrightFrame(std::uint64_t key) override;
  ICamFrame* GetDarkFrame(std::uint64_t key) override;

  const std::wstring& Path() const { return path_; }
  std::int32_t Id() const { return id_; }

 private:
  struct Entry;
  std::wstring path_;
  std::int32_t id_;
  std::map<std::uint64_t, std::unique_ptr<Entry>> entries_;
};

class CCameraHotPixelsRepository : public ICameraHotPixelsRepository {
 public:
  CCameraHotPixelsRepository(std::wstring path, std::int32_t id) : path_(std::move(path)), id_(id) {}
  static std::shared_ptr<ICameraHotPixelsRepository> Create(const std::wstring& path, std::int32_t id);

  int GetInterfaceVersion() const override { return 2; }
  ResultCode SetHotPixels(std::uint64_t key, std::uint32_t unused, const std::vector<std::int32_t>& list) override;
  std::vector<std::int32_t> GetHotPixels(std::uint64_t key) const override;

 private:
  std::wstring path_;
  std::int32_t id_;
  std::map<std::uint64_t, std::vector<std::int32_t>> lists_;
  mutable std::mutex lock_;
};

class CCameraFrameProcessorBase : public ICameraFrameProcessor {
 public:
  CCameraFrameProcessorBase(std::wstring modelName, std::int32_t cameraIndex)
      : modelName_(std::move(modelName)), cameraIndex_(cameraIndex) {}

  int GetInterfaceVersion() const override { return 2; }
  ResultCode ProcessFrame(ICamRawFrame* raw, ICameraSettings* settings, ICamFrame* output) override {
    return ProcessFrameImpl(raw, settings, output);
  }
  ResultCode ConvertFrame(std::int32_t sourceKind, ICamFrame* source, std::int32_t targetKind,
                          ICamFrame* destination) override {
    return ConvertFrameImpl(sourceKind, source, targetKind, destination);
  }
  ResultCode MeasureFrame(ICamRawFrame*, ICameraSettings*, IFrameHistogram*) override { return NotSupported; }

  virtual ResultCode ProcessFrameImpl(ICamRawFrame*, ICameraSettings*, ICamFrame*) { return NotSupported; }
  virtual ResultCode ConvertFrameImpl(std::int32_t, ICamFrame*, std::int32_t, ICamFrame*) { return NotSupported; }

 protected:
  const std::wstring& ModelName() const { return modelName_; }
  std::int32_t CameraIndex() const { return cameraIndex_; }

 private:
  std::wstring modelName_;
  std::int32_t cameraIndex_;
};

}  // namespace kvi::cdk
