// The SDK error pair, the three error functions and CErrorConverterQZ.
#include <atomic>
#include <thread>

#include "entry/errorconverterqz.h"
#include "sdktest.h"

namespace {

class ErrorPair : public SdkTest {};

TEST_F(ErrorPair, FreshStateStartAndEndAndSetWithoutHandle) {
  tagCAM_ERROR error = static_cast<tagCAM_ERROR>(-1), detail = static_cast<tagCAM_ERROR>(-1);
  EXPECT_EQ(CAM_GetLastErrorEx(nullptr, 1, &error), 1);
  EXPECT_EQ(error, kCAM_NO_ERROR);
  EXPECT_EQ(CAM_EST_GetDetailErrorEx(nullptr, 1, &error, &detail), 1);
  EXPECT_EQ(error, kCAM_NO_ERROR);
  EXPECT_EQ(detail, kCAM_DETAIL_NONE);

  for (auto* f : {&CAM_InitializeSDK, &CAM_TerminateSDK}) {
    sdkerror::set(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
    EXPECT_EQ(f(), 0);
    EXPECT_EQ(pair(), Pair(10, 1000));
  }
  sdkerror::set(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
  char a[16] = "untouched";
  EXPECT_EQ(CAM_Enum1394CameraEx(1, &a, 2, 16), 0);
  EXPECT_STREQ(a, "untouched");
  EXPECT_EQ(pair(), Pair(10, 1000));

  EXPECT_EQ(CAM_SetLastErrorEx(nullptr, 0, kCAM_LV_MOVIE_ERROR, nullptr), 1);
  EXPECT_EQ(pair(), Pair(73, 1000));
  EXPECT_EQ(CAM_GetLastErrorEx(nullptr, 1, nullptr), 0);
  EXPECT_EQ(pair(), Pair(73, 1000));
}

TEST_F(ErrorPair, NullOutPointersFailWithoutWriting) {
  tagCAM_ERROR error = static_cast<tagCAM_ERROR>(-1);
  EXPECT_EQ(CAM_EST_GetDetailErrorEx(nullptr, 1, &error, nullptr), 0);
  EXPECT_EQ(CAM_EST_GetDetailErrorEx(nullptr, 1, nullptr, &error), 0);
  EXPECT_EQ(error, static_cast<tagCAM_ERROR>(-1));
}

TEST_F(ErrorPair, CameraPairsPassThroughTheSdkPair) {
  fake::Script s;
  fake::registerScripted(CameraClass::QZ650, s);
  CAM_HANDLE h = CAM_CreateCameraEx("QZ650:1", 1);
  ASSERT_NE(h, nullptr);
  auto* camera = dynamic_cast<fake::ScriptedCamera*>(h);
  camera->script().error = static_cast<tagCAM_ERROR>(120);
  camera->script().detail = static_cast<tagCAM_ERROR>(1011);
  fake::calls().clear();

  tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
  EXPECT_EQ(CAM_EST_GetDetailErrorEx(h, 1, &error, &detail), 1);
  EXPECT_EQ(error, 120);
  EXPECT_EQ(detail, 1011);
  EXPECT_EQ(pair(), Pair(120, 1011));

  EXPECT_EQ(CAM_SetLastErrorEx(h, 1, kCAM_COM_TIMEOUT, nullptr), 1);
  EXPECT_EQ(fake::calls().back(), "CCameraQZ650.SetLastError(1, 109, null)");
  EXPECT_EQ(pair(), Pair(120, 1011));  // the camera's own pair took it

  camera->results[4] = 0;  // GetLastError refuses: nothing reaches the caller
  error = static_cast<tagCAM_ERROR>(-1);
  EXPECT_EQ(CAM_GetLastErrorEx(h, 0, &error), 0);
  EXPECT_EQ(error, static_cast<tagCAM_ERROR>(-1));
  EXPECT_EQ(fake::calls().back().rfind("CCameraQZ650.GetLastError(0, ", 0), 0u);

  // A handle that is not the current camera is refused and never called.
  fake::RecordingCamera stranger("stranger");
  fake::calls().clear();
  EXPECT_EQ(CAM_SetLastErrorEx(&stranger, 1, kCAM_COM_TIMEOUT, nullptr), 0);
  EXPECT_EQ(pair(), Pair(1, 1000));
  EXPECT_EQ(CAM_GetLastErrorEx(&stranger, 1, &error), 0);
  EXPECT_EQ(CAM_EST_GetDetailErrorEx(&stranger, 1, &error, &detail), 0);
  EXPECT_EQ(error, kCAM_API_INVALID_OBJECT);
  EXPECT_EQ(detail, kCAM_DETAIL_NONE);
  EXPECT_TRUE(fake::calls().empty());
}

TEST_F(ErrorPair, TracesWithOutputLogOne) {
  settings("[Log]\nOutputLog=1\n");
  tagCAM_ERROR e, d;
  CAM_GetLastErrorEx(nullptr, 1, &e);
  CAM_GetLastErrorEx(nullptr, 1, &e);
  CAM_EST_GetDetailErrorEx(nullptr, 1, &e, &d);
  CAM_InitializeSDK();
  const auto t = traces();
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].category, "[Cover]");
  EXPECT_EQ(t[0].text, "ONE TIME true");
  EXPECT_NE(t[0].source.find("camerafactory_error.cpp"), std::string::npos);
  EXPECT_EQ(t[1].category, "[Comm]");
  EXPECT_EQ(t[1].source, "CAM_GetLastErrorEx");
  EXPECT_EQ(t[1].text, "===== CAM_GetLastErrorEx =====\n");
  EXPECT_EQ(t[2].text, "===== CAM_GetLastErrorEx =====\n");  // no second coverage line
  EXPECT_EQ(t[3].category, "[Cover]");
  EXPECT_EQ(t[4].text, "===== CAM_EST_GetDetailErrorEx =====\n");
  EXPECT_EQ(t[5].text, "===== CAM_InitializeSDK =====\n");  // start and end have no coverage line
}

// Camera threads and the application may touch the pair at once: a reader
// never sees half of one write and half of another.
TEST_F(ErrorPair, PairStaysWholeAcrossThreads) {
  sdkerror::set(kCAM_NO_ERROR, static_cast<tagCAM_ERROR>(7));
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([w, &stop] {
      for (int i = 0; !stop.load(); ++i) {
        const int last = w * 100000 + i % 1000;
        sdkerror::set(static_cast<tagCAM_ERROR>(last), static_cast<tagCAM_ERROR>(last + 7));
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    tagCAM_ERROR error, detail;
    ASSERT_EQ(CAM_EST_GetDetailErrorEx(nullptr, 1, &error, &detail), 1);
    ASSERT_EQ(detail, error + 7);
  }
  stop = true;
  for (auto& t : writers) t.join();
}

// Reads a scripted camera-head error from a board.
struct BoardStub {
  int32_t result;
  long code;
  static int32_t read(void* board, long* code) {
    auto* b = static_cast<BoardStub*>(board);
    *code = b->code;
    return b->result;
  }
};

TEST(ErrorConverter, BoardResults) {
  struct Case {
    int32_t result;
    int32_t readResult;
    long code;
    int returns;
    int error, detail;  // -1: untouched
  } cases[] = {
      {0, 0, 0, 1, -1, -1},   {1, 0, 0, 1, 110, 1000}, {5, 0, 0, 1, 8, 1000},   {7, 0, 0, 1, 109, 1000},
      {2, 0, 0, 0, 6, 1000},  {99, 0, 0, 0, 6, 1000},  {3, 0, 0, 1, 6, 1000},   {3, 0, 0x23, 1, 115, 1000},
      {3, 0, 0x2A, 1, 120, 1011}, {3, 0, 0x5A, 1, 128, 1000}, {3, 3, 0, 1, 6, 1000}, {3, 1, 0, 1, 110, 1000},
      {3, 5, 0, 1, 8, 1000},  {3, 7, 0, 1, 109, 1000}, {3, 2, 0, 0, 6, 1000},
  };
  for (const auto& c : cases) {
    BoardStub board{c.readResult, c.code};
    void* parts[3] = {&board, nullptr, nullptr};
    CErrorConverterQZ converter(parts, &BoardStub::read);
    tagCAM_ERROR error = static_cast<tagCAM_ERROR>(-1), detail = static_cast<tagCAM_ERROR>(-1);
    EXPECT_EQ(converter.ConvertCameraBoardFuncError(c.result, &error, &detail), c.returns)
        << c.result << "/" << c.readResult << "/" << c.code;
    EXPECT_EQ(error, c.error) << c.result << "/" << c.readResult << "/" << c.code;
    EXPECT_EQ(detail, c.detail) << c.result << "/" << c.readResult << "/" << c.code;
  }
}

TEST(ErrorConverter, CameraCodes) {
  struct Case {
    uint32_t code;
    int returns, error, detail;
  } cases[] = {
      {0x01, 1, 104, 1000}, {0x05, 1, 108, 1000}, {0x06, 1, 111, 1000}, {0x20, 1, 112, 1000},
      {0x27, 1, 119, 1000}, {0x28, 1, 120, 1009}, {0x2A, 1, 120, 1011}, {0x2C, 1, 120, 1013},
      {0x2D, 1, 121, 1000}, {0x2E, 1, 120, 1014}, {0x2F, 1, 138, 1000}, {0x30, 1, 123, 1000},
      {0x31, 1, 124, 1000}, {0x40, 1, 125, 1000}, {0x41, 1, 126, 1015}, {0x49, 1, 126, 1023},
      {0x4A, 1, 127, 1024}, {0x4D, 1, 127, 1027}, {0x4E, 1, 122, 1000}, {0x4F, 1, 127, 1028},
      {0x50, 1, 130, 1000}, {0x51, 1, 131, 1000}, {0x52, 1, 144, 1000}, {0x53, 1, 145, 1000},
      {0x54, 1, 150, 1000}, {0x55, 1, 151, 1000}, {0x56, 1, 152, 1000}, {0x57, 1, 154, 1000},
      {0x58, 1, 161, 1000}, {0x59, 1, 162, 1000}, {0x60, 1, 127, 1029}, {0x61, 1, 120, 1030},
      {0x62, 1, 120, 1031}, {0x63, 1, 185, 1000}, {0x64, 1, 186, 1000}, {0x65, 1, 120, 1032},
      {0x67, 1, 120, 1034}, {0x00, 0, 128, 1000}, {0x07, 0, 128, 1000}, {0x5A, 0, 128, 1000},
      {0x68, 0, 128, 1000}, {0x10028, 0, 128, 1000},
  };
  CErrorConverterQZ converter(nullptr, nullptr);
  for (const auto& c : cases) {
    tagCAM_ERROR error{}, detail{};
    EXPECT_EQ(converter.ConvertCameraError(c.code, &error, &detail), c.returns) << std::hex << c.code;
    EXPECT_EQ(error, c.error) << std::hex << c.code;
    EXPECT_EQ(detail, c.detail) << std::hex << c.code;
  }
}

TEST(ErrorConverter, NoBoardReaderCountsAsBoardFailure) {
  CErrorConverterQZ converter(nullptr, nullptr);
  tagCAM_ERROR error{}, detail{};
  EXPECT_EQ(converter.ConvertCameraBoardFuncError(3, &error, &detail), 1);
  EXPECT_EQ(error, kCAM_BOARD_FUNC_ERROR);
}

}  // namespace
