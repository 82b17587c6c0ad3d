#include "qzbridge/frame_header.h"

#include <algorithm>
#include <cstring>

namespace qzbridge {
namespace {

void putLe(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getLe(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

std::array<std::uint8_t, kFrameHeaderSize> encodeFrameHeader(const FrameHeader& header) {
  std::array<std::uint8_t, kFrameHeaderSize> out{};
  std::copy(header.magic.begin(), header.magic.end(), out.begin());
  out[4] = header.version;
  out[5] = static_cast<std::uint8_t>(header.kind);
  putLe(&out[6], header.reserved, 2);
  putLe(&out[8], header.correlationId, 8);
  putLe(&out[16], header.sentAtMs, 8);
  return out;
}

std::optional<FrameHeader> decodeFrameHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFrameHeaderSize) return std::nullopt;
  FrameHeader header;
  if (!std::equal(header.magic.begin(), header.magic.end(), bytes.begin())) return std::nullopt;
  header.version = bytes[4];
  header.kind = static_cast<FrameKind>(bytes[5]);
  header.reserved = static_cast<std::uint16_t>(getLe(&bytes[6], 2));
  header.correlationId = getLe(&bytes[8], 8);
  header.sentAtMs = getLe(&bytes[16], 8);
  return header;
}

std::array<std::uint8_t, kFrameHeaderSize> frameMessageHead(std::uint64_t correlationId, bool snapshot,
                                                            std::uint64_t sentAtMs) {
  FrameHeader header;
  header.kind = snapshot ? FrameKind::Snapshot : FrameKind::Live;
  header.correlationId = correlationId;
  header.sentAtMs = sentAtMs;
  return encodeFrameHeader(header);
}

std::vector<std::uint8_t> buildFrameMessage(std::span<const std::uint8_t> jpeg, std::uint64_t correlationId,
                                            bool snapshot, std::uint64_t sentAtMs) {
  const auto head = frameMessageHead(correlationId, snapshot, sentAtMs);
  std::vector<std::uint8_t> message(kFrameHeaderSize + jpeg.size());
  std::copy(head.begin(), head.end(), message.begin());
  if (!jpeg.empty()) std::memcpy(message.data() + kFrameHeaderSize, jpeg.data(), jpeg.size());
  return message;
}

}  // namespace qzbridge
