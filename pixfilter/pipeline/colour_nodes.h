#pragma once
// Filter nodes of the pipelined colour transform: Bayer separation through
// the channel tables, the green average, colour management and the colour
// matrix on the quarter planes or on the full planes, the 9-3-3-1
// interpolation and interleaving into B, G, R triples. Plane order: R, G1,
// G2, B for the quarter planes, B, G, R for the full ones.
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/views.h"
#include "pixkern/flt_processor.h"

namespace flt {

// The first node: reads the caller's mosaic (only inside the frame) and
// continues the planes past its edges with their edge samples.
class CBayerSeparateAndLut16 : public IFilterBase {
 public:
  // Tables of 65536 entries; throws what the module's factory throws.
  CBayerSeparateAndLut16(IFltProcessor* processor, const std::uint16_t* tableR, const std::uint16_t* tableG,
                         const std::uint16_t* tableB, std::int32_t width, std::int32_t height);
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  IFltProcessor* processor_;
  std::vector<std::uint16_t> tables_[3];
  std::unique_ptr<ISeparatorBayer> separator_;
  std::int32_t width_, height_;
};

// Nodes that work in place on their inputs, one output per input.
class CPlaneNode : public IFilterBase {
 public:
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
};

// A plane node that owns one object of the kernel module.
template <class Object>
class COwningPlaneNode : public CPlaneNode {
 protected:
  COwningPlaneNode(IFltProcessor* processor, std::unique_ptr<Object> object)
      : processor_(processor), object_(std::move(object)) {}
  IFltProcessor* processor_;
  std::unique_ptr<Object> object_;
};

// G1 becomes the rounded mean of G1 and G2, and G2 shares its buffer.
class CRGGB2RGBAvg : public CPlaneNode {
 public:
  CRGGB2RGBAvg(IFltProcessor* processor, std::int32_t shift) : processor_(processor), shift_(shift) {}
  std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  IFltProcessor* processor_;
  std::int32_t shift_;
};

// Colour management in place: of B, G1 and R of the quarter planes, G2
// sharing G1's buffer (Bayer), or of the full B, G, R planes.
template <bool Bayer>
class CLcms16 : public COwningPlaneNode<ILcms> {
 public:
  CLcms16(IFltProcessor* processor, std::unique_ptr<ILcms> lcms, std::int32_t bits)
      : COwningPlaneNode(processor, std::move(lcms)), bits_(bits) {}
  std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  std::int32_t bits_;
};
using CLcmsBayer16 = CLcms16<true>;
using CLcmsBGR16 = CLcms16<false>;

// The colour matrix on R, G1, B; G2 left alone (or G1's buffer with the green flag).
class CColorTwistRGGB16 : public COwningPlaneNode<IColorTwister> {
 public:
  CColorTwistRGGB16(IFltProcessor* processor, std::unique_ptr<IColorTwister> twister, bool green)
      : COwningPlaneNode(processor, std::move(twister)), green_(green) {}
  std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  bool green_;
};

// Changes nothing: joins G2 to G1's buffer again before the interpolation.
class CRGGB2RGBCollect : public CPlaneNode {
 public:
  std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>&, const std::vector<ImgView>&, const std::vector<ImgView>&) const override {}
};

// Quarter planes R, G1, G2, B (one sample of border all round) to full B, G, R.
class CInterpolate9331_16 : public IFilterBase {
 public:
  explicit CInterpolate9331_16(IFltProcessor* processor) : processor_(processor) {}
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  IFltProcessor* processor_;
};

// The colour matrix on the full B, G, R planes.
class CColorTwistBGR16 : public COwningPlaneNode<IColorTwister> {
 public:
  CColorTwistBGR16(IFltProcessor* processor, std::unique_ptr<IColorTwister> twister)
      : COwningPlaneNode(processor, std::move(twister)) {}
  std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;
};

// B, G, R planes into one kBGR16 view of triples.
class CInterleaveBGR16Filter : public IFilterBase {
 public:
  explicit CInterleaveBGR16Filter(IFltProcessor* processor) : processor_(processor) {}
  NodeViews GetRequirements(const std::vector<ImgView>& outputs) const override;
  void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
               const std::vector<ImgView>& outputs) const override;

 private:
  IFltProcessor* processor_;
};

}  // namespace flt
