#pragma once
// Look-up tables applied in place, and the level histograms of a BGR 32
// bitmap that the software auto exposure reads (R = byte 2, G = byte 1,
// B = byte 0). Levels out are 0..255, or -1 for none.

#include <cstdint>

namespace pixroutines {

// The device-independent bitmap header as the exposure controller fills it.
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

// Byte 2 through table2, byte 1 through table1, byte 0 through table0 (256
// entries each); byte 3 unchanged.
int ApplyLutBGR32(void* pixels, int32_t width, int32_t height, const uint8_t* tableByte2, const uint8_t* tableByte1,
                  const uint8_t* tableByte0);
// Fields 0-9, 10-19 and 20-29 through their 1024-entry tables; entries are
// kept to 10 bits so none spills into its neighbour; bits 30-31 become 0.
int ApplyLutPacked30(void* words, int32_t width, int32_t height, const uint16_t* tableLow, const uint16_t* tableMid,
                     const uint16_t* tableHigh);

// Add every columnStep-th pixel of every rowStep-th row to the histograms
// (256 counts each, cleared by the caller), scale the counts to the whole
// bitmap and report the peaks and the lowest and highest levels. 0 when the
// bitmap is not 32-bit or the steps are below 1 or sample no pixel.
int GetSflAeHistogram(uint32_t* histR, int32_t* peakR, uint32_t* histG, int32_t* peakG, uint32_t* histB,
                      int32_t* peakB, int32_t* lowest, int32_t* highest, const BITMAPINFOHEADER* header,
                      const void* pixels, int32_t columnStep, int32_t rowStep);
// As above over a region (clipped to the bitmap), with lowest, highest and
// peak per channel; peaks of channels without counts are left as they were.
int GetSflAeHistogramInRegion(uint32_t* histR, int32_t* lowestR, int32_t* highestR, int32_t* peakR, uint32_t* histG,
                              int32_t* lowestG, int32_t* highestG, int32_t* peakG, uint32_t* histB,
                              int32_t* lowestB, int32_t* highestB, int32_t* peakB, const BITMAPINFOHEADER* header,
                              const void* pixels, int32_t regionX, int32_t regionY, int32_t regionWidth,
                              int32_t regionHeight, int32_t columnStep, int32_t rowStep);

// The high byte of every 16-bit sample of a region (clipped to the image;
// sample of row y, column x at y x imageWidth + x) into one 256-bin histogram,
// cleared by the caller; lowest and highest non-empty bins and the first
// fullest bin (-1 when the region holds no sample). 0 for bad arguments.
int MakeHistogram48Mono(uint32_t* histogram, int32_t* lowest, int32_t* highest, int32_t* fullest,
                        const uint16_t* samples, int32_t imageWidth, int32_t imageHeight, int32_t regionX,
                        int32_t regionY, int32_t regionWidth, int32_t regionHeight);

}  // namespace pixroutines
