#pragma once
// CVideoRecoder: the movie recorder each camera object owns. It manages any
// number of recording channels, each named by a number the caller chooses and
// each with its own frame server and coder. Every frame the camera delivers
// (ContinueRecord) goes to each recording channel, cut to the channel's
// trimming part and turned into a 24-bit bottom-up bitmap right in a slot of
// the channel's queue. The servers' notifications reach the application's
// callback as the recorder's event codes:
//   0 the file is closed          4 the 2-hour time limit passed
//   1 StopRecord stopped it       5 free disk space reached the reserve
//   2 full queue, stop on drop    6 the file size limit was passed
//   3 the duration passed         7 the coder failed
// Callbacks run with nothing of the recorder locked; events 0 and 4 to 7 come
// on the channel's server thread, 1 to 3 on the thread of the causing call.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "camsdk/export.h"
#include "core/wintypes.h"
#include "recording/vserve.h"

class SENCOR_API CVideoRecoder {
 public:
  // (event code, channel number, user value).
  using Callback = int64_t (*)(int code, uint64_t channel, int64_t user);

  // Failure codes (GetFailure); the failing call sets one and nothing resets it.
  enum : uint32_t { kFailureArgument = 1, kFailureMemory = 2, kFailureBusy = 3, kFailureThread = 4 };

  struct tagRECORD {
    tagRECORD* next = nullptr;
    uint32_t channel = 0;
    uint32_t format = 0;  // format code; 0 until a start succeeds
    char path[260] = {};  // full path of the file
    int32_t stopOnDrop = 0;
    uint64_t diskReserve = 0;
    uint32_t slotSize = 0;
    uint32_t bufferSize = 0;
    // Set by a start before its server takes frames, with the duration under
    // partLock: the frame thread's duration check may meet an idle channel.
    std::atomic<int32_t> startTime{0};
    // Counted on the frame thread, read by the application's progress and state queries.
    std::atomic<int32_t> lastFrameTime{0};
    std::atomic<uint32_t> duration{0};  // ms; 0 = none
    std::atomic<uint32_t> framesQueued{0};
    std::atomic<uint32_t> framesDropped{0};
    int32_t discard = 0;       // discard argument of the last StopRecord
    tagRECT trimmingPart{};    // right and bottom one past; empty = whole frame
    tagRECT trimmingRegion{};  // kept for the camera, stored the same way
    CVideoRecoder* owner = nullptr;
    CVServe server;
    // The part is moved by application threads while the frame thread cuts
    // with it: both hold this lock for the copy (no callback under it). A
    // start sets the start time and duration under it too. It may be taken
    // inside the server's lock (a claim, a hand-over, a stop), never around it.
    std::mutex partLock;
    int32_t partWidth = 0;  // the size the recording started with
    int32_t partHeight = 0;
    // The part of the frame a claimed slot gets: read at the claim, since a
    // stop clears the part (frame thread only).
    tagRECT claimedPart{};
  };

  CVideoRecoder();
  virtual ~CVideoRecoder();
  // Finishes every recording (its file closed with the frames it took, no
  // notice sent), ends every channel's writer thread and releases the
  // channels: afterwards no callback comes from this recorder. The camera's
  // frames have stopped: a frame still claimed is not waited for.
  void Shutdown();
  // The process is ending: every recorder's open recording is finished, as
  // Shutdown does, waiting a little for a claimed frame still to come.
  static void FinishAllAtExit();
  CVideoRecoder(const CVideoRecoder&) = delete;
  CVideoRecoder& operator=(const CVideoRecoder&) = delete;

  unsigned int GetFailure();
  // The channel of that number, created (with its server thread) when new; null on failure.
  tagRECORD* FitChannel(uint32_t channel);
  int32_t AllChannel();
  // Number of the channel at list position index (0 is the newest), 0 when none.
  uint32_t ForChannel(int index);
  // Negative index: 1 when any channel records.
  int AskRunning(int index);
  int SetCallback(Callback callback, int64_t user);
  // The callback the recorder gives its servers; negative codes are the recorder's own.
  static int64_t SitCallback(int code, uint64_t unused, int64_t record);

  int SetColorDepth(int32_t bits);
  int SetImageSize(int32_t width, int32_t height);
  int GetImageSize(int32_t* width, int32_t* height);

  int StartRecord(uint32_t channel, uint32_t duration, uint32_t interval, int stopOnDrop, uint8_t* buffer,
                  uint32_t bufferSize, const char* fileName, int32_t format, ULARGE_INTEGER* diskReserve,
                  uint32_t bitRate, unsigned int rate, unsigned int scale);
  // Claims the next slot of each recording channel for the frame about to be
  // reported, and counts it as queued: a camera calls it before it reports a
  // recorded frame to the application, and ContinueRecord after the report
  // writes the frame, so a stop from inside the report (or from any thread
  // after it) still gets the reported frame into the file, and the
  // application may still work on the buffer in its callback. 1 when a slot
  // was claimed on any channel; 0 when none was (nothing records, or every
  // queue was full), and then the frame goes into no file and is not to be
  // reported as recorded.
  int ReserveRecord();
  // One frame of width x height BGRx pixels, top row first; into the slots
  // ReserveRecord claimed, and into a new slot of every other recording
  // channel. A null frame gives the claimed slots back. A frame claimed for a
  // recording that has since been discarded, or followed by a new one, goes
  // into no file: not the new recording's, nor counted by it.
  int ContinueRecord(uint8_t* frame);
  int StopRecord(uint32_t channel, int discard);
  // Every recording channel stopped as StopRecord does: a camera whose frames
  // failed ends them all, their files closed with the frames they took.
  void StopEveryRecord(int discard);
  int GetRecordProgress(uint32_t channel, uint32_t* reserved, uint32_t* elapsed, uint32_t* duration,
                        uint32_t* pendingBytes, uint32_t* bufferSize);
  int GetRecordState(uint32_t channel, uint32_t* queued, uint32_t* dropped, ULARGE_INTEGER* bytes);
  int ResetRecordState(uint32_t channel);
  // Rectangles given and returned are inclusive (right and bottom are the last pixel).
  int SetTrimmingPart(uint32_t channel, tagRECT* rect);
  int SetTrimmingRegion(uint32_t channel, tagRECT* rect);
  int GetTrimmingRegion(uint32_t channel, tagRECT* rect);
  int FlushBuffer(uint32_t channel, const char* fileName);
  // A 24-bit bitmap (top row first, rows padded to 4 bytes) to planar YUV 4:2:0.
  int YuvConvert(tagRECT* rect, uint8_t* source, uint8_t* destination);
  void SetFrameTime();

 private:
  bool AnyRecording() const;
  // Stops every recording without notices and waits (bounded) until each file is closed.
  void FinishRecordings(std::chrono::milliseconds holdFor);
  // Counts a queued frame, or says the queue was full (stop on drop or a drop counted).
  void Counted(tagRECORD* r, int32_t now);
  void QueueFull(tagRECORD* r);
  // Turns the frame once for all channels and cuts the part into the slot.
  void CutInto(uint8_t* slot, const uint8_t* frame, const tagRECORD* r, const tagRECT& part, bool* turned);

  // New channels go to the head; none is removed before destruction, so the
  // frame thread walks the list while application threads add to it.
  std::atomic<tagRECORD*> m_pChannels{nullptr};
  int32_t m_lWidth = 0;
  int32_t m_lHeight = 0;
  uint64_t m_qwWorkSize = 0;
  int32_t m_lColorDepth = 0;
  std::unique_ptr<uint8_t[]> m_pWork;
  std::atomic<Callback> m_pCallback{nullptr};
  std::atomic<int64_t> m_llUser{0};
  std::atomic<uint32_t> m_dwFailure{0};
  std::mutex m_channelLock;  // only two threads creating a channel at once
};
