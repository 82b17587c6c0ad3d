#include "recording/videorecoder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "entry/sdkframe.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"
#include "recording/recordtime.h"

namespace {

constexpr int kFlipTopBottom = 11;
constexpr int kCopy = 1;

bool IsEmpty(const tagRECT& r) { return r.right <= r.left || r.bottom <= r.top; }

int32_t Elapsed(int32_t later, int32_t earlier) {
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// Inclusive rect of the caller against a stored line rect: the same size.
bool SameSize(const tagRECT& inclusive, const tagRECT& stored) {
  return int64_t{inclusive.right} - inclusive.left + 1 == int64_t{stored.right} - stored.left &&
         int64_t{inclusive.bottom} - inclusive.top + 1 == int64_t{stored.bottom} - stored.top;
}

void SetPart(CVideoRecoder::tagRECORD* r, const tagRECT& part) {
  std::lock_guard lock(r->partLock);
  r->trimmingPart = part;
}

tagRECT GetPart(CVideoRecoder::tagRECORD* r) {
  std::lock_guard lock(r->partLock);
  return r->trimmingPart;
}

// The channel's duration has passed. Read under the part's lock, under which
// a start sets the start time and duration.
bool DurationPassed(CVideoRecoder::tagRECORD* r, int32_t now) {
  if (r->duration == 0) return false;
  std::lock_guard lock(r->partLock);
  return r->duration != 0 && Elapsed(now, r->startTime) >= static_cast<int64_t>(r->duration);
}

// How long a stop waits for a file to be written out and closed.
constexpr std::chrono::milliseconds kCloseWait{30000};

// Every recorder alive, so that the process's end finishes their recordings;
// never destroyed, as a recorder may outlive the library's statics. Its
// entries are of a type of this source only, so that the container's code
// stays inside the library instead of being exported with the class.
struct Alive {
  CVideoRecoder* recorder;
};
struct Recorders {
  std::mutex lock;
  std::vector<Alive> all;
};
Recorders& recorders() {
  static auto* r = new Recorders;
  return *r;
}

// Made with the first recorder, so that it goes before what was there
// earlier: a process that ends with a recording open still gets its file whole.
struct FinishAtExit {
  ~FinishAtExit() { CVideoRecoder::FinishAllAtExit(); }
};

}  // namespace

CVideoRecoder::CVideoRecoder() {
  SENCOR_COVER();
  static FinishAtExit finishAtExit;
  std::lock_guard lock(recorders().lock);
  recorders().all.push_back({this});
}

CVideoRecoder::~CVideoRecoder() {
  SENCOR_COVER();
  {
    std::lock_guard lock(recorders().lock);
    auto& all = recorders().all;
    all.erase(std::remove_if(all.begin(), all.end(), [this](const Alive& a) { return a.recorder == this; }), all.end());
  }
  Shutdown();
  m_pWork.reset();
}

void CVideoRecoder::FinishAllAtExit() {
  std::lock_guard lock(recorders().lock);
  // The camera's frames may still come: a claimed frame gets a moment to be handed over.
  for (const Alive& a : recorders().all) a.recorder->FinishRecordings(std::chrono::milliseconds(2000));
}

void CVideoRecoder::FinishRecordings(std::chrono::milliseconds holdFor) {
  m_pCallback = nullptr;
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next) {
    SetPart(r, {});
    if (r->server.Stop()) {
      SENCOR_COVER();
      r->server.Finish(0);
    }
  }
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next)
    if (!r->server.WaitClosed(holdFor, kCloseWait)) OutputDebugLogFormatA("Recording not closed: %s\n", r->path);
}

void CVideoRecoder::Shutdown() {
  FinishRecordings(std::chrono::milliseconds(0));
  tagRECORD* record = m_pChannels.exchange(nullptr);
  while (record != nullptr) {
    tagRECORD* next = record->next;
    delete record;  // its server ends its thread before the coder and queue go
    record = next;
  }
}

unsigned int CVideoRecoder::GetFailure() { return m_dwFailure.load(); }

CVideoRecoder::tagRECORD* CVideoRecoder::FitChannel(uint32_t channel) {
  std::lock_guard lock(m_channelLock);
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next)
    if (r->channel == channel) return r;
  SENCOR_COVER();
  std::unique_ptr<tagRECORD> record(new (std::nothrow) tagRECORD);
  if (!record) {
    m_dwFailure = kFailureMemory;
    return nullptr;
  }
  // Every stop clears the part, also one the server's own thread makes (a
  // limit, a coder failure): the next recording takes the whole frame unless
  // a part is set again.
  record->server.SetStopHook([r = record.get()] { SetPart(r, {}); });
  if (!record->server.StartThread()) {
    m_dwFailure = kFailureThread;
    return nullptr;
  }
  record->channel = channel;
  record->owner = this;
  record->next = m_pChannels.load();
  m_pChannels.store(record.get());
  return record.release();
}

int32_t CVideoRecoder::AllChannel() {
  int32_t count = 0;
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next) ++count;
  return count;
}

uint32_t CVideoRecoder::ForChannel(int index) {
  int i = 0;
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next, ++i)
    if (i == index) return r->channel;
  return 0;
}

int CVideoRecoder::AskRunning(int index) {
  if (index < 0) return AnyRecording() ? 1 : 0;
  int i = 0;
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next, ++i)
    if (i == index) return r->server.GetState() == CVServe::kRecording ? 1 : 0;
  return 0;
}

bool CVideoRecoder::AnyRecording() const {
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next)
    if (r->server.GetState() == CVServe::kRecording) return true;
  return false;
}

int CVideoRecoder::SetCallback(Callback callback, int64_t user) {
  SENCOR_COVER();
  m_llUser = user;
  m_pCallback = callback;
  return 1;
}

int64_t CVideoRecoder::SitCallback(int code, uint64_t, int64_t context) {
  auto* record = reinterpret_cast<tagRECORD*>(context);
  if (record == nullptr || record->owner == nullptr) return 0;
  const Callback callback = record->owner->m_pCallback.load();
  if (callback == nullptr) return 0;
  const int event = code > 0 ? code + 3 : -code;
  return callback(event, record->channel, record->owner->m_llUser.load());
}

int CVideoRecoder::SetColorDepth(int32_t bits) {
  if (AnyRecording()) return 0;
  if (bits != 8 && bits != 24) {
    m_dwFailure = kFailureArgument;
    return 0;
  }
  m_lColorDepth = bits;
  return 1;
}

int CVideoRecoder::SetImageSize(int32_t width, int32_t height) {
  if (AnyRecording()) {
    m_dwFailure = kFailureBusy;
    return 0;
  }
  if (width < 0 || height < 0) {
    m_dwFailure = kFailureArgument;
    return 0;
  }
  m_lWidth = width;
  m_lHeight = height;
  const uint64_t need = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4;
  if (need != m_qwWorkSize) {
    SENCOR_COVER();
    m_pWork.reset();
    m_qwWorkSize = 0;
    if (need != 0) m_pWork.reset(new (std::nothrow) uint8_t[need]);
    if (need != 0 && !m_pWork) {
      m_lWidth = 0;
      m_lHeight = 0;
      m_dwFailure = kFailureMemory;
      return 0;
    }
    m_qwWorkSize = need;
  }
  return 1;
}

int CVideoRecoder::GetImageSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = m_lWidth;
  if (height != nullptr) *height = m_lHeight;
  return 1;
}

int CVideoRecoder::StartRecord(uint32_t channel, uint32_t duration, uint32_t interval, int stopOnDrop,
                               uint8_t* buffer, uint32_t bufferSize, const char* fileName, int32_t format,
                               ULARGE_INTEGER* diskReserve, uint32_t /*bitRate: not used*/, unsigned int rate,
                               unsigned int scale) {
  SENCOR_COVER();
  const int32_t now = RecordNowMs();
  // A name cut to fit would be another file, and escape the checks made on this one.
  if (fileName == nullptr || std::strlen(fileName) >= 260 || !CVServe::FullPathFits(fileName)) {
    m_dwFailure = kFailureArgument;
    return 0;
  }
  char name[260] = {};
  std::strncpy(name, fileName, sizeof name - 1);
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  CVServe& server = record->server;
  if (server.GetState() != CVServe::kIdle) {
    m_dwFailure = kFailureBusy;
    return 0;
  }
  record->format = 0;
  tagRECT rect = GetPart(record);
  if (IsEmpty(rect)) rect = {0, 0, m_lWidth, m_lHeight};
  // A part set before the frame size was known may not fit the frame: never read outside it.
  if (IsEmpty(rect) || rect.left < 0 || rect.top < 0 || rect.right > m_lWidth || rect.bottom > m_lHeight) {
    SENCOR_COVER();
    m_dwFailure = kFailureArgument;
    return 0;
  }
  const tagSIZE size{rect.right - rect.left, rect.bottom - rect.top};

  server.SetFrameRate(rate, scale);
  server.SetColorDepth(m_lColorDepth);
  if (!server.CreateCoder(static_cast<uint32_t>(format), &size)) {
    SENCOR_COVER();
    return 0;
  }
  server.SetCallback(m_pCallback.load() != nullptr ? &CVideoRecoder::SitCallback : nullptr,
                     reinterpret_cast<int64_t>(record));
  server.SetTimeLimit(CVServe::kTimeLimitMs);
  server.SetFileName(name);
  server.SetDiskReserve(diskReserve);
  const uint32_t slotSize = server.SetExternalBuffer(bufferSize, buffer);
  server.SetInterval(interval);
  server.SetNoWake(stopOnDrop);
  // The record is made ready for the new recording before the server lets
  // the camera's frames in, and only once the start can no longer fail: a
  // failed start leaves the last recording's figures readable.
  const auto ready = [&] {
    std::memcpy(record->path, server.GetFileName(), sizeof record->path);
    record->stopOnDrop = stopOnDrop;
    record->diskReserve = diskReserve != nullptr ? diskReserve->QuadPart : 0;
    record->slotSize = slotSize;
    record->framesQueued = 0;
    record->framesDropped = 0;
    record->discard = 0;
    record->bufferSize = bufferSize;
    record->format = static_cast<uint32_t>(format);
    record->partWidth = size.cx;
    record->partHeight = size.cy;
    // With the part, so that a duration check sees the old start and
    // duration or the new ones, never one of each.
    std::lock_guard lock(record->partLock);
    record->duration = duration;
    record->startTime = now;
    record->lastFrameTime = now;
    record->trimmingPart = rect;
  };
  if (!server.Start(name, ready)) {
    SENCOR_COVER();
    return 0;
  }
  return 1;
}

void CVideoRecoder::Counted(tagRECORD* r, int32_t now) {
  ++r->framesQueued;
  r->lastFrameTime = now;
}

void CVideoRecoder::QueueFull(tagRECORD* r) {
  OutputDebugLogA("■■■フレーム取りこぼし■■■\n");
  if (!r->stopOnDrop) {
    ++r->framesDropped;
    return;
  }
  SENCOR_COVER();
  SetPart(r, {});
  if (r->server.Stop()) {
    SitCallback(-2, 0, reinterpret_cast<int64_t>(r));
    r->server.Finish(0);
  }
}

void CVideoRecoder::CutInto(uint8_t* slot, const uint8_t* frame, const tagRECORD* r, const tagRECT& part,
                            bool* turned) {
  // The frame comes top row first; bitmaps go bottom-up. Turned once for all channels.
  if (!*turned) {
    pixroutines::MMX32to32StretchBlt(m_pWork.get(), m_lWidth, m_lHeight, frame, m_lWidth, m_lHeight, kFlipTopBottom);
    *turned = true;
  }
  pixroutines::CombineBlockBGR32ToBGR24(slot, r->partWidth, 0, 0, m_pWork.get(), m_lWidth, part.left,
                                        m_lHeight - part.bottom, r->partWidth, r->partHeight, kCopy, 0);
}

int CVideoRecoder::ReserveRecord() {
  if (!AnyRecording()) {
    m_dwFailure = kFailureBusy;
    return 0;
  }
  const int32_t now = RecordNowMs();
  bool any = false;
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next) {
    const int held = r->server.Reserve([&] {
      // The slot holds exactly the size the recording started with; a part
      // cleared by a stop under way means the frame is not for this recording.
      const tagRECT part = GetPart(r);
      if (part.right - part.left != r->partWidth || part.bottom - part.top != r->partHeight) return false;
      r->claimedPart = part;
      Counted(r, now);
      return true;
    });
    if (held < 0) QueueFull(r);
    any = any || held > 0;
  }
  if (!any) m_dwFailure = kFailureBusy;
  return any ? 1 : 0;
}

int CVideoRecoder::ContinueRecord(uint8_t* frame) {
  bool claimed = false;
  for (tagRECORD* r = m_pChannels.load(); r != nullptr && !claimed; r = r->next) claimed = r->server.HasReservation();
  if (!claimed && !AnyRecording()) {
    // A frame still owed to an ended recording has come: none is owed now.
    for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next) r->server.CancelReserved();
    m_dwFailure = kFailureBusy;
    return 0;
  }
  if (frame == nullptr) {
    // Given back uncounted: the count stays what the file gets.
    for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next)
      if (r->server.CancelReserved() == 0) --r->framesQueued;
    m_dwFailure = kFailureArgument;
    return 0;
  }
  const int32_t now = RecordNowMs();
  bool turned = false;
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next) {
    CVServe& server = r->server;
    // A claimed slot is written whatever stop came since the claim; a frame
    // claimed for a recording that was dropped or followed by another is
    // neither that recording's nor the next one's.
    const int committed = server.CommitReserved([&](uint8_t* slot) {
      CutInto(slot, frame, r, r->claimedPart, &turned);
      return true;
    });
    if (committed == -1) {
      const int queued = server.EnqueueFilled([&](uint8_t* slot) {
        const tagRECT part = GetPart(r);
        // Otherwise stopped meanwhile (the part is cleared): the frame is not for this recording.
        if (part.right - part.left != r->partWidth || part.bottom - part.top != r->partHeight) return false;
        CutInto(slot, frame, r, part, &turned);
        return true;
      }, [&] {
        // Counted only once queued: what GetRecordState reports is what the file gets.
        Counted(r, now);
      });
      if (queued < 0) QueueFull(r);
    }
    // The stop clears the part of a recording channel; an idle channel keeps
    // the part the application set for its next recording.
    if (DurationPassed(r, now) && server.Stop()) {
      SENCOR_COVER();
      SitCallback(-3, 0, reinterpret_cast<int64_t>(r));
      server.Finish(0);
    }
  }
  return 1;
}

int CVideoRecoder::StopRecord(uint32_t channel, int discard) {
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  record->discard = discard;
  SetPart(record, {});
  if (!record->server.Stop()) return 0;
  SENCOR_COVER();
  SitCallback(-1, 0, reinterpret_cast<int64_t>(record));
  return record->server.Finish(discard);
}

void CVideoRecoder::StopEveryRecord(int discard) {
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next)
    if (r->server.GetState() == CVServe::kRecording) StopRecord(r->channel, discard);
}

int CVideoRecoder::GetRecordProgress(uint32_t channel, uint32_t* reserved, uint32_t* elapsed, uint32_t* duration,
                                     uint32_t* pendingBytes, uint32_t* bufferSize) {
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  if (reserved != nullptr) {
    m_dwFailure = kFailureArgument;
    return 0;
  }
  // A frame timed just before the start that took it counts as taken at the start.
  if (elapsed != nullptr)
    *elapsed = static_cast<uint32_t>(std::max<int32_t>(0, Elapsed(record->lastFrameTime, record->startTime)));
  if (duration != nullptr) *duration = record->duration;
  if (pendingBytes != nullptr) {
    const uint32_t written = record->server.GetFramesWritten();
    *pendingBytes = record->framesQueued > written ? (record->framesQueued - written) * record->slotSize : 0;
  }
  if (bufferSize != nullptr) *bufferSize = record->bufferSize;
  return 1;
}

int CVideoRecoder::GetRecordState(uint32_t channel, uint32_t* queued, uint32_t* dropped, ULARGE_INTEGER* bytes) {
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  if (queued != nullptr) *queued = record->framesQueued;
  if (dropped != nullptr) *dropped = record->framesDropped;
  if (bytes != nullptr) bytes->QuadPart = uint64_t{record->framesQueued} * record->slotSize;
  return 1;
}

int CVideoRecoder::ResetRecordState(uint32_t channel) {
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  record->framesQueued = 0;
  record->framesDropped = 0;
  record->slotSize = 0;
  return 1;
}

int CVideoRecoder::SetTrimmingPart(uint32_t channel, tagRECT* rect) {
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  if (rect == nullptr) {
    // The whole frame is another part: a recording keeps the one it started
    // with, whose size tells its frames from those of a stopped one.
    if (record->server.GetState() == CVServe::kRecording) {
      SENCOR_COVER();
      m_dwFailure = kFailureArgument;
      return 0;
    }
    SetPart(record, {});
    return 1;
  }
  bool ok = true;
  if (record->server.GetState() == CVServe::kRecording && !SameSize(*rect, GetPart(record))) ok = false;
  if (rect->left < 0 || rect->top < 0) ok = false;
  if ((m_lWidth != 0 || m_lHeight != 0) && (rect->right >= m_lWidth || rect->bottom >= m_lHeight)) ok = false;
  // Inclusive, so a 1-pixel-wide part is empty in the line sense and refused.
  if (IsEmpty(*rect)) ok = false;
  if (!ok) {
    SENCOR_COVER();
    m_dwFailure = kFailureArgument;
    return 0;
  }
  SetPart(record, {rect->left, rect->top, rect->right + 1, rect->bottom + 1});
  return 1;
}

int CVideoRecoder::SetTrimmingRegion(uint32_t channel, tagRECT* rect) {
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  if (rect == nullptr) return 1;
  if (record->server.GetState() == CVServe::kRecording && !SameSize(*rect, record->trimmingRegion)) {
    m_dwFailure = kFailureArgument;
    return 0;
  }
  record->trimmingRegion = *rect;
  if (!IsEmpty(*rect)) {
    ++record->trimmingRegion.right;
    ++record->trimmingRegion.bottom;
  }
  return 1;
}

int CVideoRecoder::GetTrimmingRegion(uint32_t channel, tagRECT* rect) {
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  if (rect == nullptr) {
    m_dwFailure = kFailureArgument;
    return 0;
  }
  *rect = record->trimmingRegion;
  if (!IsEmpty(*rect)) {
    --rect->right;
    --rect->bottom;
  }
  return 1;
}

int CVideoRecoder::FlushBuffer(uint32_t channel, const char* fileName) {
  tagRECORD* record = FitChannel(channel);
  if (record == nullptr) return 0;
  if (fileName == nullptr || std::strlen(fileName) >= 260 || !CVServe::FullPathFits(fileName)) {
    m_dwFailure = kFailureArgument;
    return 0;
  }
  char name[260] = {};
  std::strncpy(name, fileName, sizeof name - 1);
  if (record->server.GetState() != CVServe::kIdle) {
    m_dwFailure = kFailureBusy;
    return 0;
  }
  // Nothing to write: a file of that name (the finished recording, often) stays as it is.
  if (!record->server.Queue().CanDequeue()) return 0;
  record->server.SetFileName(name);
  const int result = record->server.Flush(name);
  if (result) std::memcpy(record->path, record->server.GetFileName(), sizeof record->path);
  return result;
}

int CVideoRecoder::YuvConvert(tagRECT* rect, uint8_t* source, uint8_t* destination) {
  const int64_t w = rect != nullptr ? int64_t{rect->right} - rect->left : m_lWidth;
  const int64_t h = rect != nullptr ? int64_t{rect->bottom} - rect->top : m_lHeight;
  if (source == nullptr || destination == nullptr) return 1;
  if (w <= 0 || h <= 0) {
    m_dwFailure = kFailureArgument;
    return 0;
  }
  const size_t W = static_cast<size_t>(w), H = static_cast<size_t>(h);
  const size_t stride = (3 * W + 3) / 4 * 4;
  const size_t cw = (W + 1) / 2, ch = (H + 1) / 2;
  uint8_t* y = destination;
  uint8_t* cb = y + W * H;
  uint8_t* cr = cb + cw * ch;
  for (size_t row = 0; row < H; ++row) {
    const uint8_t* s = source + row * stride;
    for (size_t x = 0; x < W; ++x, s += 3) y[row * W + x] = static_cast<uint8_t>((77 * s[2] + 150 * s[1] + 29 * s[0] + 128) >> 8);
  }
  for (size_t by = 0; by < ch; ++by) {
    for (size_t bx = 0; bx < cw; ++bx) {
      int sb = 0, sg = 0, sr = 0;
      for (size_t row = 2 * by; row < std::min(H, 2 * by + 2); ++row)
        for (size_t x = 2 * bx; x < std::min(W, 2 * bx + 2); ++x) {
          const uint8_t* p = source + row * stride + 3 * x;
          sb += p[0];
          sg += p[1];
          sr += p[2];
        }
      cb[by * cw + bx] = static_cast<uint8_t>(((128 * sb - 85 * sg - 43 * sr + 511) >> 10) + 128);
      cr[by * cw + bx] = static_cast<uint8_t>(((128 * sr - 107 * sg - 21 * sb + 511) >> 10) + 128);
    }
  }
  return 1;
}

void CVideoRecoder::SetFrameTime() {
  if (!AnyRecording()) return;
  for (tagRECORD* r = m_pChannels.load(); r != nullptr; r = r->next) r->server.SetFrameTime(RecordNowMs());
}
