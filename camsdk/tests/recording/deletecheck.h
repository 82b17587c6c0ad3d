#pragma once
// The error pairs around a delete that a camera may refuse while it records.

#include <gtest/gtest.h>

#include "camsdk/camapi.h"

namespace rectest {

// Both pairs cleared: the camera's and the SDK's own.
inline void ClearErrorPairs(CAM_HANDLE camera) {
  CAM_SetLastErrorEx(camera, 1, kCAM_NO_ERROR, nullptr);
  CAM_SetLastErrorEx(nullptr, 1, kCAM_NO_ERROR, nullptr);
}

// A refused delete says why in the camera's pair and in the SDK's own, for a
// caller that no longer trusts the handle it tried to delete.
inline void ExpectRefusedWithAReason(CAM_HANDLE camera) {
  tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
  ASSERT_EQ(CAM_EST_GetDetailErrorEx(nullptr, 1, &last, &detail), 1);
  EXPECT_NE(last, kCAM_NO_ERROR) << "the SDK's pair after the refused delete";
  ASSERT_EQ(CAM_EST_GetDetailErrorEx(camera, 1, &last, &detail), 1);
  EXPECT_NE(last, kCAM_NO_ERROR) << "the delete was refused without a reason";
}

// Deletes the camera while it records: true when it went (the handle is
// cleared), false when it refused and said why.
inline bool DeleteWhileRecording(CAM_HANDLE& camera) {
  ClearErrorPairs(camera);
  if (CAM_DeleteCameraEx(camera, 1) == 1) {
    camera = nullptr;
    return true;
  }
  ExpectRefusedWithAReason(camera);
  return false;
}

}  // namespace rectest
