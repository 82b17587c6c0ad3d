#include "boardlayer/malapi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "boardlayer/CameraBoardQZ510.h"

namespace {
CCameraBoardQZ510* board(MALHANDLE h) { return static_cast<CCameraBoardQZ510*>(h); }
}  // namespace

extern "C" {

tagMALRESULT malCreate(MALHANDLE* out) {
  if (!out) return MAL_ERR_INVALID_PARAM;
  *out = new (std::nothrow) CCameraBoardQZ510(0);
  return *out ? MAL_OK : MAL_ERR_NO_RESOURCE;
}

tagMALRESULT malRelease(MALHANDLE h) {
  if (h) {
    // An initialised board is exited first, so none of its threads outlives it.
    if (board(h)->IsInitialized()) board(h)->Exit();
    delete board(h);
  }
  return MAL_OK;
}

tagMALRESULT malInitialize(MALHANDLE h, long use, long* const b) { return board(h)->Initialize(use, b); }
tagMALRESULT malExit(MALHANDLE h) { return board(h)->Exit(); }
tagMALRESULT malReset(MALHANDLE h) { return board(h)->Reset(); }
tagMALRESULT malSetDefaultState(MALHANDLE h) { return board(h)->SetDefaultState(); }
tagMALRESULT malRegisterCallback(MALHANDLE h, LPMALCALLBACK callback, void*) {
  return board(h)->RegisterCallback(callback, h);
}
tagMALRESULT malSetCallbackCondition(MALHANDLE h, tagMAL_PERMITION p, tagMAL_MESSAGE m, uint64_t w, int64_t l) {
  return board(h)->SetCallbackCondition(p, m, w, l);
}
tagMALRESULT malQueryComponentCategory(MALHANDLE h, long* c, long* const s) {
  return board(h)->QueryComponentCategory(c, s);
}
tagMALRESULT malQueryComponentVersion(MALHANDLE h, uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
  return board(h)->QueryComponentVersion(a, b, c, d, e);
}
tagMALRESULT malSetLoggingLevel(MALHANDLE h, tagMAL_LOGGINGLEVEL level) { return board(h)->SetLoggingLevel(level); }
tagMALRESULT malInstructCamera(MALHANDLE h, int32_t id) {
  return board(h)->InstructCamera(static_cast<tagE_INSID>(id));
}
tagMALRESULT malSetCameraParameterEx(MALHANDLE h, int32_t id, uint16_t* d, long n, uint16_t o) {
  return board(h)->SetCameraParam(static_cast<tagE_PRMID>(id), d, n, o);
}
tagMALRESULT malSetCameraParameter(MALHANDLE h, int32_t id, uint16_t* d, long n) {
  return board(h)->SetCameraParam(static_cast<tagE_PRMID>(id), d, n);
}
tagMALRESULT malGetCameraParameterEx(MALHANDLE h, int32_t id, uint16_t* d, long* n, uint16_t o) {
  return board(h)->GetCameraParam(static_cast<tagE_PRMID>(id), d, n, o);
}
tagMALRESULT malGetCameraParameter(MALHANDLE h, int32_t id, uint16_t* d, long* n) {
  return board(h)->GetCameraParam(static_cast<tagE_PRMID>(id), d, n);
}
tagMALRESULT malGetCameraError(MALHANDLE h, long* e) { return board(h)->GetCameraError(e); }
tagMALRESULT malGetFPGAConfigurationStatus(MALHANDLE h, int* status) {
  tagE_CONFIGSTATUS s = CONFIG_NOT_CONFIGURED;
  const tagMALRESULT r = board(h)->GetFPGAConfigurationStatus(&s);
  if (status) *status = s;
  return r;
}
tagMALRESULT malPrepareToScan(MALHANDLE h, tagMAL_MESSAGE m, unsigned long size, long a, long f, long r, long p,
                              int s) {
  return board(h)->PrepareToScan(m, size, a, f, r, p, s);
}
tagMALRESULT malStartScan(MALHANDLE h, tagMAL_STARTSTOPMODES m) { return board(h)->StartScan(m); }
tagMALRESULT malSetTimeOut(MALHANDLE h, long ms) { return board(h)->SetTimeOut(ms); }
tagMALRESULT malGetTimeOut(MALHANDLE h, long* ms) { return board(h)->GetTimeOut(ms); }
tagMALRESULT malSetActiveExtent(MALHANDLE h, tagMAL_AXIS a, long n, long o) {
  return board(h)->SetActiveExtent(a, n, o);
}
tagMALRESULT malSetSamplingMode(MALHANDLE h, tagMAL_SAMPLINGMODE m) { return board(h)->SetSamplingMode(m); }
tagMALRESULT malSetXYZSynchronous(MALHANDLE h, tagMAL_SCANSYNCHRONOUSMODE m) {
  return board(h)->SetXYZSynchronous(m);
}
tagMALRESULT malSetNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL c) { return board(h)->SetNumberOfChannels(c); }
tagMALRESULT malSetBitsPerSample(MALHANDLE h, unsigned long b) { return board(h)->SetBitsPerSample(b); }
tagMALRESULT malReadData(MALHANDLE h, void* buffer, void** data, unsigned long size) {
  return board(h)->ReadData(buffer, data, size);
}
tagMALRESULT malStopScan(MALHANDLE h, tagMAL_STARTSTOPMODES m) { return board(h)->StopScan(m); }
tagMALRESULT malAssignChannels(MALHANDLE h, long n, tagMAL_CHANNEL* const list) {
  return board(h)->CMalAd::AssignChannels(n, list);
}
tagMALRESULT malGetNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL* c) { return board(h)->CMalAd::GetNumberOfChannels(c); }
tagMALRESULT malGetPacketInfo(MALHANDLE h, tagMAL_PACKETINFO* i) { return board(h)->CMalAd::GetPacketInfo(i); }
tagMALRESULT malQueryNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL* c) {
  return board(h)->CMalAd::QueryNumberOfChannels(c);
}
tagMALRESULT malQuerySamplingClock(MALHANDLE h, unsigned long* hz) { return board(h)->CMalAd::QuerySamplingClock(hz); }
tagMALRESULT malSetAmplifierGain(MALHANDLE h, tagMAL_CHANNEL c, long g) {
  return board(h)->CMalAd::SetAmplifierGain(c, g);
}
tagMALRESULT malSetAmplifierOffset(MALHANDLE h, tagMAL_CHANNEL c, long o) {
  return board(h)->CMalAd::SetAmplifierOffset(c, o);
}
tagMALRESULT malSetLowPassFilter(MALHANDLE h, tagMAL_CHANNEL c, unsigned long hz) {
  return board(h)->CMalAd::SetLowPassFilter(c, hz);
}
tagMALRESULT malSetSamplingClock(MALHANDLE h, tagMAL_CLOCKSOURCE s, unsigned long hz) {
  return board(h)->CMalAd::SetSamplingClock(s, hz);
}
tagMALRESULT malScheduleForActivation(void) { return MAL_OK; }
tagMALRESULT malSetMarkingCondition(void) { return MAL_OK; }

tagMALRESULT mal2ReadDataToFile(MALHANDLE h, int count) {
  if (count <= 0) return MAL_ERR_INVALID_PARAM;
  CCameraBoardQZ510* b = board(h);
  tagMAL_PACKETINFO info{};
  b->CMalAd::GetPacketInfo(&info);
  const size_t item = static_cast<size_t>(info.samplesPerPixel) * info.bytesPerSample;
  const size_t wanted = item * static_cast<size_t>(count);
  // The read moves a whole transfer: the buffer holds at least that much.
  const size_t size = std::max(wanted, b->TransferSize());
  if (size == 0) return MAL_ERR_NOT_READY;
  void* buffer = std::calloc(size, 1);
  if (!buffer) return MAL_ERR_NO_RESOURCE;
  void* data = buffer;
  b->CMalAd::ReadData(buffer, &data, 0);
  // An asynchronous read, or a synchronous one that timed out, may still be
  // running: it must end before its buffer goes.
  b->CancelLastRead();
  std::FILE* file = std::fopen("READFILE.BIN", "wb");
  if (!file) {
    std::free(buffer);
    return MAL_ERR_FAILED;
  }
  if (item) std::fwrite(data ? data : buffer, item, static_cast<size_t>(count), file);
  std::fclose(file);
  std::free(buffer);
  return MAL_OK;
}

}  // extern "C"
