// The USB-core camera QZ660 through the exported functions against the
// simulated camera: enumeration, opening, initialisation, the permission
// table, live view with its hand-over, time-outs and receive errors, the
// error monitor, update events and the regions written to the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "platform/testkit/hostile_files.h"
#include "qz660test.h"
#include "usbcore/cameraqz660.h"
#include "usbcore/coreproperties.h"

namespace qz660test {
namespace {

using namespace usbcore;

std::vector<std::string> enumerate() {
  char storage[4][33] = {};
  char* names[4] = {storage[0], storage[1], storage[2], storage[3]};
  if (CAM_EnumCameraEx(1, names, 4, 33) != 1) return {};
  std::vector<std::string> out;
  for (auto* n : names)
    if (n[0]) out.emplace_back(n);
  return out;
}

TEST_F(Qz660Test, EnumerationNamesTheAttachedModelThroughEitherDoor) {
  EXPECT_TRUE(enumerate().empty());  // nothing attached

  attach(7);
  EXPECT_EQ(enumerate(), std::vector<std::string>{"QZ660:1"});
  door_.reset();

  attach(5);
  EXPECT_EQ(enumerate(), std::vector<std::string>{"QZM660:1"});
  door_.reset();

  // An unknown product is no QZ660.
  attach(9);
  EXPECT_TRUE(enumerate().empty());
  door_.reset();

  // The simulator only when [QZDIO] Simulator=2 selects it.
  serve(7);
  EXPECT_TRUE(enumerate().empty());
  settings("[QZDIO]\nSimulator=2\nMonitorErrorInterval=0\n");
  EXPECT_EQ(enumerate(), std::vector<std::string>{"QZ660:1"});
}

TEST_F(Qz660Test, InitWritesTheInitialParametersInOrder) {
  attach();
  settings("[QZDIO]\nMonitorErrorInterval=0\n[QZ660]\nTargetCisTemp=25\n");
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  EXPECT_EQ(lastError(), 0);

  // The target temperature goes first, as a 2-byte parameter.
  const auto calls = device_->calls();
  const auto param = std::find_if(calls.begin(), calls.end(), [](const coresim::LoggedCall& c) {
    return c.code == core::CORE_OP_SET_DATA && c.params[0] == core::CORE_CMD_ID_PARAM_SET;
  });
  const auto firstProp = std::find_if(calls.begin(), calls.end(), [](const coresim::LoggedCall& c) {
    return c.code == core::CORE_OP_SET_DATA && c.params[0] == core::CORE_CMD_ID_PROP_SET;
  });
  ASSERT_NE(param, calls.end());
  EXPECT_LT(param - calls.begin(), firstProp - calls.begin());
  EXPECT_EQ(param->params[1], 0x52u);
  EXPECT_EQ(param->params[2], 1u);
  EXPECT_EQ(param->data, (std::vector<uint8_t>{25, 0}));

  const auto writes = propertyWrites();
  auto at = [&](uint32_t id) {
    return std::find_if(writes.begin(), writes.end(), [&](const auto& w) { return w.first == id; });
  };
  const std::vector<uint32_t> fullArea{0, 0, 9995, 9993};
  for (uint32_t id : {CORE_PROPERTY_ID_EXP_AE_AREA_LEFT, CORE_PROPERTY_ID_WB_AREA_LEFT, CORE_PROPERTY_ID_BB_AREA_LEFT,
                      CORE_PROPERTY_ID_FOCUS_AREA_LEFT}) {
    ASSERT_NE(at(id), writes.end()) << id;
    EXPECT_EQ(at(id)->second, fullArea) << id;
  }
  const std::pair<uint32_t, uint32_t> singles[] = {
      {CORE_PROPERTY_ID_IMG_CONTRAST, 2},     {CORE_PROPERTY_ID_WB_MODE, 1},
      {CORE_PROPERTY_ID_IMG_NOISE_REDUCTION, 1}, {CORE_PROPERTY_ID_IMG_SHIFT_BC, 1},
      {CORE_PROPERTY_ID_IMG_CUSTOM_CONTRAST, 0}, {CORE_PROPERTY_ID_EXP_MODE, 1},
      {CORE_PROPERTY_ID_LIVE_IMAGE_SIZE, 1},  {CORE_PROPERTY_ID_STILL_IMAGE_SIZE, 3}};
  for (const auto& [id, value] : singles) {
    ASSERT_NE(at(id), writes.end()) << id;
    EXPECT_EQ(at(id)->second, std::vector<uint32_t>{value}) << id;
  }
  // In the order of the table: still before live, live before exposure, AE area before WB area.
  EXPECT_LT(at(CORE_PROPERTY_ID_STILL_IMAGE_SIZE), at(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE));
  EXPECT_LT(at(CORE_PROPERTY_ID_LIVE_IMAGE_ROI_X), at(CORE_PROPERTY_ID_EXP_AE_LOCK));
  EXPECT_LT(at(CORE_PROPERTY_ID_EXP_AE_AREA_LEFT), at(CORE_PROPERTY_ID_WB_AREA_LEFT));
  EXPECT_LT(at(CORE_PROPERTY_ID_IMG_SHIFT_BC), at(CORE_PROPERTY_ID_TRG_IN_TYPE));
  // Then the clock: six words of the local date and time.
  const auto clock = device_->lastData(core::CORE_CMD_ID_TIME_SET);
  ASSERT_EQ(clock.size(), 24u);
  uint32_t year = 0;
  std::memcpy(&year, clock.data(), 4);
  EXPECT_GE(year, 2024u);
  EXPECT_EQ(device_->countCalls(core::CORE_CMD_ID_LUT_GET), 8u);
}

TEST_F(Qz660Test, FailedInitStepsReportThroughTheInitCallback) {
  attach();
  controls_->failProperty(CORE_PROPERTY_ID_EXP_AE_LOCK);
  EXPECT_EQ(open(), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(state(), DIO_STATE_UNINITIALIZED);
  // The writes before the failing one stay in the camera; none after it went out.
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE), std::vector<uint32_t>{1});
  EXPECT_TRUE(device_->property(CORE_PROPERTY_ID_EXP_MODE).empty());

  // A tone table that cannot be read fails the init with an error, not 0.
  controls_->failCommand(core::CORE_CMD_ID_LUT_GET);
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX, 2));
  EXPECT_NE(callbacks_.of(kCAM_INITCAMERAEX).back().error, 0);
  EXPECT_EQ(state(), DIO_STATE_UNINITIALIZED);
}

TEST_F(Qz660Test, AProcessEndingWithItsCameraOpenExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nothing the start-up left behind (its thread) keeps the exit from being clean.
  EXPECT_EXIT(
      {
        attach();
        if (open() != 0) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Qz660Test, OperationChecksAndThePermissionTable) {
  attach();
  ASSERT_TRUE(create(false));
  EXPECT_EQ(CAM_InitCameraEx(camera_, 1, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_NO_CALLBACK_FUNC);
  // Opened already: a second opening fails with 5 and keeps the first connection.
  EXPECT_EQ(camera_->InitializeCamera(0, nullptr, 0), 0);
  EXPECT_EQ(lastError(), 5);

  CAM_RegisterCallbackEx(camera_, &Callbacks::Entry, &callbacks_);
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX));
  EXPECT_EQ(callbacks_.of(kCAM_INITCAMERAEX)[0].error, 0);

  EXPECT_EQ(CAM_SetLastErrorEx(camera_, 1, static_cast<tagCAM_ERROR>(226), nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(CAM_SetLastErrorEx(camera_, 1, static_cast<tagCAM_ERROR>(225), nullptr), 1);
  EXPECT_EQ(lastError(), 225);

  char text[256] = {};
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(21), text), 1);
  EXPECT_STREQ(text, "5Gbps");
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(5), text), 1);
  EXPECT_STREQ(text, "2.3.69");  // 0x02030045
  EXPECT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(3), text), 0);
  EXPECT_EQ(lastError(), kCAM_EST_INVALID_DEVICE_ID);

  // The table itself: rows without a cell for states 2 and 8; state 9 only deletes.
  for (int id = 0; id <= 190; ++id) {
    if (CCameraQZDIO::PermissionCell(id, 0) < 0) continue;
    EXPECT_EQ(CCameraQZDIO::PermissionCell(id, DIO_STATE_INITIALIZING), 0) << id;
    EXPECT_EQ(CCameraQZDIO::PermissionCell(id, DIO_STATE_UPDATE), 0) << id;
    EXPECT_EQ(CCameraQZDIO::PermissionCell(id, DIO_STATE_ERROR), id == 0 ? 1 : 0) << id;
  }
  EXPECT_EQ(CCameraQZDIO::PermissionCell(55, 3), -1);  // no such row
  EXPECT_EQ(CCameraQZDIO::PermissionCell(118, DIO_STATE_HDR_IDLE), 1);
  EXPECT_EQ(CCameraQZDIO::PermissionCell(119, DIO_STATE_IDLE), 0);

  // Unsupported operations answer 10.
  EXPECT_EQ(CAM_SetPowerStateEx(camera_, 1, static_cast<tagCAM_POWER_STATE>(1)), 0);
  EXPECT_EQ(lastError(), kCAM_API_NOT_SUPPORTED);
  int32_t internal = 0;
  EXPECT_EQ(camera_->GetInternalParam(2, &internal), 1);
  EXPECT_EQ(internal, 13);
}

// The kernel driver's version is the record of Drivers/QZDIO.sys under the
// system folder; one that is no plain file answers at once as a missing one.
TEST_F(Qz660Test, TheDriverVersionComesFromTheSystemFolder) {
  attach();
  ASSERT_EQ(open(), 0);
  const auto system = dir_ / "system";
  std::filesystem::create_directories(system / "Drivers");
  setenv("QZ_SYSTEM_DIR", system.c_str(), 1);
  const auto record = system / "Drivers" / "QZDIO.sys.version";
  char text[256] = {};
  EXPECT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(10), text), 0);
  EXPECT_EQ(lastError(), kCAM_WINAPI_ERROR);
  std::ofstream(record) << "FileVersion=4, 1, 0, 22\n";
  EXPECT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(10), text), 1);
  EXPECT_STREQ(text, "4.1.0.22");
  EXPECT_EQ(platform::testkit::hostileAnswersHere(record, "FileVersion=4, 1, 0, 22\n", [&] {
              const int result = CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(10), text);
              return result == 0 && lastError() == kCAM_WINAPI_ERROR ? "" : "answered " + std::to_string(result);
            }),
            "");
  unsetenv("QZ_SYSTEM_DIR");
}

TEST_F(Qz660Test, ErrorMonitorReportsAWarningOnceAndOnlyDeleteIsLeft) {
  attach();
  settings("[QZDIO]\nMonitorErrorInterval=20\n");
  ASSERT_EQ(open(), 0);
  device_->setResponseWords(core::CORE_CMD_ID_GET_ERROR, {1});
  // Word 1 is not reported.
  const auto asked = device_->countCalls(core::CORE_CMD_ID_GET_ERROR);
  ASSERT_TRUE(eventuallyCalls(core::CORE_CMD_ID_GET_ERROR, asked + 3));
  EXPECT_EQ(callbacks_.count(kCAM_ERROREX), 0u);

  device_->setResponseWords(core::CORE_CMD_ID_GET_ERROR, {3});
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX));
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX)[0].error, kCAM_CCD_HOT_WARNING);
  EXPECT_EQ(state(), DIO_STATE_ERROR);
  const auto polls = device_->countCalls(core::CORE_CMD_ID_GET_ERROR);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(device_->countCalls(core::CORE_CMD_ID_GET_ERROR), polls);  // polling stopped
  EXPECT_EQ(callbacks_.count(kCAM_ERROREX), 1u);
  EXPECT_EQ(device_->countCalls(core::CORE_CMD_ID_ERROR_ACK), 1u);

  std::vector<uint8_t> buffer(2048 * 1500 * 4);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  EXPECT_EQ(CAM_GetLastErrorEx(camera_, 1, &error), 0);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 0);
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1920, 1080), 0);
  EXPECT_EQ(CAM_SetTimeoutEx(camera_, 1, 100), 0);
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
}

TEST_F(Qz660Test, WithoutAMonitorIntervalTheErrorWordIsNeverPolled) {
  attach();
  ASSERT_EQ(open(), 0);
  const auto asked = device_->countCalls(core::CORE_CMD_ID_GET_ERROR);  // the creation's question
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(device_->countCalls(core::CORE_CMD_ID_GET_ERROR), asked);
}

TEST_F(Qz660Test, TheDetailErrorAsksTheCameraAndAWarningStillCreatesIt) {
  attach();
  struct Case {
    uint32_t word;
    int error;
    bool created;
  };
  const Case cases[] = {{3, kCAM_CCD_HOT_WARNING, true}, {2, kCAM_CCD_COOL_WARNING, true}, {4, 118, false},
                        {9, 120, false}};
  for (const auto& c : cases) {
    device_->setResponseWords(core::CORE_CMD_ID_GET_ERROR, {c.word});
    CCameraCore* camera = create();
    tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    if (!c.created) {
      EXPECT_EQ(camera, nullptr) << c.word;
      CAM_EST_GetDetailErrorEx(nullptr, 1, &error, &detail);
      EXPECT_EQ(error, c.error) << c.word;
      continue;
    }
    ASSERT_NE(camera, nullptr) << c.word;
    CAM_GetLastErrorEx(nullptr, 1, &error);
    EXPECT_EQ(error, c.error) << "the creation's warning";
    ASSERT_EQ(CAM_EST_GetDetailErrorEx(camera, 1, &error, &detail), 1);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(detail, kCAM_DETAIL_NONE);
    EXPECT_EQ(camera->GetDetailError(1, nullptr, &detail), 0);
    // Once the camera is fine again the object's own pair shows.
    device_->setResponseWords(core::CORE_CMD_ID_GET_ERROR, {0});
    ASSERT_EQ(CAM_EST_GetDetailErrorEx(camera, 1, &error, &detail), 1);
    EXPECT_EQ(error, kCAM_API_INVALID_PARAM);
    controls_->failCommand(core::CORE_CMD_ID_GET_ERROR);
    EXPECT_EQ(CAM_EST_GetDetailErrorEx(camera, 1, &error, &detail), 0);
    ASSERT_EQ(CAM_EST_GetDetailErrorEx(camera, 1, &error, &detail), 1);
    EXPECT_EQ(error, kCAM_API_INTERNAL_ERROR);
    ASSERT_EQ(CAM_DeleteCameraEx(camera, 1), 1);
    camera_ = nullptr;
  }
}

TEST_F(Qz660Test, UpdateDoneEventsReachTheApplication) {
  attach();
  ASSERT_EQ(open(), 0);
  device_->raiseEvent(core::CORE_EVENT_ID_UPDATE_DONE, 0);
  ASSERT_TRUE(callbacks_.waitFor(kDIO_UPDATE_PROGRESS));
  const auto done = callbacks_.of(kDIO_UPDATE_PROGRESS)[0];
  EXPECT_EQ(done.wParam, 100u);
  EXPECT_EQ(done.error, 0);
  device_->raiseEvent(core::CORE_EVENT_ID_UPDATE_DONE, 5);
  ASSERT_TRUE(callbacks_.waitFor(kDIO_UPDATE_FAILED));
  EXPECT_EQ(callbacks_.of(kDIO_UPDATE_FAILED)[0].wParam, 100u);
  EXPECT_EQ(callbacks_.of(kDIO_UPDATE_FAILED)[0].error, 155);
}

// Live frames are copied into the buffer the application handed over, and
// each hand-over buys one frame.
TEST_F(Qz660Test, LiveFramesComeOnePerHandOverWithTheirRecord) {
  attach();
  ASSERT_EQ(open(), 0);
  std::vector<uint8_t> a(2048 * 1500 * 4), b(a.size());
  std::atomic<int> mismatches{0};
  callbacks_.onNotice = [&](CCameraCore*, const Notice& n) {
    if (n.id != kCAM_1FRAMETRANSFEREX || n.wParam == 0) return;
    // The frame the record points at, against the buffer it was copied into.
    const auto* info = reinterpret_cast<const DioLvImageInfo*>(n.wParam);
    const auto* frame = reinterpret_cast<const uint8_t*>(info->infoBlock) - core::kFrameHeaderBytes;
    const uint8_t* pixels = frame + core::kFrameHeaderBytes + info->infoLength;
    const uint8_t* buffer = callbacks_.count(kCAM_1FRAMETRANSFEREX) % 2 == 0 ? a.data() : b.data();
    for (uint32_t y : {0u, 777u, 1499u})
      for (uint32_t x : {0u, 1023u, 2047u})
        for (int c = 0; c < 3; ++c)
          mismatches += buffer[(y * 2048 + x) * 4 + c] != pixels[y * 2048 * 3 + x * 3 + c];
  };
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, a.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  const Notice first = callbacks_.of(kCAM_1FRAMETRANSFEREX)[0];
  EXPECT_EQ(first.error, 0);
  EXPECT_EQ(first.width, 2048);
  EXPECT_EQ(first.height, 1500);
  EXPECT_EQ(first.exposure.numerator, static_cast<int32_t>(coresim::qz660::kAeExposureUs));
  EXPECT_EQ(first.exposure.denominator, 1000000);
  // No hand-over: the camera goes on sending, no second frame reaches the application.
  const auto sent = controls_->framesSent();
  ASSERT_TRUE(eventually([&] { return controls_->framesSent() >= sent + 3; }));
  EXPECT_EQ(callbacks_.count(kCAM_1FRAMETRANSFEREX), 1u);

  ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, b.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  tagCAM_LV_MOVIE_STATE movie{};
  ASSERT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &movie), 1);
  EXPECT_EQ(movie, 0);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  EXPECT_EQ(mismatches, 0);
  // Stopped: no frame comes after the stop returned.
  const auto frames = callbacks_.count(kCAM_1FRAMETRANSFEREX);
  EXPECT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, a.data()), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(callbacks_.count(kCAM_1FRAMETRANSFEREX), frames);
}

TEST_F(Qz660Test, LiveSizesFollowTheModelTable) {
  attach();
  ASSERT_EQ(open(), 0);
  const tagCAM_LV_BINNING_MODE binned = static_cast<tagCAM_LV_BINNING_MODE>(1);
  EXPECT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, binned), 1);  // 2048 x 1500 bins
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE), std::vector<uint32_t>{2});
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 4096, 3000), 0);
  EXPECT_EQ(lastError(), kCAM_LV_INVALID_IMAGE_SIZE);
  EXPECT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(0)), 1);
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 4096, 3000), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE), std::vector<uint32_t>{3});
  EXPECT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, binned), 0);
  EXPECT_EQ(lastError(), kCAM_LV_INVALID_BINNING_MODE);

  // A new aspect resets the areas to the whole image: 1919 of 1920 is 9994.
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1920, 1080), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_EXP_AE_AREA_LEFT), (std::vector<uint32_t>{0, 0, 9994, 9990}));
  // A live region goes as left, top, width, height.
  const tagCAM_RECTANGLE_EX roi{8, 4, 1031, 771};
  EXPECT_EQ(CAM_LV_SetROI(camera_, 1, &roi), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_LIVE_IMAGE_ROI_X), (std::vector<uint32_t>{8, 4, 1024, 768}));
  const tagCAM_RECTANGLE_EX tiny{0, 0, 6, 6};
  EXPECT_EQ(CAM_LV_SetROI(camera_, 1, &tiny), 0);
  EXPECT_EQ(lastError(), kCAM_LV_INVALID_ROI_RECT);
}

TEST_F(Qz660Test, ALiveRegionIsCutFromTheRowsTheCameraSends) {
  attach();
  ASSERT_EQ(open(), 0);
  const tagCAM_RECTANGLE_EX roi{100, 50, 611, 305};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &roi), 1);
  std::vector<uint8_t> buffer(2048 * 1500 * 4, 0xEE);
  std::atomic<int> mismatches{0};
  callbacks_.onNotice = [&](CCameraCore*, const Notice& n) {
    if (n.id != kCAM_1FRAMETRANSFEREX || n.wParam == 0) return;
    const auto* info = reinterpret_cast<const DioLvImageInfo*>(n.wParam);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(info->infoBlock) + info->infoLength;
    for (uint32_t y = 0; y < 256; y += 51)
      for (uint32_t x = 0; x < 512; x += 73)
        for (int c = 0; c < 3; ++c)
          mismatches += buffer[(y * 512 + x) * 4 + c] != pixels[y * 2048 * 3 + (x + 100) * 3 + c];
  };
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  const Notice first = callbacks_.of(kCAM_1FRAMETRANSFEREX)[0];
  EXPECT_EQ(first.width, 512);
  EXPECT_EQ(first.height, 256);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(buffer[512 * 256 * 4], 0xEE);  // nothing past the region's pixels
}

// Frames whose header does not fit what arrived or what was configured are
// dropped before any copy; the next good one is delivered.
TEST_F(Qz660Test, MisfitFramesAreDroppedBeforeAnyCopy) {
  attach();
  ASSERT_EQ(open(), 0);
  g_OutputLog = 1;
  auto good = [] { return coresim::makeQz660Frame(2048, 1500, 1); };
  auto put = [](std::vector<uint8_t>& f, uint32_t offset, uint32_t v) { std::memcpy(f.data() + offset, &v, 4); };
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(coresim::makeQz660Frame(640, 480, 1));  // other width
  bad.push_back(coresim::UsbCoreDevice::makeFrame(2048, 1500, 3, 1));  // status words past its information
  bad.push_back(good());
  put(bad.back(), core::kFrameHeight, 3000);  // more rows than arrived
  bad.push_back(good());
  put(bad.back(), core::kFramePitch, 2048);  // rows shorter than the pixels
  bad.push_back(good());
  put(bad.back(), core::kFrameInfoLength, 0x7FFFFFF0);  // information past the end
  bad.push_back(good());
  bad.back().resize(bad.back().size() / 2);  // cut short
  for (auto& f : bad) device_->queueFrame(f);
  device_->queueFrame(good());

  std::vector<uint8_t> buffer(2048 * 1500 * 4);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  const Notice first = callbacks_.of(kCAM_1FRAMETRANSFEREX)[0];
  EXPECT_EQ(first.error, 0);
  EXPECT_EQ(first.width, 2048);
  EXPECT_EQ(first.height, 1500);
  // The scripted good frame is the first delivered: its pixels came through.
  EXPECT_EQ(buffer[0], good()[1024]);
  const auto texts = traceTexts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("frame dropped") != std::string::npos; }),
            6);
}

TEST_F(Qz660Test, ATimeOutOnAStalledCameraEndsTheLiveViewOnce) {
  attach();
  ASSERT_EQ(open(), 0);
  std::vector<uint8_t> buffer(2048 * 1500 * 4);
  controls_->stallFrames(true);
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  const Notice timeout = callbacks_.of(kCAM_1FRAMETRANSFEREX)[0];
  EXPECT_EQ(timeout.wParam, 0u);
  EXPECT_EQ(timeout.error, kCAM_LV_MOVIE_TIMEOUT);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(callbacks_.count(kCAM_1FRAMETRANSFEREX), 1u);
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
}

TEST_F(Qz660Test, WithoutATimeOutAStalledCameraIsWaitedFor) {
  attach();
  ASSERT_EQ(open(), 0);
  std::vector<uint8_t> buffer(2048 * 1500 * 4);
  controls_->stallFrames(true);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(callbacks_.count(kCAM_1FRAMETRANSFEREX), 0u);
  EXPECT_EQ(state(), DIO_STATE_LIVE);
}

TEST_F(Qz660Test, AReceiveErrorEndsTheLiveViewWithError73) {
  attach();
  ASSERT_EQ(open(), 0);
  std::vector<uint8_t> buffer(2048 * 1500 * 4);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  // The next answer is no response container: the receive thread fails.
  device_->injectFault(coresim::Fault::BadContainer);
  ASSERT_TRUE(eventually([&] { return state() == DIO_STATE_IDLE; }));
  std::this_thread::sleep_for(200ms);
  bool sawError = false;
  std::size_t errors = 0;
  for (const auto& n : callbacks_.of(kCAM_1FRAMETRANSFEREX)) {
    sawError |= n.error == kCAM_LV_MOVIE_ERROR;
    errors += n.error != 0;
  }
  EXPECT_TRUE(sawError);
  EXPECT_EQ(errors, 1u);
}

}  // namespace
}  // namespace qz660test
