#pragma once
// Per-format access to the channels of one pixel, chosen at compile time.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/pixel_format.h"

namespace img::pixel_accessor {

namespace detail {
[[noreturn]] void ThrowNoChannelAccess(PixelFormatId fmt);

template <PixelFormatId fmt>
constexpr bool HasChannelAccess() {
  using T = FormatTraits<fmt>;
  return fmt != 0 && (!T::IsPacked || fmt == pf::RGB10p32 || fmt == pf::BGR10p32);
}

template <PixelFormatId fmt>
struct ChannelTypeOf {
  using T = FormatTraits<fmt>;
  using type = std::conditional_t<
      fmt == pf::RGB10p32 || fmt == pf::BGR10p32, uint32_t,
      std::conditional_t<T::BytesPerPixel / T::NumChannels == 1, uint8_t, uint16_t>>;
};
}  // namespace detail

// A view of one pixel's channels in memory order. Units wider than a byte are
// little-endian; memcpy keeps unaligned pixels (RGB10 lines of odd width) well-defined.
template <PixelFormatId fmt>
class Channels {
  using T = FormatTraits<fmt>;

 public:
  static constexpr uint32_t Count = T::NumChannels;
  static constexpr bool Packed10p32 = fmt == pf::RGB10p32 || fmt == pf::BGR10p32;
  using Unit = typename detail::ChannelTypeOf<fmt>::type;

  explicit Channels(uint8_t* pixel) : pixel_(pixel) {}

  uint32_t Get(uint32_t c) const {
    if constexpr (Packed10p32) {
      return (LoadUnit(0) >> (10 * c)) & 0x3FFu;
    } else {
      return LoadUnit(c);
    }
  }
  void Set(uint32_t c, uint32_t value) {
    if constexpr (Packed10p32) {
      const uint32_t mask = 0x3FFu << (10 * c);
      StoreUnit(0, (LoadUnit(0) & ~mask) | ((value & 0x3FFu) << (10 * c)));
    } else {
      StoreUnit(c, static_cast<Unit>(value));
    }
  }

 private:
  uint32_t LoadUnit(uint32_t i) const {
    Unit u;
    std::memcpy(&u, pixel_ + i * sizeof(Unit), sizeof(Unit));
    return u;
  }
  void StoreUnit(uint32_t i, uint32_t v) {
    const Unit u = static_cast<Unit>(v);
    std::memcpy(pixel_ + i * sizeof(Unit), &u, sizeof(Unit));
  }
  uint8_t* pixel_;
};

template <PixelFormatId fmt>
class ChannelAccessor {
  using T = FormatTraits<fmt>;

 public:
  static constexpr bool Supported = detail::HasChannelAccess<fmt>();
  using ChannelType = typename detail::ChannelTypeOf<fmt>::type;

  static uint32_t Max() { return T::ComponentMaxValue; }

  static Channels<fmt> Get(ChannelType* pixel) {
    if constexpr (!Supported) detail::ThrowNoChannelAccess(fmt);
    return Channels<fmt>(reinterpret_cast<uint8_t*>(pixel));
  }

  // Every channel becomes old * (1 - weight) + value * weight, truncated.
  static void Set(ChannelType* pixel, int64_t value, float weight) {
    auto ch = Get(pixel);
    for (uint32_t c = 0; c < Channels<fmt>::Count; ++c) {
      const float blended = static_cast<float>(ch.Get(c)) * (1.0f - weight) +
                            static_cast<float>(value) * weight;
      ch.Set(c, static_cast<uint32_t>(static_cast<int64_t>(blended)));
    }
  }

  static void SetNormalized(ChannelType* pixel, float value, float weight) {
    const float m = static_cast<float>(Max());
    const auto target = static_cast<int64_t>(m * value + 0.5f);
    Set(pixel, target, weight);
  }
};

}  // namespace img::pixel_accessor
