#pragma once
// The exported CAM_* functions of the camera SDK Sencor64.
//
// Handle model: at most one camera object exists at a time (the current
// camera); CAM_CreateCameraEx returns it and CAM_DeleteCameraEx ends it. A
// function given any other handle fails with (kCAM_API_INVALID_OBJECT, 1000)
// in the SDK error pair and returns 0. Results: 1 success, 0 failure with the
// camera's (or the SDK's) error pair set.
//
// Callbacks: the camera calls the application's CAM_CALLBACK on its own
// threads with no lock of the SDK held, and any function may be called from
// inside it. Two are refused there, because they would end the very thread the
// callback runs on: CAM_DeleteCameraEx of that camera returns 0 with the SDK
// pair (kCAM_API_CALLED_IN_INVALID_STATE, 1000) and leaves the camera as it
// was, and CAM_InitCameraEx returns 0 with the camera's pair set to the same.
// Delete the camera (or start it anew) from another thread once the callback
// has returned.
//
// No exception leaves a CAM_* function: a failure inside one becomes its
// failure result (0, a null handle) with the SDK pair (kCAM_OUT_OF_MEMORY,
// 1000) when memory ran out and (kCAM_API_INTERNAL_ERROR, 1000) otherwise.

#include "camsdk/camtypes.h"
#include "camsdk/export.h"

extern "C" {

// SDK start, end and the legacy 1394 enumeration: no start or end is needed;
// each sets the SDK pair to (kCAM_API_NOT_SUPPORTED, 1000) and returns 0.
SENCOR_API int CAM_InitializeSDK();
SENCOR_API int CAM_TerminateSDK();
SENCOR_API int CAM_Enum1394CameraEx(...);

// Fills up to count buffers of size characters with camera names ("QZ650:1");
// names[0] beginning with "__BOARD__" lists interface boards instead.
SENCOR_API int CAM_EnumCameraEx(int bSynchronized, char** names, int count, int size);
SENCOR_API CAM_HANDLE CAM_CreateCameraEx(const char* cameraName, int bSynchronized);
SENCOR_API CAM_HANDLE CAM_CreateCameraEx2(const char* cameraName, int bSynchronized, int option);
// Also takes (CAM_HANDLE)0xFFFFFFFF as a name for the current camera.
SENCOR_API int CAM_DeleteCameraEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_IsCameraObjectValidEx(CAM_HANDLE handle);
SENCOR_API tagCAM_ERROR CAM_CheckDeviceState();

// Error pairs: a null handle means the SDK pair.
SENCOR_API int CAM_SetLastErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR error, void* reserved);
SENCOR_API int CAM_GetLastErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR* error);
SENCOR_API int CAM_EST_GetDetailErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR* error,
                                        tagCAM_ERROR* detail);

// The family functions: each calls one operation of the current camera with
// its arguments unchanged and returns that operation's result.

// General camera functions and the application callback.
SENCOR_API int CAM_InitCameraEx(CAM_HANDLE handle, int bSynchronized, void* reserved);
SENCOR_API int CAM_OnRegisteredCallbackEx(CAM_HANDLE handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error);
SENCOR_API int CAM_RegisterCallbackEx(CAM_HANDLE handle, CAM_CALLBACK callback, void* userData);
SENCOR_API int CAM_GetRegisteredCallbackEx(CAM_HANDLE handle, CAM_CALLBACK* callback, void** userData);
SENCOR_API int CAM_GetVersionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_ID device, char* text);
SENCOR_API int CAM_SetTimeoutEx(CAM_HANDLE handle, int bSynchronized, uint32_t timeout);
SENCOR_API int CAM_GetTimeoutEx(CAM_HANDLE handle, int bSynchronized, uint32_t* timeout);
SENCOR_API int CAM_SetLightPathShutterStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LIGHTPATH_SHUTTER_STATE state);
SENCOR_API int CAM_GetLightPathShutterStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LIGHTPATH_SHUTTER_STATE* state);
SENCOR_API int CAM_SetSerialNumberEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_ID device, const char* serial);
SENCOR_API int CAM_GetSerialNumberEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_ID device, char* serial);
SENCOR_API int CAM_SetPowerStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_POWER_STATE state);
SENCOR_API int CAM_GetPowerStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_POWER_STATE* state);
SENCOR_API int CAM_GetCCDTemperatureEx(CAM_HANDLE handle, int bSynchronized, double* temperature);
SENCOR_API int CAM_GetOutSideTemperatureEx(CAM_HANDLE handle, int bSynchronized, double* temperature);
SENCOR_API int CAM_SetCCDTargetTemperatureEx(CAM_HANDLE handle, int bSynchronized, int32_t temperature);
SENCOR_API int CAM_GetCCDTargetTemperatureEx(CAM_HANDLE handle, int bSynchronized, int32_t* temperature);
SENCOR_API int CAM_SetExternalTriggerConditionEx(CAM_HANDLE handle, int bSynchronized, int inputEnable, int inputPolarity, double outputOpenDelay, int outputEnable, int outputPolarity, tagCAM_EXT_TRG_LIVE_MODE outputLiveMode);
SENCOR_API int CAM_GetExternalTriggerConditionEx(CAM_HANDLE handle, int bSynchronized, int* inputEnable, int* inputPolarity, double* outputOpenDelay, int* outputEnable, int* outputPolarity, tagCAM_EXT_TRG_LIVE_MODE* outputLiveMode);
SENCOR_API int CAM_SetExternalTriggerStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX state);
SENCOR_API int CAM_GetExternalTriggerStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state);
SENCOR_API int CAM_GetVirtualNameEx(CAM_HANDLE handle, int bSynchronized, char* name, uint32_t size, tagCAM_VIRTUAL_LEVEL* level);
SENCOR_API int CAM_GetTemperatureEx(CAM_HANDLE handle, int bSynchronized, tagCAM_TEMPERATURE_TYPE_EX type, double* temperature);
SENCOR_API int CAM_GetLightPathShutterCounterEx(CAM_HANDLE handle, int bSynchronized, uint32_t* count);
SENCOR_API int CAM_GetImageInformation(CAM_HANDLE handle, int bSynchronized, CAM_IMAGE_INFO* info);
SENCOR_API int CAM_GetImagerPixelSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height, double* pixelWidth, double* pixelHeight);
SENCOR_API int CAM_SetRandomTriggerCondition(CAM_HANDLE handle, int bSynchronized, int triggerType, int polarity);
SENCOR_API int CAM_GetRandomTriggerCondition(CAM_HANDLE handle, int bSynchronized, int* triggerType, int* polarity);
SENCOR_API int CAM_GetImageInformation2(CAM_HANDLE handle, int bSynchronized, void* info1, void* info2);
SENCOR_API int CAM_SetDetectAndSetPixelDefectsDone(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_SetDevicePartsState(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_PARTS_STATE part, uint32_t state);
SENCOR_API int CAM_GetDevicePartsState(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_PARTS_STATE part, uint32_t* state);
SENCOR_API int CAM_GetLogData(CAM_HANDLE handle, int bSynchronized, tagCAM_OUTPUT_LOG_ID log, void* buffer, uint32_t* size);

// Factory-data functions (EEPROM, memory, registers, shading, pixel defects).
SENCOR_API int CAM_EST_Set3x4MatrixEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]);
SENCOR_API int CAM_EST_Get3x4MatrixEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]);
SENCOR_API int CAM_EST_SetChromaKeyMatrixEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]);
SENCOR_API int CAM_EST_GetChromaKeyMatrixEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]);
SENCOR_API int CAM_EST_SetSharpnessEffectEx(CAM_HANDLE handle, int bSynchronized, double effect);
SENCOR_API int CAM_EST_GetSharpnessEffectEx(CAM_HANDLE handle, int bSynchronized, double* effect);
SENCOR_API int CAM_EST_SetEepromDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint16_t* data);
SENCOR_API int CAM_EST_GetEepromDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint16_t* data);
SENCOR_API int CAM_EST_SetEepromDataAllEx(CAM_HANDLE handle, int bSynchronized, uint16_t* data);
SENCOR_API int CAM_EST_GetEepromDataAllEx(CAM_HANDLE handle, int bSynchronized, uint16_t* data);
SENCOR_API int CAM_EST_SetMemoryDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint32_t* data);
SENCOR_API int CAM_EST_GetMemoryDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint32_t* data);
SENCOR_API int CAM_EST_SetCameraDebugRegEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value);
SENCOR_API int CAM_EST_GetCameraDebugRegEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value);
SENCOR_API int CAM_EST_SetCameraEx2(CAM_HANDLE handle, int bSynchronized, uint32_t parameterId, uint16_t* data, int32_t length, uint16_t extra);
SENCOR_API int CAM_EST_SetCameraEx(CAM_HANDLE handle, int bSynchronized, uint32_t parameterId, uint16_t* data, int32_t length);
SENCOR_API int CAM_EST_GetCameraEx2(CAM_HANDLE handle, int bSynchronized, uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t extra);
SENCOR_API int CAM_EST_GetCameraEx(CAM_HANDLE handle, int bSynchronized, uint32_t parameterId, uint16_t* data, int32_t* length);
SENCOR_API int CAM_EST_GetInternalParameterEx(CAM_HANDLE handle, int bSynchronized, int32_t type, int32_t* value);
SENCOR_API int CAM_EST_UpdateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_UPDATE_DATA* data);
SENCOR_API int CAM_EST_GetFWMemoryDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint8_t* data);
SENCOR_API int CAM_EST_GetFWCPUMemoryDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint8_t* data);
SENCOR_API int CAM_EST_SetBehaviorModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_BEHAVIOR_MODE mode, uint32_t data);
SENCOR_API int CAM_EST_SetInstructCamera(CAM_HANDLE handle, int bSynchronized, int32_t instruction);
SENCOR_API int CAM_EST_SetCameraRegisterEx(CAM_HANDLE handle, int bSynchronized, tagCAM_REGISTER_EX reg, uint16_t address, uint32_t value);
SENCOR_API int CAM_EST_GetCameraRegisterEx(CAM_HANDLE handle, int bSynchronized, tagCAM_REGISTER_EX reg, uint16_t address, uint32_t* value);
SENCOR_API int CAM_EST_GetWDRState(CAM_HANDLE handle, int bSynchronized, int* state);
SENCOR_API int CAM_EST_GetShadingImageSize(CAM_HANDLE handle, int bSynchronized, int32_t* size);
SENCOR_API int CAM_EST_CreateBlackShadingCorrectionData(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* exposureTime, void* image);
SENCOR_API int CAM_EST_CreateWhiteShadingCorrectionData(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* exposureTime, void* image, void* blackData);
SENCOR_API int CAM_EST_ApplyShadingCorrectionData(CAM_HANDLE handle, int bSynchronized, void* blackData, void* whiteData);
SENCOR_API int CAM_EST_SetAFEData(CAM_HANDLE handle, int bSynchronized, uint16_t address, uint32_t value);
SENCOR_API int CAM_EST_SetAFEData2(CAM_HANDLE handle, int bSynchronized, uint16_t address, uint32_t value);
SENCOR_API int CAM_EST_GetFlsData(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint16_t* value);
SENCOR_API int CAM_EST_SetCameraData(CAM_HANDLE handle, int bSynchronized, uint32_t id, const uint32_t* selector, const void* data, uint32_t size, uint32_t* result);
SENCOR_API int CAM_EST_GetCameraData(CAM_HANDLE handle, int bSynchronized, uint32_t id, const uint32_t* selector, void* data, uint32_t* size, uint32_t* result);
SENCOR_API int CAM_EST_SetPixelDefectData(CAM_HANDLE handle, int bSynchronized, uint32_t value1, uint32_t value2, uint32_t count, const void* data);
SENCOR_API int CAM_EST_GetPixelDefectData(CAM_HANDLE handle, int bSynchronized, uint32_t value1, uint32_t value2, uint32_t* count, void* data);

// Serial link and movie recording.
SENCOR_API int CAM_LNK_Open(CAM_HANDLE handle, int bSynchronized, uint32_t baudRate);
SENCOR_API int CAM_LNK_OpenEx(CAM_HANDLE handle, int bSynchronized, uint32_t baudRate, uint32_t linkSetting);
SENCOR_API int CAM_LNK_Send(CAM_HANDLE handle, int bSynchronized, uint8_t* frame, uint32_t length);
SENCOR_API int CAM_LNK_Receive(CAM_HANDLE handle, int bSynchronized, uint8_t* buffer, uint32_t* length);
SENCOR_API int CAM_LNK_GetReceiveStatus(CAM_HANDLE handle, int bSynchronized, tagCAM_LNK_STATUS* status);
SENCOR_API int CAM_LNK_GetSendStatus(CAM_HANDLE handle, int bSynchronized, tagCAM_LNK_STATUS* status);
SENCOR_API int CAM_LNK_GetErrorStatus(CAM_HANDLE handle, int bSynchronized, tagCAM_LNK_ERROR_STATUS* status);
SENCOR_API int CAM_LNK_Close(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_LNK_GetSendCount(CAM_HANDLE handle, int bSynchronized, uint32_t* count);
SENCOR_API int CAM_LNK_GetReceiveCount(CAM_HANDLE handle, int bSynchronized, uint32_t* count);
SENCOR_API int CAM_REC_SetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_REC_BINNING_MODE mode);
SENCOR_API int CAM_REC_GetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_REC_BINNING_MODE* mode);
SENCOR_API int CAM_REC_ContinueRecordEx(CAM_HANDLE handle, int bSynchronized, unsigned char* buffer);
SENCOR_API int CAM_REC_SetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height);
SENCOR_API int CAM_REC_GetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height);
SENCOR_API int CAM_REC_StartRecordEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime, tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize, char* fileName, tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize);
SENCOR_API int CAM_REC_GetRecordProgressEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2, uint32_t* value3, uint32_t* value4, uint32_t* value5);
SENCOR_API int CAM_REC_GetRecordStateEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2, tagCAM_DISK_SIZE_EX* diskSize);
SENCOR_API int CAM_REC_ResetRecordStateEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel);
SENCOR_API int CAM_REC_StopRecordEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, int flag);
SENCOR_API int CAM_REC_SetTrimmingRegionEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, const tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_REC_GetTrimmingRegionEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_REC_FlushBufferEx(CAM_HANDLE handle, int bSynchronized, uint32_t channel, char* fileName);
SENCOR_API int CAM_REC_SetROI(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_REC_GetROI(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_REC_SetWorkBuffer(CAM_HANDLE handle, int bSynchronized, void* buffer, uint32_t size);

// Live view.
SENCOR_API int CAM_LV_SetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height);
SENCOR_API int CAM_LV_GetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height);
SENCOR_API int CAM_LV_SetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_BINNING_MODE mode);
SENCOR_API int CAM_LV_GetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_BINNING_MODE* mode);
SENCOR_API int CAM_LV_SetZoomEx(CAM_HANDLE handle, int bSynchronized, int32_t originX, int32_t originY, double rate);
SENCOR_API int CAM_LV_GetZoomEx(CAM_HANDLE handle, int bSynchronized, int32_t* originX, int32_t* originY, double* rate);
SENCOR_API int CAM_LV_SetShiftBitsFor16Ex(CAM_HANDLE handle, int bSynchronized, int32_t shiftBits);
SENCOR_API int CAM_LV_GetShiftBitsFor16Ex(CAM_HANDLE handle, int bSynchronized, int32_t* shiftBits);
SENCOR_API int CAM_LV_StartMovieEx(CAM_HANDLE handle, int bSynchronized, unsigned char* buffer);
SENCOR_API int CAM_LV_StopMovieEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_LV_ContinueMovieEx(CAM_HANDLE handle, int bSynchronized, unsigned char* buffer);
SENCOR_API int CAM_LV_GetMovieStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_MOVIE_STATE* state);
SENCOR_API int CAM_LV_SetCCDImageTypeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type);
SENCOR_API int CAM_LV_GetCCDImageTypeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type);
SENCOR_API int CAM_LV_SetBytesAChannelEx(CAM_HANDLE handle, int bSynchronized, int32_t bytes);
SENCOR_API int CAM_LV_GetBytesAChannelEx(CAM_HANDLE handle, int bSynchronized, int32_t* bytes);
SENCOR_API int CAM_LV_SetROI(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_LV_GetROI(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);

// Still capture.
SENCOR_API int CAM_SIA_SetPreCaptureModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_PRECAPTUREMODE mode);
SENCOR_API int CAM_SIA_GetPreCaptureModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_PRECAPTUREMODE* mode);
SENCOR_API int CAM_SIA_SetAccumulateModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode);
SENCOR_API int CAM_SIA_GetAccumulateModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode);
SENCOR_API int CAM_SIA_SetAccumulateTimesEx(CAM_HANDLE handle, int bSynchronized, int32_t times);
SENCOR_API int CAM_SIA_GetAccumulateTimesEx(CAM_HANDLE handle, int bSynchronized, int32_t* times);
SENCOR_API int CAM_SIA_SetBytesAChannelEx(CAM_HANDLE handle, int bSynchronized, int32_t bytes);
SENCOR_API int CAM_SIA_GetBytesAChannelEx(CAM_HANDLE handle, int bSynchronized, int32_t* bytes);
SENCOR_API int CAM_SIA_SetShiftBitsFor16Ex(CAM_HANDLE handle, int bSynchronized, int32_t shiftBits);
SENCOR_API int CAM_SIA_GetShiftBitsFor16Ex(CAM_HANDLE handle, int bSynchronized, int32_t* shiftBits);
SENCOR_API int CAM_SIA_SetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height);
SENCOR_API int CAM_SIA_GetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height);
SENCOR_API int CAM_SIA_SetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_BINNING_MODE mode);
SENCOR_API int CAM_SIA_GetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_BINNING_MODE* mode);
SENCOR_API int CAM_SIA_SetTrimmingRegionEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_SIA_GetTrimmingRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_SIA_GetCaptureImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth, int32_t* deliveredHeight);
SENCOR_API int CAM_SIA_CaptureEx(CAM_HANDLE handle, int bSynchronized, void* buffer);
SENCOR_API int CAM_SIA_StopEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_SIA_ContinueCaptureEx(CAM_HANDLE handle, int bSynchronized, void* buffer);
SENCOR_API int CAM_SIA_GetCaptureProgressEx(CAM_HANDLE handle, int bSynchronized, int32_t* percent, int32_t* done, int32_t* planned);
SENCOR_API int CAM_SIA_SetCCDImageTypeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type);
SENCOR_API int CAM_SIA_GetCCDImageTypeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type);
SENCOR_API int CAM_SIA_GetImageInformation(CAM_HANDLE handle, int bSynchronized, CAM_SIA_IMAGE_INFO* info);
SENCOR_API int CAM_SIA_SetROI(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_SIA_GetROI(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_SIA_StartRandomTriggerCapture(CAM_HANDLE handle, int bSynchronized, void* buffer);
SENCOR_API int CAM_SIA_ContinueRandomTriggerCapture(CAM_HANDLE handle, int bSynchronized, void* buffer);
SENCOR_API int CAM_SIA_StopRandomTriggerCapture(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_SIA_SetImageSizeAndMode(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode);
SENCOR_API int CAM_SIA_GetImageSizeAndMode(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode);
SENCOR_API int CAM_SIA_AttachWorkBuffer(CAM_HANDLE handle, int bSynchronized, uint64_t count, uint64_t* sizes, void** buffers);
SENCOR_API int CAM_SIA_DetachWorkBuffer(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_SIA_StartSWTrigger(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_SIA_StopSWTrigger(CAM_HANDLE handle, int bSynchronized);

// Exposure and auto exposure.
SENCOR_API int CAM_EXP_SetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_MODE mode);
SENCOR_API int CAM_EXP_GetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_MODE* mode);
SENCOR_API int CAM_EXP_SetAeShutterSpeedEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* speed);
SENCOR_API int CAM_EXP_GetAeShutterSpeedEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* speed);
SENCOR_API int CAM_EXP_SetManualShutterSpeedEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* speed);
SENCOR_API int CAM_EXP_GetManualShutterSpeedEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* speed);
SENCOR_API int CAM_EXP_SetIsoEx(CAM_HANDLE handle, int bSynchronized, int32_t iso);
SENCOR_API int CAM_EXP_GetIsoEx(CAM_HANDLE handle, int bSynchronized, int32_t* iso);
SENCOR_API int CAM_EXP_SetOneTimeAEConditionsEx(CAM_HANDLE handle, int bSynchronized, int32_t count, int32_t timeout);
SENCOR_API int CAM_EXP_GetOneTimeAEConditionsEx(CAM_HANDLE handle, int bSynchronized, int32_t* count, int32_t* timeout);
SENCOR_API int CAM_EXP_SetIsoGainEx(CAM_HANDLE handle, int bSynchronized, int32_t vgaGain, int32_t cdsGain);
SENCOR_API int CAM_EXP_GetIsoGainEx(CAM_HANDLE handle, int bSynchronized, int32_t* vgaGain, int32_t* cdsGain);
SENCOR_API int CAM_EXP_SetGainedExposureModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode);
SENCOR_API int CAM_EXP_GetGainedExposureModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode);
SENCOR_API int CAM_EXP_SetCCDSensitivityModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_CCD_SENSITIVITY_MODE mode);
SENCOR_API int CAM_EXP_GetCCDSensitivityModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_CCD_SENSITIVITY_MODE* mode);
SENCOR_API int CAM_EXP_SetRealExposureLimitEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* limit);
SENCOR_API int CAM_EXP_GetRealExposureLimitEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* limit);
SENCOR_API int CAM_EXP_SetExposureRotation(CAM_HANDLE handle, int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* times);
SENCOR_API int CAM_EXP_GetExposureRotation(CAM_HANDLE handle, int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* times);
SENCOR_API int CAM_AE_SetAdjustmentEx(CAM_HANDLE handle, int bSynchronized, int32_t coefficient);
SENCOR_API int CAM_AE_GetAdjustmentEx(CAM_HANDLE handle, int bSynchronized, int32_t* coefficient);
SENCOR_API int CAM_AE_RegisterEvaluateFunctionEx(CAM_HANDLE handle, int bSynchronized, CAM_AE_EVALUATE_FUNCTION function, void* userValue);
SENCOR_API int CAM_AE_SetRegionEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_AE_GetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_AE_SetLockEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_LOCK_STATE state);
SENCOR_API int CAM_AE_GetLockEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_LOCK_STATE* state);
SENCOR_API int CAM_AE_SetTargetValueEx(CAM_HANDLE handle, int bSynchronized, uint32_t target);
SENCOR_API int CAM_AE_GetTargetValueEx(CAM_HANDLE handle, int bSynchronized, uint32_t* target);
SENCOR_API int CAM_AE_GetExposedStatusEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_STATUS* status);
SENCOR_API int CAM_AE_StopOneTimeEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_AE_GetAeValueEx(CAM_HANDLE handle, int bSynchronized, uint32_t* value);
SENCOR_API int CAM_AE_AvePixelsEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AREA_AVE_EX* average);
SENCOR_API int CAM_AE_SetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_MODE mode);
SENCOR_API int CAM_AE_GetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_MODE* mode);
SENCOR_API int CAM_AE_SetHistRegionEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_AE_GetHistRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_AE_SetHistCoef(CAM_HANDLE handle, int bSynchronized, double red, double green, double blue);
SENCOR_API int CAM_AE_GetHistCoef(CAM_HANDLE handle, int bSynchronized, double* red, double* green, double* blue);
SENCOR_API int CAM_AE_SetSFL2Param(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_SFL2_MODE mode, double threshold, double allowable);
SENCOR_API int CAM_AE_SetAutoAETargetValueMode(CAM_HANDLE handle, int bSynchronized, int32_t mode);
SENCOR_API int CAM_AE_GetAutoAETargetValueMode(CAM_HANDLE handle, int bSynchronized, int32_t* mode);

// White and black balance.
SENCOR_API int CAM_WB_CalibrateBalanceEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_WB_SetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_WB_MODE mode);
SENCOR_API int CAM_WB_GetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_WB_MODE* mode);
SENCOR_API int CAM_WB_SetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_WB_GetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_WB_SetRGBGainEx(CAM_HANDLE handle, int bSynchronized, double red, double green, double blue);
SENCOR_API int CAM_WB_GetRGBGainEx(CAM_HANDLE handle, int bSynchronized, double* red, double* green, double* blue);
SENCOR_API int CAM_WB_AvePixelsEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AREA_AVE_EX* average);
SENCOR_API int CAM_WB_SetColorTemperatureEx(CAM_HANDLE handle, int bSynchronized, tagCAM_WB_COLOR_TEMPERATURE temperature);
SENCOR_API int CAM_WB_GetColorTemperatureEx(CAM_HANDLE handle, int bSynchronized, tagCAM_WB_COLOR_TEMPERATURE* temperature);
SENCOR_API int CAM_WB_SetGainOtwbEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_WB_SetYUVGainEx(CAM_HANDLE handle, int bSynchronized, double y, double u, double v);
SENCOR_API int CAM_WB_GetYUVGainEx(CAM_HANDLE handle, int bSynchronized, double* y, double* u, double* v);
SENCOR_API int CAM_BB_CalibrateBalanceEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_BB_SetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_BB_MODE mode);
SENCOR_API int CAM_BB_GetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_BB_MODE* mode);
SENCOR_API int CAM_BB_SetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_BB_GetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_BB_SetRGBOffsetEx(CAM_HANDLE handle, int bSynchronized, int16_t red, int16_t green, int16_t blue);
SENCOR_API int CAM_BB_GetRGBOffsetEx(CAM_HANDLE handle, int bSynchronized, int16_t* red, int16_t* green, int16_t* blue);
SENCOR_API int CAM_BB_AvePixelsEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AREA_AVE_EX* average);

// Focus indicator.
SENCOR_API int CAM_FCS_GetIndicatorValueEx(CAM_HANDLE handle, int bSynchronized, int32_t* value, int32_t* peak);
SENCOR_API int CAM_FCS_GetRealIndicatorValueEx(CAM_HANDLE handle, int bSynchronized, int32_t* rawValue, int32_t* rawPeak);
SENCOR_API int CAM_FCS_GetRealIndicatorValue32Ex(CAM_HANDLE handle, int bSynchronized, uint32_t* rawValue, uint32_t* rawPeak);
SENCOR_API int CAM_FCS_SetRegionEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_FCS_GetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region);
SENCOR_API int CAM_FCS_ResetEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_FCS_StartEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_FCS_StopEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_FCS_AvePixelsEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AREA_AVE_EX* average);

// Image processing.
SENCOR_API int CAM_IP_SetOrientationEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle);
SENCOR_API int CAM_IP_GetOrientationEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle);
SENCOR_API int CAM_IP_SetSharpnessEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_SHARPNESS sharpness);
SENCOR_API int CAM_IP_GetSharpnessEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_SHARPNESS* sharpness);
SENCOR_API int CAM_IP_SetColorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_COLOR_MODE mode);
SENCOR_API int CAM_IP_GetColorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_COLOR_MODE* mode);
SENCOR_API int CAM_IP_SetLuminanceLevelEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level);
SENCOR_API int CAM_IP_GetLuminanceLevelEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level);
SENCOR_API int CAM_IP_SetContrastModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_CONTRAST_MODE mode);
SENCOR_API int CAM_IP_GetContrastModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode);
SENCOR_API int CAM_IP_SetLutEx(CAM_HANDLE handle, int bSynchronized, int16_t** tables);
SENCOR_API int CAM_IP_GetLutEx(CAM_HANDLE handle, int bSynchronized, int16_t** tables);
SENCOR_API int CAM_IP_SetProcessEx(CAM_HANDLE handle, int bSynchronized, int32_t process);
SENCOR_API int CAM_IP_GetProcessEx(CAM_HANDLE handle, int bSynchronized, int32_t* process);
SENCOR_API int CAM_IP_SetNoiseReductionModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_NOISE_REDUCTION mode);
SENCOR_API int CAM_IP_GetNoiseReductionModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode);
SENCOR_API int CAM_IP_SetDarkImageTimesEx(CAM_HANDLE handle, int bSynchronized, int32_t times);
SENCOR_API int CAM_IP_GetDarkImageTimesEx(CAM_HANDLE handle, int bSynchronized, int32_t* times);
SENCOR_API int CAM_IP_GetOBClampEx(CAM_HANDLE handle, int bSynchronized, int32_t* level);
SENCOR_API int CAM_IP_SetCustomBWCoefficientEx(CAM_HANDLE handle, int bSynchronized, double red, double green, double blue);
SENCOR_API int CAM_IP_GetCustomBWCoefficientEx(CAM_HANDLE handle, int bSynchronized, double* red, double* green, double* blue);
SENCOR_API int CAM_IP_SetColorSpace(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode);
SENCOR_API int CAM_IP_GetColorSpace(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode);
SENCOR_API int CAM_IP_SetImageTransferModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_TRANSFER_MODE mode);
SENCOR_API int CAM_IP_GetImageTransferModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_TRANSFER_MODE* mode);
SENCOR_API int CAM_IP_SetAntiHalationMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE mode, int32_t asymmetry, int32_t saturation, int32_t strength);
SENCOR_API int CAM_IP_GetAntiHalationMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE* mode, int32_t* asymmetry, int32_t* saturation, int32_t* strength, CAM_IP_NOISE_SUPPRESSION_INFO* info);
SENCOR_API int CAM_IP_SetDevNoiseReductionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_DEV_NR_MODE mode);
SENCOR_API int CAM_IP_GetDevNoiseReductionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_DEV_NR_MODE* mode);
SENCOR_API int CAM_IP_SetBleachCorrectionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode);
SENCOR_API int CAM_IP_GetBleachCorrectionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode);
SENCOR_API int CAM_IP_IsAntiHalationAvailable(CAM_HANDLE handle, int bSynchronized, int32_t* available);
SENCOR_API int CAM_IP_IsDevNoiseReductionAvailable(CAM_HANDLE handle, int bSynchronized, int32_t* available);
SENCOR_API int CAM_IP_Set8ColorAdjustmentMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t red, uint16_t green, uint16_t blue, uint32_t phy);
SENCOR_API int CAM_IP_SetPixelDefectsMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode);
SENCOR_API int CAM_IP_GetPixelDefectsMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode);
SENCOR_API int CAM_IP_GetShadingDataSize(CAM_HANDLE handle, int bSynchronized, int32_t* size);
SENCOR_API int CAM_IP_CalcShadingData(CAM_HANDLE handle, int bSynchronized, uint32_t countA, void** imagesA, uint32_t countB, void** imagesB, void* output1, void* output2);
SENCOR_API int CAM_IP_SetShadingMode(CAM_HANDLE handle, int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode);
SENCOR_API int CAM_IP_GetShadingMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_SHADING_MODE* mode);
SENCOR_API int CAM_IP_SetShadingDataToCamera(CAM_HANDLE handle, int bSynchronized, int32_t index, void* data1, void* data2);
SENCOR_API int CAM_IP_SetObjectDetectionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_OBJECT_DETECTION_MODE mode);
SENCOR_API int CAM_IP_GetObjectDetectionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_OBJECT_DETECTION_MODE* mode);
SENCOR_API int CAM_IP_SetBandEnhanceMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BAND_ENHANCE_MODE mode);
SENCOR_API int CAM_IP_GetBandEnhanceMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BAND_ENHANCE_MODE* mode);
SENCOR_API int CAM_IP_SetCustomBandEnhanceParam(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BAND_ENHANCE_PARAM_TYPE type, const void* data, uint32_t size);
SENCOR_API int CAM_IP_GetCustomBandEnhanceParam(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BAND_ENHANCE_PARAM_TYPE type, void* data, uint32_t* size);

// HDR.
SENCOR_API int CAM_IP_SetHdrMode(CAM_HANDLE handle, int bSynchronized, const tagCAM_IP_HDR_START_PARAM* param);
SENCOR_API int CAM_IP_GetHdrMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_HDR_START_PARAM* param);
SENCOR_API int CAM_IP_SetHdrParam(CAM_HANDLE handle, int bSynchronized, const tagCAM_IP_HDR_UPDATE_PARAM* param);
SENCOR_API int CAM_IP_GetHdrParam(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_HDR_UPDATE_PARAM* param);
SENCOR_API int CAM_IP_IsGpuHdrSupported(CAM_HANDLE handle, int bSynchronized, int32_t* supported);

}  // extern "C"
