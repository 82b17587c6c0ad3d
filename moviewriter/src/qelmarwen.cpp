// The movie file writer's three exports: create a movie, add a frame, close it.

#include "qelmarwen/qelmarwen.h"

#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "moviecontext.h"
#include "platform/regular_file.h"
#include "qelmarwen/descriptor_output.h"

namespace {

constexpr int kDefaultQuality = 9;
constexpr int kQuantiserToLambda = 118;  // FF_QP2LAMBDA
constexpr int kMaxFolder = 260;
constexpr int kMaxName = 100;
constexpr std::chrono::milliseconds kTrailerLockTimeout{100};

size_t boundedLength(const char* s, size_t max) { return s == nullptr ? 0 : strnlen(s, max); }

// Frees what a context holds; its threads must have ended.
void releaseContext(QelMarwenHandle* h) {
  if (h->device) {
    h->device->reset();
    for (auto& header : h->headers) h->device->unprepare(&header);
    h->device.reset();
  }
  avcodec_free_context(&h->videoCodec);
  avcodec_free_context(&h->audioCodec);
  av_frame_free(&h->videoFrame);
  av_frame_free(&h->audioFrame);
  av_freep(&h->yuvPicture);
  if (h->output != nullptr) {
    if (qelmarwen::HasDescriptorOutput(h->output))
      qelmarwen::DetachDescriptorOutput(h->output);
    else if (h->output->pb != nullptr && !(h->output->oformat->flags & AVFMT_NOFILE))
      avio_closep(&h->output->pb);
    avformat_free_context(h->output);
    h->output = nullptr;
  }
  delete h;
}

// Ends both sound threads, whether or not capture ever ran.
void endSoundThreads(QelMarwenHandle* h) {
  h->state = 1;
  const platform::ThreadId control = h->controlThreadId.load();
  if (control != 0) platform::postThreadMessage(control, WM_AUDIO_STOP, 0, 0);
  if (h->controlThread.joinable()) h->controlThread.join();
  // A thread that never saw capture start waits to be resumed: let it see the state.
  h->encodeResume.set();
  h->soundEvent.set();
  if (h->encodeThread.joinable()) h->encodeThread.join();
}

AVCodecContext* openVideoEncoder(const QelMarwenVideoParam& video, bool globalHeader) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (codec == nullptr) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (c == nullptr) return nullptr;
  c->codec_id = AV_CODEC_ID_MJPEG;
  c->width = video.width;
  c->height = video.height;
  const int scale = video.scale >= 2 && video.scale <= video.rate ? video.scale : 1;
  c->time_base = AVRational{scale, video.rate};
  c->framerate = AVRational{video.rate, scale};
  c->dct_algo = FF_DCT_FASTINT;
  // The intra DC precision stays at 8 bits: this encoder refuses more.
  c->pix_fmt = AV_PIX_FMT_YUVJ420P;
  c->color_range = AVCOL_RANGE_JPEG;
  if (video.quality != 0) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = video.quality * kQuantiserToLambda;
  }
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (video.width <= 0 || video.height <= 0 || video.rate <= 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

AVCodecContext* openAudioEncoder(bool globalHeader) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (codec == nullptr) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (c == nullptr) return nullptr;
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  c->sample_rate = 16000;
  av_channel_layout_default(&c->ch_layout, 1);
  c->time_base = AVRational{1, 16000};
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

AVStream* addStream(AVFormatContext* output, AVCodecContext* codec) {
  AVStream* stream = avformat_new_stream(output, nullptr);
  if (stream == nullptr) return nullptr;
  stream->id = static_cast<int>(output->nb_streams) - 1;
  stream->time_base = codec->time_base;
  // The frame length for containers that store it per track (.mkv's default duration).
  if (codec->codec_type == AVMEDIA_TYPE_VIDEO) stream->avg_frame_rate = codec->framerate;
  if (avcodec_parameters_from_context(stream->codecpar, codec) < 0) return nullptr;
  return stream;
}

// Fixed-point BGR to YUV 4:2:0 with chroma taken from the first pixel of
// each pair in the upper row; the source is bottom-up. An odd last column is
// a pair of one: its own luma, and chroma from its upper pixel.
void convertFrame(const uint8_t* frame, int width, int height, AVFrame* picture) {
  const size_t row = static_cast<size_t>(width) * 3;
  for (int r = 0; r < height; r += 2) {
    const int rows = r + 1 < height ? 2 : 1;
    uint8_t* cb = picture->data[1] + static_cast<size_t>(r / 2) * picture->linesize[1];
    uint8_t* cr = picture->data[2] + static_cast<size_t>(r / 2) * picture->linesize[1];
    for (int x = 0; x < width; x += 2) {
      const int pixels = x + 1 < width ? 2 : 1;
      for (int k = 0; k < rows; ++k) {
        const uint8_t* s = frame + static_cast<size_t>(height - 1 - (r + k)) * row + 3 * static_cast<size_t>(x);
        uint8_t* y = picture->data[0] + static_cast<size_t>(r + k) * picture->linesize[0] + x;
        for (int p = 0; p < pixels; ++p, s += 3) {
          const int b = s[0], g = s[1], rr = s[2];
          y[p] = static_cast<uint8_t>(((8414 * rr + 16519 * g + 3208 * b) >> 15) + 16);
        }
      }
      const uint8_t* s = frame + static_cast<size_t>(height - 1 - r) * row + 3 * static_cast<size_t>(x);
      const int b = s[0], g = s[1], rr = s[2];
      cb[x / 2] = static_cast<uint8_t>(((14392 * b - 4865 * rr - 9528 * g) >> 15) + 128);
      cr[x / 2] = static_cast<uint8_t>(((14392 * rr - 12061 * g - 2332 * b) >> 15) + 128);
    }
  }
}

// Containers whose packets are read back without the closing write once
// they are in the file: AVI (read without its index), Matroska (once its
// cluster is closed), NUT and raw Motion JPEG. MP4 and MOV write their index
// only at the close, and the others leave their packets unreadable or cut
// until then.
bool ReadableBeforeClose(const AVOutputFormat* format) {
  if (format == nullptr || format->name == nullptr) return false;
  for (const char* name : {"avi", "matroska", "nut", "mjpeg"})
    if (std::strcmp(format->name, name) == 0) return true;
  return false;
}

}  // namespace

int EncodeAndWrite(QelMarwenHandle* h, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
                   std::chrono::milliseconds lockTimeout) {
  if (avcodec_send_frame(codec, frame) < 0) return 0;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return 0;
  int result = 0;
  while (avcodec_receive_packet(codec, packet) == 0) {
    if (packet->size > 0) {
      packet->stream_index = stream->index;
      // Without a duration the container gives the last sample none, and an .mp4 or
      // .mov edit list then hides the last frame.
      if (packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      std::unique_lock lock(h->writeLock, std::defer_lock);
      if (lockTimeout.count() < 0) {
        lock.lock();
      } else if (!lock.try_lock_for(lockTimeout)) {
        av_packet_unref(packet);
        continue;  // sound that cannot be written in time is dropped
      }
      if (av_interleaved_write_frame(h->output, packet) < 0) result = kQelMarwenContainerFailed;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return result;
}

namespace {

// QelMarwen_CreateFile, writing into the caller's open file `file` when
// `onFile` is set, else into the file it opens at the path; either way through
// the writer's own duplicate of a descriptor, never a file opened by name by FFmpeg.
int createMovie(QelMarwenHandle** out, const char* fileName, const char* folder, QelMarwenVideoParam* video,
                QelMarwenCodecParam* codec, int soundMode, bool onFile, int file) {
  if (codec == nullptr || codec->words[4] > 1) return kQelMarwenBadCodecOrSound;
  if (out == nullptr || video == nullptr) return kQelMarwenBadFlagA;
  auto* h = new (std::nothrow) QelMarwenHandle;
  if (h == nullptr) return kQelMarwenNoMemory;
  auto fail = [h](int code) {
    releaseContext(h);
    return code;
  };

  if (video->flagA > 1) return fail(kQelMarwenBadFlagA);
  video->flagA = 1;
  if (video->quality < 1 || video->quality > 31) video->quality = kDefaultQuality;
  if (video->flagB > 1) return fail(kQelMarwenBadFlagB);
  if (video->flagB < 1) video->flagB = 1;

  const size_t folderLength = boundedLength(folder, kMaxFolder);
  if (folderLength == 0 || folderLength == kMaxFolder) return fail(kQelMarwenBadFolder);
  const size_t nameLength = boundedLength(fileName, kMaxName);
  if (nameLength < 3 || nameLength == kMaxName) return fail(kQelMarwenBadName);

  std::string path(folder, folderLength);
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path.append(fileName, nameLength);

  if (avformat_alloc_output_context2(&h->output, nullptr, nullptr, path.c_str()) < 0) return fail(kQelMarwenContainerFailed);
  if (h->output == nullptr || h->output->oformat == nullptr) return fail(kQelMarwenNoFormat);
  const bool globalHeader = (h->output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  h->waveBufferSize = 16000;

  h->videoCodec = openVideoEncoder(*video, globalHeader);
  if (h->videoCodec == nullptr) return fail(kQelMarwenContainerFailed);
  h->videoStream = addStream(h->output, h->videoCodec);
  if (h->videoStream == nullptr) return fail(kQelMarwenNoMemory);

  if (soundMode != 0 && soundMode != 2) return fail(kQelMarwenBadCodecOrSound);
  if (soundMode == 0 && platform::WaveInput::deviceCount() >= 1) {
    // A sound encoder that cannot be set up means a movie without sound.
    h->audioCodec = openAudioEncoder(globalHeader);
    if (h->audioCodec != nullptr) h->audioStream = addStream(h->output, h->audioCodec);
  }
  if (h->audioStream == nullptr) soundMode = 2;

  h->videoFrame = av_frame_alloc();
  if (h->videoFrame == nullptr) return fail(kQelMarwenNoMemory);
  int linesize[4] = {};
  uint8_t* planes[4] = {};
  const int pictureBytes =
      av_image_alloc(planes, linesize, video->width, video->height, h->videoCodec->pix_fmt, 32);
  if (pictureBytes < 0) return fail(kQelMarwenNoMemory);
  // Zeroed, so that the padding past the picture is defined.
  std::memset(planes[0], 0, static_cast<size_t>(pictureBytes));
  h->yuvPicture = planes[0];
  for (int i = 0; i < 4; ++i) {
    h->videoFrame->data[i] = planes[i];
    h->videoFrame->linesize[i] = linesize[i];
  }
  h->videoFrame->format = h->videoCodec->pix_fmt;
  h->videoFrame->width = video->width;
  h->videoFrame->height = video->height;
  h->videoFrame->quality = h->videoCodec->global_quality;

  if (h->audioStream != nullptr) {
    const bool anySize = (h->audioCodec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    h->samplesPerFrame = anySize ? (h->audioCodec->codec_id == AV_CODEC_ID_PCM_S16LE ? 8000 : 0)
                                 : h->audioCodec->frame_size;
    h->audioFrame = av_frame_alloc();
    if (h->audioFrame == nullptr) return fail(kQelMarwenNoMemory);
    h->audioFrame->format = AV_SAMPLE_FMT_S16;
    h->audioFrame->sample_rate = 16000;
    av_channel_layout_default(&h->audioFrame->ch_layout, 1);
    h->sampleBuffer.assign(static_cast<size_t>(h->samplesPerFrame) * 2, 0);
  }

  // A container that opens its own files by name cannot write into one file.
  if (h->output->oformat->flags & AVFMT_NOFILE) return fail(kQelMarwenCannotOpen);
  // By name, through the platform's checked open: another user's link in a
  // sticky folder anyone may write is not followed, a FIFO is not waited on,
  // only a regular file is written. The writer keeps its own duplicate.
  const platform::UniqueFile made(onFile ? nullptr : platform::openRegularFileForWriting(path, platform::FileWrite::Replace));
  if (!onFile && !made) return fail(kQelMarwenCannotOpen);
  if (qelmarwen::AttachDescriptorOutput(h->output, onFile ? file : ::fileno(made.get())) < 0)
    return fail(kQelMarwenCannotOpen);
  if (avformat_write_header(h->output, nullptr) < 0) return fail(kQelMarwenContainerFailed);

  h->audioEnabled = soundMode != 2;
  h->captureRunning = false;
  h->state = 0;
  try {
    h->controlThread = std::thread(AudioControlThread, h);
  } catch (const std::system_error&) {
    h->audioEnabled = false;  // the movie is written without sound
  }
  *out = h;
  return kQelMarwenOk;
}

}  // namespace

QELMARWEN_API int QelMarwen_CreateFile(QelMarwenHandle** out, const char* fileName, const char* folder,
                                       QelMarwenVideoParam* video, QelMarwenCodecParam* codec, int soundMode) {
  return createMovie(out, fileName, folder, video, codec, soundMode, false, -1);
}

QELMARWEN_API int QelMarwen_CreateFileOn(QelMarwenHandle** out, const char* fileName, const char* folder,
                                         QelMarwenVideoParam* video, QelMarwenCodecParam* codec, int soundMode,
                                         int file) {
  return createMovie(out, fileName, folder, video, codec, soundMode, true, file);
}

QELMARWEN_API int QelMarwen_AddFrame(QelMarwenHandle* h, const uint8_t* frame) {
  if (h == nullptr) return kQelMarwenNoFormat;
  if (!h->captureRunning.load()) {
    if (h->audioEnabled) {
      // Posted on every frame until capture runs: the control thread may not have its queue yet.
      const platform::ThreadId control = h->controlThreadId.load();
      if (control != 0) platform::postThreadMessage(control, WM_AUDIO_START, 0, 0);
    } else {
      h->captureRunning = true;
    }
  }
  if (h->videoStream == nullptr || h->videoCodec == nullptr) return kQelMarwenNoFormat;
  if (frame == nullptr) return kQelMarwenNoFormat;
  convertFrame(frame, h->videoCodec->width, h->videoCodec->height, h->videoFrame);
  h->videoFrame->quality = h->videoCodec->global_quality;
  h->videoFrame->pts = h->nextVideoPts++;
  // Frames are never dropped: the video path waits for the lock.
  return EncodeAndWrite(h, h->videoCodec, h->videoStream, h->videoFrame, std::chrono::milliseconds(-1));
}

QELMARWEN_API int QelMarwen_FlushFile(QelMarwenHandle* h) {
  if (h == nullptr || h->output == nullptr) return kQelMarwenNoFormat;
  // A container that needs its closing write to be read holds nothing sure before it.
  if (!ReadableBeforeClose(h->output->oformat)) return kQelMarwenNoFormat;
  // The sound thread writes too: its packets and the file's buffer are taken together.
  std::unique_lock lock(h->writeLock);
  if (av_interleaved_write_frame(h->output, nullptr) < 0) return kQelMarwenContainerFailed;
  // What the muxer itself holds back (Matroska's open cluster) goes out too.
  if (av_write_frame(h->output, nullptr) < 0) return kQelMarwenContainerFailed;
  AVIOContext* file = h->output->pb;
  if (file == nullptr || (h->output->oformat->flags & AVFMT_NOFILE)) return kQelMarwenOk;
  avio_flush(file);
  return file->error < 0 ? kQelMarwenContainerFailed : kQelMarwenOk;
}

QELMARWEN_API int QelMarwen_CloseFile(QelMarwenHandle* h) {
  if (h == nullptr) return kQelMarwenNoFormat;
  endSoundThreads(h);
  // A movie whose last packets, trailer or file cannot be written is not a
  // finished movie (an .mp4 or .mov without its index plays nothing): said so.
  int result = kQelMarwenOk;
  if (h->videoCodec != nullptr &&
      EncodeAndWrite(h, h->videoCodec, h->videoStream, nullptr, std::chrono::milliseconds(-1)) != 0)
    result = kQelMarwenContainerFailed;
  {
    std::unique_lock lock(h->writeLock, std::defer_lock);
    (void)lock.try_lock_for(kTrailerLockTimeout);
    if (av_write_trailer(h->output) < 0) result = kQelMarwenContainerFailed;
  }
  AVIOContext*& file = h->output->pb;
  if (qelmarwen::HasDescriptorOutput(h->output)) {
    if (qelmarwen::DetachDescriptorOutput(h->output) < 0) result = kQelMarwenContainerFailed;
  } else if (file != nullptr && !(h->output->oformat->flags & AVFMT_NOFILE)) {
    if (file->error < 0) result = kQelMarwenContainerFailed;
    if (avio_closep(&file) < 0) result = kQelMarwenContainerFailed;
  }
  releaseContext(h);
  return result;
}
