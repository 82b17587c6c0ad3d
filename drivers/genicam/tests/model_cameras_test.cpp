// The seven model cameras: what they answer before bring-up, their status LED
// at bring-up, the run-time log they keep and the camera-stored list they
// publish and keep in step with the settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>
#include <type_traits>

#include "bringup_fixture.h"
#include "cdk/factory.h"
#include "crest_mode.h"
#include "exports.h"
#include "fake_camera_file.h"
#include "fake_events.h"
#include "fake_stream.h"
#include "kit_camera.h"
#include "cdk/frame.h"
#include "cdk/repositories.h"
#include "model_cameras.h"
#include "platform/testkit/hostile_files.h"
#include "platform/text.h"
#include "signal_receiver.h"

namespace {

using namespace kvi::cdk;
using namespace genicamtest;

const std::int32_t kAllModels[] = {kModelZRM800, kModelQZ430,  kModelQZ430M, kModelQZ460,
                                   kModelRB250,  kModelKS512C, kModelKS524M};

std::shared_ptr<CCrestModelCamera> MakeModel(std::int32_t type,
                                             CRunTimeLog::Timing timing = CRunTimeLog::DefaultTiming()) {
  switch (type) {
    case kModelZRM800: return std::make_shared<CZRM800Camera>(0, std::move(timing));
    case kModelQZ430: return std::make_shared<CQZ430Camera>(0, std::move(timing));
    case kModelQZ430M: return std::make_shared<CQZ430MCamera>(0, std::move(timing));
    case kModelQZ460: return std::make_shared<CQZ460Camera>(0, std::move(timing));
    case kModelRB250: return std::make_shared<CRB250Camera>(0, std::move(timing));
    case kModelKS512C: return std::make_shared<CKS512CCamera>(0, std::move(timing));
    default: return std::make_shared<CKS524MCamera>(0, std::move(timing));
  }
}

class Models : public BringUp {
 protected:
  ~Models() override { cdk_GetICameraFactory()->SetConfigDirectory(nullptr); }
  // One connected camera of the model, with a status LED currently at "Other".
  void Model(std::int32_t type) {
    const std::map<std::int32_t, std::string> names{
        {kModelZRM800, "TAVREN ZRM800-CAM-M"}, {kModelQZ430, "TAVREN QZ430"}, {kModelQZ430M, "TAVREN QZ430M"},
        {kModelQZ460, "TAVREN QZ460"},         {kModelRB250, "TAVREN RB250"}, {kModelKS512C, "TAVREN KS-512"},
        {kModelKS524M, "TAVREN KS-524"}};
    const bool mono = GetModelDescription(type)->monochrome != 0;
    Devices({names.at(type)});
    if (type == kModelZRM800) exposureMinimum = 25, exposureIncrement = 1;
    Camera(names.at(type), mono ? std::vector<std::string>{"Mono8", "Mono10p", "Mono12p"}
                                : std::vector<std::string>{"BayerRG8", "BayerRG10p", "BayerRG12p"});
    if (type == kModelZRM800) {
      features->Find("SensorWidth").integer = 3088;
      features->Find("SensorHeight").integer = 2076;
    }
    features->Enumeration("LEDSelector", {"LEDStatus"});
    features->Enumeration("LEDTriggerSource", {"Other", "Off", "CameraStatus", "BlinkingSlow", "BlinkingFast"});
  }
  std::string Led() { return features->Find("LEDTriggerSource").current; }
  // The features a start and a stop use; the abort command by the name given.
  fakecamera::Feature& AcquisitionFeatures(const std::string& abort = "AcquisitionAbort") {
    features->Integer("TLParamsLocked", 0);
    features->Integer("PayloadSize", 64);
    features->Enumeration("AcquisitionMode", {"SingleFrame", "Continuous"});
    features->Command("AcquisitionStart");
    return features->Command(abort);
  }
  // The camera layer's configuration folder: this test's folder; the kit keeps the pointer.
  void LogIntoFolder() {
    logDirectory = platform::utf8ToWide(folder.string() + "/").value();
    cdk_GetICameraFactory()->SetConfigDirectory(logDirectory.c_str());
  }
  std::wstring logDirectory;
  void DisableLed(int value) { std::ofstream(folder / "genicamdrv.ini") << "[GENERAL]\nDisableLED=" << value << "\n"; }
};

TEST_F(Models, BeforeBringUpModelsAnswerVersionThreeNoListAndTheirRepository) {
  for (const std::int32_t type : kAllModels) {
    const auto camera = MakeModel(type);
    EXPECT_EQ(camera->GetInterfaceVersion(), 3) << type;
    EXPECT_EQ(camera->GetStoredHotPixelCount(), type == kModelRB250 ? 0 : -1) << type;
    // Through the kit's interface, as the camera layer asks: what the pointer held is released.
    ICamera& kit = *camera;
    const std::shared_ptr<ICameraHotPixelsRepository> other = CCameraHotPixelsRepository::Create(L"other", 1);
    std::shared_ptr<ICameraHotPixelsRepository> first = other, second = other;
    if (type == kModelRB250) {
      EXPECT_EQ(kit.GetHotPixelsRepository(first), NotSupported);
      EXPECT_EQ(kit.GetHotPixelsRepository(second), NotSupported);
      EXPECT_EQ(first, nullptr);
      EXPECT_EQ(second, nullptr);
    } else {
      EXPECT_EQ(kit.GetHotPixelsRepository(first), Ok) << type;
      EXPECT_EQ(kit.GetHotPixelsRepository(second), Ok) << type;
      EXPECT_NE(first, nullptr) << type;
      EXPECT_NE(first, other) << type;
      EXPECT_EQ(first, second) << type;
    }
    EXPECT_EQ(other.use_count(), 1) << type;
    EXPECT_EQ(camera->GetStatusLampCtrl(), nullptr) << type;
    EXPECT_EQ(camera->RunTimeLog() != nullptr, type != kModelKS512C && type != kModelKS524M) << type;
  }
}

TEST_F(Models, TheStatusLedAtBringUpFollowsTheModelAndTheSetting) {
  struct Case {
    std::int32_t type;
    int disable;
    const char* led;
  };
  const Case cases[] = {
      {kModelZRM800, 1, "EnumEntry_LEDTriggerSource_Off"},
      {kModelQZ430, 1, "EnumEntry_LEDTriggerSource_Off"},
      {kModelQZ430, 0, "EnumEntry_LEDTriggerSource_CameraStatus"},
      {kModelQZ460, 1, "EnumEntry_LEDTriggerSource_CameraStatus"},
      {kModelQZ430M, 1, "EnumEntry_LEDTriggerSource_CameraStatus"},  // its lamp state 1
      {kModelRB250, 0, "EnumEntry_LEDTriggerSource_Other"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    Model(c.type);
    DisableLed(c.disable);
    const auto camera = MakeModel(c.type);
    ASSERT_EQ(camera->Initialize(), Ok) << c.type;
    EXPECT_EQ(Led(), c.led) << c.type << " " << c.disable;
    camera->Uninitialize();
  }
}

// The QZ430M hands the camera layer its lamp once it is up with a status LED;
// a state asked for survives a failed write and is applied at the next bring-up.
TEST_F(Models, OnlyTheQZ430MHasALampControlOverItsStatusLed) {
  for (const std::int32_t type : {kModelQZ430, kModelRB250}) {
    TearDown();
    SetUp();
    Model(type);
    const auto camera = MakeModel(type);
    ASSERT_EQ(camera->Initialize(), Ok) << type;
    EXPECT_EQ(camera->GetStatusLampCtrl(), nullptr) << type;
    camera->Uninitialize();
  }
  TearDown();
  SetUp();
  Model(kModelQZ430M);
  const auto camera = MakeModel(kModelQZ430M);
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto lamp = camera->GetStatusLampCtrl();
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(camera->GetStatusLampCtrl(), lamp);
  std::uint8_t state = 9;
  EXPECT_EQ(lamp->GetLampState(nullptr), InvalidArgument);
  for (const auto& [set, led, read] : {std::tuple{3, "BlinkingFast", 1}, std::tuple{0, "Off", 0},
                                       std::tuple{2, "BlinkingSlow", 1}, std::tuple{1, "CameraStatus", 1}}) {
    ASSERT_EQ(lamp->SetLampState(static_cast<std::uint8_t>(set)), Ok) << set;
    EXPECT_EQ(Led(), std::string("EnumEntry_LEDTriggerSource_") + led);
    ASSERT_EQ(lamp->GetLampState(&state), Ok);
    EXPECT_EQ(state, read) << set;
  }
  EXPECT_EQ(lamp->SetLampState(4), NotSupported);
  EXPECT_EQ(camera->LampState(), 4);
  // A camera that cannot show the state: 6, and the state is kept for the next bring-up.
  auto& slow = features->Find("EnumEntry_LEDTriggerSource_BlinkingSlow");
  slow.name = "EnumEntry_LEDTriggerSource_Gone";
  EXPECT_EQ(lamp->SetLampState(2), NotSupported);
  EXPECT_EQ(camera->LampState(), 2);
  EXPECT_EQ(Led(), "EnumEntry_LEDTriggerSource_CameraStatus");
  slow.name = "EnumEntry_LEDTriggerSource_BlinkingSlow";
  camera->Uninitialize();
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(Led(), "EnumEntry_LEDTriggerSource_BlinkingSlow");
  const auto again = camera->GetStatusLampCtrl();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetLampState(&state), Ok);
  EXPECT_EQ(state, 1);
  camera->Uninitialize();
}

TEST_F(Models, ALampKeptPastItsCameraAnswersNotSupported) {
  Model(kModelQZ430M);
  auto camera = MakeModel(kModelQZ430M);
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto lamp = camera->GetStatusLampCtrl();
  ASSERT_NE(lamp, nullptr);
  camera->Uninitialize();
  camera.reset();
  std::uint8_t state = 7;
  EXPECT_EQ(lamp->SetLampState(1), NotSupported);
  EXPECT_EQ(lamp->GetLampState(&state), NotSupported);
  EXPECT_EQ(state, 7);
}

TEST_F(Models, OnASlowLinkTheLedShowsItAndTheCameraIsClosed) {
  for (const auto& [type, led] : {std::pair{kModelZRM800, "EnumEntry_LEDTriggerSource_Off"},
                                  std::pair{kModelQZ430M, "EnumEntry_LEDTriggerSource_BlinkingFast"},
                                  std::pair{kModelRB250, "EnumEntry_LEDTriggerSource_Other"}}) {
    TearDown();
    SetUp();
    Model(type);
    features->Find("DeviceLinkSpeed").integer = 30000000;
    const auto camera = MakeModel(type);
    EXPECT_EQ(camera->Initialize(), 30u) << type;
    EXPECT_EQ(Led(), led) << type;
    EXPECT_FALSE(camera->IsConnected()) << type;
    EXPECT_EQ(tree->destructed.back(), "device CAM0") << type;
  }
}

TEST_F(Models, APeriodOfUseIsLoggedAtCloseExceptByTheKSModels) {
  auto clock = std::make_shared<std::time_t>(1767225000);  // 2025-12-31 23:50 UTC
  const CRunTimeLog::Timing timing{[clock] { return *clock; },
                                   [](platform::Event& stop) { return stop.wait(std::chrono::seconds(60)); }};
  for (const std::int32_t type : {kModelKS512C, kModelQZ430}) {
    TearDown();
    SetUp();
    LogIntoFolder();
    Model(type);
    const auto camera = MakeModel(type, timing);
    ASSERT_EQ(camera->Initialize(), Ok);
    *clock += 65 * 60;
    camera->Uninitialize();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".log") files.push_back(entry.path().filename().string());
    if (type == kModelKS512C) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(files, std::vector<std::string>{"QZ430-12345678.log"});
    std::ifstream in(folder / files[0], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // No temperature feature: the short header and three columns.
    ASSERT_GT(text.size(), 37u);
    EXPECT_EQ(text.substr(0, 37), "Start time\tStop time\tRun time(h:mm)\r\n");
    EXPECT_NE(text.find("\t1:05\r\n"), std::string::npos) << text;
  }
}

// A run-time log name that holds a FIFO (which blocked the close for ever),
// a device link or a folder: the close answers at once and leaves it as it
// was, as it does a log that cannot be made.
TEST_F(Models, APeriodOfUseIsNotWrittenIntoWhatIsNoPlainFile) {
  auto clock = std::make_shared<std::time_t>(1767225000);
  const CRunTimeLog::Timing timing{[clock] { return *clock; },
                                   [](platform::Event& stop) { return stop.wait(std::chrono::seconds(60)); }};
  LogIntoFolder();
  Model(kModelQZ430);
  const auto camera = MakeModel(kModelQZ430, timing);
  const auto log = folder / "QZ430-12345678.log";
  EXPECT_EQ(platform::testkit::hostileAnswersHere(
                log, "",
                [&]() -> std::string {
                  const auto kind = std::filesystem::symlink_status(log).type();
                  if (camera->Initialize() != Ok) return "no bring-up";
                  *clock += 65 * 60;
                  camera->Uninitialize();
                  return std::filesystem::symlink_status(log).type() == kind ? "" : "replaced";
                },
                platform::testkit::nonFileKinds()),
            "");
  std::filesystem::remove_all(log);
  ASSERT_EQ(camera->Initialize(), Ok);
  *clock += 65 * 60;
  camera->Uninitialize();
  EXPECT_TRUE(std::filesystem::is_regular_file(log));  // the same close with the name free
}

TEST_F(Models, TheStoredListIsPublishedAtBringUpAndRewrittenForAnotherKey) {
  Model(kModelQZ430);
  fakecamera::FakeCameraFile file(*features, 4096);
  const std::vector<std::uint32_t> entries{5u | (6u << 16), 100u | (200u << 16), 7u | (1000u << 16)};
  StoredHotPixelsHeader header;
  header.tag = kStoredHotPixelsTag;
  header.count = 3;
  header.repositoryKey = 9;
  header.checksum = StoredHotPixelsCrc32(entries);
  file.content.assign(reinterpret_cast<const char*>(&header), sizeof header);
  file.content.append(reinterpret_cast<const char*>(entries.data()), entries.size() * 4);
  // Through the factory, as the camera layer makes it, so that the export finds it.
  std::shared_ptr<ICamera> made;
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430", 0, made), Ok);
  const auto camera = std::dynamic_pointer_cast<CCrestModelCamera>(made);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(camera->GetStoredHotPixelCount(), 3);
  int exported = 0;
  EXPECT_EQ(VRNCrestGetStoredHotPixelCount(nullptr, &exported), 1);
  EXPECT_EQ(exported, 3);
  std::shared_ptr<ICameraHotPixelsRepository> repository;
  ASSERT_EQ(made->GetHotPixelsRepository(repository), Ok);  // slot 14, as the camera layer calls it
  EXPECT_EQ(repository->GetHotPixels(9).size(), 3u);
  std::shared_ptr<ICameraSettings> settings;
  ASSERT_EQ(camera->GetSettings(settings), Ok);
  auto hot = std::dynamic_pointer_cast<IHotPixelsCorrectionSettings>(settings->GetSubSettings(8));
  ASSERT_NE(hot, nullptr);
  std::uint64_t key = 0;
  hot->GetRepositoryKey(&key);
  EXPECT_EQ(key, 9u);
  EXPECT_EQ(hot->GetHotPixelsMode(), 1);

  ASSERT_EQ(camera->SetSettings(settings), Ok);  // the same key again: nothing written
  EXPECT_TRUE(file.writes.empty());
  EXPECT_EQ(camera->Hidden().storedHotPixels.size(), 3u);
  EXPECT_TRUE(camera->Hidden().storedHotPixelsEnabled);

  // 2 x 2 binning takes the half-resolution list, cut to the binned region.
  auto binned = settings->Clone();
  EXPECT_EQ(binned->SetModeIndex(3), SettingsInconsistent);  // the full-resolution region until it is fitted
  ASSERT_EQ(binned->SetRoi(0, 0, 1224, 1024), Ok);
  ASSERT_EQ(camera->SetSettings(binned), Ok);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pixels;
  for (const auto& p : camera->Hidden().storedHotPixels) pixels.emplace_back(p.x, p.y);
  EXPECT_EQ(pixels, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 3}, {50, 100}, {3, 500}}));
  ASSERT_EQ(camera->SetSettings(settings), Ok);  // back at full resolution: the full list
  EXPECT_EQ(camera->Hidden().storedHotPixels.size(), 3u);
  EXPECT_EQ(camera->Hidden().storedHotPixels[1].x, 100u);

  repository->SetHotPixels(12, 0, {static_cast<std::int32_t>(8u | (9u << 16))});
  auto other = settings->Clone();
  std::dynamic_pointer_cast<IHotPixelsCorrectionSettings>(other->GetSubSettings(8))->SetRepositoryKey(12);
  ASSERT_EQ(camera->SetSettings(other), Ok);
  EXPECT_FALSE(file.writes.empty());
  EXPECT_EQ(camera->GetStoredHotPixelCount(), 1);
  camera->Uninitialize();
}

// The record's count and the file's size both come from the camera: one
// that reports a file of 16 GiB whose record counts 4 G entries, and answers
// reads far past what it holds, gets its header read and no more at bring-up,
// and the record holds no list (before, the bring-up read on in 4 KiB chunks
// towards 16 GiB).
TEST_F(Models, ARecordCountingMoreThanAnyModelKeepsIsNotReadOn) {
  Model(kModelQZ430);
  fakecamera::FakeCameraFile file(*features, 4096);
  StoredHotPixelsHeader header;
  header.tag = kStoredHotPixelsTag;
  header.count = 0xFFFFFFFFu;
  header.repositoryKey = 9;
  file.content.assign(reinterpret_cast<const char*>(&header), sizeof header);
  file.reportedSize = static_cast<std::int64_t>(sizeof header) + 0xFFFFFFFFll * 4;
  file.answeredPastTheEnd = 1u << 20;  // then its reads fail, so that the test ends either way
  std::shared_ptr<ICamera> made;
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430", 0, made), Ok);
  const auto camera = std::dynamic_pointer_cast<CCrestModelCamera>(made);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(file.reads, (std::vector<std::pair<size_t, size_t>>{{0, sizeof header}}));
  EXPECT_EQ(camera->GetStoredHotPixelCount(), 0);
  camera->Uninitialize();
}

TEST_F(Models, EachModelBuildsItsModeListFromItsTable) {
  struct Case {
    std::int32_t type;
    std::int64_t sensorWidth, sensorHeight;
    std::vector<std::wstring> names;
    std::vector<std::int32_t> blackLevels;
    bool extended, shading, whiteBalance, hotPixels, gain;
  };
  const Case cases[] = {
      {kModelQZ460, 4112, 2176,
       {L"Full resolution", L"4K", L"Square 1:1", L"2x2 subsampling", L"2x2 Binning", L"Full-HD (Center Crop)"},
       {6, 6, 6, 6, 24, 6}, true, true, true, true, true},
      {kModelRB250, 2592, 1944, {L"Full resolution", L"2x2 subsampling", L"Full-HD"}, {0, 0, 0}, true, true, true,
       false, false},
      {kModelKS512C, 2448, 2048, {L"Full resolution"}, {6}, true, true, true, false, true},
      {kModelKS524M, 4104, 3006, {L"Full resolution", L"2x2 Binning"}, {6, 6}, false, true, false, false, true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    exposureMinimum = 25;
    exposureIncrement = 1;
    Model(c.type);
    features->Find("SensorWidth").integer = c.sensorWidth;
    features->Find("SensorHeight").integer = c.sensorHeight;
    features->Find("WidthMax").integer = c.sensorWidth;
    features->Find("HeightMax").integer = c.sensorHeight;
    const auto camera = MakeModel(c.type);
    ASSERT_EQ(camera->Initialize(), Ok) << c.type;
    ASSERT_EQ(camera->GetModeCount(), c.names.size()) << c.type;
    for (std::uint32_t i = 0; i < c.names.size(); ++i) {
      const auto mode = std::dynamic_pointer_cast<CVRN_CrestMode>(camera->GetMode(static_cast<std::int32_t>(i)));
      ASSERT_NE(mode, nullptr);
      EXPECT_EQ(mode->Name(), c.names[i]) << c.type;
      std::int32_t black = -1;
      mode->GetTimingValue(&black);
      EXPECT_EQ(black, c.blackLevels[i]) << c.type << " " << i;
      EXPECT_EQ(mode->GetExtendedModeCapabilities() != nullptr, c.extended) << c.type;
      EXPECT_EQ(mode->GetShadingCorrectionCapabilities() != nullptr, c.shading) << c.type;
      EXPECT_EQ(mode->GetWhiteBalanceCapabilities() != nullptr, c.whiteBalance) << c.type;
      EXPECT_EQ(mode->GetHotPixelsCorrectionCapabilities() != nullptr, c.hotPixels) << c.type;
      double low = 0, high = 0, step = 0;
      std::int32_t kind = 0;
      EXPECT_EQ(mode->GetParameterRange(1, &low, &high, &step, &kind) == Ok, c.gain) << c.type;
    }
    std::uint16_t width = 0, height = 0;
    camera->GetMode(0)->GetImageSize(&width, &height);
    if (c.type == kModelRB250) {
      EXPECT_EQ(width, 2160);  // from the whole 2592 x 1944 sensor area
      EXPECT_EQ(height, 1620);
    }
    if (c.type == kModelQZ460) {
      EXPECT_EQ(width, 4104);  // the image is the area
      EXPECT_EQ(height, 2174);
      std::uint64_t minimum = 0, maximum = 0, increment = 0;
      camera->GetMode(0)->GetExposureLimits(&minimum, &maximum, &increment);
      EXPECT_EQ(minimum, 25000u);
      EXPECT_EQ(maximum, 15000000000u);
      EXPECT_EQ(increment, 1000u);
    }
    std::shared_ptr<ICameraSettings> settings;
    ASSERT_EQ(camera->GetSettings(settings), Ok);
    EXPECT_EQ(settings->GetSubSettings(8) != nullptr, c.type != kModelRB250) << c.type;
    camera->Uninitialize();
  }
}

// A camera that refuses a region wider than its binned sensor, as a real one does, and the binned
// region's Height once: an apply that fails after the binning reached the camera leaves the camera able to take
// the settings it had before, and the refused ones again.
TEST_F(Models, AFailedApplyLeavesTheCameraAbleToTakeTheNextSettings) {
  Model(kModelQZ430);
  features->Find("SensorWidth").integer = 3088;  // the QZ430's own sensor
  features->Find("SensorHeight").integer = 2076;
  using SetValue = std::function<std::remove_pointer_t<decltype(&VISION_IntegerNode_SetValue)>>;
  const auto previous = std::static_pointer_cast<SetValue>(
      fakevision::detail::find(reinterpret_cast<void*>(&VISION_IntegerNode_SetValue)));
  ASSERT_NE(previous, nullptr);
  int64_t refusedHeight = -1;  // refused once
  fakevision::on(&VISION_IntegerNode_SetValue, [&](VISION_INTEGER_NODE* node, int64_t value) {
    char name[64] = {};
    size_t size = sizeof name;
    VISION_Node_GetName(reinterpret_cast<VISION_NODE*>(node), name, &size);
    const std::string feature = name;
    const int64_t binning = std::max<int64_t>(features->Find("BinningHorizontal").integer, 1);
    const int64_t widest = features->Find("SensorWidth").integer / binning;
    if (feature == "Width" && value > widest)
      return fakevision::fail(11, "Node 'Width': value " + std::to_string(value) + " is above the maximum " +
                                      std::to_string(widest));
    if (feature == "Height" && value == refusedHeight) {
      refusedHeight = -1;
      return fakevision::fail(11, "Node 'Height': not writable");
    }
    return (*previous)(node, value);
  });
  std::shared_ptr<ICamera> camera;
  std::shared_ptr<ICameraSettings> first;
  ASSERT_NO_FATAL_FAILURE(fakecamera::OpenThroughTheKit(L"Tavren QZ430", camera, first));
  CamRect full;
  first->GetRoi(&full.x, &full.y, &full.width, &full.height);
  ASSERT_EQ(full.width, 3088);
  std::uint16_t binnedWidth = 0, binnedHeight = 0, bx = 0, by = 0;
  camera->GetMode(3)->GetImageSize(&binnedWidth, &binnedHeight);
  camera->GetMode(3)->GetBinning(&bx, &by);
  ASSERT_EQ(bx, 2);
  ASSERT_EQ(binnedWidth, 1544);

  auto binned = first->Clone();
  EXPECT_EQ(binned->SetModeIndex(3), SettingsInconsistent);
  EXPECT_FALSE(binned->IsValid());
  const size_t before = features->Writes().size();
  EXPECT_EQ(camera->SetSettings(binned), SettingsInconsistent);
  EXPECT_EQ(features->Writes().size(), before);  // refused before the camera is touched
  ASSERT_EQ(binned->SetRoi(0, 0, binnedWidth, binnedHeight), Ok);
  ASSERT_TRUE(binned->IsValid());

  refusedHeight = binnedHeight;  // the binned region's, after the binning was written
  EXPECT_EQ(camera->SetSettings(binned), Failed);
  ASSERT_EQ(features->Find("BinningHorizontal").integer, 2);  // the binning reached the camera
  std::shared_ptr<ICameraSettings> kept;
  ASSERT_EQ(camera->GetSettings(kept), Ok);
  EXPECT_EQ(kept->GetModeIndex(), first->GetModeIndex());
  // The settings in force before: the camera is set up for them whole again.
  ASSERT_EQ(camera->SetSettings(first), Ok);
  EXPECT_EQ(features->Find("BinningHorizontal").integer, 1);
  EXPECT_EQ(features->Find("Width").integer, full.width);
  EXPECT_EQ(features->Find("Height").integer, full.height);
  // And the refused ones, now that the camera takes them.
  ASSERT_EQ(camera->SetSettings(binned), Ok);
  EXPECT_EQ(features->Find("BinningHorizontal").integer, 2);
  EXPECT_EQ(features->Find("Width").integer, binnedWidth);
  EXPECT_EQ(features->Find("Height").integer, binnedHeight);
  camera->Uninitialize();
}

// Through the kit's mode interface, as the camera layer rounds: requests far above the range,
// 2^63 ns and more, give the range's maximum on every mode of the long-exposure models.
TEST_F(Models, ExposuresFarAboveTheRangeRoundToItsMaximum) {
  exposureMinimum = 25;
  exposureIncrement = 1;
  for (const auto& [type, maximum] : {std::pair{kModelZRM800, 15'000'000'000ull}, std::pair{kModelQZ430, 15'000'000'000ull},
                                      std::pair{kModelQZ430M, 25'000'000'000ull}}) {
    TearDown();
    SetUp();
    Model(type);
    const std::shared_ptr<ICamera> camera = MakeModel(type);
    ASSERT_EQ(camera->Initialize(), Ok) << type;
    ASSERT_GT(camera->GetModeCount(), 0u);
    for (std::uint32_t m = 0; m < camera->GetModeCount(); ++m) {
      const std::shared_ptr<ICameraMode> mode = camera->GetMode(static_cast<std::int32_t>(m));
      ASSERT_NE(mode, nullptr);
      std::uint64_t minimum = 0, top = 0, step = 0;
      mode->GetExposureLimits(&minimum, &top, &step);
      EXPECT_EQ(top, maximum) << type << " mode " << m;
      for (const std::uint64_t value : {std::uint64_t{1} << 63, (std::uint64_t{1} << 63) + 12345,
                                        std::numeric_limits<std::uint64_t>::max()}) {
        std::uint64_t up = 0, down = 0;
        EXPECT_EQ(mode->RoundExposureUp(value, &up), OutOfRange) << type << " mode " << m << " " << value;
        EXPECT_EQ(up, maximum) << type << " mode " << m << " " << value;
        EXPECT_EQ(mode->RoundExposureDown(value, &down), Ok) << type << " mode " << m << " " << value;
        EXPECT_EQ(down, maximum) << type << " mode " << m << " " << value;
      }
      // Just above the range the same.
      std::uint64_t down = 0;
      EXPECT_EQ(mode->RoundExposureDown(maximum + 1000, &down), Ok);
      EXPECT_EQ(down, maximum);
    }
    camera->Uninitialize();
  }
}

class Streaming : public Models, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(Streaming, RawFramesOfTheFirstModeComeThroughTheKit) {
  const std::int32_t type = GetParam();
  {
    exposureMinimum = 25;
    exposureIncrement = 1;
    Model(type);
    features->Integer("TLParamsLocked", 0);
    features->Integer("PayloadSize", 0);  // the node map knows its nodes from its first use
    features->Enumeration("AcquisitionMode", {"SingleFrame", "Continuous"});
    features->Command("AcquisitionStart");
    features->Command("AcquisitionAbort");
    fakecamera::FakeStream stream;  // outlives the camera, which holds its data stream
    const auto camera = MakeModel(type);
    ASSERT_EQ(camera->Initialize(), Ok) << type;
    std::shared_ptr<ICameraSettings> defaults;
    ASSERT_EQ(camera->GetSettings(defaults), Ok);
    ASSERT_EQ(camera->SetSettings(defaults), Ok) << type;
    std::uint16_t width = 0, height = 0;
    camera->GetMode(0)->GetImageSize(&width, &height);
    ASSERT_GT(width, 0);
    // What the camera sends: its packed format of the model's bit depth, a ramp of that depth.
    const int bits = static_cast<int>(GetModelDescription(type)->defaultBitDepth);
    const bool mono = GetModelDescription(type)->monochrome != 0;
    const std::uint64_t format = bits == 10 ? (mono ? 0x010A0046 : 0x010A0058) : (mono ? 0x010C0047 : 0x010C0059);
    std::vector<std::uint16_t> picture(std::size_t{width} * height);
    for (std::size_t i = 0; i < picture.size(); ++i)
      picture[i] = static_cast<std::uint16_t>((i % width + i / width) / 8);  // smooth: no pixel stands out
    const auto packed = fakecamera::PackBits(picture, bits);
    features->Find("PayloadSize").integer = static_cast<std::int64_t>(packed.size());

    ASSERT_EQ(camera->StartAcquisition(), Ok) << type << ": " << (sink.texts().empty() ? "" : sink.texts().back());
    std::vector<std::uint8_t> memory(picture.size() * 2);
    CCamRawFrame frame;
    frame.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
    frame.SetSize(width, height);
    for (int i = 0; i < 100; ++i) {
      stream.Deliver(format, width, height, packed);
      frame.SetStatus(5);
      ASSERT_EQ(camera->AcquireRawFrame(&frame, 1'000'000'000), Ok) << type << " frame " << i;
      EXPECT_EQ(frame.GetStatus(), 0);
    }
    std::vector<std::uint16_t> delivered(picture.size());
    std::memcpy(delivered.data(), memory.data(), memory.size());
    // The RB250 finds hot pixels in every frame: its detector may touch a few samples of the ramp by one.
    std::size_t differ = 0, farOff = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
      differ += delivered[i] != picture[i];
      farOff += std::abs(delivered[i] - picture[i]) > 1;
    }
    EXPECT_LE(differ, type == kModelRB250 ? 8u : 0u) << type;
    EXPECT_EQ(farOff, 0u) << type;
    EXPECT_EQ(camera->StopAcquisition(), Ok);
    EXPECT_EQ(stream.revoked, stream.announced.size());
    EXPECT_EQ(camera->Uninitialize(), Ok);
  }
}

TEST_F(Models, ACameraLostAndBackWithinTheTimeOutIsReopenedAndDelivers) {
  exposureMinimum = 25;
  exposureIncrement = 1;
  Model(kModelQZ430);
  features->Integer("TLParamsLocked", 0);
  features->Integer("PayloadSize", 0);
  features->Enumeration("AcquisitionMode", {"SingleFrame", "Continuous"});
  features->Command("AcquisitionStart");
  features->Command("AcquisitionAbort");
  fakecamera::FakeStream stream;
  const auto camera = MakeModel(kModelQZ430);
  ASSERT_EQ(camera->Initialize(), Ok);
  std::uint16_t width = 0, height = 0;
  camera->GetMode(0)->GetImageSize(&width, &height);
  std::vector<std::uint16_t> picture(std::size_t{width} * height, 77);
  const auto packed = fakecamera::PackBits(picture, 10);
  features->Find("PayloadSize").integer = static_cast<std::int64_t>(packed.size());
  ASSERT_EQ(camera->StartAcquisition(), Ok);

  auto& manager = vision::DeviceManager::Instance();
  tree->Pull(itf, cameras[0]);
  manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
  ASSERT_FALSE(camera->IsConnected());
  // The camera comes back a little later and sends a frame once it streams again.
  std::thread back([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    itf->present.push_back(cameras[0]);
    manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
    for (;;) {
      {
        std::lock_guard lock(stream.mutex);
        if (stream.starts.size() >= 2 && !stream.queued.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stream.Deliver(0x010A0058, width, height, packed);
  });
  std::vector<std::uint8_t> memory(picture.size() * 2);
  CCamRawFrame frame;
  frame.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
  frame.SetSize(width, height);
  frame.SetStatus(5);
  EXPECT_EQ(camera->AcquireRawFrame(&frame, 20'000'000'000ull), Ok);
  back.join();
  EXPECT_EQ(frame.GetStatus(), 0);
  EXPECT_TRUE(camera->IsConnected());
  EXPECT_EQ(stream.starts.size(), 2u);  // started again after the reopening
  std::vector<std::uint16_t> delivered(picture.size());
  std::memcpy(delivered.data(), memory.data(), memory.size());
  EXPECT_EQ(delivered, picture);
  camera->StopAcquisition();
  camera->Uninitialize();
}

INSTANTIATE_TEST_SUITE_P(Models, Streaming, ::testing::ValuesIn(kAllModels));

// A camera that stops answering (every access a port time-out) at a step of the host's calls: each
// call that meets the silence asks it once and nothing more, and fails there (a close after a
// failed setter is a call of its own: the camera may answer again).
// Reinitialize: brought up again for the exposure-end receiver the host registered before its close.
enum class Step { Start, Stop, Setter, Close, CloseAfterSetter, Initialize, Reinitialize };

struct UnansweredCase {
  const char* name;
  std::int32_t type;
  Step step;
  const char* silentFrom;  // the feature whose first access goes unanswered; "" for the step's first
  bool cameraFile;
  std::size_t calls = 1;  // that meet the silence
};

void PrintTo(const UnansweredCase& c, std::ostream* os) { *os << c.name; }

class UnansweredCamera : public Models, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredCamera, TheSequenceAsksItOnceAndNothingMore) {
  const UnansweredCase& c = GetParam();
  exposureMinimum = 25;
  exposureIncrement = 1;
  Model(c.type);
  AcquisitionFeatures();
  std::unique_ptr<fakecamera::FakeCameraFile> file;
  if (c.cameraFile) file = std::make_unique<fakecamera::FakeCameraFile>(*features, 4096);
  fakecamera::FakeStream stream;  // outlives the camera, which holds its data stream
  fakecamera::EventQueue events;
  fakecamera::Receiver receiver(2);
  if (c.step == Step::Reinitialize) {
    events.Script();
    features->Enumeration("EventSelector", {"ExposureEnd"});
    features->Enumeration("EventNotification", {"Off", "On"});
    features->Integer("EventExposureEnd", 0);
  }
  // The data stream's open and start reach the camera as the features do.
  const std::string silentFrom = c.silentFrom;
  if (silentFrom == "DataStreamOpen")
    fakevision::on(&VISION_DataStreamDescriptor_OpenDataStream,
                   [this, silentFrom](VISION_DATA_STREAM_DESCRIPTOR*, VISION_DATA_STREAM** s) {
                     if (features->Unanswered(silentFrom)) return fakecamera::FakeFeatures::NoAnswer();
                     *s = reinterpret_cast<VISION_DATA_STREAM*>(0x50);
                     return 0;
                   });
  if (silentFrom == "DataStreamStart")
    fakevision::on(&VISION_DataStream_StartAcquisition, [this, silentFrom](VISION_DATA_STREAM*, int32_t, uint64_t) {
      return features->Unanswered(silentFrom) ? fakecamera::FakeFeatures::NoAnswer() : 0;
    });
  const std::shared_ptr<ICamera> camera = MakeModel(c.type);
  if (c.step == Step::Initialize || c.step == Step::Reinitialize) {
    if (c.step == Step::Reinitialize) {
      ASSERT_EQ(camera->Initialize(), Ok);
      ASSERT_EQ(camera->RegisterSignalReceiver(&receiver), Ok);
      ASSERT_EQ(camera->Uninitialize(), Ok);
    }
    features->SilenceFrom(c.silentFrom);
    EXPECT_NE(camera->Initialize(), Ok);
  } else {
    ASSERT_EQ(camera->Initialize(), Ok);
    std::shared_ptr<ICameraSettings> defaults;
    ASSERT_EQ(camera->GetSettings(defaults), Ok);
    ASSERT_EQ(camera->SetSettings(defaults), Ok);
    if (c.step == Step::Stop) {
      ASSERT_EQ(camera->StartAcquisition(), Ok) << (sink.texts().empty() ? "" : sink.texts().back());
    }
    auto longer = defaults->Clone();
    ASSERT_EQ(longer->SetExposureTime(defaults->GetExposureTime() * 2), Ok);
    features->SilenceFrom(c.silentFrom);
    switch (c.step) {
      case Step::Start: EXPECT_NE(camera->StartAcquisition(), Ok); break;
      case Step::Stop: EXPECT_EQ(camera->StopAcquisition(), Failed); break;
      case Step::Setter: EXPECT_NE(camera->SetSettings(longer), Ok); break;
      case Step::Close: EXPECT_EQ(camera->Uninitialize(), Failed); break;
      case Step::CloseAfterSetter:
        EXPECT_NE(camera->SetSettings(longer), Ok);
        EXPECT_EQ(camera->Uninitialize(), Failed);
        break;
      case Step::Initialize:
      case Step::Reinitialize: break;
    }
  }
  EXPECT_EQ(features->UnansweredCount(), c.calls) << [&] {
    std::string all;
    for (const auto& text : sink.texts()) all += text;
    return all;
  }();
  camera->Uninitialize();
}

const UnansweredCase kUnansweredCases[] = {
    {"StartAtTheRB250sGainRead", kModelRB250, Step::Start, "", false},
    {"StartAtTheStreamStart", kModelQZ430, Step::Start, "DataStreamStart", false},
    {"StopAtTheAbort", kModelQZ430, Step::Stop, "", false},
    {"SetterAtTheExposure", kModelQZ430, Step::Setter, "", false},
    {"CloseAtTheLongExposureUserSet", kModelQZ430, Step::Close, "", false},
    {"CloseAfterAFailedSetter", kModelKS524M, Step::CloseAfterSetter, "", false, 2},
    {"BringUpAtTheLinkSpeed", kModelZRM800, Step::Initialize, "DeviceLinkSpeed", false},
    {"BringUpAtTheExposureEndEvents", kModelQZ430, Step::Reinitialize, "EventSelector", false},
    {"BringUpAtTheFirstModesFrameRate", kModelQZ430, Step::Initialize, "AcquisitionFrameRate", false},
    {"BringUpAtTheStoredList", kModelQZ430, Step::Initialize, "FileSelector", true},
    {"BringUpAtTheStreamOpen", kModelQZ430, Step::Initialize, "DataStreamOpen", false},
};

INSTANTIATE_TEST_SUITE_P(Models, UnansweredCamera, ::testing::ValuesIn(kUnansweredCases),
                         [](const auto& info) { return std::string(info.param.name); });


// A camera of the model brought up and given its settings, for a start and a stop.
class OwedStops : public Models {
 protected:
  void Open() {
    stream = std::make_unique<fakecamera::FakeStream>();
    camera = MakeModel(kModelQZ430);
    ASSERT_EQ(camera->Initialize(), Ok);
    ASSERT_EQ(camera->GetSettings(defaults), Ok);
    ASSERT_EQ(camera->SetSettings(defaults), Ok);
    longer = defaults->Clone();
    ASSERT_EQ(longer->SetExposureTime(defaults->GetExposureTime() * 2), Ok);
  }
  void TearDown() override {
    if (camera) camera->Uninitialize();
    camera.reset();
    stream.reset();
    Models::TearDown();
  }
  std::unique_ptr<fakecamera::FakeStream> stream;  // outlives the camera, which holds its data stream
  std::shared_ptr<ICamera> camera;
  std::shared_ptr<ICameraSettings> defaults, longer;
};

// A camera whose abort is missing or refused (it answers the refusal) still has its stream stopped,
// its parameters unlocked and its buffers taken back: the stop answers 0, and the next setter,
// start and stop work on it. A camera that does not answer the abort is the one that still owes it.
enum class Abort { Missing, Refused };

class AbortNotTaken : public OwedStops, public ::testing::WithParamInterface<Abort> {};

TEST_P(AbortNotTaken, TheStopEndsTheStreamAndTheCameraStartsAgain) {
  Model(kModelQZ430);
  AcquisitionFeatures(GetParam() == Abort::Missing ? "NoAbort" : "AcquisitionAbort").refused = true;
  ASSERT_NO_FATAL_FAILURE(Open());
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(camera->StartAcquisition(), Ok) << round;
    const std::size_t revoked = stream->revoked;
    EXPECT_EQ(camera->StopAcquisition(), Ok) << round;
    EXPECT_EQ(stream->revoked - revoked, stream->announced.size() / (round + 1)) << round;
    EXPECT_EQ(features->Writes().back(), "TLParamsLocked=0") << round;
    EXPECT_EQ(camera->SetSettings(round ? defaults : longer), Ok) << round;
  }
  EXPECT_EQ(camera->Uninitialize(), Ok);
}

INSTANTIATE_TEST_SUITE_P(Models, AbortNotTaken, ::testing::Values(Abort::Missing, Abort::Refused),
                         [](const auto& info) { return std::string(info.param == Abort::Missing ? "Missing" : "Refused"); });

// A start the camera leaves unanswered after its stream started and its parameters were locked:
// the start fails, and the stop it owes is sent by the next setter once the camera answers again
// (the stream stopped, the parameters unlocked, the buffers taken back before the settings), and the
// camera starts and stops again.
TEST_F(OwedStops, AStartLeftUnansweredOwesItsStopToTheNextSetter) {
  Model(kModelQZ430);
  AcquisitionFeatures();
  ASSERT_NO_FATAL_FAILURE(Open());
  features->SilenceFrom("AcquisitionStart");
  EXPECT_EQ(camera->StartAcquisition(), Failed);
  EXPECT_EQ(features->UnansweredCount(), 1u);
  features->SilenceFrom("NoSuchFeature");  // the camera answers again
  const std::size_t writes = features->Writes().size();
  EXPECT_EQ(camera->SetSettings(longer), Ok);
  const auto after = features->Writes();
  const std::vector<std::string> sent(after.begin() + static_cast<std::ptrdiff_t>(writes), after.end());
  ASSERT_TRUE(Contains(sent, "TLParamsLocked=0"));
  EXPECT_EQ(IndexOf(sent, "TLParamsLocked=0"), IndexOf(sent, "AcquisitionAbort wait 500") + 1);
  EXPECT_EQ(stream->revoked, stream->announced.size());
  EXPECT_EQ(stream->stopModes.size(), 1u);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  EXPECT_EQ(stream->revoked, stream->announced.size());
  EXPECT_EQ(camera->Uninitialize(), Ok);
}

}  // namespace
