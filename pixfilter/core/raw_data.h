#pragma once
// The classic sources and outputs behind the exported interfaces.
#include "pixkern/raw_data.h"

class CFltSplitDataSource final : public IFltSplitDataSource {
 public:
  void Release() override;
  IFltRawDataSource* Clone() override;
  bool IsShareable() override { return true; }
  const std::uint16_t* const* GetRows(const std::uint16_t* rows[4], int x, int y, int count,
                                      std::uint16_t* const buffers[4]) override;
  void GetSize(int* planeWidth, int* planeHeight) override;
  void SetPlanes(const tRawRGGB& planes, int planeWidth, int planeHeight, int stride) override;
  ~CFltSplitDataSource() override = default;

 private:
  tRawRGGB planes_{};
  int width_ = 0, height_ = 0, stride_ = 0;
};

class CFltMosaicDataSource final : public IFltMosaicDataSource {
 public:
  void Release() override;
  IFltRawDataSource* Clone() override;
  bool IsShareable() override { return true; }
  const std::uint16_t* const* GetRows(const std::uint16_t* rows[4], int x, int y, int count,
                                      std::uint16_t* const buffers[4]) override;
  void GetSize(int* planeWidth, int* planeHeight) override;
  void SetPlanes(const std::uint16_t* evenRows, const std::uint16_t* oddRows, int planeWidth, int planeHeight,
                 int rowPairPitch) override;
  void SetData(const std::uint16_t* data, int planeWidth, int planeHeight, int stride) override;
  ~CFltMosaicDataSource() override = default;

 private:
  const std::uint16_t* even_ = nullptr;
  const std::uint16_t* odd_ = nullptr;
  int width_ = 0, height_ = 0, pitch_ = 0;
};

class CFltPackedDataSource final : public IFltPackedDataSource {
 public:
  void Release() override;
  IFltRawDataSource* Clone() override;
  // The unpack buffer belongs to the object.
  bool IsShareable() override { return false; }
  const std::uint16_t* const* GetRows(const std::uint16_t* rows[4], int x, int y, int count,
                                      std::uint16_t* const buffers[4]) override;
  void GetSize(int* planeWidth, int* planeHeight) override;
  void SetData(const std::uint16_t* data, int planeWidth, int planeHeight, int stride) override;
  ~CFltPackedDataSource() override = default;

  static void Unpack12(const std::uint8_t* bytes, std::uint16_t* out, int pairs);

 private:
  const std::uint16_t* data_ = nullptr;
  int width_ = 0, height_ = 0, stride_ = 0;
  std::uint16_t unpacked_[512] = {};
};

class CFltSplitDataOutput final : public IFltSplitDataOutput {
 public:
  void Release() override;
  bool WriteRows(int x, int y, int count, const std::uint16_t* const rows[4]) override;
  void GetSize(int* planeWidth, int* planeHeight) override;
  void SetPlanes(const tRawRGGB& planes, int planeWidth, int planeHeight, int stride) override;
  ~CFltSplitDataOutput() override = default;

 private:
  tRawRGGB planes_{};
  int width_ = 0, height_ = 0, stride_ = 0;
};

class CFltMosaicDataOutput final : public IFltMosaicDataOutput {
 public:
  void Release() override;
  bool WriteRows(int x, int y, int count, const std::uint16_t* const rows[4]) override;
  void GetSize(int* planeWidth, int* planeHeight) override;
  void SetPlanes(std::uint16_t* evenRows, std::uint16_t* oddRows, int planeWidth, int planeHeight,
                 int rowPairPitch) override;
  void SetData(std::uint16_t* data, int planeWidth, int planeHeight, int stride) override;
  ~CFltMosaicDataOutput() override = default;

 private:
  std::uint16_t* even_ = nullptr;
  std::uint16_t* odd_ = nullptr;
  int width_ = 0, height_ = 0, pitch_ = 0;
};
