// Every family function reaches its operation with its arguments unchanged,
// returns the operation's result, traces its exact text (with its one-time
// coverage line where it has one) and refuses a handle that is not the
// current camera.
#include <string>
#include <vector>

#include "sdktest.h"

namespace {

struct ForwardingCase {
  const char* name;
  int position;
  bool coverage;
  int (*call)(CAM_HANDLE);
  const char* expectedCall;  // "@rect" etc.: the test's record; "@any": a pointer of the function's own
  const char* expectedTrace;
};

// Records whose fields the traces print.
tagCAM_RECTANGLE_EX kRect{10, 20, 110, 220};
tagCAM_RATIONAL kRational{250, 1000000};
tagCAM_IP_LEVEL_ADJUST_EX kLevel{1, 10, 200, 1.5, 0, 255};
tagCAM_IP_HDR_START_PARAM kHdrStart{1, 2, 0, nullptr, 0, 0, 3, 0.0, 0.0, {0, 0}, {0, 0}, 1, 5, 0.0, 0.0};
tagCAM_IP_HDR_UPDATE_PARAM kHdrUpdate{4, 5, 6, 7, 0.0, 0, 0.0, 0, 0, 0, 1};

#include "forwarding_cases.inc"

// Expected text with the record tokens replaced by their addresses.
std::string resolve(std::string text) {
  const std::pair<const char*, const void*> records[] = {{"@rect", &kRect},
                                                         {"@rational", &kRational},
                                                         {"@level", &kLevel},
                                                         {"@hdrstart", &kHdrStart},
                                                         {"@hdrupdate", &kHdrUpdate}};
  for (const auto& [token, address] : records) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token))
      text.replace(at, std::strlen(token), fake::formatArg(address));
  }
  return text;
}

// "@any" stands for one pointer value (no commas or parentheses).
bool matches(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0;
  while (p < pattern.size()) {
    if (pattern.compare(p, 4, "@any") == 0) {
      p += 4;
      if (t >= text.size() || text[t] == ',' || text[t] == ')') return false;
      while (t < text.size() && text[t] != ',' && text[t] != ')') ++t;
      continue;
    }
    if (t >= text.size() || pattern[p] != text[t]) return false;
    ++p;
    ++t;
  }
  return t == text.size();
}

class Forwarding : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    settings("[Log]\nOutputLog=1\n");
    setCameraConstructor(CameraClass::QZ650, [](uint32_t) { return std::make_unique<fake::RecordingCamera>("cam"); });
    handle_ = CAM_CreateCameraEx("QZ650:1", 1);
    ASSERT_NE(handle_, nullptr);
    camera_ = dynamic_cast<fake::RecordingCamera*>(handle_);
    // Distinct results show that each function returns its operation's own.
    for (int position = 1; position < 300; ++position) camera_->results[position] = 1000 + position;
  }

  template <std::size_t N>
  void check(const ForwardingCase (&cases)[N]) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Twice: the coverage line comes with the first call only.
      for (int round = 0; round < 2; ++round) {
        fake::calls().clear();
        logkit::startCapture();
        EXPECT_EQ(c.call(handle_), 1000 + c.position);
        ASSERT_EQ(fake::calls().size(), 1u);
        EXPECT_TRUE(matches("cam." + resolve(c.expectedCall), fake::calls()[0]))
            << "expected cam." << resolve(c.expectedCall) << "\n     got " << fake::calls()[0];

        const auto lines = traces();
        const std::string name = std::string(c.name).substr(0, std::string(c.name).find(' '));
        const bool coverLine = c.coverage && round == 0 && std::string(c.name).find("(null)") == std::string::npos;
        ASSERT_EQ(lines.size(), coverLine ? 2u : 1u);
        if (coverLine) {
          EXPECT_EQ(lines[0].category, "[Cover]");
          EXPECT_EQ(lines[0].text, "ONE TIME true");
          EXPECT_NE(lines[0].source.find("camerafactory_"), std::string::npos) << lines[0].source;
        }
        EXPECT_EQ(lines.back().category, "[Comm]");
        EXPECT_EQ(lines.back().source, name);
        EXPECT_EQ(lines.back().text, c.expectedTrace);
      }
    }
  }

  template <std::size_t N>
  void checkRefusals(const ForwardingCase (&cases)[N]) {
    fake::RecordingCamera stranger("stranger");
    g_OutputLog = 0;
    for (const auto& c : cases) {
      fake::calls().clear();
      sdkerror::set(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
      EXPECT_EQ(c.call(&stranger), 0) << c.name;
      EXPECT_EQ(c.call(nullptr), 0) << c.name;
      EXPECT_TRUE(fake::calls().empty()) << c.name;
      EXPECT_EQ(pair(), Pair(1, 1000)) << c.name;
    }
  }

  CAM_HANDLE handle_ = nullptr;
  fake::RecordingCamera* camera_ = nullptr;
};

TEST_F(Forwarding, General) { check(kGeneralCases); }
TEST_F(Forwarding, FactoryData) { check(kEstCases); }
TEST_F(Forwarding, SerialLinkAndRecording) { check(kLnkrecCases); }
TEST_F(Forwarding, LiveView) { check(kLvCases); }
TEST_F(Forwarding, StillCapture) { check(kSiaCases); }
TEST_F(Forwarding, ExposureAndAutoExposure) { check(kExpCases); }
TEST_F(Forwarding, WhiteAndBlackBalance) { check(kWbCases); }
TEST_F(Forwarding, FocusIndicator) { check(kFcsCases); }
TEST_F(Forwarding, ImageProcessing) { check(kIpCases); }
TEST_F(Forwarding, Hdr) { check(kHdrCases); }

TEST_F(Forwarding, OnlyTheCurrentCameraIsCalled) {
  checkRefusals(kGeneralCases);
  checkRefusals(kEstCases);
  checkRefusals(kLnkrecCases);
  checkRefusals(kLvCases);
  checkRefusals(kSiaCases);
  checkRefusals(kExpCases);
  checkRefusals(kWbCases);
  checkRefusals(kFcsCases);
  checkRefusals(kIpCases);
  checkRefusals(kHdrCases);
}

// One guard at every export: nothing a camera throws leaves the library.
TEST_F(Forwarding, AnExceptionInAnyOperationBecomesAFailedCallWithTheSdkPairAndAnErrorLine) {
  camera_->fault = fake::RecordingCamera::Fault::Error;
  const auto throwing = [&](const auto& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      logkit::startCapture();
      sdkerror::set(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
      EXPECT_EQ(c.call(handle_), 0);
      EXPECT_EQ(pair(), Pair(6, 1000));
      const auto lines = traces();
      ASSERT_FALSE(lines.empty());
      const std::string name = std::string(c.name).substr(0, std::string(c.name).find(' '));
      EXPECT_EQ(lines.back().source, name);
      EXPECT_EQ(lines.back().text, name + " End(Error:exception fault in " +
                                       std::string(c.expectedCall).substr(0, std::string(c.expectedCall).find('(')) +
                                       ").\n");
    }
  };
  throwing(kGeneralCases);
  throwing(kEstCases);
  throwing(kLnkrecCases);
  throwing(kLvCases);
  throwing(kSiaCases);
  throwing(kExpCases);
  throwing(kWbCases);
  throwing(kFcsCases);
  throwing(kIpCases);
  throwing(kHdrCases);

  // A failed allocation is reported as such; the camera stays current.
  camera_->fault = fake::RecordingCamera::Fault::NoMemory;
  EXPECT_EQ(CAM_LV_StopMovieEx(handle_, 1), 0);
  EXPECT_EQ(pair(), Pair(187, 1000));
  EXPECT_EQ(CAM_DeleteCameraEx(handle_, 1), 0);
  EXPECT_EQ(CAM_IsCameraObjectValidEx(handle_), 1);
  camera_->fault = fake::RecordingCamera::Fault::None;
}

TEST_F(Forwarding, AFactoryThatThrowsCreatesNoCameraAndSaysWhy) {
  ASSERT_EQ(CAM_DeleteCameraEx(handle_, 1), 1);
  setCameraConstructor(CameraClass::QZ650, [](uint32_t) -> std::unique_ptr<CCameraCore> {
    throw std::runtime_error("no camera today");
  });
  EXPECT_EQ(CAM_CreateCameraEx("QZ650:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(6, 1000));
  EXPECT_EQ(traces().back().text, "CAM_CreateCameraEx End(Error:exception no camera today).\n");
  EXPECT_EQ(currentCamera(), nullptr);
}

TEST_F(Forwarding, WithoutTracingNothingIsWritten) {
  g_OutputLog = 2;
  logkit::startCapture();
  for (const auto& c : kLvCases) c.call(handle_);
  for (const auto& c : kIpCases) c.call(handle_);
  EXPECT_TRUE(logkit::captured().empty());
}

// The focus readers hand the caller's pointers to the right places.
TEST_F(Forwarding, FocusReadersFillOnlyTheirPair) {
  struct Values : fake::RecordingCamera {
    Values() : RecordingCamera("values") {}
    int GetFCSIndicatorValue(int, int32_t* value, int32_t* peak, int32_t* raw, int32_t* rawPeak) override {
      *value = 1, *peak = 2, *raw = 3, *rawPeak = 4;
      return 1;
    }
    int GetFCSIndicator32Value(int, int32_t* value, int32_t* peak, uint32_t* raw, uint32_t* rawPeak) override {
      *value = 1, *peak = 2, *raw = 0xFFFFFFF3u, *rawPeak = 0xFFFFFFF4u;
      return 1;
    }
  };
  ASSERT_EQ(CAM_DeleteCameraEx(handle_, 1), 1);
  setCameraConstructor(CameraClass::QZ650, [](uint32_t) { return std::make_unique<Values>(); });
  CAM_HANDLE h = CAM_CreateCameraEx("QZ650:1", 1);
  ASSERT_NE(h, nullptr);
  int32_t a = 0, b = 0;
  EXPECT_EQ(CAM_FCS_GetIndicatorValueEx(h, 1, &a, &b), 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(CAM_FCS_GetRealIndicatorValueEx(h, 1, &a, &b), 1);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  uint32_t c = 0, d = 0;
  EXPECT_EQ(CAM_FCS_GetRealIndicatorValue32Ex(h, 1, &c, &d), 1);
  EXPECT_EQ(c, 0xFFFFFFF3u);
  EXPECT_EQ(d, 0xFFFFFFF4u);
}

}  // namespace
