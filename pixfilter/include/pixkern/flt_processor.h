#pragma once
// The interface between pixkern and its per-processor kernel modules
// (pixkern_Ref, pixkern_SSE2, pixkern_AVX2). Each module exports
// GetProcessor, which returns its one processor object. The 29 slots keep
// their order: a module built against another order would call the wrong
// kernel. Plain types only cross the boundary.
//
// Objects made by the factory slots belong to the caller and must be
// destroyed (through their virtual destructor, which runs the module's own
// code) before the module that made them unloads.

#include <cstdint>
#include <memory>

namespace flt {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// A table from 16-bit samples to 16-bit samples.
class ILut {
 public:
  virtual ~ILut() = default;
};
class ISeparatorBayer {
 public:
  virtual ~ISeparatorBayer() = default;
};
class IColorTwister {
 public:
  virtual ~IColorTwister() = default;
};
class ILcms {
 public:
  virtual ~ILcms() = default;
};

// A plane for the table slots: the sample count is (extent3 x extent4) >> 1,
// the two extents multiplying to the plane's size in bytes.
struct LutPlane {
  u16* samples;
  u64 unused;
  u64 extent3;
  u64 extent4;
};

class IFltProcessor {
 public:
  virtual void ApplyLutInPlace(const LutPlane& plane, const ILut& table) = 0;                       // 0
  virtual void ApplyLut(const LutPlane& source, const LutPlane& destination, const ILut& table) = 0;  // 1
  virtual std::unique_ptr<ILut>* CreateLut(std::unique_ptr<ILut>* owner, const u16* table, u32 count) = 0;
  virtual std::unique_ptr<ILcms>* CreateLcms(std::unique_ptr<ILcms>* owner, const u16* table, i32 a, i32 b, i32 c,
                                             i32 count) = 0;                                            // 3
  virtual void LcmsTransformBGR(u16* b, u16* g, u16* r, i32 count, const ILcms* lcms, i32 bits) = 0;    // 4
  virtual void LcmsTransformBayer(u16* b, u16* g, u16* r, i32 count, const ILcms* lcms, i32 bits) = 0;  // 5
  virtual void ColorTwist16(u16* p0, u16* p1, u16* p2, i32 count, const IColorTwister* twister) = 0;    // 6
  virtual void Reserved7() = 0;                                                                       // 7
  virtual std::unique_ptr<IColorTwister>* CreateColorTwister(std::unique_ptr<IColorTwister>* owner, const i32* kind,
                                                             const float matrix[3][4], i32 max) = 0;  // 8
  virtual void AverageRows(const u16* a, const u16* b, u16* out, i32 count) = 0;                   // 9
  virtual void ShiftRight(const u16* source, u16* destination, u32 shift, u32 count) = 0;          // 10
  virtual void SharpenRows(const u16* r, const u16* g, const u16* b, i32 count, u16* out) = 0;     // 11
  // window: rows y - 2 to y + 2, each at column x - 2. The operation may move
  // the five pointers, so callers hand a fresh copy for each row.
  virtual void SharpenApply(const u16* window[5], i16* out, i32 count, const i32 kernel[25], i32 shift) = 0;  // 12
  virtual void Interpolate9331A(const u16* above, const u16* centre, const u16* below, u16* outEven, u16* outOdd,
                                i32 count) = 0;  // 13
  virtual void Interpolate9331B(const u16* ignored, const u16* centre, const u16* below, u16* outEven, u16* outOdd,
                                i32 count) = 0;  // 14
  virtual void InterpolatePairsA(const u16* a, const u16* b, const u16* c, u16* outEven, u16* outOdd,
                                 i32 count) = 0;  // 15
  virtual void InterpolatePairsB(const u16* a, const u16* b, const u16* c, u16* outEven, u16* outOdd,
                                 i32 count) = 0;                                                    // 16
  virtual void SplitPairs(const u16* pairs, u16* outEven, u16* outOdd, i32 count) = 0;             // 17
  virtual void ClampInPlace(u16* row, u32 count, u16 max) = 0;                                      // 18
  virtual void ClampCopy(const u16* source, u16* destination, u32 count, u16 max) = 0;             // 19
  virtual void AddOffsetClamp3(u16* a, u16* b, u16* c, const i16* offsets, i32 count, u16 max) = 0;  // 20
  virtual void AddOffsetClamp(u16* destination, const u16* source, const i16* offsets, i32 count, u16 max) = 0;
  virtual void InterleaveBGR(const u16* a, const u16* b, const u16* c, u32 count, u16* out) = 0;  // 22
  // image in place; dark, gain low and gain high rows (null rows: see the modules).
  virtual void SubMulShading(u16* image, const u16* dark, const u16* gainLow, const u16* gainHigh, u32 count,
                             u32 shift) = 0;                                        // 23
  virtual void ConvertTo8(const u16* source, u8* destination, i32 count, u32 shift) = 0;  // 24
  virtual void SubSpread(u16* row, u16 low, u16 high, u32 count) = 0;                  // 25
  virtual std::unique_ptr<ISeparatorBayer>* CreateBayerSeparator(std::unique_ptr<ISeparatorBayer>* owner,
                                                                 const u16* tableR, const u16* tableG,
                                                                 const u16* tableB, i32 length) = 0;  // 26
  virtual void SeparateBayerWithLut(const u16* evenRow, const u16* oddRow, i32 count, const ISeparatorBayer* separator,
                                    u16* r, u16* g1, u16* g2, u16* b) = 0;  // 27
  virtual void Unpack10(const u8* packed, u16* out, u64 count) = 0;       // 28

 protected:
  // A processor lives as long as its module; its users never delete it.
  ~IFltProcessor() = default;
};

// The one export of every module.
using GetProcessorFunction = IFltProcessor* (*)();
inline constexpr const char* kGetProcessorName = "GetProcessor";

}  // namespace flt
