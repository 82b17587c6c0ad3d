#pragma once
// What the three modules share: the slots a module leaves without effect,
// the 16-bit table object of the scalar modules and the module's export.
#include <vector>

#include "isa/plain_kernels.h"
#include "pixkern/flt_processor.h"

#define PIXKERN_MODULE_API extern "C" __attribute__((visibility("default")))

namespace flt {

// Every slot without effect; factories hand back an empty owner. A module
// overrides the slots it implements.
class ProcessorBase : public IFltProcessor {
 public:
  void ApplyLutInPlace(const LutPlane&, const ILut&) override {}
  void ApplyLut(const LutPlane&, const LutPlane&, const ILut&) override {}
  std::unique_ptr<ILut>* CreateLut(std::unique_ptr<ILut>* owner, const u16*, u32) override {
    owner->reset();
    return owner;
  }
  std::unique_ptr<ILcms>* CreateLcms(std::unique_ptr<ILcms>* owner, const u16*, i32, i32, i32, i32) override {
    owner->reset();
    return owner;
  }
  void LcmsTransformBGR(u16*, u16*, u16*, i32, const ILcms*, i32) override {}
  void LcmsTransformBayer(u16*, u16*, u16*, i32, const ILcms*, i32) override {}
  void ColorTwist16(u16*, u16*, u16*, i32, const IColorTwister*) override {}
  void Reserved7() override {}
  std::unique_ptr<IColorTwister>* CreateColorTwister(std::unique_ptr<IColorTwister>* owner, const i32*,
                                                     const float[3][4], i32) override {
    owner->reset();
    return owner;
  }
  void AverageRows(const u16*, const u16*, u16*, i32) override {}
  void ShiftRight(const u16* source, u16* destination, u32 shift, u32 count) override {
    plain::ShiftRight(source, destination, shift, count);
  }
  void SharpenRows(const u16*, const u16*, const u16*, i32, u16*) override {}
  void SharpenApply(const u16*[5], i16*, i32, const i32[25], i32) override {}
  void Interpolate9331A(const u16*, const u16*, const u16*, u16*, u16*, i32) override {}
  void Interpolate9331B(const u16*, const u16*, const u16*, u16*, u16*, i32) override {}
  void InterpolatePairsA(const u16*, const u16*, const u16*, u16*, u16*, i32) override {}
  void InterpolatePairsB(const u16*, const u16*, const u16*, u16*, u16*, i32) override {}
  void SplitPairs(const u16*, u16*, u16*, i32) override {}
  void ClampInPlace(u16* row, u32 count, u16 max) override { plain::ClampCopy(row, row, count, max); }
  void ClampCopy(const u16* source, u16* destination, u32 count, u16 max) override {
    plain::ClampCopy(source, destination, count, max);
  }
  void AddOffsetClamp3(u16*, u16*, u16*, const i16*, i32, u16) override {}
  void AddOffsetClamp(u16*, const u16*, const i16*, i32, u16) override {}
  void InterleaveBGR(const u16* a, const u16* b, const u16* c, u32 count, u16* out) override {
    plain::InterleaveBGR(a, b, c, count, out);
  }
  void SubMulShading(u16* image, const u16* dark, const u16* gainLow, const u16* gainHigh, u32 count,
                     u32 shift) override {
    plain::SubMulShading(image, dark, gainLow, gainHigh, count, shift);
  }
  void ConvertTo8(const u16* source, u8* destination, i32 count, u32 shift) override {
    plain::ConvertTo8(source, destination, count, shift);
  }
  void SubSpread(u16* row, u16 low, u16 high, u32 count) override { plain::SubSpread(row, low, high, count); }
  std::unique_ptr<ISeparatorBayer>* CreateBayerSeparator(std::unique_ptr<ISeparatorBayer>* owner, const u16*,
                                                         const u16*, const u16*, i32) override {
    owner->reset();
    return owner;
  }
  void SeparateBayerWithLut(const u16*, const u16*, i32, const ISeparatorBayer*, u16*, u16*, u16*, u16*) override {}
  void Unpack10(const u8* packed, u16* out, u64 count) override { plain::Unpack10(packed, out, count); }

 protected:
  ~ProcessorBase() = default;
};

// The table of the scalar modules: entry i is the output for input i.
class Lut16 : public ILut {
 public:
  Lut16(const u16* table, u32 count) {
    entries.reserve(count);
    for (u32 i = 0; i < count; ++i) entries.push_back(table[i]);
  }
  std::vector<u16> entries;
};

// The scalar modules' table slots, shared by pixkern_Ref and pixkern_SSE2.
template <class Base>
class ScalarLutSlots : public Base {
 public:
  void ApplyLutInPlace(const LutPlane& plane, const ILut& table) override {
    plain::ApplyLut(plane.samples, plane.samples, plain::LutCount(plane),
                    static_cast<const Lut16&>(table).entries.data());
  }
  void ApplyLut(const LutPlane& source, const LutPlane& destination, const ILut& table) override {
    plain::ApplyLut(source.samples, destination.samples, plain::LutCount(source),
                    static_cast<const Lut16&>(table).entries.data());
  }
  std::unique_ptr<ILut>* CreateLut(std::unique_ptr<ILut>* owner, const u16* table, u32 count) override {
    *owner = std::make_unique<Lut16>(table, count);
    return owner;
  }

 protected:
  ~ScalarLutSlots() = default;
};

}  // namespace flt

// The module's one processor, made on first use (thread-safe) and destroyed
// when the module unloads.
#define PIXKERN_DEFINE_GET_PROCESSOR(Type)       \
  PIXKERN_MODULE_API flt::IFltProcessor* GetProcessor() { \
    static Type processor;                       \
    return &processor;                           \
  }
