#pragma once
// The image-information records of the frame-grabber cameras: CAM_IMAGE_INFO,
// parsed from a frame's "DAEH" header and "TOOF" footer (172 bytes, handed to
// applications whole, so packed little-endian), and CAM_IMAGE_INFO_CIF3, the
// record of the CIF3 cameras (internal, 1600 bytes); and CImageInfo, the
// reader of the "DAEH" format. The board library has a frame writer of the same
// class name; both are built with hidden visibility, so neither library binds
// to the other's.

#include <cstddef>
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

// Reader of the "DAEH" frame header and "TOOF" footer. No state.
class CImageInfo {
 public:
  static constexpr size_t kHeaderBytes = 4096;
  static constexpr size_t kFooterBytes = 4096;
  // Error-flag bits of a parse.
  enum : uint32_t {
    kFlagHeadId = 0x01,
    kFlagVersion = 0x02,
    kFlagPixelBytes = 0x04,
    kFlagFootId = 0x08,
    kFlagSize = 0x10,
    kFlagHeadLength = 0x20,
    kFlagFootLength = 0x40,
    kFlagLiveStill = 0x80,
  };

  // The pixels: 4096 bytes in when the frame starts with "DAEH".
  const void* SkipHeader(const void* frame) const;
  void* SkipHeader(void* frame) const;
  // Checks and parses header and footer of a frame of frameBytes bytes; a
  // footer that would lie outside the frame is a size error (0x10). 1 when
  // the flag word is 0.
  int ParseImageInfo(const void* frame, size_t frameBytes, CAM_IMAGE_INFO* info, uint32_t* flags);
  static unsigned GetBytePerPixel(uint8_t colourType, uint8_t sampleWidth);
  // Diagnostic logs switched by [DEBUG] ImageInfoLog ("DMP", "TEXT").
  void OutputDumpLog(const void* frame, size_t frameBytes);
  void OutputTextLog(const void* frame, size_t frameBytes);
  static void GetIniFilePath(char* buffer, size_t size);
  // Per-colour averages of the AE and WB windows of a live record.
  static void CalcAverage(CAM_IMAGE_INFO* info);
  // The first 29 words of the information record handed out with a frame of
  // the given destination size; 0 (nothing written) when the record holds a
  // pixel-format code the record cannot name.
  static int BuildFrameWords(const CAM_IMAGE_INFO& info, long destWidth, long destHeight, int32_t words[29]);
};

namespace QELDUNMO {
class IQelImageHeader;
}

// Reader of the CIF3 frame header through the raw-frame module's header
// information: fills CAM_IMAGE_INFO_CIF3, hands out the raw header and
// footer, and dumps them on request. One per CIF3 camera, used by one thread
// at a time.
class CImageInfo2 {
 public:
  CImageInfo2() = default;
  virtual ~CImageInfo2();
  CImageInfo2(const CImageInfo2&) = delete;
  CImageInfo2& operator=(const CImageInfo2&) = delete;

  // 1 when the header information of this frame is held.
  int Attach(const void* frame, size_t frameBytes);
  // 1 when the record was filled and its averages computed.
  int GetImageInfo(CAM_IMAGE_INFO_CIF3* info);
  // Copies the first bytes of the raw header and footer; 1 when both were copied.
  int GetHeaderFooter(void* header, uint32_t headerBytes, void* footer, uint32_t footerBytes);
  // Header and footer files, under [DEBUG] ImageInfoLog "DMP".
  void OutputDumpFile();
  void Detach();
  static void GetIniFilePath(char* buffer, size_t size) { CImageInfo::GetIniFilePath(buffer, size); }
  static void CalcAverage(CAM_IMAGE_INFO_CIF3* info);
  uint32_t DumpCount() const { return m_dwDumpCount; }

 protected:
  uint32_t m_dwDumpCount = 0;

 private:
  QELDUNMO::IQelImageHeader* m_pHeader = nullptr;
};

// An 8-bit average of `sum` over `count` sites at `scale` (128 = 1.0).
uint8_t ScaleAverage8(uint64_t sum, uint32_t count, uint32_t scale);
