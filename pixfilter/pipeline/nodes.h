#pragma once
// Filter nodes of the pipelined transforms: zoom, table, mirror border,
// 16-to-8 narrowing and the two sharpness nodes.
#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/views.h"
#include "pixkern/flt_processor.h"

namespace flt {

// Fills the parts of `view` outside a width x height image with mirror
// images: left, right and top without repeating the edge, the bottom
// repeating the last row once. `sampleBytes` is the size of one element.
void MirrorFill(const ImgView& view, std::int32_t width, std::int32_t height, std::int32_t sampleBytes);

// The source rectangle a destination rectangle needs at factors 1 / rx, 1 / ry.
Rect ZoomSourceRect(const Rect& destination, double rx, double ry);

class CZoomFilter : public IFilterBase {
 public:
  CZoomFilter(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t destinationWidth,
              std::int32_t destinationHeight, std::int32_t interpolation, std::vector<std::int32_t> channelMask);
  // Throws std::invalid_argument "Channel count mismatch" when the outputs
  // and the mask differ in number.
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;
  Rect SourceRect(const Rect& destination) const { return ZoomSourceRect(destination, 1.0 / fx_, 1.0 / fy_); }

 private:
  void Resize(const ImgView& in, const Rect& source, const ImgView& out, const Rect& destination,
              const ImgView& scratch) const;
  std::int32_t sourceWidth_, sourceHeight_, destinationWidth_, destinationHeight_;
  double fx_, fy_;
  std::vector<std::int32_t> mask_;
  std::int32_t interpolation_;
};

class CLut16 : public IFilterBase {
 public:
  CLut16(IFltProcessor* processor, const std::uint16_t* table, std::size_t count = 65536);
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  IFltProcessor* processor_;
  std::vector<std::uint16_t> table_;  // always 65536 entries
};

class CMirrorBorder : public IFilterBase {
 public:
  CMirrorBorder(IFltProcessor* processor, std::int32_t width, std::int32_t height);
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  IFltProcessor* processor_;
  std::int32_t width_, height_;
};

class CCvt16To8 : public IFilterBase {
 public:
  CCvt16To8(IFltProcessor* processor, std::int32_t bits);
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  IFltProcessor* processor_;
  std::int32_t shift_;
};

// 25 weights from a symmetric base scaled by factor, each rounded half away
// from zero, the centre taking up the rest so the kernel sums to zero.
std::array<std::int32_t, 25> SharpnessKernel(const std::array<std::int32_t, 25>& base, double factor);
double ColourSharpnessFactor(std::int32_t percent);
double GraySharpnessFactor(std::int32_t percent);

// Sharpens the B, G, R planes through one luminance plane.
class CSharpness16 : public IFilterBase {
 public:
  CSharpness16(IFltProcessor* processor, std::int32_t bits, std::int32_t percent);
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;
  const std::array<std::int32_t, 25>& kernel() const { return kernel_; }

 private:
  IFltProcessor* processor_;
  std::uint16_t max_;
  std::array<std::int32_t, 25> kernel_;
};

// Sharpens one gray plane.
class CSharpness16M : public IFilterBase {
 public:
  CSharpness16M(IFltProcessor* processor, std::int32_t bits, std::int32_t percent);
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;
  const std::array<std::int32_t, 25>& kernel() const { return kernel_; }

 private:
  IFltProcessor* processor_;
  std::uint16_t max_;
  std::array<std::int32_t, 25> kernel_;
  std::int32_t borderWidth_ = 2, borderHeight_ = 2;
};

}  // namespace flt
