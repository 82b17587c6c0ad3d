// The function-by-state permission table of the USB-core cameras: one row
// per function id, one cell per state 0 to 11 (1 allowed).
#include "usbcore/cameraqzdio.h"

namespace {

struct PermissionRow {
  uint32_t functionId;
  uint32_t cells[DIO_STATE_COUNT];
};

constexpr PermissionRow kPermissionTable[] = {
    {0, {0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},  // DeleteCamera
    {1, {1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1}},  // SetLastError
    {2, {1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1}},  // GetLastError and GetDetailError
    {3, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // InitCamera
    {4, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // OnRegisteredCallback
    {5, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // RegisterCallback
    {6, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // GetRegisteredCallback
    {7, {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetVersion
    {8, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},  // SetTimeout
    {9, {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetTimeout
    {10, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // GetVirtualCameraName
    {11, {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // SetSerialNumber
    {12, {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetSerialNumber
    {13, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetExternalTriggerCondition
    {14, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetExternalTriggerCondition
    {15, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetExternalTriggerState
    {16, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetExternalTriggerState
    {17, {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetCCDTemperature
    {18, {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetImagerPixelSize
    {19, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // SetDevicePartsState
    {20, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetDevicePartsState
    {21, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},  // GetLogData
    {22, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPAdjustment
    {23, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPAdjustment
    {24, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPTargetValue
    {25, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPTargetValue
    {26, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // (no operation)
    {27, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // (no operation)
    {28, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetAutoAETargetValueMode
    {29, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetAutoAETargetValueMode
    {30, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPAeRegion
    {31, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPAeRegion
    {32, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPMode
    {33, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPMode
    {34, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPMode (checked again for the one-time exposure modes)
    {35, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPAeLock
    {36, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPAeLock
    {37, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPAeShutterSpeed
    {38, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPAeShutterSpeed
    {39, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPManualShutterSpeed
    {40, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}},  // GetEXPManualShutterSpeed
    {41, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPIso
    {42, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPIso
    {43, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPIsoGain
    {44, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetEXPIsoGain
    {45, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPExposedStatus
    {46, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPGainedExposureMode
    {47, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetEXPGainedExposureMode
    {48, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPRealExposureLimit
    {49, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetEXPRealExposureLimit
    {50, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // SetExposureRotation
    {51, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // GetExposureRotation
    {52, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetEXPOneTimeAEConditions
    {53, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetEXPOneTimeAEConditions
    {54, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // StopExpOneTime
    {60, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // CalibrateWBBalance
    {61, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetWBMode
    {62, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetWBMode
    {63, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetWBRegion
    {64, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetWBRegion
    {65, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetWBRGBGain
    {66, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetWBRGBGain
    {67, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // CalibrateBBBalance
    {68, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetBBMode
    {69, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetBBMode
    {70, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetBBRegion
    {71, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetBBRegion
    {72, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetBBRGBOffset
    {73, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetBBRGBOffset
    {74, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetFCSIndicatorValue and GetFCSIndicator32Value
    {75, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetFCSRegion
    {76, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetFCSRegion
    {77, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // ResetFCS
    {78, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // StartFCS
    {79, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // StopFCS
    {80, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // SetIPOrientation
    {81, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}},  // GetIPOrientation
    {82, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetIPSharpness
    {83, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetIPSharpness
    {84, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetIPColor
    {85, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}},  // GetIPColor
    {86, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetIPContrastMode
    {87, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}},  // GetIPContrastMode
    {88, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetIPColorSpace
    {89, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetIPColorSpace
    {90, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetIPCustomBWCoefficient
    {91, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetIPCustomBWCoefficient
    {92, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetIPNoiseReduction
    {93, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetIPNoiseReduction
    {94, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetIPLuminanceLevel
    {95, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetIPLuminanceLevel
    {96, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetIPShadingDataSize
    {97, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // CalcIPShadingData
    {98, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetIPShadingMode
    {99, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetIPShadingMode
    {100, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // SetIPShadingDataToCamera
    {101, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetIPPixelDefectsMode
    {102, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetIPPixelDefectsMode
    {103, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetBleachCorrectionMode
    {104, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetBleachCorrectionMode
    {106, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetIPObjectDetectionMode
    {107, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetIPObjectDetectionMode
    {108, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetIPBandEnhanceMode
    {109, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // GetIPBandEnhanceMode
    {110, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},  // SetIPCustomBandEnhanceParam
    {111, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // GetIPCustomBandEnhanceParam
    {112, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetLVImageSize
    {113, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetLVImageSize
    {114, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetLVBinningMode
    {115, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetLVBinningMode
    {116, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetLVROI
    {117, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetLVROI
    {118, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},  // StartLVMovie
    {119, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},  // StopLVMovie
    {120, {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1}},  // ContinueLVMovie
    {121, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetLVMovieState
    {122, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetLVBytesAChannel
    {123, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetLVBytesAChannel
    {124, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetLVShiftBitsFor16
    {125, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetLVShiftBitsFor16
    {126, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // SetLVCCDImageType
    {127, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetLVCCDImageType and StartRECRecord
    {128, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetRECImageSize
    {129, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetRECImageSize
    {130, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetRECBinningMode
    {131, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetRECBinningMode
    {132, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetRECROI
    {133, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetRECROI
    {134, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // (no operation)
    {135, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},  // ContinueRECRecord
    {136, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},  // StopRECRecord
    {137, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetRECRecordProgress
    {138, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetRECRecordState
    {139, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // ResetRECRecordState
    {140, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // FlushRECBuffer
    {141, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetSIAImageSizeAndMode
    {142, {0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1}},  // GetSIAImageSizeAndMode
    {143, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetSIABinningMode
    {144, {0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1}},  // GetSIABinningMode
    {145, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetSIABytesAChannel
    {146, {0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0}},  // GetSIABytesAChannel
    {147, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetSIAShiftBitsFor16
    {148, {0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1}},  // GetSIAShiftBitsFor16
    {149, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // SetSIAROI
    {150, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetSIAROI
    {151, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetSIAAccumulateMode
    {152, {0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0}},  // GetSIAAccumulateMode
    {153, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetSIAAccumulateTimes
    {154, {0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0}},  // GetSIAAccumulateTimes
    {155, {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0}},  // GetSIACaptureImageSize
    {156, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},  // GetSIAImageInformation
    {157, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},  // CaptureSIA
    {158, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},  // StopSIA
    {159, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0}},  // GetSIACaptureProgress
    {160, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetSIACCDImageType
    {161, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetSIACCDImageType
    {162, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // StartRandomTriggerCapture
    {163, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},  // ContinueRandomTriggerCapture
    {164, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},  // StopRandomTriggerCapture
    {165, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // SetRandomTriggerCondition
    {166, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},  // GetRandomTriggerCondition
    {169, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},  // SetIPHdrMode
    {170, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetIPHdrMode
    {171, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // SetIPHdrParam
    {172, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // GetIPHdrParam
    {173, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},  // IsGpuHdrSupported
    {174, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},  // SetIPHdrSetMergeExParams
    {175, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},  // GetIPHdrSetMergeExParams
    {176, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},  // SetIPHdrMergeExParams
    {177, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},  // GetIPHdrMergeExParams
    {178, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},  // SetIPHdrSetCompressExParams
    {179, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},  // GetIPHdrSetCompressExParams
    {180, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},  // SetIPHdrCalcDetgExParams
    {181, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},  // GetIPHdrCalcDetgExParams
    {182, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // SetEepromData
    {183, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // GetEepromData
    {184, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // SetEepromDataAll
    {185, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // GetEepromDataAll
    {186, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // SetMemoryData
    {187, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetMemoryData
    {188, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // SetCameraParam
    {189, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},  // GetCameraParam
    {190, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // Update
};

static_assert(sizeof(kPermissionTable) / sizeof(kPermissionTable[0]) == 183);

}  // namespace

int CCameraQZDIO::PermissionCell(int32_t functionId, int32_t state) {
  if (state < 0 || state >= DIO_STATE_COUNT) return -1;
  for (const auto& row : kPermissionTable)
    if (row.functionId == static_cast<uint32_t>(functionId)) return static_cast<int>(row.cells[state]);
  return -1;
}

int CCameraQZDIO::CheckFuncEnable(int32_t functionId, int32_t state) {
  const int cell = PermissionCell(functionId, state);
  if (cell == 1) return 1;
  SetErrorPair(kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE);
  if (cell < 0)
    Trace("CCameraQZDIO::CheckFuncEnable End(Error:function is not found).\n");
  else
    TraceFormat("CCameraQZDIO::CheckFuncEnable(Function ID:%d State ID:%d) End(Error:kCAM_API_CALLED_IN_INVALID_STATE).\n",
                functionId, state);
  return 0;
}
