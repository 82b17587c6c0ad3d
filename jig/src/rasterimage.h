#pragma once
// Reference-counted images of the QZ420/QZ450 procedures: interleaved raster
// images of any channel count and sample width, and single-channel Bayer
// images with their colour phase ("StartColor") and black level ("OBLevel").

#include <atomic>
#include <cstdint>

// An interface identifier, in the layout of the platform's GUID.
struct JigIid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const JigIid&) const = default;
};

inline constexpr JigIid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr JigIid IID_IRasterImage{0xF9553FD2, 0x809E, 0x4066, {0xB8, 0x01, 0x50, 0x20, 0xD0, 0xFD, 0x70, 0x7B}};
inline constexpr JigIid IID_IBayerImage{0xB44BA290, 0xCFD9, 0x41E6, {0x85, 0xE1, 0xFF, 0xDC, 0x09, 0x7D, 0x48, 0x5E}};

inline constexpr int32_t kJigNoInterface = static_cast<int32_t>(0x80004002);  // E_NOINTERFACE
inline constexpr int32_t kJigInvalidArg = static_cast<int32_t>(0x80070057);   // E_INVALIDARG

// Results of the image operations.
inline constexpr int kImageOk = 1;
inline constexpr int kImageNoBuffer = -1;
inline constexpr int kImageNoMemory = -2;
inline constexpr int kImageInvalid = -4;

// The reference-counting interface, in the shape of the platform's IUnknown.
class IJigUnknown {
 public:
  virtual int32_t QueryInterface(const JigIid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual ~IJigUnknown() = default;
};

struct RasterImageInfo {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  uint32_t bits;
  uint32_t stride;
};

struct ImageRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

class IRasterImage : public IJigUnknown {
 public:
  virtual int GetImageKind() = 0;
  virtual int CreateFromInfo(const RasterImageInfo& info) = 0;
  virtual int Create(uint32_t width, uint32_t height, uint32_t channels, uint32_t bits) = 0;
  virtual int Free() = 0;
  virtual int IsValid() = 0;
  virtual int GetImageInfo(RasterImageInfo* info) = 0;
  virtual int GetName(char* buffer, uint32_t size) = 0;
  virtual int SetName(const char* name) = 0;
  virtual int CopyTo(IRasterImage* destination, const ImageRect* rect) = 0;
  virtual int Clone(IRasterImage** out, const ImageRect* rect) = 0;
  virtual int GetPixel(uint32_t x, uint32_t y, void* destination) = 0;
  virtual int SetPixel(uint32_t x, uint32_t y, const void* source) = 0;
  virtual int ReadData(void* destination, uint32_t length) = 0;
  virtual int WriteData(const void* source, uint32_t length) = 0;
  virtual int GetBuffer(uint8_t** out) = 0;
  virtual int GetProperty(const char* name, void* value, uint32_t size) = 0;
  virtual int SetProperty(const char* name, const void* value, uint32_t size) = 0;
  virtual int CopyProperties(IRasterImage* destination) = 0;
  virtual int FindInterface(const JigIid& iid, void** out) = 0;
};

class IBayerImage : public IRasterImage {
 public:
  virtual int32_t GetStartColor() = 0;
  virtual void SetStartColor(int32_t value) = 0;
  virtual int32_t GetColorAt(int32_t x, int32_t y) = 0;
  virtual int32_t GetOBLevel() = 0;
  virtual void SetOBLevel(int32_t value) = 0;
};

class CRasterImage : public IRasterImage {
 public:
  CRasterImage() = default;
  ~CRasterImage() override;
  CRasterImage(const CRasterImage&) = delete;
  CRasterImage& operator=(const CRasterImage&) = delete;

  int32_t QueryInterface(const JigIid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  int GetImageKind() override { return 0; }
  int CreateFromInfo(const RasterImageInfo& info) override;
  int Create(uint32_t width, uint32_t height, uint32_t channels, uint32_t bits) override;
  int Free() override;
  int IsValid() override { return m_pBuffer != nullptr ? 1 : 0; }
  int GetImageInfo(RasterImageInfo* info) override;
  int GetName(char* buffer, uint32_t size) override;
  int SetName(const char* name) override;
  int CopyTo(IRasterImage* destination, const ImageRect* rect) override;
  int Clone(IRasterImage** out, const ImageRect* rect) override;
  int GetPixel(uint32_t x, uint32_t y, void* destination) override;
  int SetPixel(uint32_t x, uint32_t y, const void* source) override;
  int ReadData(void* destination, uint32_t length) override;
  int WriteData(const void* source, uint32_t length) override;
  int GetBuffer(uint8_t** out) override;
  int GetProperty(const char* name, void* value, uint32_t size) override;
  int SetProperty(const char* name, const void* value, uint32_t size) override;
  int CopyProperties(IRasterImage* destination) override;
  int FindInterface(const JigIid& iid, void** out) override;

 private:
  uint32_t bytesPerPixel() const { return (m_nBits + 7) / 8 * m_nChannels; }

  std::atomic<uint32_t> m_nRef{1};
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nChannels = 0;
  uint32_t m_nBits = 0;
  uint32_t m_nStride = 0;
  char* m_pszName = nullptr;
  IJigUnknown* m_pColorProfile = nullptr;
};

class CBayerImage : public IBayerImage {
 public:
  CBayerImage() = default;
  ~CBayerImage() override;
  CBayerImage(const CBayerImage&) = delete;
  CBayerImage& operator=(const CBayerImage&) = delete;

  int32_t QueryInterface(const JigIid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  int GetImageKind() override { return 2; }
  int CreateFromInfo(const RasterImageInfo& info) override;
  int Create(uint32_t width, uint32_t height, uint32_t channels, uint32_t bits) override;
  int Free() override { return m_image.Free(); }
  int IsValid() override { return m_image.IsValid(); }
  int GetImageInfo(RasterImageInfo* info) override { return m_image.GetImageInfo(info); }
  int GetName(char* buffer, uint32_t size) override { return m_image.GetName(buffer, size); }
  int SetName(const char* name) override { return m_image.SetName(name); }
  int CopyTo(IRasterImage* destination, const ImageRect* rect) override;
  int Clone(IRasterImage** out, const ImageRect* rect) override;
  int GetPixel(uint32_t x, uint32_t y, void* destination) override { return m_image.GetPixel(x, y, destination); }
  int SetPixel(uint32_t x, uint32_t y, const void* source) override { return m_image.SetPixel(x, y, source); }
  int ReadData(void* destination, uint32_t length) override { return m_image.ReadData(destination, length); }
  int WriteData(const void* source, uint32_t length) override { return m_image.WriteData(source, length); }
  int GetBuffer(uint8_t** out) override { return m_image.GetBuffer(out); }
  int GetProperty(const char* name, void* value, uint32_t size) override;
  int SetProperty(const char* name, const void* value, uint32_t size) override;
  int CopyProperties(IRasterImage* destination) override;
  int FindInterface(const JigIid& iid, void** out) override;

  int32_t GetStartColor() override { return m_nStartColor; }
  void SetStartColor(int32_t value) override { m_nStartColor = value; }
  int32_t GetColorAt(int32_t x, int32_t y) override;
  int32_t GetOBLevel() override { return m_nOBLevel; }
  void SetOBLevel(int32_t value) override { m_nOBLevel = value; }

 private:
  std::atomic<uint32_t> m_nRef{1};
  CRasterImage m_image;
  int32_t m_nStartColor = 0;
  int32_t m_nOBLevel = 0;
};

// Colour index of a mosaic pixel for a start colour; 0 for a start colour outside 0 to 3.
int32_t bayerColorAt(int32_t startColor, int32_t x, int32_t y);

// Clips the rectangle to a width x height image in place; 1 when something of it lies inside.
int ClipRect(int32_t width, int32_t height, ImageRect* rect);
// Fills the rectangle (null: the whole image) so that each channel's (or, for a
// Bayer image, each colour's) mean is its target up to one step.
int FillRegion(IRasterImage* image, const ImageRect* rect, const double* targets);
// Per-channel means of the rectangle.
int GetChannelMeans(IRasterImage* image, const ImageRect* rect, double* means);
// Means of the colour indices 0 to 3 of the rectangle of a Bayer image.
int GetBayerColorMeans(IRasterImage* image, const ImageRect* rect, double* means);

// The two process-wide images of the QZ420/QZ450 procedures.
CRasterImage& jigLiveImage();
CBayerImage& jigStillImage();
