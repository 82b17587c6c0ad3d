// pxcore_Library_* and pxcore_PixelFormat_*: last error, version and format queries.
#include <cstring>

#include "capi/frame.h"
#include "core/pixel_format.h"
#include "pxcore/pxcore.h"

using namespace pxcore::internal;

pxcore_RETURN_CODE pxcore_Library_GetLastError(int32_t* lastErrorCode, char* lastErrorDescription,
                                               uint64_t* lastErrorDescriptionSize) {
  return GuardedCall([=]() -> int32_t {
    if (!lastErrorCode) return NullPointer("lastErrorCode");
    if (!lastErrorDescriptionSize) return NullPointer("lastErrorDescriptionSize");
    const LastError& record = ThreadLastError();
    const uint64_t needed = record.text.size() + 1;
    if (!lastErrorDescription) {
      *lastErrorDescriptionSize = needed;
      return 0;
    }
    if (*lastErrorDescriptionSize < needed)
      return StoreLastError(4, "lastErrorDescription is too small!");
    *lastErrorCode = record.code;
    std::memcpy(lastErrorDescription, record.text.c_str(), needed);
    *lastErrorDescriptionSize = needed;
    return 0;
  });
}

namespace {
int32_t Version(int32_t* out, const char* name, int32_t value) {
  return GuardedCall([=]() -> int32_t {
    if (!out) return NullPointer(name);
    *out = value;
    return 0;
  });
}

template <class T, class Query>
int32_t FormatQuery(int32_t pixelFormat, T* out, const char* name, Query query) {
  return GuardedCall([=]() -> int32_t {
    if (!out) return NullPointer(name);
    *out = static_cast<T>(query(pixelFormat));
    return 0;
  });
}
}  // namespace

pxcore_RETURN_CODE pxcore_Library_GetVersionMajor(int32_t* libraryVersionMajor) {
  return Version(libraryVersionMajor, "libraryVersionMajor", 1);
}
pxcore_RETURN_CODE pxcore_Library_GetVersionMinor(int32_t* libraryVersionMinor) {
  return Version(libraryVersionMinor, "libraryVersionMinor", 4);
}
pxcore_RETURN_CODE pxcore_Library_GetVersionSubminor(int32_t* libraryVersionSubminor) {
  return Version(libraryVersionSubminor, "libraryVersionSubminor", 0);
}

pxcore_RETURN_CODE pxcore_PixelFormat_CalculateStorageSizeOfPixels(int32_t pixelFormat,
                                                                   uint64_t numPixels,
                                                                   uint64_t* size) {
  return GuardedCall([=]() -> int32_t {
    if (!size) return NullPointer("size");
    *size = img::PixelFormatInfo_CalcSizeOfPixels(pixelFormat, numPixels);
    return 0;
  });
}
pxcore_RETURN_CODE pxcore_PixelFormat_GetEndianness(int32_t pixelFormat, int32_t* endianness) {
  return FormatQuery(pixelFormat, endianness, "endianness", img::PixelFormatInfo_ByteOrder);
}
pxcore_RETURN_CODE pxcore_PixelFormat_GetMaximumValuePerChannel(int32_t pixelFormat,
                                                                int32_t* channelMaximumValue) {
  return FormatQuery(pixelFormat, channelMaximumValue, "channelMaximumValue",
                     img::PixelFormatInfo_ComponentMaxValue);
}
pxcore_RETURN_CODE pxcore_PixelFormat_GetNumChannels(int32_t pixelFormat, uint64_t* numChannels) {
  return FormatQuery(pixelFormat, numChannels, "numChannels", img::PixelFormatInfo_PixelComponents);
}
pxcore_RETURN_CODE pxcore_PixelFormat_GetNumSignificantBitsPerChannel(int32_t pixelFormat,
                                                                      uint64_t* numSignificantBits) {
  return FormatQuery(pixelFormat, numSignificantBits, "numSignificantBits",
                     img::PixelFormatInfo_ComponentSignificantBits);
}
pxcore_RETURN_CODE pxcore_PixelFormat_GetNumSignificantBitsPerPixel(int32_t pixelFormat,
                                                                    uint64_t* numSignificantBits) {
  return FormatQuery(pixelFormat, numSignificantBits, "numSignificantBits",
                     img::PixelFormatInfo_PixelSignificantBits);
}
pxcore_RETURN_CODE pxcore_PixelFormat_GetNumStorageBitsPerChannel(int32_t pixelFormat,
                                                                  uint64_t* numStorageBits) {
  return FormatQuery(pixelFormat, numStorageBits, "numStorageBits",
                     img::PixelFormatInfo_ComponentStorageBits);
}
pxcore_RETURN_CODE pxcore_PixelFormat_GetNumStorageBitsPerPixel(int32_t pixelFormat,
                                                                uint64_t* numStorageBits) {
  return FormatQuery(pixelFormat, numStorageBits, "numStorageBits",
                     img::PixelFormatInfo_PixelStorageBits);
}
