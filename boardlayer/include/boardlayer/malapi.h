#pragma once
/* Flat C interface of Boardex64 over the frame-grabber board, for programs
   that do not use the board classes. Every function but malCreate,
   malScheduleForActivation and malSetMarkingCondition takes the handle made
   by malCreate first; the handle is not checked. */

#include "boardlayer/export.h"
#include "boardlayer/mal_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* MALHANDLE;

BOARDEX_API tagMALRESULT malCreate(MALHANDLE* out);
BOARDEX_API tagMALRESULT malRelease(MALHANDLE h);
BOARDEX_API tagMALRESULT malInitialize(MALHANDLE h, long useBoardNumber, long* const board);
BOARDEX_API tagMALRESULT malExit(MALHANDLE h);
BOARDEX_API tagMALRESULT malReset(MALHANDLE h);
BOARDEX_API tagMALRESULT malSetDefaultState(MALHANDLE h);
BOARDEX_API tagMALRESULT malRegisterCallback(MALHANDLE h, LPMALCALLBACK callback, void* ignored);
BOARDEX_API tagMALRESULT malSetCallbackCondition(MALHANDLE h, tagMAL_PERMITION permission, tagMAL_MESSAGE message,
                                                 uint64_t wParam, int64_t lParam);
BOARDEX_API tagMALRESULT malQueryComponentCategory(MALHANDLE h, long* category, long* const size);
BOARDEX_API tagMALRESULT malQueryComponentVersion(MALHANDLE h, uint64_t* v1, uint64_t* v2, uint64_t* v3, uint64_t* v4,
                                                  uint64_t* v5);
BOARDEX_API tagMALRESULT malSetLoggingLevel(MALHANDLE h, tagMAL_LOGGINGLEVEL level);
BOARDEX_API tagMALRESULT malInstructCamera(MALHANDLE h, int32_t instruction);
BOARDEX_API tagMALRESULT malSetCameraParameterEx(MALHANDLE h, int32_t id, uint16_t* data, long length,
                                                 uint16_t offset);
BOARDEX_API tagMALRESULT malSetCameraParameter(MALHANDLE h, int32_t id, uint16_t* data, long length);
BOARDEX_API tagMALRESULT malGetCameraParameterEx(MALHANDLE h, int32_t id, uint16_t* data, long* length,
                                                 uint16_t offset);
BOARDEX_API tagMALRESULT malGetCameraParameter(MALHANDLE h, int32_t id, uint16_t* data, long* length);
BOARDEX_API tagMALRESULT malGetCameraError(MALHANDLE h, long* error);
BOARDEX_API tagMALRESULT malGetFPGAConfigurationStatus(MALHANDLE h, int* status);
BOARDEX_API tagMALRESULT malPrepareToScan(MALHANDLE h, tagMAL_MESSAGE message, unsigned long packetSize,
                                          long asynchronous, long fourth, long reallocate, long packets, int seventh);
BOARDEX_API tagMALRESULT malStartScan(MALHANDLE h, tagMAL_STARTSTOPMODES mode);
BOARDEX_API tagMALRESULT malSetTimeOut(MALHANDLE h, long ms);
BOARDEX_API tagMALRESULT malGetTimeOut(MALHANDLE h, long* ms);
BOARDEX_API tagMALRESULT malSetActiveExtent(MALHANDLE h, tagMAL_AXIS axis, long length, long offset);
BOARDEX_API tagMALRESULT malSetSamplingMode(MALHANDLE h, tagMAL_SAMPLINGMODE mode);
BOARDEX_API tagMALRESULT malSetXYZSynchronous(MALHANDLE h, tagMAL_SCANSYNCHRONOUSMODE mode);
BOARDEX_API tagMALRESULT malSetNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL channels);
BOARDEX_API tagMALRESULT malSetBitsPerSample(MALHANDLE h, unsigned long bits);
BOARDEX_API tagMALRESULT malReadData(MALHANDLE h, void* buffer, void** data, unsigned long size);
BOARDEX_API tagMALRESULT malStopScan(MALHANDLE h, tagMAL_STARTSTOPMODES mode);
BOARDEX_API tagMALRESULT malAssignChannels(MALHANDLE h, long count, tagMAL_CHANNEL* const list);
BOARDEX_API tagMALRESULT malGetNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL* channels);
BOARDEX_API tagMALRESULT malGetPacketInfo(MALHANDLE h, tagMAL_PACKETINFO* info);
BOARDEX_API tagMALRESULT malQueryNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL* channels);
BOARDEX_API tagMALRESULT malQuerySamplingClock(MALHANDLE h, unsigned long* hz);
BOARDEX_API tagMALRESULT malSetAmplifierGain(MALHANDLE h, tagMAL_CHANNEL channel, long gain);
BOARDEX_API tagMALRESULT malSetAmplifierOffset(MALHANDLE h, tagMAL_CHANNEL channel, long offset);
BOARDEX_API tagMALRESULT malSetLowPassFilter(MALHANDLE h, tagMAL_CHANNEL channel, unsigned long hz);
BOARDEX_API tagMALRESULT malSetSamplingClock(MALHANDLE h, tagMAL_CLOCKSOURCE source, unsigned long hz);
BOARDEX_API tagMALRESULT malScheduleForActivation(void);
BOARDEX_API tagMALRESULT malSetMarkingCondition(void);
BOARDEX_API tagMALRESULT mal2ReadDataToFile(MALHANDLE h, int count);

#ifdef __cplusplus
}
#endif
