#pragma once
// The model factories of the plug-in and the cameras they make.

#include <cstdint>
#include <memory>

#include "catalogue.h"
#include "cdk/factory.h"

namespace cmos {

// The camera of a model kind for a camera index; empty for a model the plug-in cannot drive yet.
std::shared_ptr<kvi::cdk::ICamera> CreateModelCamera(int kind, std::uint32_t index);
// The frame processor of a model kind for a camera index; empty for the sensor models.
std::shared_ptr<kvi::cdk::ICameraFrameProcessor> CreateModelProcessor(int kind, std::uint32_t index);

template <int Kind>
class CModelFactory : public kvi::cdk::CCameraFactoryBase {
 public:
  std::wstring GetModelName() const override { return ModelName(Kind); }
  std::shared_ptr<kvi::cdk::ICamera> CreateCameraInstance(std::uint32_t index) override {
    return CreateModelCamera(Kind, index);
  }
  std::shared_ptr<kvi::cdk::ICameraFrameProcessor> CreateFrameProcessorInstance(std::uint32_t index) override {
    return CreateModelProcessor(Kind, index);
  }
};

}  // namespace cmos
