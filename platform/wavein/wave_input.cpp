#include "platform/wave_input.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace platform {

struct WaveInput::Source {
  virtual ~Source() = default;
  // Called at each start: the pace begins again.
  virtual void restart() {}
  // Fills count samples at the device's pace; false when the device fails.
  virtual bool read(int16_t* out, size_t count) = 0;
};

namespace {

std::mutex& signalMutex() {
  static std::mutex m;
  return m;
}
WaveSignal& signal() {
  static WaveSignal s;
  return s;
}
double& signalSpeed() {
  static double speed = 1.0;
  return speed;
}

// Plays the installed signal at its pace; the sample count runs on over stops.
class TestSignalSource : public WaveInput::Source {
 public:
  TestSignalSource(WaveSignal signal, double speed, uint32_t rate)
      : signal_(std::move(signal)), speed_(speed > 0 ? speed : 1.0), rate_(rate) {}
  void restart() override {
    origin_ = std::chrono::steady_clock::now();
    sinceOrigin_ = 0;
  }
  bool read(int16_t* out, size_t count) override {
    for (size_t i = 0; i < count; ++i) out[i] = signal_(next_++);
    sinceOrigin_ += count;
    const auto due = origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(sinceOrigin_) / rate_ / speed_));
    std::this_thread::sleep_until(due);
    return true;
  }

 private:
  WaveSignal signal_;
  double speed_;
  uint32_t rate_;
  uint64_t next_ = 0;
  uint64_t sinceOrigin_ = 0;
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

// The system's default capture device through libavdevice (ALSA), 16-bit PCM.
class DeviceSource : public WaveInput::Source {
 public:
  static std::unique_ptr<DeviceSource> open(const WaveFormat& format, std::string* error) {
    avdevice_register_all();
    const AVInputFormat* alsa = av_find_input_format("alsa");
    if (alsa == nullptr) {
      if (error) *error = "no ALSA input in libavdevice";
      return nullptr;
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "sample_rate", format.samplesPerSecond, 0);
    av_dict_set_int(&options, "channels", format.channels, 0);
    AVFormatContext* context = nullptr;
    const int r = avformat_open_input(&context, "default", alsa, &options);
    av_dict_free(&options);
    if (r < 0) {
      if (error) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(r, text, sizeof text);
        *error = std::string("no capture device: ") + text;
      }
      return nullptr;
    }
    const AVCodecParameters* par = context->nb_streams == 1 ? context->streams[0]->codecpar : nullptr;
    if (par == nullptr || par->codec_id != AV_CODEC_ID_PCM_S16LE || par->sample_rate != static_cast<int>(format.samplesPerSecond) ||
        par->ch_layout.nb_channels != format.channels) {
      avformat_close_input(&context);
      if (error) *error = "the capture device does not take the format";
      return nullptr;
    }
    return std::unique_ptr<DeviceSource>(new DeviceSource(context));
  }
  ~DeviceSource() override {
    av_packet_free(&packet_);
    avformat_close_input(&context_);
  }
  bool read(int16_t* out, size_t count) override {
    while (count > 0) {
      if (pending_.empty()) {
        if (packet_ == nullptr || av_read_frame(context_, packet_) < 0) return false;
        pending_.resize(static_cast<size_t>(packet_->size) / 2);
        std::memcpy(pending_.data(), packet_->data, pending_.size() * 2);
        av_packet_unref(packet_);
        taken_ = 0;
      }
      const size_t n = std::min(count, pending_.size() - taken_);
      std::memcpy(out, pending_.data() + taken_, n * 2);
      out += n;
      count -= n;
      taken_ += n;
      if (taken_ == pending_.size()) pending_.clear();
    }
    return true;
  }

 private:
  explicit DeviceSource(AVFormatContext* context) : context_(context), packet_(av_packet_alloc()) {}
  AVFormatContext* context_;
  AVPacket* packet_;
  std::vector<int16_t> pending_;
  size_t taken_ = 0;
};

std::unique_ptr<WaveInput::Source> openSource(const WaveFormat& format, std::string* error) {
  {
    std::lock_guard lock(signalMutex());
    if (signal()) return std::make_unique<TestSignalSource>(signal(), signalSpeed(), format.samplesPerSecond);
  }
  return DeviceSource::open(format, error);
}

}  // namespace

struct WaveInput::State {
  std::unique_ptr<Source> source;
  Event* done = nullptr;
  WaveFormat format;
  std::mutex m;
  std::condition_variable cv;
  std::deque<WaveHeader*> queue;
  bool running = false;
  bool closing = false;
  std::thread thread;

  // With the lock held.
  void finish(WaveHeader* header) {
    queue.erase(std::find(queue.begin(), queue.end(), header));
    header->flags = (header->flags.load() & ~kWaveHeaderInQueue) | kWaveHeaderDone;
    if (done != nullptr) done->set();
  }

  void capture() {
    // 10 ms at a time, so that stop and reset take effect quickly.
    const size_t chunkSamples = std::max<size_t>(1, format.samplesPerSecond / 100) * format.channels;
    std::vector<int16_t> chunk(chunkSamples);
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return closing || (running && !queue.empty()); });
      if (closing) return;
      WaveHeader* header = queue.front();
      const uint32_t have = header->bytesRecorded.load();
      const size_t want = std::min<size_t>(chunkSamples * 2, header->bufferLength - have) / 2;
      lock.unlock();
      const bool ok = source->read(chunk.data(), want);
      lock.lock();
      if (!ok) {
        running = false;
        continue;
      }
      // Stop or reset may have returned the buffer meanwhile: the samples are then lost.
      if (!running || queue.empty() || queue.front() != header) continue;
      std::memcpy(header->data + have, chunk.data(), want * 2);
      header->bytesRecorded = have + static_cast<uint32_t>(want * 2);
      if (header->bufferLength - header->bytesRecorded.load() < 2) finish(header);
    }
  }
};

WaveInput::WaveInput(std::unique_ptr<State> state) : state_(std::move(state)) {}

unsigned WaveInput::deviceCount() {
  {
    std::lock_guard lock(signalMutex());
    if (signal()) return 1;
  }
  return DeviceSource::open(WaveFormat{}, nullptr) ? 1 : 0;
}

std::unique_ptr<WaveInput> WaveInput::open(const WaveFormat& format, Event* bufferDone, std::string* error) {
  if (format.bitsPerSample != 16 || format.channels == 0 || format.samplesPerSecond == 0) {
    if (error) *error = "only 16-bit PCM";
    return nullptr;
  }
  auto source = openSource(format, error);
  if (!source) return nullptr;
  auto state = std::make_unique<State>();
  state->source = std::move(source);
  state->done = bufferDone;
  state->format = format;
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->capture(); });
  return std::unique_ptr<WaveInput>(new WaveInput(std::move(state)));
}

WaveInput::~WaveInput() {
  reset();
  {
    std::lock_guard lock(state_->m);
    state_->closing = true;
  }
  state_->cv.notify_all();
  state_->thread.join();
}

bool WaveInput::prepare(WaveHeader* header) {
  if (header == nullptr || header->data == nullptr || header->bufferLength < 2) return false;
  header->flags = header->flags.load() | kWaveHeaderPrepared;
  return true;
}

bool WaveInput::unprepare(WaveHeader* header) {
  if (header == nullptr || (header->flags.load() & kWaveHeaderInQueue) != 0) return false;
  header->flags = header->flags.load() & ~kWaveHeaderPrepared;
  return true;
}

bool WaveInput::addBuffer(WaveHeader* header) {
  if (header == nullptr) return false;
  std::lock_guard lock(state_->m);
  const uint32_t flags = header->flags.load();
  if ((flags & kWaveHeaderPrepared) == 0 || (flags & kWaveHeaderInQueue) != 0) return false;
  header->bytesRecorded = 0;
  header->flags = (flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
  state_->queue.push_back(header);
  state_->cv.notify_all();
  return true;
}

bool WaveInput::start() {
  std::lock_guard lock(state_->m);
  if (!state_->running) state_->source->restart();
  state_->running = true;
  state_->cv.notify_all();
  return true;
}

bool WaveInput::stop() {
  std::lock_guard lock(state_->m);
  state_->running = false;
  if (!state_->queue.empty() && state_->queue.front()->bytesRecorded.load() > 0) state_->finish(state_->queue.front());
  return true;
}

bool WaveInput::reset() {
  std::lock_guard lock(state_->m);
  state_->running = false;
  while (!state_->queue.empty()) state_->finish(state_->queue.front());
  return true;
}

void setWaveTestSignal(WaveSignal signal, double speed) {
  std::lock_guard lock(signalMutex());
  platform::signal() = std::move(signal);
  signalSpeed() = speed;
}

}  // namespace platform
