#pragma once
// Stand-in for the vector and imaging library TENSA: the pixel primitives the
// camera-layer wrapper, the adapters and the driver plug-ins call.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tensa/rows.h"

#define TENSA_API __attribute__((visibility("default")))

namespace tensa {

// A data pointer and a line stride in bytes.
template <typename T>
struct tDataDes {
  T* data = nullptr;
  std::int64_t stride = 0;
};

struct count_d_t {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Three interleaved channels to one gray sample, weights[k] for the k-th
// channel in memory. False for a null pointer or weights.
TENSA_API bool color2gray(tDataDes<const std::uint8_t> source, tDataDes<std::uint8_t> destination,
                          const float* weights, count_d_t size);
TENSA_API bool color2gray(tDataDes<const std::uint16_t> source, tDataDes<std::uint16_t> destination,
                          const float* weights, count_d_t size);

// Mirror modes: 1 reverses each row (left to right).
enum EMirrorMode : int { MIRROR_LEFT_RIGHT = 1 };
// count.width x count.height samples from the source to the destination, each
// with its row stride in bytes, mirrored by the mode; the source and the
// destination may be the same memory. False, nothing written, for another
// mode, a null pointer with a non-empty count, or a stride shorter than a row.
TENSA_API bool mirror(tDataDes<const std::uint8_t> source, tDataDes<std::uint8_t> destination, int mode,
                      count_d_t count);
TENSA_API bool mirror(tDataDes<const std::uint16_t> source, tDataDes<std::uint16_t> destination, int mode,
                      count_d_t count);

// Each sample becomes sample x multiplier / 2^shift, saturated at the type's
// maximum (wrapping would turn bright pixels dark).
TENSA_API bool mul_sr(std::uint8_t multiplier, std::uint8_t* data, std::uint32_t shift, std::size_t count);
TENSA_API bool mul_sr(std::uint16_t multiplier, std::uint16_t* data, std::uint32_t shift, std::size_t count);
TENSA_API bool mul_sr(std::uint32_t multiplier, std::uint32_t* data, std::uint32_t shift, std::size_t count);

// Each sample becomes the smaller of itself and the limit.
TENSA_API bool min(std::uint8_t limit, std::uint8_t* data, std::size_t count);
TENSA_API bool min(std::uint16_t limit, std::uint16_t* data, std::size_t count);
TENSA_API bool min(std::uint32_t limit, std::uint32_t* data, std::size_t count);

// Plain copies, 8 to 16-bit widening with a left shift, and right shifts in place.
TENSA_API bool copy(const std::uint8_t* source, std::uint8_t* destination, std::size_t count);
TENSA_API bool copy(const std::uint16_t* source, std::uint16_t* destination, std::size_t count);
TENSA_API bool scale(const std::uint8_t* source, std::uint16_t* destination, std::size_t count, std::uint32_t shift);
TENSA_API bool sr(std::uint16_t* data, std::uint32_t shift, std::size_t count);
TENSA_API bool sr(std::uint32_t* data, std::uint32_t shift, std::size_t count);

// A block of equal segments of one size class: class k holds 2^k bytes.
class TENSA_API CRegister {
 public:
  // Throws std::invalid_argument for a class above 30, std::bad_alloc without memory.
  CRegister(std::size_t sizeClass, std::size_t segmentCount);
  // No segments yet: the scratch of one zoom call at a time, grown on demand.
  CRegister();
  ~CRegister();
  CRegister(const CRegister&) = delete;
  CRegister& operator=(const CRegister&) = delete;

  // The smallest size class that holds the bytes (at least 6, one cache line).
  static std::size_t OptimalSegmentSize(std::size_t bytes);

  void* Segment(std::size_t index) const;
  std::size_t SegmentSize() const { return segmentSize_; }
  std::size_t SegmentCount() const { return segmentCount_; }
  // At least the bytes as one segment (the old contents are dropped); null without memory.
  void* Reserve(std::size_t bytes);

 private:
  std::size_t segmentSize_;
  std::size_t segmentCount_;
  std::uint8_t* block_ = nullptr;
};

}  // namespace tensa

// The published image-statistics entry points.
extern "C" {
typedef unsigned char Ipp8u;
typedef unsigned short Ipp16u;
typedef double Ipp64f;
typedef int IppStatus;
typedef struct {
  int width;
  int height;
} IppiSize;

enum : int { ippStsNoErr = 0, ippStsSizeErr = -6, ippStsNullPtrErr = -8, ippStsStepErr = -14 };

TENSA_API IppStatus ippiMean_StdDev_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pMean,
                                           Ipp64f* pStdDev);
TENSA_API IppStatus ippiMean_StdDev_16u_C1R(const Ipp16u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pMean,
                                            Ipp64f* pStdDev);
}
