#pragma once
// A camera of the plug-in as the camera layer takes it: from the factory's list, brought up, its
// first settings applied, and held only through the kit's interfaces.

#include <gtest/gtest.h>

#include <memory>

#include "cdk/factory.h"
#include "cdk/interfaces.h"

namespace fakecamera {

inline void OpenThroughTheKit(const wchar_t* model, std::shared_ptr<kvi::cdk::ICamera>& camera,
                              std::shared_ptr<kvi::cdk::ICameraSettings>& first) {
  using kvi::cdk::Ok;
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(model, 0, camera), Ok);
  ASSERT_EQ(camera->Initialize(), Ok);
  ASSERT_EQ(camera->GetSettings(first), Ok);
  ASSERT_EQ(camera->SetSettings(first), Ok);
}

}  // namespace fakecamera
