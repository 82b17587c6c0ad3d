// The reader of the frame-grabber heads' image-information header ("DAEH")
// and footer ("TOOF"): fields, error flags, averages and the two logs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framegrabber/imageinfo.h"
#include "framegrabber/simframes.h"
#include "sdktest.h"

namespace {

struct FrameFields {
  uint8_t flags = 0x01;  // bit 0 live, bit 1 still
  uint8_t version = 0x31;
  uint16_t headerLength = 4096;
  uint8_t colour = 1;
  uint8_t sampleWidth = 0;
  uint16_t width = 340, height = 256;
  uint16_t footerLength = 4096;
  bool footerTag = true;
};

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

struct Frame {
  std::vector<uint8_t> bytes;
  size_t footerAt = 0;
  uint8_t* footer() { return bytes.data() + footerAt; }
};

Frame MakeFrame(const FrameFields& s, size_t size = 0) {
  const size_t pixels = size_t{s.width} * s.height * CImageInfo::GetBytePerPixel(s.colour, s.sampleWidth);
  Frame f;
  f.footerAt = 4096 + pixels;
  f.bytes.assign(size ? size : f.footerAt + 4096, 0);
  uint8_t* h = f.bytes.data();
  std::memcpy(h, "DAEH", 4);
  put16(h + 4, s.headerLength);
  h[6] = s.version;
  h[8] = s.flags;
  h[10] = s.colour;
  h[12] = s.sampleWidth;
  put16(h + 16, s.width);
  put16(h + 20, s.height);
  if (f.footerAt + 4096 <= f.bytes.size()) {
    if (s.footerTag) std::memcpy(f.footer(), "TOOF", 4);
    put16(f.footer() + 4, s.footerLength);
  }
  return f;
}

int Parse(const Frame& f, CAM_IMAGE_INFO* info, uint32_t* flags) {
  CImageInfo reader;
  return reader.ParseImageInfo(f.bytes.data(), f.bytes.size(), info, flags);
}

TEST(ImageInfo, EveryFieldOfALiveFrameAndItsAverages) {
  FrameFields fields;
  Frame f = MakeFrame(fields);
  uint8_t* h = f.bytes.data();
  h[9] = 0xFE;  // binning 2
  h[11] = 0x07;  // direction 3, DEF 1
  h[13] = 0x01;
  put16(h + 36, 1234);
  put16(h + 40, 5678);
  uint8_t* t = f.footer();
  put16(t + 8, 256);  // red gain 2.0
  put16(t + 10, 64);  // blue gain 0.5
  t[12] = 0x34, t[13] = 0x12, t[14] = 0xFF;
  put32(t + 16, 100);
  put32(t + 20, 1000000);
  put32(t + 24, 7);
  put32(t + 28, 0);
  put16(t + 32, 0), put16(t + 34, 0), put16(t + 36, 2), put16(t + 38, 4);  // AE window Y, X, H, W
  put32(t + 40, 1000), put32(t + 44, 1001), put32(t + 48, 1002), put32(t + 52, 1000);
  put16(t + 56, 1), put16(t + 58, 0xF801), put16(t + 60, 4), put16(t + 62, 4);  // high bits do not count
  put32(t + 64, 0xABCDEF01);
  put16(t + 68, 10), put16(t + 70, 20), put16(t + 72, 30), put16(t + 74, 40);
  put32(t + 76, 11), put32(t + 88, 44);
  put16(t + 92, 1), put16(t + 94, 2), put16(t + 96, 3), put16(t + 98, 4);
  t[100] = 0x01, t[101] = 0x02, t[102] = 0xFF;
  t[104] = 3, t[106] = 2, t[108] = 1;
  t[112] = 0x00, t[113] = 0x10, t[114] = 0xC0;  // AEK 4096 (1.0), high bits dropped

  CAM_IMAGE_INFO info{};
  uint32_t flags = 0xFFFF;
  ASSERT_EQ(Parse(f, &info, &flags), 1);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(info.HEADID, 0x48454144u);
  EXPECT_EQ(info.VER, 0x31);
  EXPECT_EQ(info.LV, 1);
  EXPECT_EQ(info.ST, 0);
  EXPECT_EQ(info.BINMD, 2);
  EXPECT_EQ(info.DIR, 3);
  EXPECT_EQ(info.DEF, 1);
  EXPECT_EQ(info.CS, 1);
  EXPECT_EQ(info.SZW, 340);
  EXPECT_EQ(info.MEEXP1, 1234);
  EXPECT_EQ(info.MEEXP2, 5678);
  EXPECT_EQ(info.FOOTID, 0x464F4F54u);
  EXPECT_EQ(info.GAINR, 256);
  EXPECT_EQ(info.GAINB, 64);
  EXPECT_EQ(info.FCSK, 0x1F1234u);
  EXPECT_EQ(info.AEK, 4096u);
  EXPECT_EQ(info.AEW, 4);
  EXPECT_EQ(info.AEH, 2);
  EXPECT_EQ(info.WBX, 1);
  EXPECT_EQ(info.WBY, 1);
  EXPECT_EQ(info.FCS, 0xABCDEF01u);
  EXPECT_EQ(info.FCSX, 20);
  EXPECT_EQ(info.FCSY, 10);
  EXPECT_EQ(info.FCSW, 40);
  EXPECT_EQ(info.FCSH, 30);
  EXPECT_EQ(info.M4R, 11u);
  EXPECT_EQ(info.M4B, 44u);
  EXPECT_EQ(info.M4X, 2);
  EXPECT_EQ(info.M4W, 4);
  EXPECT_EQ(info.FRMCNT, 0x070201u);
  EXPECT_EQ(info.TRSNUM, 3);
  EXPECT_EQ(info.TRSNO, 2);
  EXPECT_EQ(info.MC, 1);
  // AE: two sites per colour, scaled by AEK / 4096; 255 at the top.
  EXPECT_EQ(info.AEAVR, 50u);
  EXPECT_EQ(info.AEAVGR, 255u);
  EXPECT_EQ(info.AEAVGB, 3u);  // 3.5, cut by the shift
  EXPECT_EQ(info.AEAVB, 0u);
  // WB: four sites per colour; red and blue sums through their gains.
  EXPECT_EQ(info.WBAVR, 500u);
  EXPECT_EQ(info.WBAVGR, 250u);
  EXPECT_EQ(info.WBAVGB, 251u);
  EXPECT_EQ(info.WBAVB, 125u);
}

TEST(ImageInfo, DefectsSetTheirFlags) {
  struct Case {
    const char* what;
    FrameFields fields;
    size_t size;  // 0: just fits
    uint32_t flags;
  };
  auto with = [](auto change) {
    FrameFields s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"valid live", FrameFields{}, 0, 0},
      {"version 0x32", with([](FrameFields& s) { s.version = 0x32; }), 0, 0x02},
      {"live and still", with([](FrameFields& s) { s.flags = 3; }), 0, 0x80},
      {"neither live nor still", with([](FrameFields& s) { s.flags = 0; }), 0, 0x80},
      {"live 690 x 1548", with([](FrameFields& s) { s.width = 690, s.height = 1548; }), 0, 0x10},
      {"still 690 x 1548", with([](FrameFields& s) { s.flags = 2, s.width = 690, s.height = 1548; }), 0, 0},
      // The footer is then looked for right behind the header, among the pixels.
      {"colour type 2", with([](FrameFields& s) { s.colour = 2, s.footerTag = false; }), 4096 + 340 * 256 + 4096, 0x0C},
      {"footer length 100", with([](FrameFields& s) { s.footerLength = 100; }), 0, 0x40},
      {"header length 2048", with([](FrameFields& s) { s.headerLength = 2048; }), 0, 0x20},
      {"footer tag missing", with([](FrameFields& s) { s.footerTag = false; }), 0, 0x08},
      // An accepted still size that does not fit the QZ630's transfer buffer.
      {"still 1380 x 3096 in 11206656 bytes",
       with([](FrameFields& s) { s.flags = 2, s.colour = 0, s.width = 1380, s.height = 3096; }), 11206656, 0x10},
      {"footer one byte short", FrameFields{}, 4096 + 340 * 256 + 4095, 0x10},
      {"shorter than a header", FrameFields{}, 4095, 0x20},
  };
  for (const auto& k : cases) {
    const Frame f = MakeFrame(k.fields, k.size);
    CAM_IMAGE_INFO info{};
    info.AEAVR = 77;
    uint32_t flags = 0xFFFF;
    EXPECT_EQ(Parse(f, &info, &flags), k.flags == 0 ? 1 : 0) << k.what;
    EXPECT_EQ(flags, k.flags) << k.what;
    if (k.flags != 0) {
      EXPECT_EQ(info.AEAVR, 77u) << k.what;  // no averages from a flagged frame
    }
  }
  // Fields behind a version error are parsed all the same.
  const Frame f = MakeFrame(with([](FrameFields& s) { s.version = 0x32; }));
  CAM_IMAGE_INFO info{};
  uint32_t flags = 0;
  Parse(f, &info, &flags);
  EXPECT_EQ(info.SZW, 340);
  EXPECT_EQ(info.FOOTL, 4096);
  EXPECT_EQ(info.FOOTID, 0x464F4F54u);
}

TEST(ImageInfo, AHeaderMarkInTheOtherByteOrderIsNoHeader) {
  Frame f = MakeFrame(FrameFields{});
  std::memcpy(f.bytes.data(), "HEAD", 4);
  CAM_IMAGE_INFO info{};
  uint32_t flags = 0;
  EXPECT_EQ(Parse(f, &info, &flags), 0);
  EXPECT_EQ(flags, 0x01u);
  CImageInfo reader;
  EXPECT_EQ(reader.SkipHeader(f.bytes.data()), f.bytes.data());
  std::memcpy(f.bytes.data(), "DAEH", 4);
  EXPECT_EQ(reader.SkipHeader(f.bytes.data()), f.bytes.data() + 4096);
}

TEST(ImageInfo, StillFramesKeepTheLiveAverages) {
  Frame f = MakeFrame(FrameFields{.flags = 2});
  f.footer()[108] = 1;
  put32(f.footer() + 16, 5000);
  CAM_IMAGE_INFO info{};
  info.AEAVR = 9;
  info.WBAVB = 8;
  uint32_t flags = 0;
  ASSERT_EQ(Parse(f, &info, &flags), 1);
  EXPECT_EQ(info.MC, 0);
  EXPECT_EQ(info.AEAVR, 9u);
  EXPECT_EQ(info.WBAVB, 8u);
}

TEST(ImageInfo, AOneColumnWindowAtAnOddColumnHasNoRedSites) {
  CAM_IMAGE_INFO info{};
  info.LV = 1;
  info.AEK = 4096;
  info.AEX = 3, info.AEY = 0, info.AEW = 1, info.AEH = 4;
  info.AER = info.AEGR = info.AEGB = info.AEB = 400;
  CImageInfo::CalcAverage(&info);
  EXPECT_EQ(info.AEAVR, 0u);
  EXPECT_EQ(info.AEAVGB, 0u);
  EXPECT_EQ(info.AEAVGR, 200u);
  EXPECT_EQ(info.AEAVB, 200u);
  // A quotient of 1048576 is the top.
  info.AEX = 0, info.AEW = 2, info.AEH = 2;
  info.AER = 256;  // one site: 256 x 4096 = 1048576
  CImageInfo::CalcAverage(&info);
  EXPECT_EQ(info.AEAVR, 255u);
}

TEST(ImageInfo, BytesPerPixelByColourType) {
  const struct {
    uint8_t colour, sampleWidth;
    unsigned bytes;
  } cases[] = {{0, 0, 4}, {1, 0, 1}, {1, 1, 2}, {5, 3, 2}, {5, 2, 1}, {4, 0, 2}, {2, 0, 0}, {3, 1, 0}, {7, 0, 0}};
  for (const auto& k : cases) EXPECT_EQ(CImageInfo::GetBytePerPixel(k.colour, k.sampleWidth), k.bytes);
}

class ImageInfoLogs : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
  }
  static std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::filesystem::path> Files(const std::string& prefix) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
  }
};

TEST_F(ImageInfoLogs, OnlyTheExactSettingSwitchesALogOn) {
  const Frame f = MakeFrame(FrameFields{});
  for (const char* value : {"text", "DMP ", "dmp", ""}) {
    settings(std::string("[DEBUG]\nImageInfoLog=\"") + value + "\"\n");
    CImageInfo reader;
    reader.OutputTextLog(f.bytes.data(), f.bytes.size());
    reader.OutputDumpLog(f.bytes.data(), f.bytes.size());
  }
  EXPECT_TRUE(Files("ImageInfoLog").empty());
}

TEST_F(ImageInfoLogs, TextLogHasAHeaderLineAndNamesTheFlags) {
  settings("[DEBUG]\nImageInfoLog=TEXT\n");
  Frame good = MakeFrame(FrameFields{});
  put32(good.footer() + 16, 0xAB);
  good.footer()[104] = 2, good.footer()[106] = 1;
  const Frame bad = MakeFrame(FrameFields{.version = 0x32, .footerLength = 100});
  CImageInfo reader;
  reader.OutputTextLog(good.bytes.data(), good.bytes.size());
  reader.OutputTextLog(bad.bytes.data(), bad.bytes.size());
  const auto files = Files("ImageInfoLogTxt(");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".csv");
  std::istringstream text(ReadAll(files[0]));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("TIME,INTERVAL,HEADID,HEADL,VER,SZW,SZH,LV,ST,", 0), 0u);
  EXPECT_NE(lines[1].find(",DAEH,4096,0031,340,256,1,0,00,01,0,00,00,00,0,0,TOOF,4096,000000AB,"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find(",[1/2],0"), std::string::npos) << lines[1];
  // Version and footer-length errors, by name, in bit order.
  EXPECT_EQ(lines[3], "\x83o\x81[\x83W\x83\x87\x83\x93\x83G\x83\x89\x81[  "
                      "\x83t\x83" "b\x83^\x83T\x83" "C\x83Y\x83G\x83\x89\x81[ ");
}

TEST_F(ImageInfoLogs, DumpLogShowsHeaderAndFooterBytes) {
  settings("[DEBUG]\nImageInfoLog=DMP\n");
  const Frame f = MakeFrame(FrameFields{});
  CImageInfo reader;
  reader.OutputDumpLog(f.bytes.data(), f.bytes.size());
  // A footer past the buffer is not read.
  reader.OutputDumpLog(f.bytes.data(), f.bytes.size() - 1);
  const auto files = Files("ImageInfoLogDMP(");
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadAll(files[0]);
  EXPECT_EQ(text.rfind("HEAD:\nPRMH_00 4441 4548 0010 3100 0100 0100 0000 0000 \nPRMH_04 5401 0000 0001 0000 ", 0), 0u)
      << text.substr(0, 120);
  EXPECT_NE(text.find("\nPRMH_1C 0000 0000 0000 0000 \n"), std::string::npos);
  const std::string footerAt = " = " + std::to_string(4096 + 340 * 256) + "\nFOOT:\nPRMF_00 544F 4F46 0010 ";
  EXPECT_NE(text.find(footerAt), std::string::npos);
  EXPECT_NE(text.find("\nPRMF_1C 0000 0000 \n"), std::string::npos);
  // The second frame: the live-size complaint.
  EXPECT_NE(text.find("(\x83\x89\x83" "C\x83u)"), std::string::npos);
}

TEST_F(ImageInfoLogs, AFrameOfTheSimulatedQZ630Parses) {
  const auto frame = fgtest::SimulatedQZ630LiveFrame(dir_ / "Simulator.ini");
  ASSERT_FALSE(frame.empty());
  CImageInfo reader;
  CAM_IMAGE_INFO info{};
  uint32_t flags = 0xFF;
  EXPECT_EQ(reader.ParseImageInfo(frame.data(), frame.size(), &info, &flags), 1);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(info.SZW, 680);
  EXPECT_EQ(info.SZH, 512);
  EXPECT_EQ(info.LV, 1);
}

}  // namespace
