#include "framegrabber/imageinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "qeldunmo/qeldunmo.h"

namespace {

// The texts are the head maker's own, kept as code page 932 bytes.
// Flag names of the text log, in bit order.
constexpr char kNameHeadId[] = "\x83w\x83" "b\x83_\x82h\x82" "c\x83G\x83\x89\x81[ ";
constexpr char kNameVersion[] = "\x83o\x81[\x83W\x83\x87\x83\x93\x83G\x83\x89\x81[  ";
constexpr char kNamePixel[] = "\x83s\x83N\x83Z\x83\x8B\x90\x94\x83G\x83\x89\x81[ ";
constexpr char kNameFootId[] = "\x83t\x83" "b\x83^\x82h\x82" "c\x83G\x83\x89\x81[  ";
constexpr char kNameSize[] = "\x89\xE6\x91\x9C\x83T\x83" "C\x83Y\x83G\x83\x89\x81[ ";
constexpr char kNameHeadLen[] = "\x83w\x83" "b\x83_\x83T\x83" "C\x83Y\x83G\x83\x89\x81[ ";
constexpr char kNameFootLen[] = "\x83t\x83" "b\x83^\x83T\x83" "C\x83Y\x83G\x83\x89\x81[ ";
constexpr char kNameLiveStill[] =
    "\x83\x89\x83" "C\x83u\x90\xC3\x8E~\x89\xE6\x83t\x83\x89\x83O\x88\xD9\x8F\xED ";
constexpr const char* kFlagNames[8] = {kNameHeadId, kNameVersion,  kNamePixel,    kNameFootId,
                                       kNameSize,   kNameHeadLen, kNameFootLen, kNameLiveStill};
// Parse log lines.
constexpr char kLogHeadId[] = "\x89\xE6\x91\x9C\x83w\x83" "b\x83_ID\x95s\x88\xEA\x92v\n";
constexpr char kLogVersion[] =
    "\x89\xE6\x91\x9C\x83w\x83" "b\x83_\x83o\x81[\x83W\x83\x87\x83\x93\x95s\x88\xEA\x92v\n";
constexpr char kLogHeadLen[] = "\x89\xE6\x91\x9C\x83w\x83" "b\x83_\x83T\x83" "C\x83Y\x95s\x93\x96\n";
constexpr char kLogLiveStill[] =
    "\x83\x89\x83" "C\x83u\x90\xC3\x8E~\x89\xE6\x83t\x83\x89\x83O\x96\xB5\x8F\x82\n";
constexpr char kLogSize[] = "\x89\xE6\x91\x9C\x83T\x83" "C\x83Y\x88\xD9\x8F\xED Width = %d Height = %d\n";
constexpr char kLogPixel[] =
    "\x89\xE6\x91\x9C\x83w\x83" "b\x83_1\x83s\x83N\x83Z\x83\x8B\x82\xCC\x83o\x83" "C\x83g\x90\x94\x82\xAA" "0\n";
constexpr char kLogFootId[] =
    "\x89\xE6\x91\x9C\x83t\x83" "b\x83^ID\x95s\x88\xEA\x92v dwLineSize = %d wHeight = %d\n";
// Dump log lines.
constexpr char kDumpPixel[] =
    "\x83s\x83N\x83Z\x83\x8B\x83o\x83" "C\x83g\x90\x94\x82\xAA\x95s\x93\x96\x82\xC5\x82\xB7\n";
constexpr char kDumpLive[] =
    "\x89\xE6\x91\x9C\x83T\x83" "C\x83Y(\x83\x89\x83" "C\x83u)\x82\xAA\x95s\x93\x96\x82\xC5\x82\xB7\n";
constexpr char kDumpStill[] =
    "\x89\xE6\x91\x9C\x83T\x83" "C\x83Y(\x90\xC3\x8E~\x89\xE6)\x82\xAA\x95s\x93\x96\x82\xC5\x82\xB7\n";
constexpr char kDumpFooter[] =
    "\x83t\x83" "b\x83^\x82\xCC\x83I\x83t\x83Z\x83" "b\x83g = %d\nFOOT:\nPRMF_00 ";

constexpr uint32_t kHeadMark = 0x48454144;  // "DAEH" read little-endian
constexpr uint32_t kFootMark = 0x464F4F54;  // "TOOF"

struct Size {
  int width, height;
};
constexpr Size kLiveSizes[] = {{340, 256}, {680, 512}, {1360, 1024}, {-1, -1}};
constexpr Size kStillSizes[] = {{340, 256},  {680, 512},  {1360, 512},  {690, 1548},
                                {1380, 774}, {1434, 525}, {1434, 630},  {1360, 1024},
                                {1380, 3096}, {690, 1548}, {1380, 1548}, {-1, -1}};

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t bits11(const uint8_t* p) { return static_cast<uint16_t>(u16(p) & 0x7FF); }

bool accepted(const Size* list, int width, int height) {
  for (; list->width != -1 || list->height != -1; ++list)
    if (list->width == width && list->height == height) return true;
  return false;
}

// Quotient rounded half up (the remainder against the halved divisor); 0 for no divisor.
uint64_t hdiv(uint64_t a, uint64_t n) {
  if (n == 0) return 0;
  return a / n + (a % n >= n / 2 ? 1 : 0);
}
uint64_t g128(uint64_t x) { return (x >> 7) + ((x >> 6) & 1); }

// Counts of the R, Gr, Gb and B sites of a window of an RGGB mosaic.
void SiteCounts(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint64_t counts[4]) {
  const uint64_t evenColumns = (w - (x & 1) + 1) / 2, oddColumns = (w + (x & 1)) / 2;
  const uint64_t evenRows = (h - (y & 1) + 1) / 2, oddRows = (h + (y & 1)) / 2;
  counts[0] = evenColumns * evenRows;
  counts[1] = oddColumns * evenRows;
  counts[2] = evenColumns * oddRows;
  counts[3] = oddColumns * oddRows;
}

std::string ImageInfoLogSetting() {
  char path[1024] = {};
  CImageInfo::GetIniFilePath(path, sizeof path);
  std::string value = platform::ini::getString(path, "DEBUG", "ImageInfoLog", "");
  if (value.size() > 260) value.resize(260);
  return value;
}

// Local date and time; false when it cannot be converted.
bool LocalNow(std::tm* out) {
  const std::time_t now = std::time(nullptr);
  return localtime_r(&now, out) != nullptr;
}

// Bytes as hexadecimal pairs, 16 to a line, each line after the first
// labelled with its 32-bit word index.
void DumpBytes(std::FILE* file, const uint8_t* bytes, int count, const char* label) {
  for (int i = 0; i < count; ++i) {
    std::fprintf(file, "%02X", bytes[i]);
    if (i & 1) std::fputc(' ', file);
    if ((i + 1) % 16 == 0) {
      std::fputc('\n', file);
      if (i + 1 < count) std::fprintf(file, "%s%02X ", label, (i + 1) / 4);
    }
  }
  std::fputc('\n', file);
}

// A four-byte tag with zero bytes as blanks.
void AppendTag(std::string& line, uint32_t tag) {
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    line += c == '\0' ? ' ' : c;
  }
  line += ',';
}

double g_previousLogTime = 0.0;

}  // namespace

const void* CImageInfo::SkipHeader(const void* frame) const {
  if (!frame) return frame;
  const auto* bytes = static_cast<const uint8_t*>(frame);
  return u32(bytes) == kHeadMark ? bytes + kHeaderBytes : frame;
}

void* CImageInfo::SkipHeader(void* frame) const {
  return const_cast<void*>(SkipHeader(static_cast<const void*>(frame)));
}

unsigned CImageInfo::GetBytePerPixel(uint8_t colourType, uint8_t sampleWidth) {
  switch (colourType) {
    case 0: return 4;
    case 1:
    case 5: return (sampleWidth & 1) ? 2 : 1;
    case 4: return 2;
    default: return 0;
  }
}

void CImageInfo::GetIniFilePath(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  const std::string path = sdkframe::settingsFile().string();
  const size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
}

int CImageInfo::ParseImageInfo(const void* frame, size_t frameBytes, CAM_IMAGE_INFO* info, uint32_t* flags) {
  uint32_t dummy = 0;
  uint32_t& error = flags ? *flags : dummy;
  error = 0;
  if (!frame || !info) {
    error = kFlagHeadId;
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(frame);
  if (frameBytes < kHeaderBytes) {
    SENCOR_COVER();
    error = kFlagHeadLength;
    OutputDebugLogA(kLogHeadLen);
    return 0;
  }
  uint8_t header[kHeaderBytes];
  std::memcpy(header, bytes, kHeaderBytes);
  info->HEADID = u32(header);
  if (info->HEADID != kHeadMark) {
    error |= kFlagHeadId;
    OutputDebugLogA(kLogHeadId);
    return 0;
  }
  info->VER = header[6];
  if (info->VER != 0x31) {
    SENCOR_COVER();
    error |= kFlagVersion;
    OutputDebugLogA(kLogVersion);
  }
  info->HEADL = u16(header + 4);
  if (info->HEADL != kHeaderBytes) {
    error |= kFlagHeadLength;
    OutputDebugLogA(kLogHeadLen);
    return 0;
  }
  info->LV = header[8] & 1;
  info->ST = (header[8] >> 1) & 1;
  if (info->LV == info->ST) {
    error |= kFlagLiveStill;
    OutputDebugLogA(kLogLiveStill);
    return 0;
  }
  info->BINMD = header[9] & 3;
  info->DIR = header[11] & 3;
  info->DEF = (header[11] >> 2) & 1;
  info->CS = header[13] & 1;
  info->COL = header[10] & 7;
  info->BIT = header[12] & 1;
  info->SZW = u16(header + 16);
  info->SZH = u16(header + 20);
  const unsigned pixelBytes = GetBytePerPixel(info->COL, info->BIT);
  const uint64_t footerAt = kHeaderBytes + uint64_t{info->SZW} * pixelBytes * info->SZH;
  // A size the head may send that still does not fit the buffer is as wrong as one it may not.
  if (!accepted(info->LV ? kLiveSizes : kStillSizes, info->SZW, info->SZH) ||
      footerAt + kFooterBytes > frameBytes) {
    error |= kFlagSize;
    OutputDebugLogFormatA(kLogSize, info->SZW, info->SZH);
    return 0;
  }
  info->MEEXP1 = u16(header + 36);
  info->MEEXP2 = u16(header + 40);
  if (pixelBytes == 0) {
    SENCOR_COVER();
    error |= kFlagPixelBytes;
    OutputDebugLogA(kLogPixel);
  }
  uint8_t footer[kFooterBytes];
  std::memcpy(footer, bytes + footerAt, kFooterBytes);
  info->FOOTID = u32(footer);
  if (info->FOOTID != kFootMark) {
    error |= kFlagFootId;
    OutputDebugLogFormatA(kLogFootId, static_cast<int>(info->SZW * pixelBytes), info->SZH);
  }
  info->FOOTL = u16(footer + 4);
  if (info->FOOTL != kFooterBytes) error |= kFlagFootLength;
  info->GAINR = u16(footer + 8);
  info->GAINB = u16(footer + 10);
  info->FCSK = footer[12] | footer[13] << 8 | (footer[14] & 0x1F) << 16;
  info->AER = u32(footer + 16);
  info->AEGR = u32(footer + 20);
  info->AEGB = u32(footer + 24);
  info->AEB = u32(footer + 28);
  info->AEY = bits11(footer + 32);
  info->AEX = bits11(footer + 34);
  info->AEH = bits11(footer + 36);
  info->AEW = bits11(footer + 38);
  info->WBR = u32(footer + 40);
  info->WBGR = u32(footer + 44);
  info->WBGB = u32(footer + 48);
  info->WBB = u32(footer + 52);
  info->WBY = bits11(footer + 56);
  info->WBX = bits11(footer + 58);
  info->WBH = bits11(footer + 60);
  info->WBW = bits11(footer + 62);
  info->FCS = u32(footer + 64);
  info->FCSY = bits11(footer + 68);
  info->FCSX = bits11(footer + 70);
  info->FCSH = bits11(footer + 72);
  info->FCSW = bits11(footer + 74);
  info->M4R = u32(footer + 76);
  info->M4GR = u32(footer + 80);
  info->M4GB = u32(footer + 84);
  info->M4B = u32(footer + 88);
  info->M4Y = bits11(footer + 92);
  info->M4X = bits11(footer + 94);
  info->M4H = bits11(footer + 96);
  info->M4W = bits11(footer + 98);
  info->FRMCNT = footer[100] | footer[101] << 8 | (footer[102] & 7) << 16;
  info->TRSNUM = footer[104];
  info->TRSNO = footer[106];
  info->MC = info->LV ? (footer[108] & 1) : 0;
  info->AEK = footer[112] | footer[113] << 8 | (footer[114] & 0x3F) << 16;
  if (error != 0) return 0;
  CalcAverage(info);
  return 1;
}

void CImageInfo::CalcAverage(CAM_IMAGE_INFO* info) {
  if (info->LV != 1) return;
  uint64_t n[4];
  SiteCounts(info->AEX, info->AEY, info->AEW, info->AEH, n);
  const uint64_t ae[4] = {info->AER, info->AEGR, info->AEGB, info->AEB};
  uint32_t* aeOut[4] = {&info->AEAVR, &info->AEAVGR, &info->AEAVGB, &info->AEAVB};
  for (int c = 0; c < 4; ++c) {
    const auto q = static_cast<uint32_t>(hdiv(ae[c] * info->AEK, n[c]));
    *aeOut[c] = q >= 0x100000 ? 255 : q >> 12;
  }
  SiteCounts(info->WBX, info->WBY, info->WBW, info->WBH, n);
  info->WBAVR = static_cast<uint32_t>(hdiv(g128(uint64_t{info->WBR} * info->GAINR), n[0]));
  info->WBAVGR = static_cast<uint32_t>(hdiv(info->WBGR, n[1]));
  info->WBAVGB = static_cast<uint32_t>(hdiv(info->WBGB, n[2]));
  info->WBAVB = static_cast<uint32_t>(hdiv(g128(uint64_t{info->WBB} * info->GAINB), n[3]));
}

int CImageInfo::BuildFrameWords(const CAM_IMAGE_INFO& info, long destWidth, long destHeight, int32_t words[29]) {
  if (info.COL != 0 && info.COL != 1 && info.COL != 4 && info.COL != 5) return 0;
  const bool keepsDestination =
      (info.BINMD == 1 && destWidth == 1360) || (info.BINMD == 2 && (destWidth == 680 || destWidth == 1360));
  words[0] = keepsDestination ? static_cast<int32_t>(destWidth) : info.SZW;
  words[1] = keepsDestination ? static_cast<int32_t>(destHeight) : info.SZH;
  words[2] = info.BINMD;
  words[3] = info.COL;
  words[4] = info.DIR;
  words[5] = info.BIT ? 2 : 1;
  words[6] = info.MEEXP1;
  words[7] = info.MEEXP2;
  auto region = [&](int at, uint32_t first, uint32_t second, uint32_t third, uint32_t fourth, uint16_t x, uint16_t y,
                    uint16_t w, uint16_t h) {
    words[at] = static_cast<int32_t>(first);
    words[at + 1] = static_cast<int32_t>(std::max(second, third));
    words[at + 2] = static_cast<int32_t>(fourth);
    words[at + 3] = x;
    words[at + 4] = y;
    words[at + 5] = x + w;
    words[at + 6] = y + h;
  };
  region(8, info.AEAVR, info.AEAVGR, info.AEAVGB, info.AEAVB, info.AEX, info.AEY, info.AEW, info.AEH);
  region(15, info.WBAVR, info.WBAVGR, info.WBAVGB, info.WBAVB, info.WBX, info.WBY, info.WBW, info.WBH);
  const uint64_t divisor = uint64_t{info.FCSW} * info.FCSH * 128;
  if (divisor == 0) {
    words[22] = 0;
  } else {
    const uint64_t scaled = uint64_t{info.FCSK} * info.FCS;
    words[22] = static_cast<int32_t>(scaled / divisor + (scaled % divisor * 2 >= divisor ? 1 : 0));
  }
  words[23] = info.FCSX;
  words[24] = info.FCSY;
  words[25] = info.FCSX + info.FCSW;
  words[26] = info.FCSY + info.FCSH;
  words[27] = static_cast<int32_t>(info.FRMCNT);
  words[28] = info.CS;
  return 1;
}

void CImageInfo::OutputTextLog(const void* frame, size_t frameBytes) {
  if (!frame || ImageInfoLogSetting() != "TEXT") return;
  std::tm now{};
  if (!LocalNow(&now)) return;
  char name[64];
  std::snprintf(name, sizeof name, "ImageInfoLogTxt(%04d%02d%02d).csv", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday);
  const bool fresh = !std::filesystem::exists(name);
  std::FILE* file = platform::openRegularFileForWriting(name, platform::FileWrite::Append);
  if (!file) return;
  SENCOR_COVER();
  const double time = GetPerformanceTimeMs();
  if (fresh) {
    std::fputs("TIME,INTERVAL,HEADID,HEADL,VER,SZW,SZH,LV,ST,BINMD,COL,BIT,DIR,DEF,MC,MEEXP1,MEEXP2,FOOTID,FOOTL,"
               "AER,AEGR,AEGB,AEB,AEX,AEY,AEW,AEH,WBR,WBGR,WBGB,WBB,WBX,WBY,WBW,WBH,FCS,FCSX,FCSY,FCSW,FCSH,FRMCNT,"
               "TRSCNT,CS\n",
               file);
    g_previousLogTime = time;
  }
  CAM_IMAGE_INFO info{};
  uint32_t flags = 0;
  ParseImageInfo(frame, frameBytes, &info, &flags);
  char buffer[2048];
  std::string line;
  auto add = [&](const char* format, auto... values) {
    std::snprintf(buffer, sizeof buffer, format, values...);
    line += buffer;
  };
  add("%.3f,%.3f,", time, time - g_previousLogTime);
  g_previousLogTime = time;
  AppendTag(line, info.HEADID);
  add("%d,%04X,%d,%d,%d,%d,", info.HEADL, info.VER, info.SZW, info.SZH, info.LV, info.ST);
  add("%02X,%02X,%1X,%02X,%02X,%02X,", info.BINMD, info.COL, info.BIT, info.DIR, info.DEF, info.MC);
  add("%d,%d,", info.MEEXP1, info.MEEXP2);
  AppendTag(line, info.FOOTID);
  add("%d,", info.FOOTL);
  add("%08X,%08X,%08X,%08X,%d,%d,%d,%d,", info.AER, info.AEGR, info.AEGB, info.AEB, info.AEX, info.AEY, info.AEW,
      info.AEH);
  add("%08X,%08X,%08X,%08X,%d,%d,%d,%d,", info.WBR, info.WBGR, info.WBGB, info.WBB, info.WBX, info.WBY, info.WBW,
      info.WBH);
  add("%08X,%d,%d,%d,%d,", info.FCS, info.FCSX, info.FCSY, info.FCSW, info.FCSH);
  add("%d,[%d/%d],%d\n", info.FRMCNT, info.TRSNO, info.TRSNUM, info.CS);
  if (flags != 0) {
    for (int bit = 0; bit < 8; ++bit)
      if (flags & (1u << bit)) line += kFlagNames[bit];
    line += '\n';
  }
  std::fputs(line.c_str(), file);
  std::fclose(file);
}

void CImageInfo::OutputDumpLog(const void* frame, size_t frameBytes) {
  if (!frame || frameBytes < kHeaderBytes || ImageInfoLogSetting() != "DMP") return;
  std::tm now{};
  if (!LocalNow(&now)) return;
  char name[64];
  std::snprintf(name, sizeof name, "ImageInfoLogDMP(%04d%02d%02d).txt", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday);
  std::FILE* file = platform::openRegularFileForWriting(name, platform::FileWrite::Append);
  if (!file) return;
  SENCOR_COVER();
  const auto* header = static_cast<const uint8_t*>(frame);
  std::fputs("HEAD:\nPRMH_00 ", file);
  DumpBytes(file, header, 120, "PRMH_");
  const unsigned pixelBytes = GetBytePerPixel(header[10] & 7, header[12] & 1);
  const uint64_t pixels = uint64_t{u16(header + 16)} * u16(header + 20);
  const bool live = header[8] & 1, still = (header[8] >> 1) & 1;
  const uint64_t footerAt = kHeaderBytes + pixels * pixelBytes;
  if (pixelBytes == 0) {
    std::fputs(kDumpPixel, file);
  } else if (live && (pixels > 1392640 || footerAt + kFooterBytes > frameBytes)) {
    std::fputs(kDumpLive, file);
  } else if ((still && pixels > 13551300) || footerAt + kFooterBytes > frameBytes) {
    // A footer outside the buffer is not read, whatever the bits say.
    std::fputs(kDumpStill, file);
  } else {
    std::fprintf(file, kDumpFooter, static_cast<int>(footerAt));
    DumpBytes(file, header + footerAt, 116, "PRMF_");
  }
  std::fclose(file);
}

// ---------------------------------------------------------------- CIF3 header

namespace {

// Counts of the R, Gr, Gb and B sites of a CIF3 window: the even halvings
// are signed and truncate toward zero.
void SiteCountsCif3(const uint16_t window[4], uint64_t counts[4]) {
  const int32_t x = window[0], y = window[1], w = window[2], h = window[3];
  const auto evenRows = static_cast<uint32_t>((h - (y & 1) - 1) / 2 + 1);
  const uint32_t oddRows = static_cast<uint32_t>(h + (y & 1)) / 2;
  const auto evenColumns = static_cast<uint32_t>((w - (x & 1) - 1) / 2 + 1);
  const uint32_t oddColumns = static_cast<uint32_t>(w + (x & 1)) / 2;
  counts[0] = uint64_t{evenColumns} * evenRows;
  counts[1] = uint64_t{oddColumns} * evenRows;
  counts[2] = uint64_t{evenColumns} * oddRows;
  counts[3] = uint64_t{oddColumns} * oddRows;
}

// A data block of the header information, released on scope exit.
struct Block {
  QELDUNMO::IQelDataBlock* block = nullptr;
  ~Block() {
    if (block) block->Release();
  }
  // Its values when it holds at least `count` of them.
  template <class T>
  const T* values(uint64_t count) const {
    return block && block->GetSize() >= count ? static_cast<const T*>(block->GetData()) : nullptr;
  }
};

// The low bytes of eight 32-bit values, as they are or taken as signed.
void LowBytes(const Block& block, uint8_t out[8]) {
  if (const auto* v = block.values<uint32_t>(8))
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v[i] & 0xFF);
}
void LowBytes(const Block& block, int16_t out[8]) {
  if (const auto* v = block.values<uint32_t>(8))
    for (int i = 0; i < 8; ++i) out[i] = static_cast<int8_t>(v[i] & 0xFF);
}

}  // namespace

uint8_t ScaleAverage8(uint64_t sum, uint32_t count, uint32_t scale) {
  if (count == 0) return 0;
  const uint64_t x = sum < 0x1000000 ? (sum * 256 / count) * scale >> 21 : (sum / count) * scale >> 13;
  return x > 255 ? 255 : static_cast<uint8_t>(x);
}

CImageInfo2::~CImageInfo2() { Detach(); }

void CImageInfo2::Detach() {
  if (m_pHeader) m_pHeader->Release();
  m_pHeader = nullptr;
}

int CImageInfo2::Attach(const void* frame, size_t frameBytes) {
  if (!frame) return 0;
  Detach();
  void* made = nullptr;
  if (QelDunmo_CreateHeaderObject(&made, frame, frameBytes) != 0 || !made) return 0;
  auto* object = static_cast<QELDUNMO::IQelHeaderObject*>(made);
  qel::Guid iid{};
  void* header = nullptr;
  const bool held = object->GetInfoInterfaceId(&iid) == 0 && object->QueryInterface(iid, &header) == 0 && header;
  object->Release();
  if (!held) return 0;
  m_pHeader = static_cast<QELDUNMO::IQelImageHeader*>(header);
  return 1;
}

int CImageInfo2::GetImageInfo(CAM_IMAGE_INFO_CIF3* info) {
  if (!info || !m_pHeader) return 0;
  SENCOR_COVER();
  QELDUNMO::IQelImageHeader* h = m_pHeader;
  auto fourSums = [](auto get, uint64_t sums[4]) {
    std::fill(sums, sums + 4, 0);
    get(&sums[0], &sums[1], &sums[2], &sums[3]);
  };
  auto window = [](auto get, uint16_t w[4]) {
    std::fill(w, w + 4, 0);
    get(&w[0], &w[1], &w[2], &w[3]);
  };
  info->width = info->height = 0;
  h->GetWidth(&info->width);
  h->GetHeight(&info->height);
  uint16_t pair[2] = {0, 0};
  h->GetGain(&pair[0], &pair[1]);
  info->GAINR = pair[0];
  info->GAINB = pair[1];
  pair[0] = pair[1] = 0;
  h->GetExposure(&pair[0], &pair[1]);
  info->MEEXP1 = pair[0];
  info->MEEXP2 = pair[1];
  uint32_t word = 0;
  h->GetFocusScale(&word);
  info->focusScale = word;
  word = 0;
  h->GetHeaderWord(&word);
  info->headerWord = word;
  word = 0;
  h->GetAEScale(&word);
  info->aeScale = word;
  uint8_t format = 0;
  h->GetFormatByte(&format);
  info->formatByte = format;
  uint64_t sums[4];
  uint16_t area[4];
  fourSums([h](auto... o) { return h->GetAESums(o...); }, sums);
  std::memcpy(info->aeSum, sums, sizeof sums);
  window([h](auto... o) { return h->GetAEWindow(o...); }, area);
  std::memcpy(info->aeWindow, area, sizeof area);
  fourSums([h](auto... o) { return h->GetWBSums(o...); }, sums);
  std::memcpy(info->wbSum, sums, sizeof sums);
  window([h](auto... o) { return h->GetWBWindow(o...); }, area);
  std::memcpy(info->wbWindow, area, sizeof area);
  fourSums([h](auto... o) { return h->GetBlock3Sums(o...); }, sums);
  std::memcpy(info->block3Sum, sums, sizeof sums);
  window([h](auto... o) { return h->GetBlock3Window(o...); }, area);
  std::memcpy(info->block3Window, area, sizeof area);
  uint64_t focus = 0;
  h->GetFocusSum(&focus);
  info->focusSum = focus;
  window([h](auto... o) { return h->GetFocusWindow(o...); }, area);
  std::memcpy(info->focusWindow, area, sizeof area);
  {
    Block d;
    if (h->GetTableD(&d.block) == 0)
      if (const auto* v = d.values<uint32_t>(256)) std::memcpy(info->tableD, v, sizeof info->tableD);
  }
  word = 0;
  if (h->GetStatusWord(&word) == 0) info->statusWord = word;
  uint16_t flagSource = 0;
  if (h->GetStatusFlagSource(&flagSource) == 0) info->statusFlag = flagSource != 0 ? 1 : 0;
  {
    Block four;
    if (h->GetFourValues(&four.block) == 0)
      if (const auto* v = four.values<uint16_t>(4)) std::memcpy(info->fourValues, v, sizeof info->fourValues);
  }
  {
    Block one;
    if (h->GetOneValue(&one.block) == 0)
      if (const auto* v = one.values<uint16_t>(1)) info->oneValue = v[0];
  }
  {
    Block a, b, c;
    if (h->GetTableA(&a.block) == 0) LowBytes(a, info->tableA);
    if (h->GetTableB(&b.block) == 0) LowBytes(b, info->tableB);
    if (h->GetTableC(&c.block) == 0) LowBytes(c, info->tableC);
  }
  word = 0;
  h->GetStillWord(&word);
  info->stillWord = word;
  CalcAverage(info);
  return 1;
}

void CImageInfo2::CalcAverage(CAM_IMAGE_INFO_CIF3* info) {
  uint64_t n[4];
  SiteCountsCif3(info->aeWindow, n);
  for (int c = 0; c < 4; ++c) {
    const uint64_t v = hdiv(info->aeSum[c], n[c]) * info->aeScale;
    info->aeAverage[c] = v >= 0x400000 ? 255 : static_cast<uint32_t>(v >> 14);
  }
  SiteCountsCif3(info->block3Window, n);
  for (int c = 0; c < 4; ++c)
    info->block3Average[c] = ScaleAverage8(info->block3Sum[c], static_cast<uint32_t>(n[c]), 128);
  SiteCountsCif3(info->wbWindow, n);
  info->wbAverage[0] = static_cast<uint32_t>(g128(hdiv(info->wbSum[0], n[0]) * info->GAINR));
  info->wbAverage[1] = static_cast<uint32_t>(hdiv(info->wbSum[1], n[1]));
  info->wbAverage[2] = static_cast<uint32_t>(hdiv(info->wbSum[2], n[2]));
  info->wbAverage[3] = static_cast<uint32_t>(g128(hdiv(info->wbSum[3], n[3]) * info->GAINB));
}

int CImageInfo2::GetHeaderFooter(void* header, uint32_t headerBytes, void* footer, uint32_t footerBytes) {
  if (!header || !footer || !m_pHeader) return 0;
  Block head, foot;
  const auto* h = m_pHeader->GetRawHeader(&head.block) == 0 ? head.values<uint8_t>(headerBytes) : nullptr;
  if (!h) return 0;
  std::memcpy(header, h, headerBytes);
  const auto* f = m_pHeader->GetRawFooter(&foot.block) == 0 ? foot.values<uint8_t>(footerBytes) : nullptr;
  if (!f) return 0;
  std::memcpy(footer, f, footerBytes);
  return 1;
}

void CImageInfo2::OutputDumpFile() {
  if (!m_pHeader || ImageInfoLogSetting() != "DMP") return;
  if (m_dwDumpCount > 65535) m_dwDumpCount = 0;
  std::tm now{};
  if (!LocalNow(&now)) return;
  auto write = [&](const char* kind, const void* data, size_t bytes) {
    char name[96];
    std::snprintf(name, sizeof name, "%sDMP(%04d%02d%02d %02d%02d%02d)_%05u.bin", kind, now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, m_dwDumpCount);
    return platform::writeRegularFile(name, data, bytes);
  };
  Block head, foot;
  const auto* h = m_pHeader->GetRawHeader(&head.block) == 0 ? head.values<uint8_t>(0) : nullptr;
  if (!h || !write("Header", h, static_cast<size_t>(head.block->GetSize()))) return;
  const auto* f = m_pHeader->GetRawFooter(&foot.block) == 0 ? foot.values<uint8_t>(CImageInfo::kFooterBytes) : nullptr;
  if (!f || !write("Footer", f, CImageInfo::kFooterBytes)) return;
  ++m_dwDumpCount;
}
