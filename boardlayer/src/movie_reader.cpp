#include "movie_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/regular_file.h"

namespace boardlayer {
namespace {

class FfmpegMovieReader : public MovieReader {
 public:
  ~FfmpegMovieReader() override { close(); }

  bool openFile(const std::string& path) {
    path_ = path;
    return reopen();
  }

  bool frame(int index, MovieFrame& out) override {
    if (index < 0) return false;
    if (index < next_ && !reopen()) return false;  // frames are read in order; go back by reopening
    while (next_ <= index) {
      if (!decodeNext()) return false;
      ++next_;
    }
    return convert(out);
  }

 private:
  void close() {
    sws_freeContext(sws_);
    sws_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (input_) av_freep(&input_->buffer);
    avio_context_free(&input_);
    file_.reset();
  }

  // FFmpeg reads the movie through the platform's reader: only a regular
  // file, opened without blocking, so a FIFO cannot stall the board.
  static int readInput(void* opaque, uint8_t* buffer, int size) {
    auto* file = static_cast<std::FILE*>(opaque);
    const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(size), file);
    if (n > 0) return static_cast<int>(n);
    return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
  }
  static int64_t seekInput(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(::fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(EIO);
    }
    if (::fseeko(file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) return AVERROR(EIO);
    return static_cast<int64_t>(::ftello(file));
  }
  bool openInput() {
    constexpr int kBufferBytes = 1 << 16;
    file_.reset(platform::openRegularFile(path_));
    if (!file_) return false;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (!buffer) return false;
    input_ = avio_alloc_context(buffer, kBufferBytes, 0, file_.get(), &readInput, nullptr, &seekInput);
    if (!input_) {
      av_free(buffer);
      return false;
    }
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->pb = input_;
    return true;
  }

  bool reopen() {
    close();
    next_ = 0;
    flushed_ = false;
    if (!openInput() || avformat_open_input(&format_, path_.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) return false;
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return false;
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ || avcodec_parameters_to_context(codec_, par) < 0) return false;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) return false;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    return frame_ && packet_;
  }

  bool decodeNext() {
    if (!codec_) return false;
    for (;;) {
      const int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) return true;
      if (r != AVERROR(EAGAIN)) return false;
      if (flushed_) return false;
      // A packet the demuxer marks damaged (one that the end of the file cut short)
      // decodes with its rest made up, and the compressed codecs do not tell: the movie
      // ends before it.
      if (av_read_frame(format_, packet_) < 0 || (packet_->flags & AV_PKT_FLAG_CORRUPT)) {
        av_packet_unref(packet_);
        avcodec_send_packet(codec_, nullptr);
        flushed_ = true;
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
    }
  }

  bool convert(MovieFrame& out) {
    const int w = frame_->width, h = frame_->height;
    if (w <= 0 || h <= 0) return false;
    sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(frame_->format), w, h, AV_PIX_FMT_BGR24,
                                SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    const int stride = (w * 3 + 3) & ~3;
    out.width = w;
    out.height = h;
    out.bitsPerPixel = 24;
    out.pixels.assign(static_cast<size_t>(stride) * h, 0);
    // Bottom-up, as a device-independent bitmap stores its rows.
    uint8_t* dst[1] = {out.pixels.data() + static_cast<size_t>(stride) * (h - 1)};
    int dstStride[1] = {-stride};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, h, dst, dstStride);
    return true;
  }

  std::string path_;
  platform::UniqueFile file_;
  AVIOContext* input_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  int next_ = 0;
  bool flushed_ = false;
};

}  // namespace

std::unique_ptr<MovieReader> MovieReader::open(const std::string& path) {
  auto reader = std::make_unique<FfmpegMovieReader>();
  if (!reader->openFile(path)) return nullptr;
  return reader;
}

}  // namespace boardlayer
