// The shading check and the capture control under it, through the exports.
#include <algorithm>

#include "jig_env.h"
#include "rigkit/rigkit.h"

namespace {

using jigtest::CameraTest;
using jigtest::flatFrame;
using jigtest::logged;

constexpr const char* kRun = "CJig_CheckShadingCameraControl::Jig_CheckShadingCamera";

bool called(const std::string& prefix) {
  const auto calls = jigsdk::calls();
  return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

jigsdk::Script modelScript(int32_t kind, int32_t colour = 0) {
  jigsdk::Script script;
  script.kind = kind;
  script.colour = colour;
  return script;
}

// A QZ610 frame whose centre window (columns 664.., rows 496..) holds `sum`
// over its 4096 pixels, every other pixel 0.
std::vector<uint16_t> centreFrame(uint32_t sum) {
  auto frame = flatFrame(1434, 1050, 0);
  for (int i = 0; i < 4096; ++i) {
    const int x = 664 + i % 64;
    const int y = 496 + i / 64;
    frame[static_cast<std::size_t>(y) * 1434 + x] = static_cast<uint16_t>(sum / 4096 + (static_cast<uint32_t>(i) < sum % 4096 ? 1 : 0));
  }
  return frame;
}

class ShadingTest : public CameraTest {};

TEST_F(ShadingTest, CentreMeanIsTruncatedAndComparedWithTheThreshold) {
  struct Case {
    uint32_t sum;
    int expected;
  } cases[] = {{160 * 4096, 1}, {160 * 4096 + 3686, 1}, {161 * 4096, 0}};
  for (const auto& c : cases) {
    auto script = modelScript(0);
    script.stills = {centreFrame(c.sum)};
    auto* camera = open(script);
    EXPECT_EQ(CAM_CheckShadingCamera(camera), c.expected) << "window sum " << c.sum;
    EXPECT_EQ(jigsdk::stillsTaken(), 1);
  }
}

TEST_F(ShadingTest, AllZeroFramePassesEveryModelWithOneCapture) {
  struct Case {
    int32_t kind;
    int32_t colour;
    int32_t width;  // the still size the model's capture applies
  } cases[] = {{0, 0, 1434}, {1, 0, 1434}, {2, 0, 1434}, {3, 0, 1434}, {5, 0, 1600},
               {6, 1, 1360}, {6, 0, 1360}, {9, 0, 1920}, {13, 0, 4096}};
  for (const auto& c : cases) {
    auto* camera = open(modelScript(c.kind, c.colour));
    EXPECT_EQ(CAM_CheckShadingCamera(camera), 1) << "kind " << c.kind;
    EXPECT_EQ(jigsdk::stillsTaken(), 1) << "kind " << c.kind;
    const auto calls = jigsdk::calls();
    const bool sized = std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.rfind("SetSIAImageSize", 0) == 0 && call.find("(" + std::to_string(c.width) + ",") != std::string::npos;
    });
    EXPECT_TRUE(sized) << "kind " << c.kind;
  }
}

TEST_F(ShadingTest, KindsWithoutClassesCaptureNothing) {
  logOn();
  for (int32_t kind : {4, 7, 8, 12, 42}) {
    jigtest::startLog();
    auto* camera = open(modelScript(kind));
    EXPECT_EQ(CAM_CheckShadingCamera(camera), 0) << "kind " << kind;
    EXPECT_TRUE(logged(std::string(kRun) + " - Create Object Error\n")) << "kind " << kind;
    EXPECT_FALSE(called("CaptureSIA")) << "kind " << kind;
  }
}

TEST_F(ShadingTest, FailedQueriesEndTheRunBeforeCapturing) {
  logOn();
  struct Case {
    bool kindFails;
    int32_t colour;
    bool colourFails;
    const char* message;
  } cases[] = {{true, 0, false, " - Get CameraType Error\n"},
               {false, 2, false, " - Invalid Color Error\n"},
               {false, 0, true, " - Get Color Error\n"}};
  for (const auto& c : cases) {
    jigtest::startLog();
    auto script = modelScript(6, c.colour);
    script.kindFails = c.kindFails;
    script.colourFails = c.colourFails;
    auto* camera = open(script);
    EXPECT_EQ(CAM_CheckShadingCamera(camera), 0) << c.message;
    EXPECT_TRUE(logged(std::string(kRun) + c.message)) << c.message;
    EXPECT_FALSE(called("CaptureSIA")) << c.message;
  }
}

TEST_F(ShadingTest, ControlBuiltWithAnUnknownKindFailsEveryRun) {
  auto* unknown = open(modelScript(4));
  CJig_CheckShadingCameraControl control(unknown);
  EXPECT_EQ(control.Jig_CheckShadingCamera(unknown), 0);
  auto* known = open(modelScript(0));
  EXPECT_EQ(control.Jig_CheckShadingCamera(known), 0);
  EXPECT_FALSE(called("CaptureSIA"));
  EXPECT_FALSE(called("GetInternalParam"));  // the model was settled at construction
}

TEST_F(ShadingTest, ControlBuiltWithoutCameraSettlesTheModelOnEveryRun) {
  CJig_CheckShadingCameraControl control;
  auto script = modelScript(0);
  script.stills = {centreFrame(500 * 4096)};  // above the QZ610's 160, below nothing else
  EXPECT_EQ(control.Jig_CheckShadingCamera(open(script)), 0);
  script = modelScript(1);  // the QZ470BW passes up to 800
  script.stills = {centreFrame(500 * 4096)};
  EXPECT_EQ(control.Jig_CheckShadingCamera(open(script)), 1);
  EXPECT_TRUE(called("GetInternalParam(2)"));
}

TEST_F(ShadingTest, ControlBuiltWithACameraKeepsItsModel) {
  auto script = modelScript(1);
  script.stills = {centreFrame(500 * 4096)};
  CJig_CheckShadingCameraControl control(open(script));
  script = modelScript(0);
  script.stills = {centreFrame(500 * 4096)};
  auto* other = open(script);
  EXPECT_EQ(control.Jig_CheckShadingCamera(other), 1);  // still judged as a QZ470BW
}

TEST_F(ShadingTest, StillThatNeverCompletesFailsAfter15SecondsWithSettingsAndCallbackBack) {
  auto script = modelScript(5);
  script.completeStills = false;
  script.settings = {{"ImageType", 2}, {"Width", 800}, {"Height", 600}, {"Iso", 100}, {"ExpMode", 0},
                     {"ShutterNum", 1}, {"ShutterDen", 30}, {"Orientation", 1}, {"DefectMode", 1}};
  auto* camera = open(script);
  CAM_CALLBACK application = [](void*, tagCAM_CALLBACK_ID, uint64_t, int64_t, tagCAM_ERROR, void*) {};
  int user = 0;
  ASSERT_EQ(CAM_RegisterCallbackEx(camera, application, &user), 1);
  EXPECT_EQ(CAM_CheckShadingCamera(camera), 0);
  EXPECT_EQ(jigsdk::clockMs(), 15000u);
  for (const auto& [name, value] : script.settings) EXPECT_EQ(jigsdk::setting(name), value) << name;
  EXPECT_EQ(jigsdk::memoryWord(516), 10);  // the QZ640's restore word
  CAM_CALLBACK callback = nullptr;
  void* registeredUser = nullptr;
  ASSERT_EQ(CAM_GetRegisteredCallbackEx(camera, &callback, &registeredUser), 1);
  EXPECT_EQ(callback, application);
  EXPECT_EQ(registeredUser, &user);
}

TEST_F(ShadingTest, CaptureLeavesTheRestoreWordsInCameraMemory) {
  struct Case {
    int32_t kind;
    std::vector<std::pair<uint32_t, uint16_t>> words;
    std::vector<std::string> duringCapture;
  } cases[] = {
      {1, {{345, 5}, {347, 5}}, {"SetEepromData(345, 1, 23)", "SetEepromData(347, 1, 23)"}},
      {0, {{345, 10}, {347, 10}}, {"SetEepromData(345, 1, 25)", "SetEepromData(347, 1, 25)"}},
      {9, {{16, 9}, {123, 11}}, {"SetEepromData(16, 1, 24)", "SetEepromData(123, 1, 26)"}},
  };
  for (const auto& c : cases) {
    open(modelScript(c.kind));
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 1);
    for (const auto& [address, word] : c.words) EXPECT_EQ(jigsdk::memoryWord(address), word) << address;
    for (const auto& call : c.duringCapture) EXPECT_TRUE(called(call)) << call;
  }
}

TEST_F(ShadingTest, RefusedPixelDefectsModeFailsTheNewerModelsBeforeCapturing) {
  logOn();
  struct Case {
    int32_t kind;
    int32_t colour;
    const char* className;
  } cases[] = {{5, 0, "CJig_QZ640GetCameraCapture"},
               {9, 0, "CJig_QZ650GetCameraCapture"},
               {6, 1, "CJig_QZ810BWGetCameraCapture"},
               {6, 0, "CJig_QZ810CLGetCameraCapture"}};
  for (const auto& c : cases) {
    jigtest::startLog();
    auto script = modelScript(c.kind, c.colour);
    script.refusals["SetIPPixelDefectsMode"] = kCAM_API_CALLED_IN_INVALID_STATE;
    open(script);
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 0);
    EXPECT_TRUE(logged(std::string(c.className) + "::SetCameraSetting - CameraParam Set Error\n")) << c.className;
    EXPECT_FALSE(called("CaptureSIA")) << c.className;
  }
}

// The older models check their settings calls too, and name the failing operation.
TEST_F(ShadingTest, RefusedSettingFailsTheOlderModelsBeforeCapturing) {
  logOn();
  struct Case {
    int32_t kind;
    const char* refused;
    const char* message;
  } cases[] = {
      {0, "GetEXPIso", "CJig_QZ610GetCameraCapture::GetCameraSetting - CameraParam Get Error\n"},
      {2, "GetSIAPreCaptureMode", "CJig_QZ610GetCameraCapture::GetCameraSetting - CameraParam Get Error\n"},
      {3, "SetEXPIsoGain", "CJig_QZ610GetCameraCapture::SetCameraSetting - CameraParam Set Error\n"},
      {1, "SetSIAPreCaptureMode", "CJig_QZ470BWGetCameraCapture::SetCameraSetting - CameraParam Set Error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    jigtest::startLog();
    auto script = modelScript(c.kind);
    script.refusals[c.refused] = kCAM_API_CALLED_IN_INVALID_STATE;
    open(script);
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 0);
    EXPECT_TRUE(logged(c.message));
    EXPECT_FALSE(called("CaptureSIA"));
  }
}

// The QZ650 writes its word at two addresses: a refusal of either is a
// setting the camera did not take.
TEST_F(ShadingTest, QZ650FailsWhenTheCameraRefusesEitherWordWrite) {
  logOn();
  for (const char* refused : {"SetEepromData#1", "SetEepromData#2"}) {
    SCOPED_TRACE(refused);
    jigtest::startLog();
    auto script = modelScript(9);
    script.refusals[refused] = kCAM_API_CALLED_IN_INVALID_STATE;
    open(script);
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 0);
    EXPECT_TRUE(logged("CJig_QZ650GetCameraCapture::SetCameraSetting - CameraParam Set Error\n"));
    EXPECT_FALSE(called("CaptureSIA"));
  }
}

TEST_F(ShadingTest, QZ660TracesItsSettingsSteps) {
  logOn();
  auto script = modelScript(13);
  script.refusals["GetEXPIso"] = kCAM_API_CALLED_IN_INVALID_STATE;
  open(script);
  EXPECT_EQ(CAM_CheckShadingCamera(camera_), 0);
  EXPECT_TRUE(logged("CJig_QZ660GetCameraCapture::GetCameraSetting Start.\n"));
  EXPECT_TRUE(logged("CJig_QZ660GetCameraCapture::GetCameraSetting End(Error:Get Camera Information).\n"));
  EXPECT_FALSE(called("SetSIACCDImageType"));
}

}  // namespace
