#include "rasterimage.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

#include "cameraloans.h"

namespace {

bool isName(const char* name, const char* expected) { return name != nullptr && std::strcmp(name, expected) == 0; }

}  // namespace

// ---- CRasterImage ----

CRasterImage::~CRasterImage() {
  Free();
  delete[] m_pszName;
}

int32_t CRasterImage::QueryInterface(const JigIid& iid, void** out) {
  if (out == nullptr) return kJigInvalidArg;
  if (FindInterface(iid, out) < 1) return kJigNoInterface;
  AddRef();
  return 0;
}

uint32_t CRasterImage::AddRef() { return ++m_nRef; }

uint32_t CRasterImage::Release() {
  const uint32_t count = --m_nRef;
  if (count == 0) delete this;
  return count;
}

int CRasterImage::CreateFromInfo(const RasterImageInfo& info) {
  return Create(info.width, info.height, info.channels, info.bits);
}

int CRasterImage::Create(uint32_t width, uint32_t height, uint32_t channels, uint32_t bits) {
  const uint32_t stride = width * ((bits + 7) / 8) * channels;
  const uint32_t size = stride * height;
  if (size == 0) return kImageInvalid;
  if (m_pBuffer == nullptr || size != m_nHeight * m_nStride) {
    Free();
    m_pBuffer = static_cast<uint8_t*>(std::aligned_alloc(16, (static_cast<std::size_t>(size) + 15) / 16 * 16));
    if (m_pBuffer == nullptr) return kImageNoMemory;
  }
  std::memset(m_pBuffer, 0, size);
  m_nWidth = width;
  m_nHeight = height;
  m_nChannels = channels;
  m_nBits = bits;
  m_nStride = stride;
  return kImageOk;
}

int CRasterImage::Free() {
  if (m_pBuffer != nullptr) {
    // A still or live frame the camera is still writing keeps it alive.
    jig::release(m_pBuffer);
    m_pBuffer = nullptr;
    delete[] m_pszName;
    m_pszName = nullptr;
  }
  m_nWidth = m_nHeight = m_nChannels = m_nBits = m_nStride = 0;
  if (m_pColorProfile != nullptr) {
    m_pColorProfile->Release();
    m_pColorProfile = nullptr;
  }
  return kImageOk;
}

int CRasterImage::GetImageInfo(RasterImageInfo* info) {
  if (m_pBuffer == nullptr) return kImageNoBuffer;
  if (info == nullptr) return kImageInvalid;
  *info = {m_nWidth, m_nHeight, m_nChannels, m_nBits, m_nStride};
  return kImageOk;
}

int CRasterImage::GetName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return kImageInvalid;
  if (m_pszName == nullptr) return kImageNoBuffer;
  // The buffer must hold the name with its terminator.
  if (std::strlen(m_pszName) + 1 > size) return kImageInvalid;
  std::memcpy(buffer, m_pszName, std::strlen(m_pszName) + 1);
  return kImageOk;
}

int CRasterImage::SetName(const char* name) {
  if (name == nullptr) return kImageInvalid;
  const std::size_t length = std::strlen(name) + 1;
  char* copy = new (std::nothrow) char[length];
  if (copy == nullptr) return kImageNoMemory;
  std::memcpy(copy, name, length);
  delete[] m_pszName;
  m_pszName = copy;
  return kImageOk;
}

int CRasterImage::CopyTo(IRasterImage* destination, const ImageRect* rect) {
  if (destination == nullptr) return kImageInvalid;
  if (m_pBuffer == nullptr) return kImageNoBuffer;
  ImageRect r = rect ? *rect : ImageRect{0, 0, static_cast<int32_t>(m_nWidth), static_cast<int32_t>(m_nHeight)};
  if (static_cast<uint32_t>(r.x) + static_cast<uint32_t>(r.width) > m_nWidth ||
      static_cast<uint32_t>(r.y) + static_cast<uint32_t>(r.height) > m_nHeight || r.x < 0 || r.y < 0)
    return kImageInvalid;
  const int created = destination->CreateFromInfo(
      {static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height), m_nChannels, m_nBits, 0});
  if (created < 1) return created;
  uint8_t* target = nullptr;
  const int got = destination->GetBuffer(&target);
  if (got < 1) return got;
  const std::size_t pixel = bytesPerPixel();
  const std::size_t run = static_cast<std::size_t>(r.width) * pixel;
  for (int32_t i = 0; i < r.height; ++i)
    std::memcpy(target + static_cast<std::size_t>(i) * run,
                m_pBuffer + static_cast<std::size_t>(r.y + i) * m_nStride + static_cast<std::size_t>(r.x) * pixel, run);
  if (m_pszName != nullptr) destination->SetName(m_pszName);
  CopyProperties(destination);
  return kImageOk;
}

int CRasterImage::Clone(IRasterImage** out, const ImageRect* rect) {
  if (out == nullptr) return kImageInvalid;
  *out = nullptr;
  if (m_pBuffer == nullptr) return kImageNoBuffer;
  auto* copy = new (std::nothrow) CRasterImage;
  if (copy == nullptr) return kImageNoMemory;
  *out = copy;
  return CopyTo(copy, rect);
}

int CRasterImage::GetPixel(uint32_t x, uint32_t y, void* destination) {
  if (destination == nullptr || x >= m_nWidth || y >= m_nHeight) return kImageInvalid;
  if (m_pBuffer == nullptr) return kImageNoBuffer;
  std::memcpy(destination, m_pBuffer + static_cast<std::size_t>(y) * m_nStride + static_cast<std::size_t>(x) * bytesPerPixel(),
              bytesPerPixel());
  return kImageOk;
}

int CRasterImage::SetPixel(uint32_t x, uint32_t y, const void* source) {
  if (source == nullptr || x >= m_nWidth || y >= m_nHeight) return kImageInvalid;
  if (m_pBuffer == nullptr) return kImageNoBuffer;
  std::memcpy(m_pBuffer + static_cast<std::size_t>(y) * m_nStride + static_cast<std::size_t>(x) * bytesPerPixel(), source,
              bytesPerPixel());
  return kImageOk;
}

int CRasterImage::ReadData(void* destination, uint32_t length) {
  if (destination == nullptr || length == 0) return kImageInvalid;
  if (m_pBuffer == nullptr) return kImageNoBuffer;
  std::memcpy(destination, m_pBuffer, std::min<std::size_t>(length, static_cast<std::size_t>(m_nStride) * m_nHeight));
  return kImageOk;
}

int CRasterImage::WriteData(const void* source, uint32_t length) {
  if (source == nullptr || length == 0) return kImageInvalid;
  if (m_pBuffer == nullptr) return kImageNoBuffer;
  std::memcpy(m_pBuffer, source, std::min<std::size_t>(length, static_cast<std::size_t>(m_nStride) * m_nHeight));
  return kImageOk;
}

int CRasterImage::GetBuffer(uint8_t** out) {
  if (out == nullptr) return kImageInvalid;
  *out = nullptr;
  if (m_pBuffer == nullptr) return kImageNoBuffer;
  *out = m_pBuffer;
  return kImageOk;
}

int CRasterImage::GetProperty(const char* name, void* value, uint32_t size) {
  if (!isName(name, "ColorProfile") || value == nullptr || size < 8) return kImageInvalid;
  if (m_pColorProfile != nullptr) m_pColorProfile->AddRef();
  *static_cast<IJigUnknown**>(value) = m_pColorProfile;
  return kImageOk;
}

int CRasterImage::SetProperty(const char* name, const void* value, uint32_t) {
  if (!isName(name, "ColorProfile")) return kImageInvalid;
  if (m_pColorProfile != nullptr) m_pColorProfile->Release();
  m_pColorProfile = const_cast<IJigUnknown*>(static_cast<const IJigUnknown*>(value));
  return kImageOk;
}

int CRasterImage::CopyProperties(IRasterImage* destination) {
  if (destination == nullptr) return kImageInvalid;
  if (m_pColorProfile != nullptr && destination->SetProperty("ColorProfile", m_pColorProfile, 8) > 0)
    m_pColorProfile->AddRef();
  return kImageOk;
}

int CRasterImage::FindInterface(const JigIid& iid, void** out) {
  if (out == nullptr) return kImageInvalid;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IRasterImage) {
    *out = static_cast<IRasterImage*>(this);
    return kImageOk;
  }
  return kImageInvalid;
}

// ---- CBayerImage ----

CBayerImage::~CBayerImage() { m_image.Free(); }

int32_t CBayerImage::QueryInterface(const JigIid& iid, void** out) {
  if (out == nullptr) return kJigInvalidArg;
  if (FindInterface(iid, out) < 1) return kJigNoInterface;
  AddRef();
  return 0;
}

uint32_t CBayerImage::AddRef() { return ++m_nRef; }

uint32_t CBayerImage::Release() {
  const uint32_t count = --m_nRef;
  if (count == 0) delete this;
  return count;
}

int CBayerImage::CreateFromInfo(const RasterImageInfo& info) {
  return Create(info.width, info.height, info.channels, info.bits);
}

int CBayerImage::Create(uint32_t width, uint32_t height, uint32_t channels, uint32_t bits) {
  if (width == 0 || height == 0 || channels != 1 || bits == 0) return kImageInvalid;
  return m_image.Create(width, height, channels, bits);
}

int CBayerImage::CopyTo(IRasterImage* destination, const ImageRect* rect) {
  const int copied = m_image.CopyTo(destination, rect);
  if (copied < 1) return copied;
  if (destination->GetImageKind() == 2) {
    void* found = nullptr;
    if (destination->QueryInterface(IID_IBayerImage, &found) == 0 && found != nullptr) {
      auto* bayer = static_cast<IBayerImage*>(found);
      bayer->SetStartColor(rect ? GetColorAt(rect->x, rect->y) : GetColorAt(0, 0));
      bayer->SetOBLevel(m_nOBLevel);
      bayer->Release();
    }
  }
  return kImageOk;
}

int CBayerImage::Clone(IRasterImage** out, const ImageRect* rect) {
  if (out == nullptr) return kImageInvalid;
  *out = nullptr;
  if (IsValid() == 0) return kImageNoBuffer;
  auto* copy = new (std::nothrow) CBayerImage;
  if (copy == nullptr) return kImageNoMemory;
  *out = copy;
  return CopyTo(copy, rect);
}

int CBayerImage::GetProperty(const char* name, void* value, uint32_t size) {
  if (name == nullptr || value == nullptr || size == 0) return kImageInvalid;
  const int wrapped = m_image.GetProperty(name, value, size);
  if (wrapped > 0) return wrapped;
  if (isName(name, "StartColor") || isName(name, "OBLevel")) {
    if (size == 4) *static_cast<int32_t*>(value) = isName(name, "StartColor") ? m_nStartColor : m_nOBLevel;
    return kImageOk;
  }
  return kImageNoBuffer;
}

int CBayerImage::SetProperty(const char* name, const void* value, uint32_t size) {
  if (name == nullptr || value == nullptr || size == 0) return kImageInvalid;
  const int wrapped = m_image.SetProperty(name, value, size);
  if (wrapped > 0) return wrapped;
  if (isName(name, "StartColor") || isName(name, "OBLevel")) {
    if (size == 4) (isName(name, "StartColor") ? m_nStartColor : m_nOBLevel) = *static_cast<const int32_t*>(value);
    return kImageOk;
  }
  return kImageNoBuffer;
}

int CBayerImage::CopyProperties(IRasterImage* destination) {
  if (destination == nullptr) return kImageInvalid;
  destination->SetProperty("StartColor", &m_nStartColor, 4);
  destination->SetProperty("OBLevel", &m_nOBLevel, 4);
  return m_image.CopyProperties(destination);
}

int CBayerImage::FindInterface(const JigIid& iid, void** out) {
  if (out == nullptr) return kImageInvalid;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IRasterImage || iid == IID_IBayerImage) {
    *out = static_cast<IBayerImage*>(this);
    return kImageOk;
  }
  return kImageInvalid;
}

int32_t CBayerImage::GetColorAt(int32_t x, int32_t y) { return bayerColorAt(m_nStartColor, x, y); }

int32_t bayerColorAt(int32_t startColor, int32_t x, int32_t y) {
  if (startColor < 0 || startColor > 3) return 0;
  return startColor ^ (x & 1) ^ ((y & 1) << 1);
}

// ---- statistics ----

int ClipRect(int32_t width, int32_t height, ImageRect* r) {
  const int64_t right = static_cast<int64_t>(r->x) + r->width;
  const int64_t bottom = static_cast<int64_t>(r->y) + r->height;
  if (right < 0 || r->x >= width || bottom < 0 || r->y >= height) return 0;
  if (r->x < 0) {
    r->width = static_cast<int32_t>(right > 0 ? right : 0);
    r->x = 0;
  }
  if (static_cast<int64_t>(r->x) + r->width > width) r->width = width - r->x;
  if (r->y < 0) {
    r->height = static_cast<int32_t>(bottom > 0 ? bottom : 0);
    r->y = 0;
  }
  if (static_cast<int64_t>(r->y) + r->height > height) r->height = height - r->y;
  return width != 0 && height != 0 ? 1 : 0;
}

namespace {

// The common entry: the image's geometry and the clipped rectangle.
int prepare(IRasterImage* image, const ImageRect* rect, RasterImageInfo* info, ImageRect* r) {
  if (image == nullptr || image->IsValid() == 0) return kImageInvalid;
  const int got = image->GetImageInfo(info);
  if (got < 1) return got;
  if (rect != nullptr) {
    *r = *rect;
    if (ClipRect(static_cast<int32_t>(info->width), static_cast<int32_t>(info->height), r) == 0) return kImageInvalid;
  } else {
    *r = {0, 0, static_cast<int32_t>(info->width), static_cast<int32_t>(info->height)};
  }
  if (static_cast<int64_t>(r->width) * r->height == 0) return kImageInvalid;
  return kImageOk;
}

template <class Sample>
Sample* sampleAt(uint8_t* buffer, const RasterImageInfo& info, int32_t x, int32_t y, uint32_t k) {
  return reinterpret_cast<Sample*>(buffer + static_cast<std::size_t>(y) * info.stride +
                                   (static_cast<std::size_t>(x) * info.channels + k) * sizeof(Sample));
}

template <class Sample>
int fill(IRasterImage* image, const RasterImageInfo& info, const ImageRect& r, const double* targets) {
  uint8_t* buffer = nullptr;
  const int got = image->GetBuffer(&buffer);
  if (got < 1) return got;
  IBayerImage* bayer = nullptr;
  if (image->GetImageKind() == 2) {
    void* found = nullptr;
    image->FindInterface(IID_IBayerImage, &found);
    bayer = static_cast<IBayerImage*>(found);
  }
  const int groups = bayer != nullptr ? 4 : static_cast<int>(info.channels);
  const int64_t area = static_cast<int64_t>(r.width) * r.height;
  const int64_t n = bayer != nullptr ? area / 4 : area;
  std::vector<int64_t> base(static_cast<std::size_t>(groups));
  std::vector<int64_t> extra(static_cast<std::size_t>(groups));
  std::vector<int64_t> counter(static_cast<std::size_t>(groups), 0);
  for (int c = 0; c < groups; ++c) {
    base[static_cast<std::size_t>(c)] = static_cast<int64_t>(targets[c]);
    extra[static_cast<std::size_t>(c)] = static_cast<int64_t>((targets[c] - static_cast<double>(base[static_cast<std::size_t>(c)])) * static_cast<double>(n));
  }
  auto next = [&](int c) {
    const auto i = static_cast<std::size_t>(c);
    const int64_t value = counter[i] < extra[i] ? base[i] + 1 : base[i];
    ++counter[i];
    return static_cast<Sample>(value);
  };
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    for (int32_t x = r.x; x < r.x + r.width; ++x) {
      if (bayer != nullptr) {
        *sampleAt<Sample>(buffer, info, x, y, 0) = next(bayer->GetColorAt(x, y));
      } else {
        for (uint32_t k = 0; k < info.channels; ++k) *sampleAt<Sample>(buffer, info, x, y, k) = next(static_cast<int>(k));
      }
    }
  }
  return kImageOk;
}

template <class Sample>
int channelMeans(IRasterImage* image, const RasterImageInfo& info, const ImageRect& r, double* means) {
  uint8_t* buffer = nullptr;
  const int got = image->GetBuffer(&buffer);
  if (got < 1) return got;
  for (uint32_t k = 0; k < info.channels; ++k) {
    double sum = 0.0;
    for (int32_t y = r.y; y < r.y + r.height; ++y)
      for (int32_t x = r.x; x < r.x + r.width; ++x) sum += *sampleAt<Sample>(buffer, info, x, y, k);
    means[k] = sum / (static_cast<double>(r.width) * static_cast<double>(r.height));
  }
  return kImageOk;
}

template <class Sample>
int colorMeans(IRasterImage* image, const RasterImageInfo& info, const ImageRect& r, int32_t startColor, double* means) {
  uint8_t* buffer = nullptr;
  const int got = image->GetBuffer(&buffer);
  if (got < 1) return got;
  uint32_t count[4] = {0, 0, 0, 0};
  uint32_t sum[4] = {0, 0, 0, 0};
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    for (int32_t x = r.x; x < r.x + r.width; ++x) {
      const int c = bayerColorAt(startColor, x, y);
      ++count[c];
      sum[c] += static_cast<uint32_t>(*sampleAt<Sample>(buffer, info, x, y, 0));
    }
  }
  for (int c = 0; c < 4; ++c) means[c] = count[c] != 0 ? static_cast<double>(sum[c]) / count[c] : 0.0;
  return kImageOk;
}

}  // namespace

int FillRegion(IRasterImage* image, const ImageRect* rect, const double* targets) {
  RasterImageInfo info{};
  ImageRect r{};
  if (targets == nullptr) return kImageInvalid;
  const int ready = prepare(image, rect, &info, &r);
  if (ready < 1) return ready;
  if (info.bits >= 1 && info.bits <= 8) return fill<uint8_t>(image, info, r, targets);
  if (info.bits >= 9 && info.bits <= 16) return fill<uint16_t>(image, info, r, targets);
  if (info.bits >= 25 && info.bits <= 32) return fill<uint32_t>(image, info, r, targets);
  return kImageInvalid;
}

int GetChannelMeans(IRasterImage* image, const ImageRect* rect, double* means) {
  if (means == nullptr) return kImageInvalid;
  RasterImageInfo info{};
  ImageRect r{};
  const int ready = prepare(image, rect, &info, &r);
  if (ready < 1) return ready;
  switch ((info.bits + 7) / 8) {
    case 1: return channelMeans<uint8_t>(image, info, r, means);
    case 2: return channelMeans<uint16_t>(image, info, r, means);
    case 4: return channelMeans<uint32_t>(image, info, r, means);
    default: return kImageInvalid;
  }
}

int GetBayerColorMeans(IRasterImage* image, const ImageRect* rect, double* means) {
  if (image == nullptr || means == nullptr || image->IsValid() == 0 || image->GetImageKind() != 2)
    return kImageInvalid;
  int32_t startColor = 0;
  const int got = image->GetProperty("StartColor", &startColor, 4);
  if (got <= 0) return got;
  RasterImageInfo info{};
  ImageRect r{};
  const int ready = prepare(image, rect, &info, &r);
  if (ready < 1) return ready;
  for (int c = 0; c < 4; ++c) means[c] = 0.0;
  switch ((info.bits + 7) / 8) {
    case 1: return colorMeans<uint8_t>(image, info, r, startColor, means);
    case 2: return colorMeans<uint16_t>(image, info, r, startColor, means);
    case 4: return colorMeans<uint32_t>(image, info, r, startColor, means);
    default: return kImageInvalid;
  }
}

CRasterImage& jigLiveImage() {
  static CRasterImage image;
  return image;
}

CBayerImage& jigStillImage() {
  static CBayerImage image;
  return image;
}
