#pragma once
// The writer's context behind a QelMarwenHandle: the output container with
// its video (and sound) encoders, and the two sound threads of a movie that
// records sound. Everything lives here; the library keeps no global state.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "platform/message_queue.h"
#include "platform/wave_input.h"
#include "timedlock.h"

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

inline constexpr uint32_t WM_AUDIO_START = 0x8001;
inline constexpr uint32_t WM_AUDIO_STOP = 0x8003;

struct QelMarwenHandle {
  bool audioEnabled = false;
  std::atomic<bool> captureRunning{false};
  uint32_t waveBufferSize = 16000;  // 8000 samples: half a second
  std::vector<uint8_t> waveBlock;   // three slices of waveBufferSize, and some spare
  std::vector<uint8_t> sampleBuffer;
  TimedLock writeLock;
  std::thread controlThread;
  std::thread encodeThread;
  // Per movie: two movies recording sound at once must not take each other's signals.
  platform::Event soundEvent{platform::Event::Reset::Auto};
  // The encode thread waits here until capture starts (or the movie closes).
  platform::Event encodeResume{platform::Event::Reset::Manual};
  std::unique_ptr<platform::WaveInput> device;
  int samplesPerFrame = 8000;
  std::atomic<int> state{0};  // 0 running or not yet started, 1 stopping

  AVFormatContext* output = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVCodecContext* videoCodec = nullptr;
  AVCodecContext* audioCodec = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  uint8_t* yuvPicture = nullptr;  // one av_image_alloc block: the planes of videoFrame
  int64_t nextVideoPts = 0;
  int64_t nextAudioPts = 0;

  std::atomic<platform::ThreadId> controlThreadId{0};
  platform::WaveHeader headers[3];
};

// Encodes one frame (null: flush) of a codec into its stream; the lock is
// taken per packet, waiting at most the time-out (negative: without limit).
// 0, or 20 when the container write failed.
int EncodeAndWrite(QelMarwenHandle* h, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
                   std::chrono::milliseconds lockTimeout);

void AudioControlThread(QelMarwenHandle* h);
void AudioEncodeThread(QelMarwenHandle* h);
