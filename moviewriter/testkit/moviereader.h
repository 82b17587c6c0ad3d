#pragma once
// Reads movies back with FFmpeg for the tests of the movie path: what the
// container says about its streams, the video packets with their times, the
// decoded pictures (top-down BGR 24, rows of 3 x width bytes) and the samples
// of the sound track.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace moviereader {

struct Movie {
  bool opened = false;
  std::string format;  // container short name
  int videoCodec = AV_CODEC_ID_NONE;
  uint32_t videoTag = 0;
  int width = 0, height = 0;
  int pixelFormat = -1;
  AVRational videoTimeBase{0, 1};
  double duration = -1;       // of the whole movie in seconds, as ffprobe gives it (-1: unknown)
  int64_t videoLength = -1;   // of the video stream, in its time base (-1: unknown)
  std::vector<int64_t> videoPts;   // of the non-empty video packets
  std::vector<int64_t> videoDurations;  // of the same packets, in the stream's time base
  int emptyVideoPackets = 0;
  bool hasAudio = false;
  int audioCodec = AV_CODEC_ID_NONE;
  int sampleRate = 0, channels = 0;
  std::vector<int16_t> samples;    // the sound track, for 16-bit PCM
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<std::vector<uint8_t>> lumaPlanes;  // decoded Y planes, width bytes a row, of YUV formats
};

inline Movie read(const std::string& path, bool decode = true) {
  Movie m;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return m;
  std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeInput(&fc, avformat_close_input);
  if (avformat_find_stream_info(fc, nullptr) < 0) return m;
  m.opened = true;
  m.format = fc->iformat->name;
  if (fc->duration != AV_NOPTS_VALUE) m.duration = static_cast<double>(fc->duration) / AV_TIME_BASE;
  int video = -1, audio = -1;
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    const AVCodecParameters* p = fc->streams[i]->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) {
      video = static_cast<int>(i);
      m.videoCodec = p->codec_id;
      m.videoTag = p->codec_tag;
      m.width = p->width;
      m.height = p->height;
      m.pixelFormat = p->format;
      m.videoTimeBase = fc->streams[i]->time_base;
      if (fc->streams[i]->duration != AV_NOPTS_VALUE) m.videoLength = fc->streams[i]->duration;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && audio < 0) {
      audio = static_cast<int>(i);
      m.hasAudio = true;
      m.audioCodec = p->codec_id;
      m.sampleRate = p->sample_rate;
      m.channels = p->ch_layout.nb_channels;
    }
  }
  AVCodecContext* dec = nullptr;
  if (decode && video >= 0) {
    const AVCodec* codec = avcodec_find_decoder(fc->streams[video]->codecpar->codec_id);
    dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fc->streams[video]->codecpar);
    if (avcodec_open2(dec, codec, nullptr) < 0) avcodec_free_context(&dec);
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto takePictures = [&] {
    while (avcodec_receive_frame(dec, frame) == 0) {
      const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
      if (desc != nullptr && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
        std::vector<uint8_t> luma(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height));
        for (int y = 0; y < frame->height; ++y)
          std::memcpy(&luma[static_cast<size_t>(y) * frame->width], frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                      static_cast<size_t>(frame->width));
        m.lumaPlanes.push_back(std::move(luma));
      }
      std::vector<uint8_t> bgr(static_cast<size_t>(frame->width) * 3 * static_cast<size_t>(frame->height));
      SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr,
                                       nullptr);
      uint8_t* dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
      const int stride[4] = {frame->width * 3, 0, 0, 0};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
      sws_freeContext(sws);
      m.pictures.push_back(std::move(bgr));
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(fc, pkt) >= 0) {
    if (pkt->stream_index == video) {
      if (pkt->size == 0) {
        ++m.emptyVideoPackets;
      } else {
        m.videoPts.push_back(pkt->pts);
        m.videoDurations.push_back(pkt->duration);
        if (dec != nullptr && avcodec_send_packet(dec, pkt) >= 0) takePictures();
      }
    } else if (pkt->stream_index == audio && m.audioCodec == AV_CODEC_ID_PCM_S16LE) {
      const auto* s = reinterpret_cast<const int16_t*>(pkt->data);
      m.samples.insert(m.samples.end(), s, s + pkt->size / 2);
    }
    av_packet_unref(pkt);
  }
  if (dec != nullptr) {
    avcodec_send_packet(dec, nullptr);
    takePictures();
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  return m;
}

}  // namespace moviereader
