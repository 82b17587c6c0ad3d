// The shading check and the pixel-defect detection of every model over a
// camera that refuses a call of the capture's set-up, or is lost from a call
// on, through the exports.
#include <algorithm>
#include <set>
#include <tuple>

#include "jig_env.h"
#include "rigkit/rigkit.h"

namespace {

using jigtest::CameraTest;

struct Model {
  const char* name;
  int32_t kind;
  int32_t colour;
  std::set<uint32_t> wordAddresses;  // where the capture writes its EEPROM word
};

const Model kModels[] = {
    {"QZ610", 0, 0, {345, 347}},  {"QZ470BW", 1, 0, {345, 347}}, {"QZ620", 2, 0, {345, 347}},
    {"QZ630", 3, 0, {345, 347}},  {"QZ640", 5, 0, {516}},        {"QZ810BW", 6, 1, {8704}},
    {"QZ810CL", 6, 0, {512}},     {"QZ650", 9, 0, {16, 123}},    {"QZ660", 13, 0, {82, 83}},
};

enum Procedure { Shading, Defects };

// Settings the capture changes and must give back as they were.
jigsdk::Script modelScript(const Model& model) {
  jigsdk::Script script;
  script.kind = model.kind;
  script.colour = model.colour;
  script.settings = {{"ImageType", 2},   {"Width", 800},  {"Height", 600},      {"SizeMode", 1},
                     {"Iso", 100},       {"IsoGain", 50}, {"ExpMode", 0},       {"ShutterNum", 1},
                     {"ShutterDen", 30}, {"PreCapture", 1}, {"Orientation", 1}, {"DefectMode", 1}};
  return script;
}

void PrintTo(const Model& model, std::ostream* out) { *out << model.name; }

std::string opName(const std::string& call) { return call.substr(0, call.find_first_of("( ")); }

void noCallback(void*, tagCAM_CALLBACK_ID, uint64_t, int64_t, tagCAM_ERROR, void*) {}

class CaptureRefusalTest : public CameraTest, public ::testing::WithParamInterface<std::tuple<Model, Procedure>> {
 protected:
  // Opens the script with the application's callback registered and runs the procedure.
  int run(const jigsdk::Script& script, Procedure procedure) {
    open(script);
    EXPECT_EQ(CAM_RegisterCallbackEx(camera_, &noCallback, &user_), 1);
    started_ = jigsdk::calls().size();
    return procedure == Shading ? CAM_CheckShadingCamera(camera_) : CAM_DetectAndSetPixelDefects(camera_, nullptr, nullptr);
  }
  // The clean run, which must succeed: its calls.
  std::vector<std::string> cleanCalls(const jigsdk::Script& script, Procedure procedure) {
    EXPECT_EQ(run(script, procedure), 1);
    return jigsdk::calls();
  }
  void expectGivenBack(const jigsdk::Script& script) {
    for (const auto& [name, value] : script.settings) EXPECT_EQ(jigsdk::setting(name), value) << name;
    void* user = nullptr;
    EXPECT_EQ(jigsdk::registeredCallback(&user), &noCallback);
    EXPECT_EQ(user, &user_);
  }

  int user_ = 0;
  std::size_t started_ = 0;  // the calls made before the procedure in the last run
};

// Every call the capture makes before its first still, refused in turn (all
// of its kind; those the test makes too from the jig's first on): the run
// ends with 0, no still is taken, no defect list is written and the camera
// is not marked done, and the camera gets its settings and the application
// its callback back.
TEST_P(CaptureRefusalTest, EverySetUpCallRefusedEndsTheRunWithoutAStill) {
  const auto& [model, procedure] = GetParam();
  const auto script = modelScript(model);
  const auto calls = cleanCalls(script, procedure);
  const auto firstStill = std::find_if(calls.begin() + static_cast<std::ptrdiff_t>(started_), calls.end(),
                                       [](const std::string& call) { return call.rfind("CaptureSIA", 0) == 0; });
  ASSERT_NE(firstStill, calls.end());
  std::set<std::string> refusals;
  for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(started_); call != firstStill; ++call) {
    const std::string name = opName(*call);
    const auto before = std::count_if(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(started_),
                                      [&](const std::string& c) { return opName(c) == name; });
    refusals.insert(before == 0 ? name : name + "#" + std::to_string(before + 1));
  }
  ASSERT_GE(refusals.size(), 10u);
  for (const auto& refused : refusals) {
    SCOPED_TRACE(refused);
    auto refusing = script;
    refusing.refusals[refused] = kCAM_API_INVALID_PARAM;
    EXPECT_EQ(run(refusing, procedure), 0);
    EXPECT_EQ(jigsdk::stillsTaken(), 0);
    EXPECT_EQ(jigsdk::doneMarks(), 0);
    for (const auto& call : jigsdk::calls()) {
      EXPECT_NE(call.rfind("SetCameraData", 0), 0u) << call;
      if (call.rfind("SetEepromData(", 0) == 0) {
        EXPECT_EQ(model.wordAddresses.count(static_cast<uint32_t>(std::stoul(call.substr(14)))), 1u) << call;
      }
    }
    expectGivenBack(script);
  }
}

// The camera lost from each call of the run on: the shading check, which
// looks at the settings given back too, never passes; the detection passes
// only when the defect list was stored before the loss.
TEST_P(CaptureRefusalTest, NoSuccessUnlessEveryResultWasStoredBeforeTheLoss) {
  const auto& [model, procedure] = GetParam();
  auto script = modelScript(model);
  const auto calls = cleanCalls(script, procedure);
  const std::size_t first = started_;
  const auto done = std::find(calls.begin(), calls.end(), "SetDetectAndSetPixelDefectsDone");
  const auto stored = static_cast<std::size_t>(done - calls.begin());
  ASSERT_EQ(done != calls.end(), procedure == Defects);
  for (std::size_t lost = first; lost < calls.size(); ++lost) {
    script.lostFromCall = static_cast<int>(lost);
    EXPECT_EQ(run(script, procedure), lost >= stored ? 1 : 0) << "lost from " << calls[lost];
  }
}

std::string testName(const ::testing::TestParamInfo<std::tuple<Model, Procedure>>& info) {
  return std::string(std::get<1>(info.param) == Shading ? "Shading" : "Defects") + std::get<0>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Models, CaptureRefusalTest,
                         ::testing::Combine(::testing::ValuesIn(kModels), ::testing::Values(Shading, Defects)), testName);

// A camera that goes on writing after the run has ended: a still that
// completes after the capture's 15 s wait (16 s into the shading check's
// frame, 16 s into the first of the defect run's dark frames), and a run
// whose callback the camera would not give back, so that its next still is
// reported to the jig's callback with the capture object of a run that is
// over. The runs end as they did, and nothing the camera writes or calls
// with lands in freed memory (the sanitizer watches).
class CameraWritingOnTest : public CameraTest {};

TEST_F(CameraWritingOnTest, AfterTheRunItWritesIntoNoFreedBuffer) {
  struct Case {
    const char* name;
    const Model& model;
    Procedure procedure;
    uint32_t stillDelayMs;
    const char* refused;
  } cases[] = {
      {"QZ610 shading, still 16 s late", kModels[0], Shading, 16000, nullptr},
      {"QZ640 shading, still 16 s late", kModels[4], Shading, 16000, nullptr},
      {"QZ640 defects, dark frame 16 s late", kModels[4], Defects, 16000, nullptr},
      {"QZ660 defects, dark frame 16 s late", kModels[8], Defects, 16000, nullptr},
      {"QZ610 shading, callback not given back", kModels[0], Shading, 0, "RegisterCallback#3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = modelScript(c.model);
    script.stillDelayMs = c.stillDelayMs;
    if (c.refused != nullptr) script.refusals[c.refused] = kCAM_API_INVALID_PARAM;
    open(script);
    int user = 0;
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &noCallback, &user), 1);
    jigsdk::resetClock();
    const int result =
        c.procedure == Shading ? CAM_CheckShadingCamera(camera_) : CAM_DetectAndSetPixelDefects(camera_, nullptr, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(jigsdk::doneMarks(), 0);
    const int stills = jigsdk::stillsTaken();
    if (c.refused == nullptr) {
      EXPECT_EQ(stills, 0);
      EXPECT_EQ(jigsdk::clockMs(), c.procedure == Shading ? 15000u : 15500u);  // the wait, after one temperature reading
      for (const auto& [name, value] : script.settings) EXPECT_EQ(jigsdk::setting(name), value) << name;
      RigkitTestClockSleep(1000);  // the camera's time runs on
    } else {
      // The application's own still, reported to the callback the camera kept.
      std::vector<uint16_t> own(1434 * 1050);
      ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, own.data()), 1);
      RigkitTestClockSleep(10);
    }
    EXPECT_EQ(jigsdk::stillsTaken(), stills + 1);
  }
}

}  // namespace
