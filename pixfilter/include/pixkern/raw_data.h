#pragma once
// Raw data sources and outputs: the four Bayer planes (R, G1, G2, B) of one
// plane row at a time. Sizes are plane sizes, strides 16-bit samples. The
// objects borrow the frame memory; nothing is validated.
#include <cstdint>

#include "pixkern/pixkern.h"

struct tRawRGGB {
  std::uint16_t* planes[4];  // R, G1, G2, B
};

class PIXKERN_API IFltRawDataSource {
 public:
  virtual void Release() = 0;
  virtual IFltRawDataSource* Clone() = 0;
  virtual bool IsShareable() = 0;
  // Plane row y from plane column x, count samples of each plane; rows[]
  // point into the source or into buffers[] (count samples each).
  virtual const std::uint16_t* const* GetRows(const std::uint16_t* rows[4], int x, int y, int count,
                                              std::uint16_t* const buffers[4]) = 0;
  virtual void GetSize(int* planeWidth, int* planeHeight) = 0;

 protected:
  IFltRawDataSource() = default;
  virtual ~IFltRawDataSource() = default;
};

class PIXKERN_API IFltSplitDataSource : public IFltRawDataSource {
 public:
  virtual void SetPlanes(const tRawRGGB& planes, int planeWidth, int planeHeight, int stride) = 0;
  ~IFltSplitDataSource() override = default;
};

class PIXKERN_API IFltMosaicDataSource : public IFltRawDataSource {
 public:
  virtual void SetPlanes(const std::uint16_t* evenRows, const std::uint16_t* oddRows, int planeWidth,
                         int planeHeight, int rowPairPitch) = 0;
  virtual void SetData(const std::uint16_t* data, int planeWidth, int planeHeight, int stride) = 0;
  ~IFltMosaicDataSource() override = default;
};

// Two samples in three bytes: s0 = b0 | (b1 & 15) << 8, s1 = b1 >> 4 | b2 << 4.
class PIXKERN_API IFltPackedDataSource : public IFltRawDataSource {
 public:
  virtual void SetData(const std::uint16_t* data, int planeWidth, int planeHeight, int stride) = 0;
  ~IFltPackedDataSource() override = default;
};

class PIXKERN_API IFltRawDataOutput {
 public:
  virtual void Release() = 0;
  virtual bool WriteRows(int x, int y, int count, const std::uint16_t* const rows[4]) = 0;
  virtual void GetSize(int* planeWidth, int* planeHeight) = 0;

 protected:
  IFltRawDataOutput() = default;
  virtual ~IFltRawDataOutput() = default;
};

class PIXKERN_API IFltSplitDataOutput : public IFltRawDataOutput {
 public:
  virtual void SetPlanes(const tRawRGGB& planes, int planeWidth, int planeHeight, int stride) = 0;
  ~IFltSplitDataOutput() override = default;
};

class PIXKERN_API IFltMosaicDataOutput : public IFltRawDataOutput {
 public:
  virtual void SetPlanes(std::uint16_t* evenRows, std::uint16_t* oddRows, int planeWidth, int planeHeight,
                         int rowPairPitch) = 0;
  virtual void SetData(std::uint16_t* data, int planeWidth, int planeHeight, int stride) = 0;
  ~IFltMosaicDataOutput() override = default;
};

// Factories: a new object the caller releases, or null without memory.
PIXKERN_API IFltSplitDataSource* fltCreateSplitRawDataSource(const tRawRGGB& planes, int planeWidth,
                                                             int planeHeight, int stride);
// With "UseModernTransform" set: the source of fltCreateMosaicRawDataSourceModern.
PIXKERN_API IFltMosaicDataSource* fltCreateMosaicRawDataSource(const std::uint16_t* data, int planeWidth,
                                                               int planeHeight, int stride);
// The mosaic source of the pipelined colour transform, which reads its whole
// frame; its re-pointing by rows (SetPlanes) reaches only GetRows.
PIXKERN_API IFltMosaicDataSource* fltCreateMosaicRawDataSourceModern(const std::uint16_t* data, int planeWidth,
                                                                     int planeHeight, int stride);
PIXKERN_API IFltMosaicDataSource* fltCreateMosaicRawDataSource(const std::uint16_t* evenRows,
                                                               const std::uint16_t* oddRows, int planeWidth,
                                                               int planeHeight, int rowPairPitch);
PIXKERN_API IFltPackedDataSource* fltCreatePackedRawDataSource(const std::uint16_t* data, int planeWidth,
                                                               int planeHeight, int stride);
PIXKERN_API IFltSplitDataOutput* fltCreateSplitRawDataOutput(const tRawRGGB& planes, int planeWidth,
                                                             int planeHeight, int stride);
PIXKERN_API IFltMosaicDataOutput* fltCreateMosaicRawDataOutput(std::uint16_t* data, int planeWidth, int planeHeight,
                                                               int stride);
PIXKERN_API IFltMosaicDataOutput* fltCreateMosaicRawDataOutput(std::uint16_t* evenRows, std::uint16_t* oddRows,
                                                               int planeWidth, int planeHeight, int rowPairPitch);
