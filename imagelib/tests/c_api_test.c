/* The exported interface used from C, as a C caller links it. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pxcore/pxcore.h"

static int failures = 0;

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

/* Reads the calling thread's last error with the two-call protocol. */
static int32_t LastError(char* text, size_t room) {
  int32_t code = -1;
  uint64_t size = 0;
  CHECK(pxcore_Library_GetLastError(&code, NULL, &size) == 0);
  CHECK(size >= 1 && size <= room);
  if (size > room) return -1;
  CHECK(pxcore_Library_GetLastError(&code, text, &size) == 0);
  CHECK(strlen(text) + 1 == size);
  return code;
}

static void ExpectError(pxcore_RETURN_CODE rc, int32_t code, const char* text) {
  char got[512];
  CHECK(rc == code);
  CHECK(LastError(got, sizeof got) == code);
  if (strstr(got, text) == NULL) {
    fprintf(stderr, "  expected text containing \"%s\", got \"%s\"\n", text, got);
    ++failures;
  }
}

static void* FreshThread(void* arg) {
  int32_t code = -1;
  uint64_t size = 0;
  char text[4];
  (void)arg;
  /* A thread that never failed reads code 0 and an empty text. */
  CHECK(pxcore_Library_GetLastError(&code, NULL, &size) == 0);
  CHECK(size == 1);
  CHECK(pxcore_Library_GetLastError(&code, text, &size) == 0);
  CHECK(code == 0 && text[0] == '\0');
  return NULL;
}

static void TestVersionAndLastError(void) {
  int32_t major = 0, minor = 0, sub = -1, code = 0;
  uint64_t size = 0;
  char text[64];
  pthread_t thread;

  CHECK(pxcore_Library_GetVersionMajor(&major) == 0 && major == 1);
  CHECK(pxcore_Library_GetVersionMinor(&minor) == 0 && minor == 4);
  CHECK(pxcore_Library_GetVersionSubminor(&sub) == 0 && sub == 0);
  ExpectError(pxcore_Library_GetVersionMajor(NULL), 5, "libraryVersionMajor is not a valid pointer!");

  ExpectError(pxcore_Gain_Destruct(0), 2, "gainHandle is invalid!");
  CHECK(pxcore_Library_GetLastError(&code, NULL, &size) == 0);
  CHECK(size == 23);
  size = 22;
  CHECK(pxcore_Library_GetLastError(&code, text, &size) == 4);
  CHECK(size == 22);
  size = 0;
  CHECK(pxcore_Library_GetLastError(&code, NULL, &size) == 0);
  CHECK(size == 35); /* "lastErrorDescription is too small!" replaced the error */
  CHECK(pxcore_Library_GetLastError(NULL, text, &size) == 5);
  CHECK(pxcore_Library_GetLastError(&code, text, NULL) == 5);

  /* Success leaves the last failure readable. */
  ExpectError(pxcore_Image_Destruct(0), 2, "imageHandle is invalid!");
  CHECK(pxcore_Library_GetVersionMajor(&major) == 0);
  CHECK(LastError(text, sizeof text) == 2);
  CHECK(strcmp(text, "imageHandle is invalid!") == 0);

  pthread_create(&thread, NULL, FreshThread, NULL);
  pthread_join(thread, NULL);
}

static void TestPixelFormats(void) {
  uint64_t value = 0;
  int32_t max = 0;
  CHECK(pxcore_PixelFormat_GetNumChannels(0x0240004E, &value) == 0 && value == 4);
  CHECK(pxcore_PixelFormat_GetNumStorageBitsPerPixel(0x0220001D, &value) == 0 && value == 32);
  CHECK(pxcore_PixelFormat_GetNumSignificantBitsPerPixel(0x0220001D, &value) == 0 && value == 30);
  CHECK(pxcore_PixelFormat_GetMaximumValuePerChannel(0x010C0047, &max) == 0 && max == 4095);
  CHECK(pxcore_PixelFormat_CalculateStorageSizeOfPixels(0x010A0046, 3, &value) == 0 && value == 4);
  CHECK(pxcore_PixelFormat_CalculateStorageSizeOfPixels(0x010C0047, 3, &value) == 0 && value == 5);
  value = 77;
  ExpectError(pxcore_PixelFormat_GetNumChannels(123, &value), 1,
              "error: type=InvalidParameterZorpu[-1009], module_id=9000, txt=Unknown formatId: 123");
  CHECK(value == 77);
  ExpectError(pxcore_PixelFormat_GetNumChannels(-1, &value), 1, "Unknown formatId: 4294967295");
  ExpectError(pxcore_PixelFormat_GetNumChannels(123, NULL), 5, "numChannels is not a valid pointer!");
}

static void TestConstruct(void) {
  pxcore_IMAGE_HANDLE image = 0, empty = 0;
  uint64_t w = 0, h = 0, bytes = 0;
  int32_t format = 0;
  void* data = NULL;
  unsigned char* p;
  uint64_t i;
  int allZero = 1;

  CHECK(pxcore_Image_Construct(0, 0, 0, &empty) == 0 && empty != 0);
  CHECK(pxcore_Image_GetByteCount(empty, &bytes) == 0 && bytes == 0);
  ExpectError(pxcore_Image_Construct(0x01080001, 0, 480, &image), 6, "Width must not be 0!");
  ExpectError(pxcore_Image_Construct(0x01080001, 640, 0, &image), 6, "Height must not be 0!");
  ExpectError(pxcore_Image_Construct(0x01080001, 640, 480, NULL), 5,
              "imageHandle is not a valid pointer!");
  ExpectError(pxcore_Image_Construct((int32_t)0xFFFF0108, 4, 4, &image), 1,
              "Unsupported formatId: 4294902024");
  CHECK(image == 0);

  CHECK(pxcore_Image_Construct(0x01080001, 640, 480, &image) == 0);
  CHECK(pxcore_Image_GetWidth(image, &w) == 0 && w == 640);
  CHECK(pxcore_Image_GetHeight(image, &h) == 0 && h == 480);
  CHECK(pxcore_Image_GetByteCount(image, &bytes) == 0 && bytes == 307200);
  CHECK(pxcore_Image_GetPixelFormat(image, &format) == 0 && format == 0x01080001);
  CHECK(pxcore_Image_GetData(image, &data) == 0 && data != NULL);
  p = (unsigned char*)data;
  for (i = 0; i < bytes; ++i) allZero &= p[i] == 0;
  CHECK(allZero);
  ExpectError(pxcore_Image_GetWidth(image, NULL), 5, "width is not a valid pointer!");

  /* Pixel pointers: range checks in order. */
  {
    void* pixel = NULL;
    CHECK(pxcore_Image_GetPixelPointer(image, 639, 479, &pixel) == 0);
    CHECK((unsigned char*)pixel == p + 307199);
    ExpectError(pxcore_Image_GetPixelPointer(image, 640, 0, &pixel), 6, "xPos is out of range!");
    ExpectError(pxcore_Image_GetPixelPointer(image, 0, 480, &pixel), 6, "yPos is out of range!");
    ExpectError(pxcore_Image_GetPixelPointer(empty, 0, 0, &pixel), 6, "Image is empty!");
    ExpectError(pxcore_Image_GetPixelPointer(empty, 0, 0, NULL), 5,
                "pixelPointer is not a valid pointer!");
  }

  /* Destruct twice: the second call finds nothing. */
  CHECK(pxcore_Image_Destruct(image) == 0);
  ExpectError(pxcore_Image_Destruct(image), 2, "imageHandle is invalid!");
  ExpectError(pxcore_Image_GetWidth(image, &w), 2, "imageHandle is invalid!");
  CHECK(pxcore_Image_Destruct(empty) == 0);
}

static void TestConstructFromBuffer(void) {
  unsigned char memory[48];
  pxcore_IMAGE_HANDLE image = 0, copy = 0, same = 0, wrapped = 0;
  void* data = NULL;
  unsigned char out[48];
  memset(memory, 7, sizeof memory);

  ExpectError(pxcore_Image_ConstructFromBuffer(0x02180014, NULL, 48, 4, 4, NULL), 5,
              "buffer is not a valid pointer!");
  ExpectError(pxcore_Image_ConstructFromBuffer(0x02180014, memory, 48, 4, 4, NULL), 5,
              "imageHandle is not a valid pointer!");
  ExpectError(pxcore_Image_ConstructFromBuffer(123, memory, 48, 4, 4, &image), 1,
              "Calculating the required storage size failed!");
  ExpectError(pxcore_Image_ConstructFromBuffer(0x02180014, memory, 47, 4, 4, &image), 5,
              "*buffer is too small to hold the specified pixels!");
  ExpectError(pxcore_Image_ConstructFromBuffer(0x02180014, memory, 48, 0, 4, &image), 6,
              "Width must not be 0!");
  ExpectError(pxcore_Image_ConstructFromBuffer(0x02180014, memory, 48, 0xFFFFFFFFull,
                                               0xFFFFFFFFull, &image),
              1, "Calculating the required storage size failed!");
  CHECK(image == 0);
  CHECK(pxcore_Image_ConstructFromBuffer(0x02180014, memory, 48, 4, 4, &image) == 0);
  CHECK(pxcore_Image_GetData(image, &data) == 0 && data == memory);

  /* Clone: own memory, independent of the caller's. */
  CHECK(pxcore_Image_Clone(image, &copy) == 0);
  CHECK(pxcore_Image_GetData(copy, &data) == 0 && data != memory);
  memory[0] = 9;
  CHECK(((unsigned char*)data)[0] == 7);

  /* Same-format conversions. */
  CHECK(pxcore_Image_ConvertTo(image, 0x02180014, 1, &same) == 0);
  CHECK(pxcore_Image_GetData(same, &data) == 0 && ((unsigned char*)data)[0] == 9);
  ExpectError(pxcore_Image_ConvertToBuffer(image, 0x02180014, out, 47, 1, &wrapped), 4,
              "outputImageBuffer is too small!");
  CHECK(pxcore_Image_ConvertToBuffer(image, 0x02180014, out, 48, 1, &wrapped) == 0);
  CHECK(memcmp(out, memory, 48) == 0);
  CHECK(pxcore_Image_GetData(wrapped, &data) == 0 && data == out);
  {
    unsigned char big[64];
    pxcore_IMAGE_HANDLE unused = 0;
    ExpectError(pxcore_Image_ConvertToBuffer(image, 0x02180014, big, 64, 1, &unused), 1,
                "ImageConverter: conversion failed with buffer size mismatch! provided: 64, "
                "required : 48.");
  }

  /* Reordering caller memory converts a copy: the caller's bytes stay as they were. */
  {
    pxcore_IMAGE_HANDLE none = 0, bgr = 0;
    memory[0] = 9;
    memory[2] = 5;
    CHECK(pxcore_Image_ConvertTo(image, 0x02180015, 1, &bgr) == 0);
    CHECK(pxcore_Image_GetData(bgr, &data) == 0);
    CHECK(((unsigned char*)data)[0] == 5 && ((unsigned char*)data)[2] == 9);
    CHECK(memory[0] == 9 && memory[2] == 5);
    CHECK(pxcore_Image_Destruct(bgr) == 0);
    ExpectError(pxcore_Image_ConvertTo(image, 0x010A0046, 1, &none), 1,
                "ImageConverter: packed output not supported!");
    CHECK(none == 0);
  }

  CHECK(pxcore_Image_Destruct(image) == 0);
  CHECK(memory[0] == 9); /* caller memory untouched by the library */
  CHECK(pxcore_Image_Destruct(copy) == 0);
  CHECK(pxcore_Image_Destruct(same) == 0);
  CHECK(pxcore_Image_Destruct(wrapped) == 0);
}

static void TestHandleKinds(void) {
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  pxcore_IMAGE_HANDLE image = 0, converted = 0;
  int32_t mode = 0;
  uint64_t count = 0;
  int32_t list[32];

  CHECK(pxcore_ImageConverter_Construct(&converter) == 0 && converter != 0);
  CHECK(pxcore_Image_Construct(0x01080009, 8, 8, &image) == 0);
  ExpectError(pxcore_Image_GetWidth(converter, &count), 2, "imageHandle is invalid!");
  ExpectError(pxcore_ImageConverter_GetConversionMode(image, &mode), 2,
              "imageConverterHandle is invalid!");
  ExpectError(pxcore_ImageConverter_Convert(converter, converter, 0x01080009, &converted), 2,
              "inputImageHandle is invalid!");

  CHECK(pxcore_ImageConverter_GetConversionMode(converter, &mode) == 0 && mode == 1);
  CHECK(pxcore_ImageConverter_SetConversionMode(converter, 7) == 0);
  CHECK(pxcore_ImageConverter_GetConversionMode(converter, &mode) == 0 && mode == 7);
  CHECK(pxcore_ImageConverter_GetSupportedOutputPixelFormats(converter, 0x01080009, NULL, &count) == 0);
  CHECK(count == 19);
  count = 18;
  ExpectError(pxcore_ImageConverter_GetSupportedOutputPixelFormats(converter, 0x01080009, list, &count),
              4, "*outputPixelFormats is too small!");
  CHECK(count == 18);
  count = 32;
  CHECK(pxcore_ImageConverter_GetSupportedOutputPixelFormats(converter, 0x01080009, list, &count) == 0);
  CHECK(count == 19 && list[0] == 0x01080009 && list[1] == 0x01080001 && list[18] == 0x0220001D);

  CHECK(pxcore_ImageConverter_Convert(converter, image, 0x01080009, &converted) == 0);
  CHECK(pxcore_ImageConverter_Destruct(converter) == 0);
  ExpectError(pxcore_ImageConverter_Destruct(converter), 2, "imageConverterHandle is invalid!");
  CHECK(pxcore_Image_GetWidth(converted, &count) == 0 && count == 8); /* outlives its converter */
  CHECK(pxcore_Image_Destruct(converted) == 0);
  CHECK(pxcore_Image_Destruct(image) == 0);
}

static void TestAbsentModule(void) {
  pxcore_COLOR_CORRECTOR_HANDLE color = 0;
  pxcore_HISTOGRAM_HANDLE histogram = 0;
  pxcore_IMAGE_HANDLE image = 0, packed = 0;
  bool supported = false;
  ExpectError(pxcore_ColorCorrector_Construct(NULL), 5,
              "colorCorrectorHandle is not a valid pointer!");
  ExpectError(pxcore_ColorCorrector_GetIsPixelFormatSupported(color, 0x01080001, &supported), 2,
              "colorCorrectorHandle is invalid!");
  CHECK(pxcore_Image_Construct(0x01080001, 4, 4, &image) == 0);
  CHECK(pxcore_Image_Construct(0x010A0046, 4, 4, &packed) == 0);
  ExpectError(pxcore_Histogram_Construct(packed, NULL), 5, "histogramHandle is not a valid pointer!");
  ExpectError(pxcore_Histogram_Construct(packed, &histogram), 7,
              "Histogram does not support packed pixel formats!");
  CHECK(histogram == 0);
  CHECK(pxcore_Histogram_Construct(image, &histogram) == 0 && histogram != 0);
  CHECK(pxcore_Histogram_Destruct(histogram) == 0);
  ExpectError(pxcore_ImageWriter_Write(packed, NULL, 0), 7,
              "ImageWriter does not support packed pixel formats!");
  ExpectError(pxcore_ImageWriter_Write(image, "a.png", 0), 5, "filePathSize is 0!");
  ExpectError(pxcore_ImageWriter_Write(image, "a.png\0", 6), 3,
              "ImageWriter: Unknown file format invalid!");
  ExpectError(pxcore_ImageWriter_Write(image, "a\0.png", 6), 5,
              "filePath must not contain a NUL character!");
  ExpectError(pxcore_ImageWriter_Write(image, "/pxcore-missing-folder/a.png", 28), 3,
              "ImageWriter: FileDirectory invalid!");
  CHECK(pxcore_AdaptiveHotpixelCorrector_Correct(0, 0, NULL, 0, NULL) == 0);
  CHECK(pxcore_Image_Destruct(image) == 0);
  CHECK(pxcore_Image_Destruct(packed) == 0);
}

/* Pixels of an image handle. */
static const void* DataOf(pxcore_IMAGE_HANDLE image) {
  void* data = NULL;
  CHECK(pxcore_Image_GetData(image, &data) == 0);
  return data;
}

static pxcore_IMAGE_HANDLE NewImage(int32_t format, uint64_t w, uint64_t h, const void* pixels,
                                    size_t bytes) {
  pxcore_IMAGE_HANDLE image = 0;
  void* data = NULL;
  CHECK(pxcore_Image_Construct(format, w, h, &image) == 0);
  CHECK(pxcore_Image_GetData(image, &data) == 0);
  if (data) memcpy(data, pixels, bytes);
  return image;
}

/* Conversions across formats through the converter handle and the image functions. */
static void TestConversions(void) {
  static const unsigned char mosaic[9] = {1, 2, 4, 8, 16, 32, 64, 128, 255};
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  pxcore_IMAGE_HANDLE bayer = NewImage(0x01080009, 3, 3, mosaic, 9), out = 0;
  int i;
  CHECK(pxcore_ImageConverter_Construct(&converter) == 0);

  /* BayerRG8 -> RGB8 by the 3x3 demosaic: every pixel (81, 42, 16). */
  CHECK(pxcore_ImageConverter_Convert(converter, bayer, 0x02180014, &out) == 0);
  {
    const unsigned char* rgb = (const unsigned char*)DataOf(out);
    for (i = 0; rgb && i < 9; ++i) CHECK(rgb[3 * i] == 81 && rgb[3 * i + 1] == 42 && rgb[3 * i + 2] == 16);
  }
  CHECK(pxcore_Image_Destruct(out) == 0);
  /* -> RGB12: deepened to BayerRG12 first, so the interpolation runs on 12-bit samples. */
  CHECK(pxcore_ImageConverter_Convert(converter, bayer, 0x0230001A, &out) == 0);
  {
    const uint16_t* rgb = (const uint16_t*)DataOf(out);
    for (i = 0; rgb && i < 9; ++i)
      CHECK(rgb[3 * i] == 1296 && rgb[3 * i + 1] == 680 && rgb[3 * i + 2] == 256);
  }
  CHECK(pxcore_Image_Destruct(out) == 0);

  /* RGB8 -> BGR8: swapped bytes, and the source handle keeps its own. */
  {
    static const unsigned char px[6] = {10, 20, 30, 40, 50, 60};
    pxcore_IMAGE_HANDLE rgb = NewImage(0x02180014, 2, 1, px, 6);
    const unsigned char* bgr;
    CHECK(pxcore_ImageConverter_Convert(converter, rgb, 0x02180015, &out) == 0);
    bgr = (const unsigned char*)DataOf(out);
    CHECK(bgr && bgr[0] == 30 && bgr[1] == 20 && bgr[2] == 10 && bgr[3] == 60 && bgr[5] == 40);
    CHECK(memcmp(DataOf(rgb), px, 6) == 0);
    CHECK(pxcore_Image_Destruct(out) == 0);
    CHECK(pxcore_Image_Destruct(rgb) == 0);
  }
  /* RGB12 (4095, 2048, 16) -> BGR8: 1, 128, 255. */
  {
    static const uint16_t px[3] = {4095, 2048, 16};
    pxcore_IMAGE_HANDLE rgb = NewImage(0x0230001A, 1, 1, px, 6);
    unsigned char bgr[3] = {0, 0, 0}, wide[4];
    CHECK(pxcore_Image_ConvertTo(rgb, 0x02180015, 1, &out) == 0);
    CHECK(memcmp(DataOf(out), "\x01\x80\xff", 3) == 0);
    CHECK(pxcore_Image_Destruct(out) == 0);
    CHECK(pxcore_ImageConverter_ConvertToBuffer(converter, rgb, 0x02180015, bgr, 3, &out) == 0);
    CHECK(bgr[0] == 1 && bgr[1] == 128 && bgr[2] == 255);
    CHECK(pxcore_Image_Destruct(out) == 0);
    /* The module path needs exactly the output's bytes, and leaves the buffer alone. */
    memset(wide, 0xEE, sizeof wide);
    ExpectError(pxcore_ImageConverter_ConvertToBuffer(converter, rgb, 0x02180015, wide, 4, &out), 1,
                "error: type=Error[1], module_id=9003, txt=ImageConverter: conversion failed with "
                "buffer size mismatch! provided: 4, required : 3.");
    CHECK(wide[0] == 0xEE && wide[3] == 0xEE);
    CHECK(pxcore_Image_Destruct(rgb) == 0);
  }

  /* Refusals. */
  {
    static const unsigned char px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    pxcore_IMAGE_HANDLE rgba = NewImage(0x02200016, 2, 1, px, 8);
    pxcore_IMAGE_HANDLE rgb = NewImage(0x02180014, 2, 1, px, 6);
    pxcore_IMAGE_HANDLE mono = NewImage(0x01080001, 2, 1, px, 2);
    out = 0;
    ExpectError(pxcore_ImageConverter_Convert(converter, rgba, 0x02200017, &out), 1,
                "error: type=NotImplementedZorpu[-1003], module_id=9003, txt=Conversion from RGBa8 "
                "to BGRa8 not implemented.");
    ExpectError(pxcore_ImageConverter_Convert(converter, rgba, 0x0240004E, &out), 1,
                "txt=Conversion from RGBa12 to BGRa12 not implemented.");
    ExpectError(pxcore_ImageConverter_Convert(converter, rgb, 0x01080001, &out), 1,
                "txt=ImageConverter: conversion failed with pixel format mismatch! desired: "
                "1080001, result: 2180014.");
    ExpectError(pxcore_ImageConverter_Convert(converter, mono, 0x0220001D, &out), 1,
                "txt=ImageConverter: No extension converter for conversion from 17825795 to "
                "35651613");
    CHECK(out == 0);
    CHECK(pxcore_Image_Destruct(rgba) == 0);
    CHECK(pxcore_Image_Destruct(rgb) == 0);
    CHECK(pxcore_Image_Destruct(mono) == 0);
  }
  CHECK(pxcore_Image_Destruct(bayer) == 0);
  CHECK(pxcore_ImageConverter_Destruct(converter) == 0);
}

/* A new image of the format and size whose first samples are the given bytes. */
static pxcore_IMAGE_HANDLE ImageWith(int32_t format, uint64_t w, uint64_t h, const void* bytes,
                                     size_t n) {
  pxcore_IMAGE_HANDLE image = 0;
  void* data = NULL;
  CHECK(pxcore_Image_Construct(format, w, h, &image) == 0);
  CHECK(pxcore_Image_GetData(image, &data) == 0);
  if (data && n) memcpy(data, bytes, n);
  return image;
}

static const uint8_t* Bytes(pxcore_IMAGE_HANDLE image) {
  void* data = NULL;
  CHECK(pxcore_Image_GetData(image, &data) == 0);
  return (const uint8_t*)data;
}

static void TestBinning(void) {
  pxcore_BINNING_HANDLE b = 0;
  pxcore_IMAGE_HANDLE in = 0, out = 0, packed = 0;
  uint64_t w = 0, h = 0;
  uint8_t factor = 3, mono[10 * 10], u8 = 0;
  int i;
  CHECK(pxcore_Binning_Construct(&b) == 0 && b != 0);
  CHECK(pxcore_Binning_GetBinningMax(b, &u8) == 0 && u8 == 8);
  CHECK(pxcore_Binning_GetBinningMin(b, &u8) == 0 && u8 == 1);
  CHECK(pxcore_Binning_SetBinningX(b, &factor) == 0 && pxcore_Binning_SetBinningY(b, &factor) == 0);
  for (i = 0; i < 100; ++i) mono[i] = (uint8_t)i;
  in = ImageWith(0x01080001, 10, 10, mono, sizeof mono);
  ExpectError(pxcore_Binning_Process(b, in, &out), 5,
              "img::processing::Binning::Process: The image is too small!");
  CHECK(out == 0);
  CHECK(pxcore_Binning_ExpectedOutputSize(b, &w, &h, 10, 10, 0x01080001) == 0);
  CHECK(w == 0 && h == 2);
  CHECK(pxcore_Binning_ExpectedOutputSize(b, &w, &h, 103, 3, 0x01080001) == 0 && w == 32);
  factor = 0;
  ExpectError(pxcore_Binning_SetBinningX(b, &factor), 5,
              "img::processing::Binning::SetBinningX: binning value not supported!");
  factor = 9;
  ExpectError(pxcore_Binning_SetBinningX(b, &factor), 5,
              "img::processing::Binning::SetBinningX: binning value not supported!");
  CHECK(pxcore_Binning_GetBinningX(b, &u8) == 0 && u8 == 3);
  factor = 8;
  CHECK(pxcore_Binning_SetBinningX(b, &factor) == 0);
  CHECK(pxcore_Image_Construct(0x010A0058, 16, 16, &packed) == 0); /* BayerRG10p */
  ExpectError(pxcore_Binning_Process(b, packed, &out), 7,
              "binning does not support packed pixel formats!");
  CHECK(pxcore_Binning_Destruct(b) == 0);
  CHECK(pxcore_Image_Destruct(in) == 0 && pxcore_Image_Destruct(packed) == 0);
}

static void TestGain(void) {
  pxcore_GAIN_HANDLE g = 0;
  pxcore_IMAGE_HANDLE in = 0, out = 0, rgb = 0;
  const uint8_t samples[4] = {100, 200, 0, 1};
  const float two = 2.0f, half = 0.5f, eight = 8.0f;
  float value = 0;
  CHECK(pxcore_Gain_Construct(&g) == 0 && g != 0);
  CHECK(pxcore_Gain_SetMasterGainValue(g, &two) == 0);
  in = ImageWith(0x01080001, 4, 2, samples, sizeof samples);
  CHECK(pxcore_Gain_Process(g, in, &out) == 0 && out != 0);
  if (out) CHECK(Bytes(out)[0] == 200 && Bytes(out)[1] == 255 && Bytes(out)[3] == 2);
  CHECK(Bytes(in)[0] == 100); /* the copying call leaves its input */
  CHECK(pxcore_Gain_ProcessInPlace(g, in) == 0 && Bytes(in)[0] == 200);
  ExpectError(pxcore_Gain_SetRedGainValue(g, &half), 5,
              "img::processing::Gain::SetRedGainValue: gain value not supported!");
  CHECK(pxcore_Gain_SetRedGainValue(g, &eight) == 0);
  CHECK(pxcore_Gain_GetRedGainValue(g, &value) == 0 && value == 8.0f);
  CHECK(pxcore_Image_Construct(0x02180014, 4, 4, &rgb) == 0);
  ExpectError(pxcore_Gain_Process(g, rgb, &out), 7, "Pixel format RGB8 is not supported!");
  CHECK(pxcore_Gain_Destruct(g) == 0);
  CHECK(pxcore_Image_Destruct(in) == 0 && pxcore_Image_Destruct(out) == 0);
  CHECK(pxcore_Image_Destruct(rgb) == 0);
}

static void TestGamma(void) {
  pxcore_GAMMA_CORRECTOR_HANDLE g = 0;
  pxcore_IMAGE_HANDLE in = 0, out = 0, packed = 0;
  const uint8_t samples[4] = {0, 64, 128, 255};
  const float two = 2.0f, low = 0.29f, high = 3.01f;
  float value = 0;
  CHECK(pxcore_GammaCorrector_Construct(&g) == 0 && g != 0);
  ExpectError(pxcore_GammaCorrector_SetGammaCorrectionValue(g, &low), 5,
              "img::processing::GammaCorrector::SetGammaCorrectionValue: Gamma value not supported!");
  ExpectError(pxcore_GammaCorrector_SetGammaCorrectionValue(g, &high), 5,
              "img::processing::GammaCorrector::SetGammaCorrectionValue: Gamma value not supported!");
  CHECK(pxcore_GammaCorrector_GetGammaCorrectionValue(g, &value) == 0 && value == 1.0f);
  CHECK(pxcore_GammaCorrector_SetGammaCorrectionValue(g, &two) == 0);
  in = ImageWith(0x01080001, 4, 2, samples, sizeof samples);
  CHECK(pxcore_GammaCorrector_Process(g, in, &out) == 0 && out != 0);
  if (out)
    CHECK(Bytes(out)[0] == 0 && Bytes(out)[1] == 127 && Bytes(out)[2] == 180 &&
          Bytes(out)[3] == 255);
  CHECK(pxcore_Image_Construct(0x010C0047, 4, 4, &packed) == 0); /* Mono12p */
  ExpectError(pxcore_GammaCorrector_Process(g, packed, &out), 7,
              "GammaCorrector does not support packed pixel formats!");
  CHECK(pxcore_GammaCorrector_Destruct(g) == 0);
  CHECK(pxcore_Image_Destruct(in) == 0 && pxcore_Image_Destruct(out) == 0);
  CHECK(pxcore_Image_Destruct(packed) == 0);
}

/* Pixels of an image set to one repeated pixel of n bytes. */
static pxcore_IMAGE_HANDLE Uniform(int32_t format, uint64_t w, uint64_t h, const void* pixel,
                                   size_t n) {
  pxcore_IMAGE_HANDLE image = 0;
  void* data = NULL;
  uint64_t i;
  CHECK(pxcore_Image_Construct(format, w, h, &image) == 0);
  CHECK(pxcore_Image_GetData(image, &data) == 0);
  for (i = 0; data && i < w * h; ++i) memcpy((uint8_t*)data + i * n, pixel, n);
  return image;
}

static void TestColorCorrector(void) {
  static const float half[9] = {0.5f, 0, 0, 0, 1, 0, 0, 0, 1};
  static const float redTwice[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static const uint8_t one[3] = {1, 0, 0}, three[3] = {3, 0, 0}, px[3] = {10, 20, 30};
  static const uint8_t rgba[4] = {10, 20, 30, 17};
  static const uint16_t deep[3] = {2000, 5, 6};
  pxcore_COLOR_CORRECTOR_HANDLE c = 0;
  pxcore_IMAGE_HANDLE in = 0, out = 0, bayer = 0, packed = 0;
  float factors[9];
  uint64_t size = 0;
  bool supported = true;
  CHECK(pxcore_ColorCorrector_Construct(&c) == 0 && c != 0);
  CHECK(pxcore_ColorCorrector_GetColorCorrectionFactors(c, NULL, &size) == 0 && size == 9);
  CHECK(pxcore_ColorCorrector_GetColorCorrectionFactors(c, factors, &size) == 0);
  CHECK(memcmp(factors, identity, sizeof factors) == 0);

  /* Portable path (under 16x16): halves round up, results limited to the depth. */
  CHECK(pxcore_ColorCorrector_SetColorCorrectionFactors(c, half) == 0);
  in = Uniform(0x02180014, 4, 4, one, 3);
  CHECK(pxcore_ColorCorrector_Process(c, in, &out) == 0 && out != 0);
  if (out) CHECK(Bytes(out)[0] == 1 && Bytes(out)[3] == 1);
  CHECK(Bytes(in)[0] == 1);
  CHECK(pxcore_Image_Destruct(in) == 0 && pxcore_Image_Destruct(out) == 0);
  in = Uniform(0x02180014, 4, 4, three, 3);
  CHECK(pxcore_ColorCorrector_ProcessInPlace(c, in) == 0 && Bytes(in)[0] == 2);
  CHECK(pxcore_Image_Destruct(in) == 0);
  CHECK(pxcore_ColorCorrector_SetColorCorrectionFactors(c, identity) == 0);
  in = Uniform(0x02300018, 3, 3, deep, 6); /* RGB10 */
  CHECK(pxcore_ColorCorrector_ProcessInPlace(c, in) == 0);
  CHECK(((const uint16_t*)Bytes(in))[0] == 1023 && ((const uint16_t*)Bytes(in))[1] == 5);
  CHECK(pxcore_Image_Destruct(in) == 0);

  /* 16x16 and larger: the vector path where there is one; the same values here. */
  CHECK(pxcore_ColorCorrector_SetColorCorrectionFactors(c, redTwice) == 0);
  in = Uniform(0x02180014, 16, 16, px, 3);
  CHECK(pxcore_ColorCorrector_ProcessInPlace(c, in) == 0);
  CHECK(memcmp(Bytes(in) + 3 * 255, "\x14\x14\x1e", 3) == 0);
  CHECK(pxcore_Image_Destruct(in) == 0);
  in = Uniform(0x02180015, 16, 16, px, 3); /* BGR8 */
  CHECK(pxcore_ColorCorrector_ProcessInPlace(c, in) == 0);
  CHECK(memcmp(Bytes(in), "\x0a\x14\x3c", 3) == 0);
  CHECK(pxcore_Image_Destruct(in) == 0);
  in = Uniform(0x02200016, 19, 16, rgba, 4); /* RGBa8: the fourth byte is kept */
  CHECK(pxcore_ColorCorrector_Process(c, in, &out) == 0);
  CHECK(memcmp(Bytes(out) + 4 * 18, "\x14\x14\x1e\x11", 4) == 0);
  CHECK(pxcore_Image_Destruct(in) == 0 && pxcore_Image_Destruct(out) == 0);

  /* Refusals. */
  CHECK(pxcore_ColorCorrector_GetIsPixelFormatSupported(c, 0x01080009, &supported) == 0 && !supported);
  CHECK(pxcore_ColorCorrector_GetIsPixelFormatSupported(c, 0x0230001B, &supported) == 0 && supported);
  bayer = Uniform(0x01080009, 4, 4, px, 1);
  out = 0;
  ExpectError(pxcore_ColorCorrector_Process(c, bayer, &out), 7, "Pixel format BayerRG8 is not supported!");
  CHECK(out == 0);
  CHECK(pxcore_Image_Construct(0x010A0046, 4, 4, &packed) == 0); /* Mono10p */
  ExpectError(pxcore_ColorCorrector_ProcessInPlace(c, packed), 7,
              "ColorCorrector does not support packed pixel formats!");
  size = 8;
  ExpectError(pxcore_ColorCorrector_GetColorCorrectionFactors(c, factors, &size), 4,
              "*colorCorrectorFactors is too small!");
  CHECK(pxcore_ColorCorrector_Destruct(c) == 0);
  ExpectError(pxcore_ColorCorrector_Destruct(c), 2, "colorCorrectorHandle is invalid!");
  CHECK(pxcore_Image_Destruct(bayer) == 0 && pxcore_Image_Destruct(packed) == 0);
}

static void TestTransformer(void) {
  pxcore_IMAGE_TRANSFORMER_HANDLE t = 0;
  pxcore_IMAGE_HANDLE in = 0, out = 0, bayer = 0, packed = 0;
  uint64_t w = 0, h = 0;
  int32_t format = 0;
  CHECK(pxcore_ImageTransformer_Construct(&t) == 0 && t != 0);
  in = ImageWith(0x01080001, 4, 2, "abcdefgh", 8);
  CHECK(pxcore_ImageTransformer_MirrorLeftRight(t, in, &out) == 0);
  CHECK(memcmp(Bytes(out), "dcbahgfe", 8) == 0);
  CHECK(pxcore_Image_Destruct(out) == 0);
  CHECK(pxcore_ImageTransformer_MirrorUpDown(t, in, &out) == 0);
  CHECK(memcmp(Bytes(out), "efghabcd", 8) == 0);
  CHECK(pxcore_Image_Destruct(out) == 0);
  CHECK(pxcore_ImageTransformer_MirrorUpDownLeftRightInPlace(t, in) == 0);
  CHECK(memcmp(Bytes(in), "hgfedcba", 8) == 0);
  CHECK(pxcore_Image_Destruct(in) == 0);

  /* 3x2 turned: the low 16 bits of 65626 are 90, counter-clockwise. */
  in = ImageWith(0x01080001, 3, 2, "abcdef", 6);
  CHECK(pxcore_ImageTransformer_Rotate(t, in, &out, 65626) == 0);
  CHECK(pxcore_Image_GetWidth(out, &w) == 0 && pxcore_Image_GetHeight(out, &h) == 0);
  CHECK(w == 2 && h == 3 && memcmp(Bytes(out), "cfbead", 6) == 0);
  CHECK(pxcore_Image_Destruct(out) == 0);
  CHECK(pxcore_ImageTransformer_RotateInPlace(t, in, 270) == 0);
  CHECK(pxcore_Image_GetWidth(in, &w) == 0 && w == 2);
  CHECK(memcmp(Bytes(in), "daebfc", 6) == 0);
  ExpectError(pxcore_ImageTransformer_Rotate(t, in, &out, 45), 1,
              "img::ImageTransformer: Rotation mode not supported!");
  ExpectError(pxcore_ImageTransformer_RotateInPlace(t, in, 360), 1,
              "img::ImageTransformer: Rotation mode not supported!");

  /* The in-place mirror of an even-width BayerRG8 image renames the handle's format. */
  bayer = ImageWith(0x01080009, 4, 4, "", 0);
  CHECK(pxcore_ImageTransformer_MirrorLeftRightInPlace(t, bayer) == 0);
  CHECK(pxcore_Image_GetPixelFormat(bayer, &format) == 0 && format == 0x01080008);
  CHECK(pxcore_Image_Construct(0x010A0046, 4, 4, &packed) == 0); /* Mono10p */
  ExpectError(pxcore_ImageTransformer_MirrorUpDown(t, packed, &out), 7,
              "ImageTransformer does not support packed pixel formats!");
  CHECK(pxcore_ImageTransformer_Destruct(t) == 0);
  CHECK(pxcore_Image_Destruct(in) == 0 && pxcore_Image_Destruct(bayer) == 0);
  CHECK(pxcore_Image_Destruct(packed) == 0);
}

int main(void) {
  TestVersionAndLastError();
  TestPixelFormats();
  TestConstruct();
  TestConstructFromBuffer();
  TestHandleKinds();
  TestAbsentModule();
  TestConversions();
  TestBinning();
  TestGain();
  TestGamma();
  TestColorCorrector();
  TestTransformer();
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("all C interface checks passed\n");
  return 0;
}
