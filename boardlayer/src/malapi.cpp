#include "boardlayer/malapi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "board_thread.h"
#include "boardlayer/CameraBoardQZ510.h"
#include "platform/regular_file.h"

namespace {
CCameraBoardQZ510* board(MALHANDLE h) { return static_cast<CCameraBoardQZ510*>(h); }

// A call runs inside the board's call gate: the board's exit and release
// wait for the calls under way to leave, once their waits have been ended,
// and refuse those that come meanwhile.
tagMALRESULT ReadDataToFile(CCameraBoardQZ510* b, int count);

template <class Call>
tagMALRESULT inside(MALHANDLE h, Call&& call) {
  CCameraBoardQZ510* b = board(h);
  const boardlayer::CallGate::Call entered(b->Calls());
  if (!entered.entered()) return MAL_ERR_NOT_READY;
  return call(*b);
}

// Calls of other threads give up their waits and are out before the device
// closes; a board thread that calls this is let go, not joined.
tagMALRESULT exitBoard(CCameraBoardQZ510& b) {
  b.EndWaits();
  b.Calls().close();
  const tagMALRESULT result = b.Exit();
  b.Calls().open();
  return result;
}

// Frees the board once none of its threads is in it; on one of them, the
// board is freed as that thread leaves it.
void freeBoard(CCameraBoardQZ510* b) {
  if (b->Departed().waitOrHandOver()) delete b;
}
}  // namespace

extern "C" {

tagMALRESULT malCreate(MALHANDLE* out) {
  if (!out) return MAL_ERR_INVALID_PARAM;
  *out = new (std::nothrow) CCameraBoardQZ510(0);
  return *out ? MAL_OK : MAL_ERR_NO_RESOURCE;
}

tagMALRESULT malRelease(MALHANDLE h) {
  if (!h) return MAL_OK;
  CCameraBoardQZ510* b = board(h);
  std::unique_lock turn(b->ExitTurn(), std::defer_lock);
  if (!boardlayer::takeTurn(b->OnBoardThread(), turn)) {
    b->ReleaseAfterExit() = true;
    return MAL_OK;
  }
  // An initialised board is exited first, so none of its threads outlives it.
  b->EndWaits();
  b->Calls().close();
  if (b->IsInitialized()) b->Exit();
  turn.unlock();
  freeBoard(b);
  return MAL_OK;
}

tagMALRESULT malInitialize(MALHANDLE h, long use, long* const b) {
  return inside(h, [&](auto& self) { return self.Initialize(use, b); });
}
tagMALRESULT malExit(MALHANDLE h) {
  CCameraBoardQZ510* b = board(h);
  std::unique_lock turn(b->ExitTurn(), std::defer_lock);
  if (!boardlayer::takeTurn(b->OnBoardThread(), turn)) return MAL_OK;
  // A read or a command waiting on another thread ends with an error, and is
  // out before the device closes.
  const tagMALRESULT result = exitBoard(*b);
  if (b->ReleaseAfterExit()) {
    turn.unlock();
    freeBoard(b);
  }
  return result;
}
tagMALRESULT malReset(MALHANDLE h) {
  return inside(h, [&](auto& self) { return self.Reset(); });
}
tagMALRESULT malSetDefaultState(MALHANDLE h) {
  return inside(h, [&](auto& self) { return self.SetDefaultState(); });
}
tagMALRESULT malRegisterCallback(MALHANDLE h, LPMALCALLBACK callback, void*) {
  return inside(h, [&](auto& self) { return self.RegisterCallback(callback, h); });
}
tagMALRESULT malSetCallbackCondition(MALHANDLE h, tagMAL_PERMITION p, tagMAL_MESSAGE m, uint64_t w, int64_t l) {
  return inside(h, [&](auto& self) { return self.SetCallbackCondition(p, m, w, l); });
}
tagMALRESULT malQueryComponentCategory(MALHANDLE h, long* c, long* const s) {
  return inside(h, [&](auto& self) { return self.QueryComponentCategory(c, s); });
}
tagMALRESULT malQueryComponentVersion(MALHANDLE h, uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
  return inside(h, [&](auto& self) { return self.QueryComponentVersion(a, b, c, d, e); });
}
tagMALRESULT malSetLoggingLevel(MALHANDLE h, tagMAL_LOGGINGLEVEL level) {
  return inside(h, [&](auto& self) { return self.SetLoggingLevel(level); });
}
tagMALRESULT malInstructCamera(MALHANDLE h, int32_t id) {
  return inside(h, [&](auto& self) { return self.InstructCamera(static_cast<tagE_INSID>(id)); });
}
tagMALRESULT malSetCameraParameterEx(MALHANDLE h, int32_t id, uint16_t* d, long n, uint16_t o) {
  return inside(h, [&](auto& self) { return self.SetCameraParam(static_cast<tagE_PRMID>(id), d, n, o); });
}
tagMALRESULT malSetCameraParameter(MALHANDLE h, int32_t id, uint16_t* d, long n) {
  return inside(h, [&](auto& self) { return self.SetCameraParam(static_cast<tagE_PRMID>(id), d, n); });
}
tagMALRESULT malGetCameraParameterEx(MALHANDLE h, int32_t id, uint16_t* d, long* n, uint16_t o) {
  return inside(h, [&](auto& self) { return self.GetCameraParam(static_cast<tagE_PRMID>(id), d, n, o); });
}
tagMALRESULT malGetCameraParameter(MALHANDLE h, int32_t id, uint16_t* d, long* n) {
  return inside(h, [&](auto& self) { return self.GetCameraParam(static_cast<tagE_PRMID>(id), d, n); });
}
tagMALRESULT malGetCameraError(MALHANDLE h, long* e) {
  return inside(h, [&](auto& self) { return self.GetCameraError(e); });
}
tagMALRESULT malGetFPGAConfigurationStatus(MALHANDLE h, int* status) {
  tagE_CONFIGSTATUS s = CONFIG_NOT_CONFIGURED;
  const tagMALRESULT r = inside(h, [&](auto& self) { return self.GetFPGAConfigurationStatus(&s); });
  if (status) *status = s;
  return r;
}
tagMALRESULT malPrepareToScan(MALHANDLE h, tagMAL_MESSAGE m, unsigned long size, long a, long f, long r, long p,
                              int s) {
  return inside(h, [&](auto& self) { return self.PrepareToScan(m, size, a, f, r, p, s); });
}
tagMALRESULT malStartScan(MALHANDLE h, tagMAL_STARTSTOPMODES m) {
  return inside(h, [&](auto& self) { return self.StartScan(m); });
}
tagMALRESULT malSetTimeOut(MALHANDLE h, long ms) {
  return inside(h, [&](auto& self) { return self.SetTimeOut(ms); });
}
tagMALRESULT malGetTimeOut(MALHANDLE h, long* ms) {
  return inside(h, [&](auto& self) { return self.GetTimeOut(ms); });
}
tagMALRESULT malSetActiveExtent(MALHANDLE h, tagMAL_AXIS a, long n, long o) {
  return inside(h, [&](auto& self) { return self.SetActiveExtent(a, n, o); });
}
tagMALRESULT malSetSamplingMode(MALHANDLE h, tagMAL_SAMPLINGMODE m) {
  return inside(h, [&](auto& self) { return self.SetSamplingMode(m); });
}
tagMALRESULT malSetXYZSynchronous(MALHANDLE h, tagMAL_SCANSYNCHRONOUSMODE m) {
  return inside(h, [&](auto& self) { return self.SetXYZSynchronous(m); });
}
tagMALRESULT malSetNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL c) {
  return inside(h, [&](auto& self) { return self.SetNumberOfChannels(c); });
}
tagMALRESULT malSetBitsPerSample(MALHANDLE h, unsigned long b) {
  return inside(h, [&](auto& self) { return self.SetBitsPerSample(b); });
}
tagMALRESULT malReadData(MALHANDLE h, void* buffer, void** data, unsigned long size) {
  return inside(h, [&](auto& self) { return self.ReadData(buffer, data, size); });
}
tagMALRESULT malStopScan(MALHANDLE h, tagMAL_STARTSTOPMODES m) {
  return inside(h, [&](auto& self) { return self.StopScan(m); });
}
tagMALRESULT malAssignChannels(MALHANDLE h, long n, tagMAL_CHANNEL* const list) {
  return inside(h, [&](auto& self) { return self.CMalAd::AssignChannels(n, list); });
}
tagMALRESULT malGetNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL* c) {
  return inside(h, [&](auto& self) { return self.CMalAd::GetNumberOfChannels(c); });
}
tagMALRESULT malGetPacketInfo(MALHANDLE h, tagMAL_PACKETINFO* i) {
  return inside(h, [&](auto& self) { return self.CMalAd::GetPacketInfo(i); });
}
tagMALRESULT malQueryNumberOfChannels(MALHANDLE h, tagMAL_CHANNEL* c) {
  return inside(h, [&](auto& self) { return self.CMalAd::QueryNumberOfChannels(c); });
}
tagMALRESULT malQuerySamplingClock(MALHANDLE h, unsigned long* hz) {
  return inside(h, [&](auto& self) { return self.CMalAd::QuerySamplingClock(hz); });
}
tagMALRESULT malSetAmplifierGain(MALHANDLE h, tagMAL_CHANNEL c, long g) {
  return inside(h, [&](auto& self) { return self.CMalAd::SetAmplifierGain(c, g); });
}
tagMALRESULT malSetAmplifierOffset(MALHANDLE h, tagMAL_CHANNEL c, long o) {
  return inside(h, [&](auto& self) { return self.CMalAd::SetAmplifierOffset(c, o); });
}
tagMALRESULT malSetLowPassFilter(MALHANDLE h, tagMAL_CHANNEL c, unsigned long hz) {
  return inside(h, [&](auto& self) { return self.CMalAd::SetLowPassFilter(c, hz); });
}
tagMALRESULT malSetSamplingClock(MALHANDLE h, tagMAL_CLOCKSOURCE s, unsigned long hz) {
  return inside(h, [&](auto& self) { return self.CMalAd::SetSamplingClock(s, hz); });
}
tagMALRESULT malScheduleForActivation(void) { return MAL_OK; }
tagMALRESULT malSetMarkingCondition(void) { return MAL_OK; }

tagMALRESULT mal2ReadDataToFile(MALHANDLE h, int count) {
  if (count <= 0) return MAL_ERR_INVALID_PARAM;
  return inside(h, [count](CCameraBoardQZ510& self) { return ReadDataToFile(&self, count); });
}

}  // extern "C"

namespace {
tagMALRESULT ReadDataToFile(CCameraBoardQZ510* b, int count) {
  tagMAL_PACKETINFO info{};
  b->CMalAd::GetPacketInfo(&info);
  const size_t item = static_cast<size_t>(info.samplesPerPixel) * info.bytesPerSample;
  const size_t wanted = item * static_cast<size_t>(count);
  // The buffer holds at least what the read writes into it: a transfer, or
  // in line scan what the worker writes.
  const size_t size = std::max(wanted, b->ReadTargetSize());
  if (size == 0) return MAL_ERR_NOT_READY;
  void* buffer = std::calloc(size, 1);
  if (!buffer) return MAL_ERR_NO_RESOURCE;
  void* data = buffer;
  b->CMalAd::ReadData(buffer, &data, 0);
  // An asynchronous read, or a synchronous one that timed out, may still be
  // running: it must end before its buffer goes.
  b->CancelLastRead();
  b->ForgetOutput(buffer);
  // The earlier file is replaced only once the new one is whole on disk.
  platform::FileReplacement file("READFILE.BIN");
  if (!file.stream()) {
    std::free(buffer);
    return MAL_ERR_FAILED;
  }
  // A write that does not take every item, or a commit whose last write fails
  // (a full disk), is the call's failure, and the earlier file stays.
  bool written = !item || std::fwrite(data ? data : buffer, item, static_cast<size_t>(count), file.stream()) ==
                              static_cast<size_t>(count);
  written = written && file.commit() == platform::FileWritten::Written;
  std::free(buffer);
  return written ? MAL_OK : MAL_ERR_FAILED;
}
}  // namespace
