#pragma once
// The 24-byte header in front of every binary frame message to the cloud:
// "QZBC", version, kind, a 16-bit 1, correlationId and sentAtMs, little-endian,
// followed by the JPEG to the end of the message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qzbridge {

inline constexpr std::size_t kFrameHeaderSize = 24;

enum class FrameKind : std::uint8_t { Live = 0, Snapshot = 1 };

struct FrameHeader {
  std::array<char, 4> magic{'Q', 'Z', 'B', 'C'};
  std::uint8_t version = 1;
  FrameKind kind = FrameKind::Live;
  std::uint16_t reserved = 1;  // always 1
  std::uint64_t correlationId = 0;
  std::uint64_t sentAtMs = 0;

  bool operator==(const FrameHeader&) const = default;
};

std::array<std::uint8_t, kFrameHeaderSize> encodeFrameHeader(const FrameHeader& header);

// None when the bytes are too few or do not begin with "QZBC".
std::optional<FrameHeader> decodeFrameHeader(std::span<const std::uint8_t> bytes);

// The header of a frame message, as sent in front of its JPEG.
std::array<std::uint8_t, kFrameHeaderSize> frameMessageHead(std::uint64_t correlationId, bool snapshot,
                                                            std::uint64_t sentAtMs);

// The whole binary message: the header, then the JPEG bytes.
std::vector<std::uint8_t> buildFrameMessage(std::span<const std::uint8_t> jpeg, std::uint64_t correlationId,
                                            bool snapshot, std::uint64_t sentAtMs);

// The system clock in whole milliseconds since 1970-01-01 UTC (sentAtMs); defined with the controller.
std::int64_t nowMs();

}  // namespace qzbridge
