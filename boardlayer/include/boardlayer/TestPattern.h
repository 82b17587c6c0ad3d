#pragma once
// Frame sources of the simulated boards: moving test patterns, frames from
// bitmap and movie files, the effect routine, and the writers of the header
// and trailer records framing each picture of the later models.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "boardlayer/export.h"

namespace boardlayer {
class MovieReader;
}

#pragma pack(push, 1)
// Header and trailer record of the QZ630 frames.
struct CAM_IMAGE_INFO {
  uint32_t startTag;
  uint16_t headerSize;
  uint8_t version;
  uint16_t width;
  uint16_t height;
  uint8_t liveFlag;
  uint8_t stillFlag;
  uint8_t reg601;
  uint8_t reg604;
  uint8_t pixelType;
  uint8_t depthFlag;
  uint8_t reg0F02Bit6;
  uint8_t reg050B;
  uint16_t exposureNumerator;
  uint16_t exposureDenominator;
  uint32_t endTag;
  uint16_t trailerSize;
  uint16_t trailerWord;
  uint32_t exposureLevel[4];
  uint32_t white[4];
  uint32_t black[4];
  uint16_t area0102[4];
  uint16_t area0201[4];
  uint16_t area0401[4];
  uint16_t area0301[4];
  uint32_t largestByte;
  uint32_t imageNumber;
  uint8_t partNumber;
  uint8_t partCount;
  uint8_t changed;
};

// Header and trailer record of the CIF3 models (QZ640, QZ810).
struct CAM_IMAGE_INFO_V2 {
  uint16_t width;
  uint16_t height;
  uint8_t pixelType;
  uint8_t depthFlag;
  uint8_t liveFlag;
  uint32_t startTag;
  uint16_t headerSize;
  uint8_t version;
  uint16_t word1;
  uint16_t word2;
  uint32_t dword1;
  uint32_t dword2;
  uint16_t exposureNumerator;
  uint16_t exposureDenominator;
  uint8_t frameCounter;
  uint32_t endTag;
  uint16_t trailerSize;
  uint64_t exposureLevel[4];
  uint64_t white[4];
  uint64_t black[4];
  uint16_t area0102[4];
  uint16_t area0201[4];
  uint16_t area0401[4];
  uint16_t area0301[4];
  uint64_t largestByte;
  uint32_t status;
  uint8_t changed;
  uint8_t blocks[5][1024];
};
#pragma pack(pop)

class BOARDEX_API CTestPattern {
 public:
  // Black levels and gains per pixel byte (byte 2, byte 1, byte 0).
  class BOARDEX_API CBalance {
   public:
    virtual ~CBalance() = default;
    int black2 = 0, black1 = 0, black0 = 0;
    double gain2 = 1.0, gain1 = 1.0, gain0 = 1.0;
  };

  explicit CTestPattern(int monochrome);
  virtual ~CTestPattern();
  CTestPattern(const CTestPattern&) = delete;
  CTestPattern& operator=(const CTestPattern&) = delete;

  void DrawPattern(int kind, uint8_t* buffer, int width, int height);
  void DrawPatternHeld(int kind, uint8_t* buffer, int width, int height, int advance);
  void DrawBayerPattern(int kind, uint8_t* buffer, int width, int height);
  void ReadFileFrame(const char* path, uint8_t* buffer, int width, int height, double xOffset, double yOffset,
                     double zoom, int parts, int part);
  void ReadBayerFileFrame(const char* path, uint8_t* buffer, int width, int height, double xOffset, double yOffset,
                          double zoom, int parts, int part);
  // Reads a bitmap file: a 1064-byte header buffer (information header and
  // palette) and the pixels as stored. The sizes let later copies stay inside.
  bool LoadBitmapFile(const char* path, uint8_t** header, uint8_t** pixels, size_t* pixelBytes = nullptr);
  // Copies one part of the source scaled into the target; source bytes beyond
  // sourceBytes read as 0.
  void CopyScaled(uint8_t* target, int targetWidth, int targetHeight, int targetPixelBytes, const uint8_t* source,
                  int zoomedWidth, int zoomedHeight, int sourceWidth, int sourcePixelBytes, int parts, int part,
                  size_t sourceBytes = SIZE_MAX);
  void ApplyEffects(uint8_t* image, int width, int height, int mode, int brightness, int noise, int sharpness,
                    CBalance balance, double weight2, double weight1, double weight0, const uint8_t* table2,
                    const uint8_t* table1, const uint8_t* table0);

  int PixelBytes() const { return m_bMonochrome ? 1 : 4; }

  // Process-wide pattern phase, for tests.
  static uint8_t Phase();
  static void SetPhase(uint8_t phase);

 private:
  void DrawPatternAt(int kind, uint8_t* buffer, int width, int height, int pixelBytes, bool advance);
  void ReadFrame(const char* path, uint8_t* buffer, int width, int height, double xOffset, double yOffset,
                 double zoom, int parts, int part, int pixelBytes);
  void FreeBitmap();

  int m_bMonochrome;
  char m_szCurrentPath[260] = {};
  uint8_t* m_pBitmapPixels = nullptr;
  size_t m_nBitmapBytes = 0;
  uint8_t* m_pBitmapHeader = nullptr;
  int m_nMovieFrame = 0;
  std::unique_ptr<boardlayer::MovieReader> m_movie;
};

class BOARDEX_API CImageInfo {
 public:
  // Header into the first 4096 bytes of the frame, trailer behind the pixels.
  // 1 when written, 0 when the pixel type has no size.
  int WriteImageInfo(uint8_t* frame, const CAM_IMAGE_INFO& info);
  int WriteImageInfoV2(uint8_t* frame, const CAM_IMAGE_INFO_V2& info);
  static int BytesPerPixel(uint8_t pixelType, uint8_t depthFlag);
};
