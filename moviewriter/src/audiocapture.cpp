// The two sound threads of a movie: the control thread owns the wave input
// and answers the start and stop messages; the encode thread turns each full
// half-second buffer into one PCM packet. One buffer is always held back by
// the encode thread while the device fills the other two.

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "moviecontext.h"

namespace {
constexpr std::chrono::milliseconds kAudioLockTimeout{1300};
}

void AudioControlThread(QelMarwenHandle* h) {
  platform::createThreadQueue();
  h->controlThreadId = platform::currentThreadId();
  if (!h->audioEnabled) return;
  try {
    h->waveBlock.assign(3 * h->waveBufferSize + 1024, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  platform::WaveFormat format;
  format.samplesPerSecond = 16000;
  format.channels = 1;
  format.bitsPerSample = 16;
  h->device = platform::WaveInput::open(format, &h->soundEvent);
  if (!h->device) return;
  for (int i = 0; i < 3; ++i) {
    platform::WaveHeader& header = h->headers[i];
    header.data = h->waveBlock.data() + static_cast<size_t>(i) * h->waveBufferSize;
    header.bufferLength = h->waveBufferSize;
    header.bytesRecorded = 0;
    header.flags = 0;
    if (!h->device->prepare(&header) || !h->device->addBuffer(&header)) return;
  }
  h->encodeThread = std::thread(AudioEncodeThread, h);

  while (h->state.load() != 1) {
    const auto message = platform::getThreadMessage(std::chrono::milliseconds(50));
    if (!message) continue;
    if (message->message == WM_AUDIO_START && h->state.load() == 0 && !h->captureRunning.load()) {
      h->device->start();
      h->captureRunning = true;
      h->encodeResume.set();
    } else if (message->message == WM_AUDIO_STOP && h->captureRunning.load()) {
      h->device->stop();
      h->captureRunning = false;
      h->state = 1;
    }
  }
  if (h->captureRunning.exchange(false)) h->device->stop();
}

void AudioEncodeThread(QelMarwenHandle* h) {
  h->encodeResume.wait();
  int current = 0;
  int previous = 2;
  while (h->state.load() != 1) {
    platform::WaveHeader& header = h->headers[current];
    const bool full = (header.flags.load() & platform::kWaveHeaderDone) != 0 &&
                      header.bytesRecorded.load() == h->waveBufferSize;
    if (!full || !h->captureRunning.load()) {
      h->soundEvent.wait(std::chrono::milliseconds(1000));
      continue;
    }
    h->device->unprepare(&header);
    std::memcpy(h->sampleBuffer.data(), header.data, h->waveBufferSize);
    header.flags = header.flags.load() & ~platform::kWaveHeaderDone;
    // The buffer held back since the last step goes back to the device (in
    // the first step it is still there and stays).
    platform::WaveHeader& back = h->headers[previous];
    if ((back.flags.load() & platform::kWaveHeaderInQueue) == 0) {
      h->device->prepare(&back);
      h->device->addBuffer(&back);
    }
    previous = current;
    current = (current + 1) % 3;
    if (h->audioStream == nullptr || h->audioFrame == nullptr) continue;
    AVFrame* frame = h->audioFrame;
    frame->nb_samples = h->samplesPerFrame;
    frame->data[0] = h->sampleBuffer.data();
    frame->linesize[0] = static_cast<int>(h->sampleBuffer.size());
    frame->pts = h->nextAudioPts;
    h->nextAudioPts += h->samplesPerFrame;
    EncodeAndWrite(h, h->audioCodec, h->audioStream, frame, kAudioLockTimeout);
  }
}
