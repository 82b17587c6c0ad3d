// Serial link to the camera head and movie recording.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

namespace {

// CAM_LNK_Open leaves the camera's link setting as it is.
constexpr uint32_t kLinkSettingUnchanged = 0xFFFFFFFFu;

}  // namespace

extern "C" {

SENCOR_API int CAM_LNK_Open(CAM_HANDLE handle, int bSynchronized, uint32_t baudRate) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_Open", "===== CAM_LNK_Open =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkUartOpen(bSynchronized, baudRate, kLinkSettingUnchanged) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_OpenEx(CAM_HANDLE handle, int bSynchronized, uint32_t baudRate, uint32_t linkSetting) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_OpenEx", "===== CAM_LNK_OpenEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkUartOpen(bSynchronized, baudRate, linkSetting) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_Send(CAM_HANDLE handle, int bSynchronized, uint8_t* frame, uint32_t length) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_Send", "===== CAM_LNK_Send =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkSendFrame(bSynchronized, frame, length) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_Receive(CAM_HANDLE handle, int bSynchronized, uint8_t* buffer, uint32_t* length) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_Receive", "===== CAM_LNK_Receive =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkReceiveFrame(bSynchronized, buffer, length) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_GetReceiveStatus(CAM_HANDLE handle, int bSynchronized, tagCAM_LNK_STATUS* status) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_GetReceiveStatus", "===== CAM_LNK_GetReceiveStatus =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkGetReceiveStatus(bSynchronized, status) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_GetSendStatus(CAM_HANDLE handle, int bSynchronized, tagCAM_LNK_STATUS* status) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_GetSendStatus", "===== CAM_LNK_GetSendStatus =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkGetSendStatus(bSynchronized, status) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_GetErrorStatus(CAM_HANDLE handle, int bSynchronized, tagCAM_LNK_ERROR_STATUS* status) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_GetErrorStatus", "===== CAM_LNK_GetErrorStatus =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkGetErrStatus(bSynchronized, status) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_Close(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_Close", "===== CAM_LNK_Close =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkUartClose(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_GetSendCount(CAM_HANDLE handle, int bSynchronized, uint32_t* count) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_GetSendCount", "===== CAM_LNK_GetSendCount =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkGetSendCount(bSynchronized, count) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LNK_GetReceiveCount(CAM_HANDLE handle, int bSynchronized, uint32_t* count) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LNK_GetReceiveCount", "===== CAM_LNK_GetReceiveCount =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->LnkGetReceiveCount(bSynchronized, count) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_SetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_REC_BINNING_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_SetBinningModeEx", "===== CAM_REC_SetBinningModeEx BinningMode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetRECBinningMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_GetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_REC_BINNING_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_GetBinningModeEx", "===== CAM_REC_GetBinningModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetRECBinningMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_ContinueRecordEx(CAM_HANDLE handle, int bSynchronized, unsigned char* buffer) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_ContinueRecordEx", "===== CAM_REC_ContinueRecordEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->ContinueRECRecord(bSynchronized, buffer) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_SetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_SetImageSizeEx", "===== CAM_REC_SetImageSizeEx Width:%d Height:%d =====\n", static_cast<int>(width), static_cast<int>(height));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetRECImageSize(bSynchronized, width, height) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_GetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_GetImageSizeEx", "===== CAM_REC_GetImageSizeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetRECImageSize(bSynchronized, width, height) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_StartRecordEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime, tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize, char* fileName, tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_StartRecordEx", "===== CAM_REC_StartRecordEx ch:%d RecTime:%d FrameTime:%d RecMode:%d MemorySize:%d RecFormat:%d =====\n", static_cast<int>(channel), static_cast<int>(recTime), static_cast<int>(frameTime), static_cast<int>(recMode), static_cast<int>(memorySize), static_cast<int>(recFormat));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StartRECRecord(bSynchronized, channel, recTime, frameTime, recMode, buffer, memorySize, fileName, recFormat, diskSize) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_GetRecordProgressEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2, uint32_t* value3, uint32_t* value4, uint32_t* value5) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_GetRecordProgressEx", "===== CAM_REC_GetRecordProgressEx ch:%d =====\n", static_cast<int>(channel));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetRECRecordProgress(bSynchronized, channel, value1, value2, value3, value4, value5) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_GetRecordStateEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2, tagCAM_DISK_SIZE_EX* diskSize) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_GetRecordStateEx", "===== CAM_REC_GetRecordStateEx ch:%d =====\n", static_cast<int>(channel));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetRECRecordState(bSynchronized, channel, value1, value2, diskSize) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_ResetRecordStateEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_ResetRecordStateEx", "===== CAM_REC_ResetRecordStateEx ch:%d =====\n", static_cast<int>(channel));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->ResetRECRecordState(bSynchronized, channel) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_StopRecordEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, int flag) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_StopRecordEx", "===== CAM_REC_StopRecordEx Channel:%d =====\n", static_cast<int>(channel));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StopRECRecord(bSynchronized, channel, flag) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_SetTrimmingRegionEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, const tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_SetTrimmingRegionEx", "===== CAM_REC_SetTrimmingRegionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetRECTrimmingRegion(bSynchronized, channel, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_GetTrimmingRegionEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_GetTrimmingRegionEx", "===== CAM_REC_GetTrimmingRegionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetRECTrimmingRegion(bSynchronized, channel, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_FlushBufferEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, char* fileName) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_FlushBufferEx", "===== CAM_REC_FlushBufferEx ch:%d =====\n", static_cast<int>(channel));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->FlushRECBuffer(bSynchronized, channel, fileName) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_SetROI(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_REC_SetROI", "===== CAM_REC_SetROI Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_REC_SetROI", "===== CAM_REC_SetROI( pRect = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetRECROI(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_GetROI(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_GetROI", "===== CAM_REC_GetROI =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetRECROI(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_REC_SetWorkBuffer(CAM_HANDLE handle, int bSynchronized, void* buffer, uint32_t size) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_REC_SetWorkBuffer", "===== CAM_REC_SetWorkBuffer =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetRECWorkBuffer(bSynchronized, buffer, size) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
