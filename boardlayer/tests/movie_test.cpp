#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boardlayer/TestPattern.h"
#include "platform/testkit/hostile_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

// Writes an AVI of raw BGR frames, or of Motion JPEG ones; frame k is filled with the
// value 10 * (k + 1).
bool writeMovie(const fs::path& file, int frames, int w, int h, AVCodecID id = AV_CODEC_ID_RAWVIDEO) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "avi", file.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder(id);
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = w;
  enc->height = h;
  enc->pix_fmt = id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUVJ420P;
  enc->time_base = {1, 10};
  bool ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
  stream->time_base = enc->time_base;
  ok = ok && avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  frame->format = enc->pix_fmt;
  frame->width = w;
  frame->height = h;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  for (int k = 0; ok && k <= frames; ++k) {
    if (k < frames) {
      if (id == AV_CODEC_ID_RAWVIDEO)
        for (int y = 0; y < h; ++y) std::memset(frame->data[0] + y * frame->linesize[0], 10 * (k + 1), w * 3);
      else
        for (int p = 0; p < 3; ++p)  // grey: the chroma planes at their middle
          for (int y = 0; y < (p ? h / 2 : h); ++y)
            std::memset(frame->data[p] + y * frame->linesize[p], p ? 128 : 10 * (k + 1), p ? w / 2 : w);
      frame->pts = k;
    }
    ok = avcodec_send_frame(enc, k < frames ? frame : nullptr) >= 0;
    while (ok && avcodec_receive_packet(enc, packet) == 0) {
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      ok = av_interleaved_write_frame(out, packet) >= 0;
    }
  }
  ok = ok && av_write_trailer(out) >= 0;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

TEST(MovieFrames, FramesFollowOneAnotherAndWrapToTheFirst) {
  const auto dir = fs::temp_directory_path() / ("boardex-avi-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto movie = dir / "clip.Avi";
  ASSERT_TRUE(writeMovie(movie, 3, 8, 4));
  CTestPattern mono(1);
  std::vector<uint8_t> frame(4 * 2);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    mono.ReadFileFrame(movie.c_str(), frame.data(), 4, 2, 0, 0, 1, 1, 0);
    seen.push_back(frame[0]);
  }
  // Frames 0, 1, 2, then the end: frame 0 again, then frame 1.
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 10, 20}));

  // A file that is no movie falls back to pattern 2, and the next call tries again.
  const auto broken = dir / "broken.avi";
  std::ofstream(broken) << "not a movie";
  CTestPattern::SetPhase(0);
  mono.ReadFileFrame(broken.c_str(), frame.data(), 4, 2, 0, 0, 1, 1, 0);
  EXPECT_EQ(frame[1], 1);
  fs::remove_all(dir);
}

// A movie cut inside the coded data of its last frame: a frame was still made of what was
// left (the decoder fills in the rest) and shown; now the movie ends before it, as it
// ends at its last whole frame.
TEST(MovieFrames, AFrameTheEndOfTheFileCutIsNoFrame) {
  const auto dir = fs::temp_directory_path() / ("boardex-cut-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto movie = dir / "clip.avi";
  ASSERT_TRUE(writeMovie(movie, 3, 64, 64, AV_CODEC_ID_MJPEG));
  std::ifstream in(movie, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  in.close();
  const size_t last = bytes.rfind("00dc", bytes.find("idx1"));
  ASSERT_NE(last, std::string::npos);
  uint32_t size = 0;
  std::memcpy(&size, bytes.data() + last + 4, 4);
  const size_t scan = bytes.find("\xFF\xDA", last);  // the frame's coded data follow
  ASSERT_LT(scan, last + 8 + size);
  std::ofstream(movie, std::ios::binary | std::ios::trunc) << bytes.substr(0, (scan + last + 8 + size) / 2);
  CTestPattern mono(1);
  std::vector<uint8_t> frame(64 * 64);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    mono.ReadFileFrame(movie.c_str(), frame.data(), 64, 64, 0, 0, 1, 1, 0);
    seen.push_back((frame[0] + 5) / 10 * 10);  // Motion JPEG is near the value
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 10, 20, 10}));
  fs::remove_all(dir);
}

// A movie or bitmap file that is no plain file (a FIFO, a device link, a
// folder) or a 5 MiB file that is no picture gives the frame a missing file
// gives, at once.
TEST(MovieFrames, AFrameFileThatIsNoPlainFileGivesTheFallbackFrame) {
  const auto dir = fs::temp_directory_path() / ("boardex-hostile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* name : {"clip.avi", "still.bmp"}) {
    SCOPED_TRACE(name);
    const auto file = dir / name;
    const auto frameFrom = [&](const fs::path& path) {
      CTestPattern mono(1);
      std::vector<uint8_t> frame(4 * 2, 0xEE);
      CTestPattern::SetPhase(0);
      mono.ReadFileFrame(path.c_str(), frame.data(), 4, 2, 0, 0, 1, 1, 0);
      return frame;
    };
    const auto missing = frameFrom(dir / ("missing-" + std::string(name)));
    EXPECT_EQ(platform::testkit::hostileAnswersInChild(file, "RIFF", [&] { return frameFrom(file) == missing; }), "");
  }
  fs::remove_all(dir);
}

}  // namespace
