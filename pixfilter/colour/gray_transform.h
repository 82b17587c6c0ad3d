#pragma once
// Classic gray transforms: one 65536-entry table (gain, offset, tone curve)
// from a 16-bit image into an 8- or 16-bit one; the binned form sums groups
// of h x v samples first.
#include <memory>
#include <vector>

#include "pixkern/transforms.h"

// The 65536-entry gray table from a tableBits-deep source into resultBits:
// gain and offset (the offset in result units), then the tone curve
// (brightness, contrast, pivot, gamma). False when memory runs out.
bool BuildGrayTable(std::uint16_t* table, int tableBits, int resultBits, double gain, double offset,
                    const double tone[4]);

class CFltGrayTransform : public IFltGrayTransform {
 public:
  CFltGrayTransform() = default;
  void Release() override { delete this; }
  void Reset() override;
  bool SetSource(const std::uint16_t* data, int width, int height, int stride, int bits) override;
  bool SetDestination(void* data, int width, int height, int stride, int bits) override;
  bool Run() override;
  void SetBinning(int horizontal, int vertical) override;
  void GetBinning(int* horizontal, int* vertical) override;
  void SetSharpness(int) override {}
  int GetSharpness() override { return 0; }
  void SetGain(double v) override { Store(gain_, v); }
  double GetGain() override { return gain_; }
  void SetOffset(double v) override { Store(offset_, v); }
  double GetOffset() override { return offset_; }
  void SetGamma(double v) override { Store(tone_[3], v); }
  double GetGamma() override { return tone_[3]; }
  void SetContrast(double v) override { Store(tone_[1], v); }
  double GetContrast() override { return tone_[1]; }
  void SetContrastPivot(double v) override { Store(tone_[2], v); }
  double GetContrastPivot() override { return tone_[2]; }
  void SetBrightness(double v) override { Store(tone_[0], v); }
  double GetBrightness() override { return tone_[0]; }
  void SetToneCurve(const double tone[4]) override;
  void GetToneCurve(double tone[4]) override;
  ~CFltGrayTransform() override = default;

  // How often the table was built, for tests of the dirty rule.
  int TableBuilds() const { return builds_; }

 protected:
  struct Image {
    void* data = nullptr;
    int width = 0, height = 0, stride = 0, bits = 0;
  };
  bool PrepareTable();
  // n samples of an output row from column on, through the table.
  void MapRow(const std::uint16_t* row, int n, int outRow, int column);
  void PlainRun();
  int SamplesPerRow() const;

  double tone_[4] = {0.0, 1.0, 0.5, 1.0};  // brightness, contrast, pivot, gamma
  double offset_ = 0.0, gain_ = 1.0;
  Image source_, destination_;
  int horizontal_ = 1;
  bool dirty_ = true;
  std::unique_ptr<std::uint16_t[]> table_;
  int builds_ = 0;

 private:
  void Store(double& field, double value) {
    if (!(field == value)) dirty_ = true;  // a NaN always differs
    field = value;
  }
};

class CFltBinnedGrayTransform final : public CFltGrayTransform {
 public:
  bool Run() override;
  void SetBinning(int horizontal, int vertical) override;
  void GetBinning(int* horizontal, int* vertical) override;

 private:
  int vertical_ = 1;
  std::vector<std::uint16_t> accumulator_;
};
