#pragma once
// The image-information records of the frame-grabber cameras: CAM_IMAGE_INFO,
// parsed from a frame's "DAEH" header and "TOOF" footer (172 bytes, handed to
// applications whole, so packed little-endian), and CAM_IMAGE_INFO_CIF3, the
// record of the CIF3 cameras (internal, 1600 bytes).

#include <cstdint>

#pragma pack(push, 1)
struct CAM_IMAGE_INFO {
  uint32_t HEADID;
  uint16_t HEADL;
  uint16_t VER;
  uint16_t SZW;
  uint16_t SZH;
  uint8_t LV;
  uint8_t ST;
  uint8_t BINMD;
  uint8_t COL;
  uint8_t BIT;
  uint8_t DIR;
  uint8_t DEF;
  uint8_t CS;
  uint16_t MEEXP1;
  uint16_t MEEXP2;
  uint32_t FOOTID;
  uint16_t FOOTL;
  uint16_t GAINB;
  uint16_t GAINR;
  uint8_t reserved34[2];
  uint32_t FCSK;  // focus scale, 128 = 1.0
  uint32_t AEK;
  uint32_t AER, AEGR, AEGB, AEB;
  uint16_t AEX, AEY, AEW, AEH;
  uint32_t WBR, WBGR, WBGB, WBB;
  uint16_t WBX, WBY, WBW, WBH;
  uint32_t FCS;  // focus sum
  uint16_t FCSX, FCSY, FCSW, FCSH;
  uint32_t M4R, M4GR, M4GB, M4B;
  uint16_t M4X, M4Y, M4W, M4H;
  uint32_t FRMCNT;
  uint8_t TRSNO;
  uint8_t TRSNUM;
  uint8_t MC;
  uint8_t reserved135;
  uint16_t SIAW;
  uint16_t SIAH;
  uint32_t WBAVR, WBAVGR, WBAVGB, WBAVB;
  uint32_t AEAVR, AEAVGR, AEAVGB, AEAVB;
};
#pragma pack(pop)
static_assert(sizeof(CAM_IMAGE_INFO) == 172);

struct CAM_IMAGE_INFO_CIF3_FIELDS {
  uint16_t width;
  uint16_t height;
  uint16_t GAINB;
  uint16_t GAINR;
  uint16_t MEEXP1;
  uint16_t MEEXP2;
  uint8_t formatByte;
  uint32_t headerWord;
  uint32_t aeScale;  // 16384 = 1.0
  uint16_t fourValues[4];
  uint32_t focusScale;  // 128 = 1.0
  uint16_t oneValue;
  uint8_t tableA[8];
  uint8_t tableB[8];
  int16_t tableC[8];
  uint64_t aeSum[4];  // R, Gr, Gb, B
  uint16_t aeWindow[4];  // X, Y, W, H
  uint64_t wbSum[4];
  uint16_t wbWindow[4];
  uint64_t block3Sum[4];
  uint16_t block3Window[4];
  uint64_t focusSum;
  uint16_t focusWindow[4];
  uint32_t statusWord;
  uint8_t statusFlag;
  uint32_t aeAverage[4];      // 0 to 255
  uint32_t block3Average[4];  // the black-balance area, 0 to 255
  uint32_t wbAverage[4];
  uint32_t tableD[256];
  uint32_t stillWord;
};
// The record's stretches that nothing fills make up its 1600 bytes.
struct CAM_IMAGE_INFO_CIF3 : CAM_IMAGE_INFO_CIF3_FIELDS {
  uint8_t unfilled[1600 - sizeof(CAM_IMAGE_INFO_CIF3_FIELDS)];
};
static_assert(sizeof(CAM_IMAGE_INFO_CIF3) == 1600);
