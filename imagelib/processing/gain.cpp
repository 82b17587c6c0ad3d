// Gain: master and per-colour gains moved ahead of time into lookup tables, one table
// set for the master gain and one per colour (colour gain x master gain).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "capi/modules.h"
#include "core/pixel_format.h"
#include "core/status.h"

namespace img::processing {
namespace {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

struct GainTableSet {
  uint8_t lookup8[256];
  uint16_t lookup10[1024];
  uint16_t lookup12[4096];

  void Fill(float gain) {
    FillOne(lookup8, 255.0f, gain);
    FillOne(lookup10, 1023.0f, gain);
    FillOne(lookup12, 4095.0f, gain);
  }

 private:
  template <class T, size_t N>
  static void FillOne(T (&table)[N], float max, float gain) {
    for (size_t i = 0; i < N; ++i) table[i] = static_cast<T>(std::min(max, float(i) * gain));
  }
};

bool NearOne(float g) { return g >= 0.999f && g <= 1.001f; }

// One row of samples through a table; the index keeps the format's significant bits only.
template <class T, class Table>
void LookupRow(const uint8_t* src, uint8_t* dst, uint64_t count, uint64_t first, uint64_t step,
               const Table& table, uint32_t mask) {
  for (uint64_t i = first; i < count; i += step) {
    T s;
    std::memcpy(&s, src + i * sizeof(T), sizeof s);
    const T v = static_cast<T>(table[s & mask]);
    std::memcpy(dst + i * sizeof(T), &v, sizeof v);
  }
}

class GainModule final : public Gain {
 public:
  explicit GainModule(std::shared_ptr<buffer::IfcBufferFactory> factory)
      : bufferFactory_(std::move(factory)) {
    UpdateLookupTables();
  }

  float GetMasterGainValue() const override { return Read(masterGain_); }
  float GetRedGainValue() const override { return Read(redGain_); }
  float GetGreenGainValue() const override { return Read(greenGain_); }
  float GetBlueGainValue() const override { return Read(blueGain_); }
  float GetMasterGainMin() const override { return kGainMin; }
  float GetRedGainMin() const override { return kGainMin; }
  float GetGreenGainMin() const override { return kGainMin; }
  float GetBlueGainMin() const override { return kGainMin; }
  float GetMasterGainMax() const override { return kGainMax; }
  float GetRedGainMax() const override { return kGainMax; }
  float GetGreenGainMax() const override { return kGainMax; }
  float GetBlueGainMax() const override { return kGainMax; }

  void SetMasterGainValue(float gain) override {
    Check(gain, "img::processing::Gain::SetMasterGainValue()@", __LINE__,
          "img::processing::Gain::SetMasterGainValue: gain value not supported!");
    std::lock_guard lock(mutex_);
    masterGain_ = gain;
    UpdateLookupTables();
  }
  void SetRedGainValue(float gain) override {
    SetChannel(redGain_, redTables_, gain, "img::processing::Gain::SetRedGainValue()@", __LINE__,
               "img::processing::Gain::SetRedGainValue: gain value not supported!");
  }
  void SetGreenGainValue(float gain) override {
    SetChannel(greenGain_, greenTables_, gain, "img::processing::Gain::SetGreenGainValue()@",
               __LINE__, "img::processing::Gain::SetGreenGainValue: gain value not supported!");
  }
  void SetBlueGainValue(float gain) override {
    SetChannel(blueGain_, blueTables_, gain, "img::processing::Gain::SetBlueGainValue()@",
               __LINE__, "img::processing::Gain::SetBlueGainValue: gain value not supported!");
  }

  bool IsPixelFormatSupported(PixelFormatId format) const override {
    if (format == 0) return false;
    if (PixelFormatInfo_IsBayered(format) && !PixelFormatInfo_IsPacked(format)) return true;
    return format == pf::Mono8 || format == pf::Mono10 || format == pf::Mono12;
  }

  std::shared_ptr<IfcImage> applyGain(const IfcImage& input) override {
    CheckFormat(input.PixelFormat(), "img::processing::Gain::applyGain()@", __LINE__);
    std::lock_guard lock(mutex_);
    if (AllNearOne()) return input.Clone(*bufferFactory_);
    std::shared_ptr<IfcImage> out =
        bufferFactory_->CreateBuffer(input.PixelFormat(), {input.Width(), input.Height()})
            ->CreateImage();
    Apply(input, *out);
    return out;
  }

  void applyGainInPlace(IfcImage& image) override {
    CheckFormat(image.PixelFormat(), "img::processing::Gain::applyGainInPlace()@", __LINE__);
    std::lock_guard lock(mutex_);
    if (AllNearOne()) return;
    Apply(image, image);
  }

 private:
  static constexpr float kGainMin = 1.0f;
  static constexpr float kGainMax = 8.0f;

  float Read(const float& gain) const {
    std::lock_guard lock(mutex_);
    return gain;
  }

  // A colour setter rebuilds its own table set only.
  void SetChannel(float& channel, GainTableSet& tables, float gain, const char* where, int line,
                  const char* text) {
    Check(gain, where, line, text);
    std::lock_guard lock(mutex_);
    channel = gain;
    tables.Fill(channel * masterGain_);
  }

  static void Check(float gain, const char* where, int line, const char* text) {
    if (!(gain >= kGainMin && gain <= kGainMax))
      throw MakeDefaultException(ImgStatusCode::InvalidArgument, Location(where, line), text);
  }

  void CheckFormat(PixelFormatId format, const char* where, int line) const {
    if (!IsPixelFormatSupported(format))
      throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported, Location(where, line),
                                 "Pixel format " + PixelFormatInfo_Name(format) +
                                     " is not supported!");
  }

  bool AllNearOne() const {
    return NearOne(masterGain_) && NearOne(redGain_) && NearOne(greenGain_) && NearOne(blueGain_);
  }

  void UpdateLookupTables() {
    masterTables_.Fill(masterGain_);
    redTables_.Fill(redGain_ * masterGain_);
    greenTables_.Fill(greenGain_ * masterGain_);
    blueTables_.Fill(blueGain_ * masterGain_);
  }

  // The table sets of the four sites, [row parity][column parity].
  void SiteTables(PixelFormatId format, const GainTableSet* sites[2][2]) const {
    const GainTableSet *r = &redTables_, *g = &greenTables_, *b = &blueTables_;
    const GainTableSet* pattern[4][4] = {
        {g, r, b, g}, {r, g, g, b}, {g, b, r, g}, {b, g, g, r}};
    const auto cls = static_cast<int>(PixelFormatInfo_Class(format));
    for (int i = 0; i < 4; ++i) sites[i / 2][i % 2] = pattern[cls - 1][i];
  }

  // Every row and column goes through the tables of its own sites, so odd widths and
  // heights are covered without reading past the image.
  void Apply(const IfcImage& src, IfcImage& dst) const {
    const PixelFormatId format = src.PixelFormat();
    const uint32_t bits = PixelFormatInfo_ComponentSignificantBits(format);
    const uint64_t width = src.Width(), height = src.Height();
    if (width == 0 || height == 0) return;
    const GainTableSet* sites[2][2] = {{&masterTables_, &masterTables_},
                                       {&masterTables_, &masterTables_}};
    if (PixelFormatInfo_IsBayered(format)) SiteTables(format, sites);
    const uint64_t step = PixelFormatInfo_IsBayered(format) ? 2 : 1;
    for (uint64_t y = 0; y < height; ++y) {
      const uint8_t* s = src.PixelPointer(0, y);
      uint8_t* d = dst.PixelPointer(0, y);
      for (uint64_t c = 0; c < step; ++c) {
        const GainTableSet& t = *sites[y & 1][c];
        if (bits == 8)
          LookupRow<uint8_t>(s, d, width, c, step, t.lookup8, 0xFF);
        else if (bits == 10)
          LookupRow<uint16_t>(s, d, width, c, step, t.lookup10, 1023);
        else
          LookupRow<uint16_t>(s, d, width, c, step, t.lookup12, 4095);
      }
    }
  }

  // One lock serialises the setters and the apply operations, so no table is rewritten
  // under a running image.
  mutable std::mutex mutex_;
  float masterGain_ = 1.0f;
  float redGain_ = 1.0f;
  float greenGain_ = 1.0f;
  float blueGain_ = 1.0f;
  GainTableSet masterTables_;
  GainTableSet redTables_;
  GainTableSet greenTables_;
  GainTableSet blueTables_;
  std::shared_ptr<buffer::IfcBufferFactory> bufferFactory_;
};

}  // namespace
}  // namespace img::processing

namespace pxcore::internal::seams {
std::shared_ptr<img::processing::Gain> MakeGain(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory) {
  return std::make_shared<img::processing::GainModule>(std::move(factory));
}
}  // namespace pxcore::internal::seams
