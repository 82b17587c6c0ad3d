#pragma once
// Result codes, value records and the frame descriptor of the camera-layer
// interfaces. Every interface of kvi::cam is called through its virtual table
// across module boundaries: the camera layer, the wrapper and the adapter
// plug-ins must agree on the declaration order of each operation.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// Type information of the interfaces stays visible, so casts between them work
// in every module of the chain.
#define KVICAM_INTERFACE __attribute__((visibility("default")))

namespace kvi::cam {

using eCamResult = std::uint32_t;

inline constexpr eCamResult CamOk = 0;
inline constexpr eCamResult CamFailed = 2;
inline constexpr eCamResult CamTimeout = 3;
inline constexpr eCamResult CamNotAvailable = 5;
inline constexpr eCamResult CamNotSupported = 6;
inline constexpr eCamResult CamQualified = 7;
inline constexpr eCamResult CamPastEnd = 9;
inline constexpr eCamResult CamInvalidArgument = 10;
inline constexpr eCamResult CamWrongKind = 11;
inline constexpr eCamResult CamAlreadyDone = 15;
inline constexpr eCamResult CamNoBuffer = 16;
inline constexpr eCamResult CamNoFrameBuffer = 18;
inline constexpr eCamResult CamNoFrame = 19;
inline constexpr eCamResult CamWrongValueType = 27;

// An argument of an operation that nothing in this system gives a meaning;
// it exists so that adapters can forward the slot unchanged.
using tSlotArg = std::uint64_t;

// Frame layouts (and the colour types of a pixel format, which use the same codes).
inline constexpr std::uint32_t LayoutPlanar = 1;
inline constexpr std::uint32_t LayoutRGB = 2;
inline constexpr std::uint32_t LayoutBGR = 3;

// A plain frame descriptor; whoever sets `data` owns the pixels.
class KVICAM_INTERFACE CCamFrame {
 public:
  CCamFrame() = default;
  CCamFrame(const CCamFrame&) = default;
  CCamFrame& operator=(const CCamFrame&) = default;
  virtual ~CCamFrame() = default;

  std::uint8_t* data = nullptr;
  std::uint32_t bufferSize = 0;
  std::uint32_t imageSize = 0;  // 0: computed
  std::uint16_t bytesPerSample = 0;
  std::uint16_t channels = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t layout = LayoutPlanar;
  std::uint32_t significantBits = 0;
  std::uint32_t lineStride = 0;  // 0: computed
};

class KVICAM_INTERFACE CCamRawFrame : public CCamFrame {
 public:
  std::uint64_t rawPattern = 0;
};

// Bytes from one line to the next: the stored stride, or the packed one.
inline std::uint32_t FrameStride(const CCamFrame& f) {
  if (f.lineStride != 0) return f.lineStride;
  return std::uint32_t{f.width} * f.bytesPerSample * (f.layout == LayoutPlanar ? 1u : f.channels);
}

// Bytes of the whole image: the stored size, or the one the geometry gives.
inline std::uint32_t FrameImageSize(const CCamFrame& f) {
  if (f.imageSize != 0) return f.imageSize;
  return std::uint32_t{f.height} * FrameStride(f) * (f.layout == LayoutPlanar ? f.channels : 1u);
}

// Byte offset of pixel (x, y) in the first plane.
inline std::uint64_t PixelOffset(const CCamFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t perPixel = f.layout == LayoutPlanar ? 1u : f.channels;
  return std::uint64_t{y} * FrameStride(f) + std::uint64_t{x} * perPixel * f.bytesPerSample;
}

// ---------------------------------------------------------------- text

class KVICAM_INTERFACE ICamString {
 public:
  virtual ~ICamString() = default;
  virtual const wchar_t* GetText() const = 0;
  virtual void SetText(const wchar_t* text) = 0;
  virtual ICamString& Assign(const ICamString& other) = 0;
};

class KVICAM_INTERFACE CCamString : public ICamString {
 public:
  CCamString() = default;
  explicit CCamString(const wchar_t* text) { SetText(text); }
  const wchar_t* GetText() const override { return text_.c_str(); }
  void SetText(const wchar_t* text) override { text_ = text ? text : L""; }
  ICamString& Assign(const ICamString& other) override {
    SetText(other.GetText());
    return *this;
  }

 private:
  std::wstring text_;
};

// ---------------------------------------------------------------- histograms

// No virtual destructor: histograms are freed by whoever made them.
class KVICAM_INTERFACE ICamHistogram {
 public:
  virtual std::uint32_t GetKind() const = 0;
  // False, with the outputs untouched, when the index is not below the channel count.
  virtual bool GetChannel(std::uint32_t index, std::uint32_t** bins, std::int32_t* binCount,
                          std::int32_t* channelId) = 0;
  virtual std::uint32_t GetChannelCount() const = 0;

 protected:
  ~ICamHistogram() = default;
};

enum eCamHistogramType : std::uint32_t { HistogramKind1 = 1, HistogramKind2 = 2 };

// ---------------------------------------------------------------- records

struct tPixelSize {
  std::uint32_t horizontal = 0;
  std::uint32_t vertical = 0;
};

struct tImageSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool operator==(const tImageSize&) const = default;
};

struct tBinning {
  std::uint16_t factor = 1;
  std::uint16_t vertical = 1;
  bool operator==(const tBinning&) const = default;
};

struct tPixelFormat {
  std::uint32_t colorType = 1;
  std::uint32_t format2 = 0;
  std::uint16_t channels = 1;
  std::uint16_t bytesPerChannel = 1;
  std::uint16_t significantBits = 8;
  bool operator==(const tPixelFormat&) const = default;
};

struct tParameterRange {
  double first = 0.0;
  double last = 0.0;
  double step = 0.0;
  std::uint32_t kind = 0;  // 3: a list of discrete values, indices first..last
};

struct tExposureLimits {
  std::uint64_t shortest = 0;
  std::uint64_t longest = 0;
  std::uint64_t step = 0;
};

// The capabilities record: 336 bytes, feature flags first, the colour-channel
// gain range at bytes 88 and 96.
struct tCapabilities {
  std::array<std::uint8_t, 336> bytes{};

  std::uint32_t FeatureFlags() const { return Read<std::uint32_t>(0); }
  void SetFeatureFlags(std::uint32_t flags) { Write(0, flags); }
  double MinChannelGain() const { return Read<double>(88); }
  double MaxChannelGain() const { return Read<double>(96); }
  void SetChannelGainRange(double minimum, double maximum) {
    Write(88, minimum);
    Write(96, maximum);
  }
  template <typename T>
  T Read(std::size_t offset) const {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
  }
  template <typename T>
  void Write(std::size_t offset, T v) {
    std::memcpy(bytes.data() + offset, &v, sizeof v);
  }
};
static_assert(sizeof(tCapabilities) == 336);

struct tHistogramDescription {
  std::uint32_t kind = 0;
  std::uint32_t binCount = 0;
  std::uint16_t channels = 0;
};

struct tRoi {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const tRoi&) const = default;
};

// The sensor record of a mode; the bit count sits at byte 12.
struct tSensorRecord {
  std::uint32_t reserved0 = 0;
  std::uint32_t reserved1 = 0;
  std::uint32_t reserved2 = 0;
  std::uint16_t bits = 0;
  std::uint16_t reserved3 = 0;
};
static_assert(offsetof(tSensorRecord, bits) == 12);

// What the unnamed by-value slots return.
struct tSlotRecord {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

}  // namespace kvi::cam
