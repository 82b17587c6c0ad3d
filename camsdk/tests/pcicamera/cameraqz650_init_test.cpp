// The PCI camera's start-up through the exported functions over the Korvel64
// stand-in: the default parameters as the camera holds them, the start-up's
// failures and time-out, the error monitor, deletion, and the helpers the
// start-up and the frame paths share.
#include <fstream>
#include <thread>

#include "pcicamera/qz650_fixture.h"

namespace {

using namespace qz650test;

class OpenQZ650 : public CCameraQZ650 {
 public:
  using CCameraQZ650::CheckFrameData;
  using CCameraQZ650::CreateShadingDataForCamera;
  using CCameraQZ650::SetRawDataHeader;
  void Set(int32_t swDev, int32_t type, int32_t binning) {
    m_bLvSwDevFlg = swDev;
    m_kLvCCDImageType = type;
    m_kLvBinningMode = binning;
  }
};

using Qz650Start = Qz650Test;

TEST_F(Qz650Start, RefusalsBeforeTheStart) {
  ctl_->PresentBoard(0, board());
  camera_ = CAM_CreateCameraEx("QZ650:1", 1);
  ASSERT_NE(camera_, nullptr);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 1, nullptr), 0);
  EXPECT_EQ(lastError(), 7);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), 18);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_CONNECTED);
}

TEST_F(Qz650Start, TheStartUpSetsTheDefaults) {
  ctl_->PresentBoard(0, board());
  // Bits 4 to 6 set and bit 0 kept: the start-up clears 4 to 6 and sets 2 and 3.
  ctl_->SetParameter(0, 0x0F0C, {0x71, 0, 0, 0});
  start();
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  EXPECT_EQ(ctl_->Status(0), 2);
  EXPECT_EQ(readBack32(0x0602), 0u);       // LV_MOD
  EXPECT_EQ(readBack32(0x0104), 1u);       // AE_MOD
  EXPECT_EQ(readBack32(0x0108), 39u);      // EXP_T, first time
  EXPECT_EQ(readBack32(0x010F), 0x10000u); // AE_TGT
  EXPECT_EQ(readBack32(0x0100), 1u);       // SNS
  EXPECT_EQ(readBack(0x0111, 8), (std::vector<uint16_t>{5, 0, 10000, 0}));
  EXPECT_EQ(readBack32(0x010A), 250000u);  // EXP_LIM
  EXPECT_EQ(readBack(0x0204, 8), (std::vector<uint16_t>{128, 128, 128, 0}));
  EXPECT_EQ(readBack(0x050A, 8), (std::vector<uint16_t>{77, 150, 29, 0}));
  EXPECT_EQ(readBack(0x0520, 8), (std::vector<uint16_t>{1, 1, 0, 0}));
  EXPECT_EQ(readBack32(0x0F0C), 0x0Du);
  EXPECT_EQ(readBack(0x0102, 8), (std::vector<uint16_t>{0, 0, 1920, 1200}));  // AE area
  EXPECT_EQ(readBack(0x010C, 8), (std::vector<uint16_t>{0, 0, 1920, 1200}));  // AE histogram area
  EXPECT_EQ(readBack32(0x0502), 1u);       // IP_SHARP
  EXPECT_EQ(readBack(0x0504, 4), (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(readBack(0x010B, 4), (std::vector<uint16_t>{1, 1}));  // EXP_ROT with HdrFrameRate 1
  // Every shading table got the data built from the EEPROM's line entries.
  for (int t = 0; t < korvel::kShadingTables; ++t) EXPECT_FALSE(ctl_->ShadingTable(0, t).empty()) << t;
  EXPECT_TRUE(ctl_->SameTableMemory(0, 0, 39));
  // Deleting the idle camera powers its unit off.
  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
  EXPECT_EQ(commands(), std::vector<uint64_t>{0x1009});
  EXPECT_EQ(ctl_->Status(0), 1);
  EXPECT_EQ(ctl_->OpenHandles(), 0);
}

TEST_F(Qz650Start, TheModuleVariantHasItsOwnProcessingDefaults) {
  ctl_->PresentBoard(0, board("QZU900"));
  start("QZM650:1");
  EXPECT_EQ(readBack32(0x0502), 3u);
  EXPECT_EQ(readBack(0x0504, 4), (std::vector<uint16_t>{2, 0}));
  EXPECT_EQ(readBack32(0x0104), 1u);
}

TEST_F(Qz650Start, AUnitThatStaysOffFailsTheStartUp) {
  korvel::BoardSetup b = board();
  b.powerOn = false;
  ctl_->PresentBoard(0, b);
  create();
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX, 1, kStartUp));
  EXPECT_EQ(callbacks_.of(kCAM_INITCAMERAEX)[0].error, 5);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_CONNECTED);
  EXPECT_EQ(lastError(), 0);
  // Nothing of the failed start-up went out after the power-on command.
  EXPECT_TRUE(ctl_->Parameter(0, 0x0602).empty());
}

TEST_F(Qz650Start, ATimeOutAnswersOnceAndTheLateResultIsDropped) {
  korvel::BoardSetup b = board();
  b.powerOnMs = 1200;
  ctl_->PresentBoard(0, b);
  create();
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  // Everything is refused while the start-up runs, the error queries included.
  tagCAM_ERROR error = kCAM_NO_ERROR;
  EXPECT_EQ(CAM_GetLastErrorEx(camera_, 1, &error), 0);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_INITIALIZING);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX, 1, kStartUp));
  EXPECT_EQ(callbacks_.of(kCAM_INITCAMERAEX)[0].error, 19);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_CONNECTED);
  // The delete waits for the start-up thread, which finishes and reports nothing more.
  ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
  EXPECT_EQ(callbacks_.of(kCAM_INITCAMERAEX).size(), 1u);
  EXPECT_EQ(ctl_->OpenHandles(), 0);
}

TEST_F(Qz650Start, InsideTheStartUpCallbackNeitherDeleteNorANewStartWaitsForItself) {
  ctl_->PresentBoard(0, board());
  std::vector<int> inside;
  callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice&) {
    inside.push_back(CAM_DeleteCameraEx(handle, 1));
    inside.push_back(CAM_InitCameraEx(handle, 0, nullptr));
  };
  start();
  EXPECT_EQ(inside, (std::vector<int>{0, 0}));
  callbacks_.onNotice = nullptr;
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  // Outside the callback a second start-up runs through again.
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX, 2, kStartUp));
  EXPECT_EQ(callbacks_.of(kCAM_INITCAMERAEX)[1].error, 0);
}

TEST_F(Qz650Start, TheMonitorReportsTheFirstCameraError) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nMonitorErrorTimeInterval=20\n");
  start();
  ctl_->SetError(0, 0x2002);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX));
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX)[0].error, 115);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_ERROR);
  // Monitoring has ended: no second report.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).size(), 1u);
  uint32_t timeout = 0;
  EXPECT_EQ(CAM_GetTimeoutEx(camera_, 1, &timeout), 0);
  ctl_->SetError(0, 0);
  EXPECT_EQ(lastError(), 4);
}

TEST_F(Qz650Start, NoMonitorWithAZeroInterval) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nMonitorErrorTimeInterval=0\n");
  start();
  ctl_->SetError(0, 0x2002);
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(callbacks_.of(kCAM_ERROREX).empty());
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
}

TEST(Qz650Helpers, FirmwareModeTables) {
  struct Sia {
    int32_t b, c, t, m, k, value;
  };
  for (const Sia s : {Sia{0, 1, 0, 0, 5, 4}, Sia{1, 2, 0, 0, 1, 11}, Sia{0, 2, 7, 2, 0, 16}, Sia{0, 1, 9, 0, 0, 28},
                      Sia{1, 1, 8, 1, 0, -1}, Sia{0, 1, 0, 3, 0, 24}, Sia{0, 2, 0, 0, 2, -1}})
    EXPECT_EQ(CCameraQZ650::GetSiaModeForFw(s.b, s.c, s.t, s.m, s.k), s.value) << s.b << s.c << s.t << s.m << s.k;
  struct Lv {
    int32_t b, c, t, k, value;
  };
  for (const Lv l : {Lv{0, 1, 0, 0, 0}, Lv{0, 2, 0, 0, 1}, Lv{1, 1, 0, 5, 12}, Lv{0, 1, 1, 3, 7}, Lv{1, 1, 1, 0, 15},
                     Lv{0, 1, 2, 0, -1}, Lv{2, 1, 0, 0, -1}})
    EXPECT_EQ(CCameraQZ650::GetLvModeForFw(l.b, l.c, l.t, l.k), l.value) << l.b << l.c << l.t << l.k;
  EXPECT_EQ(CCameraQZ650::GetIsoForFw(12800), 6);
  EXPECT_EQ(CCameraQZ650::GetIsoForFw(200), 0);
  EXPECT_EQ(CCameraQZ650::GetSharpnessForFw(5), 3);
  EXPECT_EQ(CCameraQZ650::GetLutModeForFw(1), 1);
  EXPECT_EQ(CCameraQZ650::GetLutModeForFw(7), 1);
  EXPECT_EQ(CCameraQZ650::GetNRModeForFw(1003), 3);
  EXPECT_EQ(CCameraQZ650::GetExpModeForFw(12), 12);
  EXPECT_EQ(CCameraQZ650::GetExpModeForFw(2), -1);
}

TEST_F(Qz650Start, ValueListsAreDecimalLines) {
  const uint16_t values[] = {0, 7, 65535};
  ASSERT_EQ(CCameraQZ650::WriteValueList(values, 3, dir_ / "list.csv"), 1);
  std::ifstream file(dir_ / "list.csv", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "0\r\n7\r\n65535\r\n");
  EXPECT_EQ(CCameraQZ650::WriteValueList(values, 3, dir_ / "missing" / "list.csv"), 0);
}

TEST_F(Qz650Start, ShadingDataCarriesTheLineEntriesOfTheEeprom) {
  ctl_->PresentBoard(0, board());
  OpenQZ650 camera;
  ASSERT_EQ(camera.InitializeCamera(0, nullptr, 0), 1);
  // The stand-in's EEPROM: column 10 of the even rows 100, column 11 of the odd rows 200.
  std::vector<uint32_t> out(CCameraQZ650::kShadingBytes / 4, 0xFFFFFFFFu);
  ASSERT_EQ(camera.CreateShadingDataForCamera(out.data(), 8192, nullptr, nullptr), 1);
  auto word = [&](uint32_t row, uint32_t column) { return out[row * 2048 + column]; };
  EXPECT_EQ(word(0, 10), 1024u << 16 | 100);  // picture row 10 (even)
  EXPECT_EQ(word(1, 10), 1024u << 16);
  EXPECT_EQ(word(1, 11), 1024u << 16 | 200);
  EXPECT_EQ(word(0, 11), 1024u << 16);
  EXPECT_EQ(word(1215, 1935), 1024u << 16);
  EXPECT_EQ(word(0, 1936), 0xFFFFFFFFu);  // the row's padding is left alone
  // A correction and gain of the caller's own are taken as they are.
  std::vector<uint16_t> gain(1936u * 1226u, 7), correction(1936u * 1226u, 3);
  ASSERT_EQ(camera.CreateShadingDataForCamera(out.data(), 8192, gain.data(), correction.data()), 1);
  EXPECT_EQ(word(5, 10), 7u << 16 | 3);
  // A count beyond 248 entries means no line data.
  ctl_->SetEeprom(0, 0xA000, {249, 0});
  ASSERT_EQ(camera.CreateShadingDataForCamera(out.data(), 8192, nullptr, nullptr), 1);
  EXPECT_EQ(word(0, 10), 1024u << 16);
}

TEST(Qz650Helpers, RawHeaderAndFrameCheck) {
  OpenQZ650 camera;
  KorvelFrameBuffer frame;
  frame.info.width = 1936;
  frame.info.height = 1226;
  frame.frameWord = 0x1234;
  uint8_t header[58];
  std::memset(header, 0xEE, sizeof header);
  ASSERT_EQ(camera.SetRawDataHeader(&frame, header), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 7), "QZRAW03");
  EXPECT_EQ(header[7], 0xEE);
  EXPECT_EQ(U32(reinterpret_cast<uint64_t>(header), 10), 1936u);
  EXPECT_EQ(U32(reinterpret_cast<uint64_t>(header), 30), 1928u);
  EXPECT_EQ(header[48] | header[49] << 8, 0x1234);
  EXPECT_EQ(header[50], 77);
  EXPECT_EQ(header[56], 1);  // noise reduction 1 after construction
  EXPECT_EQ(camera.SetRawDataHeader(nullptr, header), 0);

  // Raw live frames pass at the size their binning gives.
  frame.info.lvImageType = 1;
  struct Case {
    int32_t swDev, binning;
    uint32_t width, height;
    int passes;
  };
  for (const Case c : {Case{0, 0, 1936, 1226, 1}, Case{0, 1, 968, 608, 1}, Case{0, 1, 1936, 1226, 0},
                       Case{0, 0, 968, 608, 0}, Case{1, 0, 5, 5, 1}}) {
    camera.Set(c.swDev, 1, c.binning);
    frame.info.outputWidth = c.width;
    frame.info.outputHeight = c.height;
    EXPECT_EQ(camera.CheckFrameData(&frame), c.passes) << c.binning << " " << c.width;
  }
  camera.Set(0, 0, 0);
  EXPECT_EQ(camera.CheckFrameData(&frame), 0);  // a raw frame while normal frames are due
}

}  // namespace
