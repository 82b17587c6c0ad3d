#pragma once
// Wave input in place of the Windows waveform-audio input functions: the
// caller queues buffers, starts the device, and is told through an event each
// time a buffer is done (full, or returned by stop or reset). Buffers come
// back in the order they were queued. The default device is the system's
// capture device through libavdevice; a test signal installed here replaces
// every device, so that sound paths run and are checked without hardware.
// Its own library (qzwavein), so that only the modules that record sound
// load the device libraries.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/events.h"

#if defined(QZ_WAVEIN_BUILD)
#define QZ_WAVEIN_API __attribute__((visibility("default")))
#else
#define QZ_WAVEIN_API
#endif

namespace platform {

struct WaveFormat {
  uint32_t samplesPerSecond = 16000;
  uint16_t channels = 1;
  uint16_t bitsPerSample = 16;
};

// A buffer lent to the device from addBuffer until it is done.
struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  std::atomic<uint32_t> bytesRecorded{0};
  std::atomic<uint32_t> flags{0};
};
inline constexpr uint32_t kWaveHeaderDone = 0x01;
inline constexpr uint32_t kWaveHeaderPrepared = 0x02;
inline constexpr uint32_t kWaveHeaderInQueue = 0x10;

class QZ_WAVEIN_API WaveInput {
 public:
  // Wave input devices present: 1 with a test signal or a usable capture device, else 0.
  static unsigned deviceCount();
  // The default device in 16-bit PCM of the format; the event is set whenever
  // a buffer is done. Null with a reason when there is no device or it refuses.
  static std::unique_ptr<WaveInput> open(const WaveFormat& format, Event* bufferDone, std::string* error = nullptr);

  // Closing resets the device: queued buffers are returned as done.
  ~WaveInput();
  WaveInput(const WaveInput&) = delete;
  WaveInput& operator=(const WaveInput&) = delete;

  bool prepare(WaveHeader* header);
  bool unprepare(WaveHeader* header);  // refused while the buffer is queued
  bool addBuffer(WaveHeader* header);  // a prepared buffer not yet queued
  bool start();
  // Stops capturing; the buffer being filled is returned with what it holds.
  bool stop();
  // Stops and returns every queued buffer.
  bool reset();

  struct Source;
  struct State;

 private:
  explicit WaveInput(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Sample n of the test signal (mono, 16 bits).
using WaveSignal = std::function<int16_t(uint64_t sample)>;
// Installs the test signal that devices opened from now on play, at real
// time times speed (a faster pace keeps tests short); an empty one removes it.
QZ_WAVEIN_API void setWaveTestSignal(WaveSignal signal, double speed = 1.0);

}  // namespace platform
