// The C interface of the camera-layer function wrapper over the camera layer
// with cmosdrv, the quvi stand-in's QZ430 cameras and the adapter plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "kesa/kesa_api.h"
#include "kesa/kesa_test.h"
#include "kesa_fixture.h"
#include "platform/module.h"

extern "C" int kesa_c_round_trip(void);

namespace {

using namespace opreltest;
using namespace kesatest;
using namespace std::chrono_literals;

// Initialises a created camera and reads its serial number, which must contain `part`.
::testing::AssertionResult InitialisedWithSerial(KesaCameraHandle h, const char* part) {
  if (KESA_InitCameraEx(h, 1) != 1) return ::testing::AssertionFailure() << "not initialised";
  char serial[256] = {};
  if (KESA_GetSerialNumberEx(h, 1, 0, serial) != 1) return ::testing::AssertionFailure() << "no serial number";
  if (!std::strstr(serial, part)) return ::testing::AssertionFailure() << "serial number " << serial;
  return ::testing::AssertionSuccess();
}

TEST_F(Kesa, ExactlyTheInterfaceIsExported) {
  const auto library = platform::programFolder() / platform::moduleFileName("QZKESAAPI");
  FILE* pipe = ::popen(("nm -D --defined-only " + library.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512];
  int count = 0;
  while (std::fgets(line, sizeof line, pipe))
    if (std::strstr(line, " KESA_")) ++count;
  ::pclose(pipe);
  EXPECT_EQ(count, 88);
}

TEST_F(Kesa, FromC) {
  AddQz430();
  EXPECT_EQ(kesa_c_round_trip(), 1);
}

TEST_F(Kesa, StartLoadsTheAdaptersOnce) {
  EXPECT_EQ(KESA_InitializeSDK(), 1);
  EXPECT_EQ(KESA_InitializeSDK(), 1);
  EXPECT_NE(platform::Module::loaded(platform::moduleFileName("kesaSoftAE")), nullptr);
  KESA_TerminateSDK();
  EXPECT_EQ(platform::Module::loaded(platform::moduleFileName("kesaGray")), nullptr);
  // Without kesaBalance nothing stays loaded and the start is not a success.
  const auto partial = folder / "plugins";
  std::filesystem::create_directories(partial);
  for (const char* name : {"kesaGray", "kesaSoftAE"})
    std::filesystem::create_symlink(platform::programFolder() / platform::moduleFileName(name),
                                    partial / platform::moduleFileName(name));
  KesaTest_SetModuleFolder(partial.c_str());
  EXPECT_EQ(KESA_InitializeSDK(), 0);
  EXPECT_EQ(platform::Module::loaded(platform::moduleFileName("kesaGray")), nullptr);
  EXPECT_EQ(KESA_CreateCameraEx("QZ430:1", 1), nullptr);
  KesaTest_SetModuleFolder(nullptr);
  EXPECT_EQ(KESA_InitializeSDK(), 1);
}

TEST_F(Kesa, EnumerationNamesAndKeepsTheCameras) {
  Identifiers ids;
  EXPECT_EQ(KESA_EnumCameraEx(1, ids.slots.data(), 1, 16), 0);  // not started
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  AddQz430();
  Identifiers tight(7);
  EXPECT_EQ(KESA_EnumCameraEx(1, tight.slots.data(), 1, 7), 13);  // "QZ430:1" and its end do not fit
  EXPECT_EQ(KesaTest_KeepAliveCount(), 0);
  EXPECT_EQ(KESA_EnumCameraEx(1, ids.slots.data(), 0, 16), 0);
  EXPECT_EQ(KESA_EnumCameraEx(1, ids.slots.data(), 11, 16), 0);
  EXPECT_EQ(KESA_EnumCameraEx(0, ids.slots.data(), 1, 16), 0);
  EXPECT_EQ(KESA_EnumCameraEx(1, nullptr, 1, 16), 0);
  EXPECT_EQ(KesaTest_KeepAliveCount(), 0);
  ASSERT_EQ(KESA_EnumCameraEx(1, ids.slots.data(), 10, 16), 1);
  EXPECT_EQ(ids[0], "QZ430:1");
  EXPECT_EQ(ids[1], "");
  EXPECT_EQ(KesaTest_KeepAliveCount(), 1);
  // Kept open, the camera is listed again and kept once.
  Identifiers again;
  ASSERT_EQ(KESA_EnumCameraEx(1, again.slots.data(), 10, 16), 1);
  EXPECT_EQ(again[0], "QZ430:1");
  EXPECT_EQ(again[1], "");
  EXPECT_EQ(KesaTest_KeepAliveCount(), 1);
}

TEST_F(Kesa, EnumerationOfTwoCamerasWithOneSlot) {
  AddQz430("4102000001");
  AddQz430("4102000002");
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  Identifiers ids;
  ASSERT_EQ(KESA_EnumCameraEx(1, ids.slots.data(), 1, 16), 1);
  EXPECT_EQ(ids[0], "QZ430:1");
  EXPECT_EQ(ids[1], "");
  EXPECT_EQ(KesaTest_KeepAliveCount(), 1);
  // The second index counts the kept camera too: the second camera.
  KesaCameraHandle second = Create("QZ430:2");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(InitialisedWithSerial(second, "02000002"));
  KesaCameraHandle first = Create("QZ430:1");
  ASSERT_NE(first, nullptr);
  // Taken over by its context, the kept camera leaves the keep-alive list.
  EXPECT_EQ(KesaTest_KeepAliveCount(), 0);
}

TEST_F(Kesa, KeptCamerasCloseAfterTheLastEnumeration) {
  KesaTest_SetKeepAliveMs(2000);
  AddQz430();
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  Identifiers ids;
  ASSERT_EQ(KESA_EnumCameraEx(1, ids.slots.data(), 1, 16), 1);
  std::this_thread::sleep_for(1200ms);
  ASSERT_EQ(KESA_EnumCameraEx(1, ids.slots.data(), 1, 16), 1);
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(KesaTest_KeepAliveCount(), 1);  // the second enumeration restarted the time
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (KesaTest_KeepAliveCount() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(KesaTest_KeepAliveCount(), 0);
}

// The identifiers a list writes, in order.
std::vector<std::string> Listed() {
  Identifiers ids;
  EXPECT_EQ(KESA_EnumCameraEx(1, ids.slots.data(), 10, 16), 1);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < ids.texts.size() && !ids[i].empty(); ++i) names.push_back(ids[i]);
  return names;
}

// One live frame into a buffer sized from the live size query.
bool Streams(KesaCameraHandle h) {
  int width = 0, height = 0, bytes = 0;
  if (KESA_LV_GetImageSizeEx(h, 1, &width, &height) != 1 || KESA_LV_GetBytesAChannelEx(h, 1, &bytes) != 1) return false;
  std::vector<std::uint8_t> frame(std::size_t(width) * std::size_t(height) * 3u * std::size_t(bytes));
  return KESA_CaptureEx(h, frame.data()) == 1;
}

// Every list names every camera that can be created, however soon it follows
// the last: kept open by the last list, created, or created and deleted again.
TEST_F(Kesa, EveryListNamesEveryCamera) {
  AddQz430("4102000001");
  AddQz430("4102000002");
  AddQz460();
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  const std::vector<std::string> all = {"QZ460:1", "QZ430:1", "QZ430:2"};
  EXPECT_EQ(Listed(), all);
  EXPECT_EQ(Listed(), all);  // all three kept by the first
  EXPECT_EQ(KesaTest_KeepAliveCount(), 3);
  KesaCameraHandle first = Create("QZ430:1");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(KESA_InitCameraEx(first, 1), 1);
  ASSERT_EQ(KESA_LV_StartMovieEx(first, 1), 1);
  EXPECT_EQ(Listed(), all);  // one of them streaming
  EXPECT_EQ(KesaTest_KeepAliveCount(), 2);  // its context closes it, not the list
  EXPECT_TRUE(Streams(first)) << LastError(first);
  ASSERT_EQ(KESA_LV_StopMovieEx(first, 1), 1);
  ASSERT_EQ(KESA_DeleteCameraEx(first, 1), 1);
  handles.clear();
  EXPECT_EQ(Listed(), all);  // created and deleted
}

// Polled more often than the keep-alive time, and across its end: every list
// names both cameras, and neither list nor timer closes a created camera, not
// even one that was still closed when a list ran.
TEST_F(Kesa, PolledListsNameEveryCameraAndLeaveCreatedOnesOpen) {
  KesaTest_SetKeepAliveMs(250);
  AddQz430("4102000001");
  AddQz430("4102000002");
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  const std::vector<std::string> both = {"QZ430:1", "QZ430:2"};
  KesaCameraHandle created = Create("QZ430:2");  // state 0: closed
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(Listed(), both);
  ASSERT_EQ(KESA_InitCameraEx(created, 1), 1);
  ASSERT_EQ(KESA_LV_StartMovieEx(created, 1), 1);
  for (int poll = 0; poll < 8; ++poll) {
    EXPECT_EQ(Listed(), both) << poll;
    std::this_thread::sleep_for(100ms);
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (KesaTest_KeepAliveCount() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(KesaTest_KeepAliveCount(), 0);
  EXPECT_TRUE(Streams(created)) << LastError(created);
  EXPECT_EQ(KESA_LV_StopMovieEx(created, 1), 1);
}

// A second creation of a camera that has its context, closed, initialised or
// live, is refused with no handle, and the first camera streams on; the other
// camera of the model is created as before.
TEST_F(Kesa, ASecondCreationOfACreatedCameraIsRefused) {
  AddQz430("4102000001");
  AddQz430("4102000002");
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  KesaCameraHandle first = Create("QZ430:1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Create("QZ430:1"), nullptr);  // closed
  ASSERT_EQ(KESA_InitCameraEx(first, 1), 1);
  EXPECT_EQ(Create("QZ430:1"), nullptr);  // initialised
  ASSERT_EQ(KESA_LV_StartMovieEx(first, 1), 1);
  EXPECT_EQ(Create("QZ430:1"), nullptr);  // live
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Streams(first)) << i << " " << LastError(first);
  KesaCameraHandle second = Create("QZ430:2");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(InitialisedWithSerial(second, "02000002"));
  ASSERT_EQ(KESA_DeleteCameraEx(second, 1), 1);
  handles.pop_back();
  EXPECT_TRUE(Streams(first)) << LastError(first);
  ASSERT_EQ(KESA_LV_StopMovieEx(first, 1), 1);
  ASSERT_EQ(KESA_LV_StartMovieEx(first, 1), 1);
  EXPECT_TRUE(Streams(first)) << LastError(first);
  ASSERT_EQ(KESA_LV_StopMovieEx(first, 1), 1);
  // Deleted, the camera is created again.
  ASSERT_EQ(KESA_DeleteCameraEx(first, 1), 1);
  handles.clear();
  EXPECT_NE(Create("QZ430:1"), nullptr);
}

TEST_F(Kesa, ASecondCreationOfALiveQz460IsRefused) {
  KesaCameraHandle h = Ready("QZ460:1");
  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  EXPECT_EQ(Create("QZ460:1"), nullptr);
  EXPECT_TRUE(Streams(h)) << LastError(h);
  EXPECT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
}

// Two threads start the wrapper at once, again and again: both succeed, and
// the adapters are loaded once, so a camera is wrapped once by each of them.
TEST_F(Kesa, TwoThreadsStartTheWrapperAtOnce) {
  AddQz430();
  for (int round = 0; round < 40; ++round) {
    std::latch go(2);
    const auto start = [&] {
      go.arrive_and_wait();
      return KESA_InitializeSDK();
    };
    auto a = std::async(std::launch::async, start);
    auto b = std::async(std::launch::async, start);
    EXPECT_EQ(a.get(), 1) << round;
    EXPECT_EQ(b.get(), 1) << round;
    KesaCameraHandle h = KESA_CreateCameraEx("QZ430:1", 1);
    ASSERT_NE(h, nullptr) << round;
    ASSERT_EQ(KESA_InitCameraEx(h, 1), 1) << round;
    EXPECT_EQ(static_cast<kvi::cam::ICamera*>(KesaTest_CameraOf(h))->GetModeCount(), 60u) << round;
    ASSERT_EQ(KESA_DeleteCameraEx(h, 1), 1);
    KESA_TerminateSDK();
    EXPECT_EQ(platform::Module::loaded(platform::moduleFileName("kesaGray")), nullptr) << round;
  }
}

// Two threads create the same camera at once, forty times: one of them gets the camera, the other
// nothing, and the one handle streams until it is deleted.
TEST_F(Kesa, TwoThreadsCreatingOneCameraGetOneHandle) {
  AddQz430();
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  for (int round = 0; round < 40; ++round) {
    std::latch go(2);
    const auto create = [&] {
      go.arrive_and_wait();
      return KESA_CreateCameraEx("QZ430:1", 1);
    };
    auto a = std::async(std::launch::async, create);
    auto b = std::async(std::launch::async, create);
    const KesaCameraHandle first = a.get(), second = b.get();
    for (KesaCameraHandle h : {first, second})
      if (h) handles.push_back(h);
    ASSERT_EQ((first != nullptr) + (second != nullptr), 1) << round;
    const KesaCameraHandle h = first ? first : second;
    ASSERT_EQ(KESA_InitCameraEx(h, 1), 1) << round;
    if (round % 10 == 0) {
      ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1) << round;
      EXPECT_TRUE(Streams(h)) << round << " " << LastError(h);
      EXPECT_EQ(KESA_LV_StopMovieEx(h, 1), 1) << round;
    }
    ASSERT_EQ(KESA_DeleteCameraEx(h, 1), 1) << round;
    handles.clear();
  }
}

// A creation beside a termination, forty times: clean under the sanitizers, at most one handle,
// which deletes cleanly; started again, the wrapper serves the camera as before.
TEST_F(Kesa, ACreationBesideATerminationIsSafe) {
  AddQz430();
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(KESA_InitializeSDK(), 1) << round;
    std::latch go(2);
    auto created = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return KESA_CreateCameraEx("QZ430:1", 1);
    });
    // The end comes at another point of the creation in each round.
    auto ended = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
      return KESA_TerminateSDK();
    });
    const KesaCameraHandle h = created.get();
    EXPECT_EQ(ended.get(), 1) << round;
    if (h) {
      EXPECT_EQ(KESA_DeleteCameraEx(h, 1), 1) << round;
    }
  }
  KesaCameraHandle h = Ready();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  EXPECT_TRUE(Streams(h)) << LastError(h);
  EXPECT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
}

// A handle kept over a termination and a new start touches no camera: its exports answer 0 with
// the state error, and its delete frees it, while the new handle of the same camera streams on.
TEST_F(Kesa, AHandleKeptOverATerminationTouchesNoCamera) {
  const KesaCameraHandle old = Ready();
  ASSERT_EQ(KESA_LV_StartMovieEx(old, 1), 1);
  KESA_TerminateSDK();
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  const KesaCameraHandle fresh = Create("QZ430:1");
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(KESA_InitCameraEx(fresh, 1), 1);
  ASSERT_EQ(KESA_LV_StartMovieEx(fresh, 1), 1);
  EXPECT_TRUE(Streams(fresh)) << LastError(fresh);
  EXPECT_EQ(KESA_IsCameraObjectValidEx(old), 1);
  EXPECT_EQ(KESA_LV_StopMovieEx(old, 1), 0);
  EXPECT_EQ(LastError(old), 4);
  EXPECT_EQ(KESA_InitCameraEx(old, 1), 0);
  EXPECT_TRUE(Streams(fresh)) << LastError(fresh);
  ASSERT_EQ(KESA_DeleteCameraEx(old, 1), 1);
  handles.erase(std::find(handles.begin(), handles.end(), old));
  EXPECT_EQ(KESA_IsCameraObjectValidEx(old), 0);
  EXPECT_TRUE(Streams(fresh)) << LastError(fresh);
  EXPECT_EQ(KESA_LV_StopMovieEx(fresh, 1), 1);
}

TEST_F(Kesa, CreationMatchesTheIdentifierExactly) {
  AddQz430();
  EXPECT_EQ(KESA_CreateCameraEx("QZ430:1", 1), nullptr);  // not started
  ASSERT_EQ(KESA_InitializeSDK(), 1);
  for (const char* bad : {"QZ430:0", "QZ430:10", "QZ430", "qz430:1", "QZ43:1", "QZ430:2", "QZ460:1", ""})
    EXPECT_EQ(Create(bad), nullptr) << bad;
  EXPECT_EQ(KESA_CreateCameraEx(nullptr, 1), nullptr);
  EXPECT_EQ(KESA_CreateCameraEx("QZ430:1", 0), nullptr);
  KesaCameraHandle h = Create("QZ430:1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(KESA_IsCameraObjectValidEx(h), 1);
  // The camera is the soft auto-exposure adapter around the balance adapter
  // around the gray adapter: automatic exposure, one-push white balance and gray modes.
  ASSERT_EQ(KESA_InitCameraEx(h, 1), 1);
  auto* camera = static_cast<kvi::cam::ICamera*>(KesaTest_CameraOf(h));
  ASSERT_NE(camera, nullptr);
  const auto first = camera->GetMode(0);
  EXPECT_TRUE(first->SupportsAutoExposure());
  std::int32_t mask = 0;
  EXPECT_EQ(first->GetWhiteBalanceModes(&mask), kvi::cam::CamOk);
  EXPECT_TRUE(mask & 4);
  EXPECT_EQ(camera->GetModeCount(), 60u);  // 30 colour modes and their gray twins
  EXPECT_EQ(camera->GetMode(59)->GetPixelFormat().channels, 1);
}

TEST_F(Kesa, ADeletedHandleAnswersNothing) {
  KesaCameraHandle h = Ready();
  ASSERT_EQ(KESA_SetLastErrorEx(h, 1, 1234), 1);
  EXPECT_EQ(LastError(h), 1234);
  int code = 0;
  EXPECT_EQ(KESA_GetLastErrorEx(h, 1, nullptr), 0);
  EXPECT_EQ(LastError(h), 1234);
  EXPECT_EQ(KESA_GetLastErrorEx(h, 0, &code), 0);
  EXPECT_EQ(LastError(h), 7);
  ASSERT_EQ(KESA_DeleteCameraEx(h, 1), 1);
  handles.clear();
  EXPECT_EQ(KESA_IsCameraObjectValidEx(h), 0);
  EXPECT_EQ(KESA_DeleteCameraEx(h, 1), 0);
  EXPECT_EQ(KESA_GetLastErrorEx(h, 1, &code), 0);
  EXPECT_EQ(KESA_SetTimeoutEx(h, 1, 5), 0);
  EXPECT_EQ(KESA_InitCameraEx(h, 1), 0);
  EXPECT_EQ(KESA_LV_StartMovieEx(h, 1), 0);
  EXPECT_EQ(KESA_EXP_SetGain(h, 1, 2.0), 0);
  std::uint8_t buffer[16];
  EXPECT_EQ(KESA_CaptureEx(h, buffer), 0);
}

TEST_F(Kesa, InformationQueries) {
  KesaCameraHandle h = Ready();
  char text[256] = {};
  EXPECT_EQ(KESA_GetVersionEx(h, 1, 6, text), 0);
  EXPECT_EQ(LastError(h), 2);
  ASSERT_EQ(KESA_GetVersionEx(h, 1, 7, text), 1);
  EXPECT_NE(std::strstr(text, "cmosdrv"), nullptr) << text;
  EXPECT_EQ(KESA_GetSerialNumberEx(h, 1, 1, text), 0);
  EXPECT_EQ(LastError(h), 2);
  double x = 0, y = 0;
  ASSERT_EQ(KESA_GetImagerPixelSizeEx(h, 1, 2, 1, &x, &y), 1);
  const auto pitch = static_cast<kvi::cam::ICamera*>(KesaTest_CameraOf(h))->GetPixelSize();
  EXPECT_DOUBLE_EQ(x, 2 * 0.001 * pitch.horizontal);
  EXPECT_DOUBLE_EQ(y, 0.001 * pitch.vertical);
  EXPECT_EQ(KESA_GetImagerPixelSizeEx(h, 1, 1, 1, &x, nullptr), 0);
  EXPECT_EQ(LastError(h), 2);
  int timeout = 0;
  ASSERT_EQ(KESA_GetTimeoutEx(h, 1, &timeout), 1);
  EXPECT_EQ(timeout, -1);
  EXPECT_EQ(KESA_EXP_GetGain(h, 1, nullptr), 0);
  EXPECT_EQ(LastError(h), 2);
}

TEST_F(Kesa, InitialisationPicksTheModesAndTheSearchSwitchesThem) {
  KesaCameraHandle h = Ready();
  EXPECT_EQ(KESA_InitCameraEx(h, 1), 0);
  EXPECT_EQ(LastError(h), 4);
  auto* camera = static_cast<kvi::cam::ICamera*>(KesaTest_CameraOf(h));
  int bytes = 0, binning = -1, width = 0, height = 0;
  ASSERT_EQ(KESA_SIA_GetBytesAChannelEx(h, 1, &bytes), 1);
  EXPECT_EQ(bytes, 1);  // mode 0: live and still, the still mode
  ASSERT_EQ(KESA_LV_GetBytesAChannelEx(h, 1, &bytes), 1);
  EXPECT_EQ(bytes, 2);  // the next mode of colour space 1
  (void)camera;
  const KesaRect region{10, 20, 110, 220};
  ASSERT_EQ(KESA_LV_SetROI(h, 1, &region), 1);
  KesaRect back{};
  ASSERT_EQ(KESA_LV_GetROI(h, 1, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &region, sizeof back), 0);
  ASSERT_EQ(KESA_SIA_SetImageSizeEx(h, 1, 3088, 2076), 1);  // the size it has
  ASSERT_EQ(KESA_SIA_SetROI(h, 1, &region), 1);
  ASSERT_EQ(KESA_SIA_SetImageSizeEx(h, 1, 3088, 2076), 1);
  ASSERT_EQ(KESA_SIA_GetROI(h, 1, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &region, sizeof back), 0);
  // 1544 x 1038: the subsampling keeps binning 1; then binning mode 1 takes the binned mode.
  ASSERT_EQ(KESA_LV_SetImageSizeEx(h, 1, 1544, 1038), 1);
  ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_EQ(width, 1544);
  EXPECT_EQ(height, 1038);
  ASSERT_EQ(KESA_LV_GetBinningModeEx(h, 1, &binning), 1);
  EXPECT_EQ(binning, 0);
  ASSERT_EQ(KESA_LV_GetROI(h, 1, &back), 1);
  EXPECT_EQ(back.right, 1544);
  ASSERT_EQ(KESA_LV_SetBinningModeEx(h, 1, 1), 1);
  ASSERT_EQ(KESA_LV_GetBinningModeEx(h, 1, &binning), 1);
  EXPECT_EQ(binning, 1);
  EXPECT_EQ(KESA_LV_SetImageSizeEx(h, 1, 1000, 1000), 0);
  EXPECT_EQ(LastError(h), 66);
  EXPECT_EQ(KESA_LV_SetBinningModeEx(h, 1, 3), 0);
  EXPECT_EQ(LastError(h), 67);
}

TEST_F(Kesa, ImageTypesAndStates) {
  KesaCameraHandle h = Ready();
  EXPECT_EQ(KESA_LV_SetCCDImageTypeEx(h, 1, 2), 0);
  EXPECT_EQ(LastError(h), 72);
  for (const int type : {8, 10}) {
    EXPECT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, type), 0);
    EXPECT_EQ(LastError(h), 100);
  }
  EXPECT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, 9), 1);
  EXPECT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, 0), 1);
  EXPECT_EQ(KESA_CaptureEx(h, nullptr), 0);
  EXPECT_EQ(LastError(h), 2);
  EXPECT_EQ(KESA_SetTimeoutEx(h, 1, 300), 1);
  ASSERT_EQ(KESA_LV_SetBytesAChannelEx(h, 1, 1), 1);
  // Frames that never come, from the start of live view.
  Quvi()->FailTransfers(1'000'000);
  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  int timeout = 0;
  EXPECT_EQ(KESA_GetTimeoutEx(h, 1, &timeout), 0);
  EXPECT_EQ(LastError(h), 4);
  EXPECT_EQ(KESA_LV_SetBinningModeEx(h, 1, 1), 0);
  EXPECT_EQ(LastError(h), 4);
  EXPECT_EQ(KESA_SIA_SetBinningModeEx(h, 1, 0), 1);
  // A time-out, and live view goes on.
  std::vector<std::uint8_t> frame(3088u * 2076u * 3u);
  EXPECT_EQ(KESA_CaptureEx(h, frame.data()), 0);
  EXPECT_EQ(LastError(h), 102);
  EXPECT_EQ(KESA_GetTimeoutEx(h, 1, &timeout), 0);  // still live
  EXPECT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
  EXPECT_EQ(KESA_LV_StopMovieEx(h, 1), 0);
  EXPECT_EQ(LastError(h), 4);
}

TEST_F(Kesa, AStopEndsAWaitingStillCapture) {
  KesaCameraHandle h = Ready();
  Quvi()->FailTransfers(1'000'000);
  std::vector<std::uint8_t> frame(3088u * 2076u * 3u);
  auto capture = std::async(std::launch::async, [&] { return KESA_CaptureEx(h, frame.data()); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (KESA_SIA_StopEx(h, 1) != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(capture.get(), 0);
  int type = -1;
  EXPECT_EQ(KESA_SIA_GetCCDImageTypeEx(h, 1, &type), 1);
  EXPECT_EQ(KESA_SetTimeoutEx(h, 1, 1000), 1);  // state 1 again
}

// Live view stopped from a second thread while its capture is under way, at points from the
// wait for the frame to the frame's development: the capture never answers a frame after the
// stop returned.
TEST_F(Kesa, NoLiveFrameIsAnsweredAfterTheStopReturned) {
  KesaCameraHandle h = Ready();
  ASSERT_EQ(KESA_SetTimeoutEx(h, 1, 5000), 1);
  ASSERT_EQ(KESA_LV_SetImageSizeEx(h, 1, 1920, 1080), 1);
  ASSERT_EQ(KESA_LV_SetBytesAChannelEx(h, 1, 1), 1);
  ASSERT_EQ(KESA_SIA_SetBytesAChannelEx(h, 1, 1), 1);
  int width = 0, height = 0;
  ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &width, &height), 1);
  const std::size_t liveBytes = std::size_t(width) * std::size_t(height) * 3u;
  // A capture that only gets in after the stop (a busy machine) takes a still,
  // larger than the scaled live frame: the buffer holds either, and the still
  // is told apart by its writes past the live frame.
  ASSERT_EQ(KESA_SIA_GetCaptureImageSizeEx(h, 1, &width, &height), 1);
  const std::size_t stillBytes = std::size_t(width) * std::size_t(height) * 3u;
  ASSERT_GT(stillBytes, liveBytes);
  std::vector<std::uint8_t> frame(stillBytes);
  constexpr std::uint8_t kUntouched = 0x5A;
  const auto tail = frame.begin() + std::ptrdiff_t(stillBytes - 4096);
  using Clock = std::chrono::steady_clock;
  int late = 0, answered = 0, stills = 0;
  for (int round = 0; round < 10; ++round) {
    ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1) << round;
    ASSERT_EQ(KESA_CaptureEx(h, frame.data()), 1) << round << " " << LastError(h);
    std::fill(tail, frame.end(), kUntouched);
    std::atomic<bool> began{false};
    auto capture = std::async(std::launch::async, [&] {
      began = true;
      const int r = KESA_CaptureEx(h, frame.data());
      return std::pair{r, Clock::now()};
    });
    while (!began.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + 1000 * round));
    ASSERT_EQ(KESA_LV_StopMovieEx(h, 1), 1) << round;
    const auto stopped = Clock::now();
    ASSERT_EQ(capture.wait_for(10s), std::future_status::ready) << round;
    const auto [r, at] = capture.get();
    const bool still = std::any_of(tail, frame.end(), [](std::uint8_t b) { return b != kUntouched; });
    answered += r == 1;
    stills += r == 1 && still;
    if (r == 1 && !still && at > stopped) ++late;
  }
  EXPECT_EQ(late, 0) << "of " << answered << " frames answered, " << stills << " of them stills";
}

TEST_F(Kesa, LiveAndStillFramesOfTheMovingPicture) {
  KesaCameraHandle h = Ready();
  EXPECT_EQ(KESA_CaptureEx(h, nullptr), 0);
  ASSERT_EQ(KESA_LV_SetBytesAChannelEx(h, 1, 1), 1);
  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  std::vector<std::uint8_t> frame(3088u * 2076u * 3u, 0xEE);
  ASSERT_EQ(KESA_CaptureEx(h, frame.data()), 1) << LastError(h);
  EXPECT_NE(frame.back(), 0xEE);
  // A ramp: neighbouring pixels differ.
  EXPECT_NE(std::memcmp(frame.data(), frame.data() + 3 * 1000, 3 * 8), 0);
  ASSERT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
  std::fill(frame.begin(), frame.end(), 0xEE);
  ASSERT_EQ(KESA_CaptureEx(h, frame.data()), 1) << LastError(h);
  EXPECT_NE(frame.back(), 0xEE);
  int width = 0, height = 0;
  ASSERT_EQ(KESA_SIA_GetCaptureImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_EQ(width, 3088);
  EXPECT_EQ(height, 2076);
}

TEST_F(Kesa, AShadingStillFillsABufferSizedFromItsStillSizeExactly) {
  KesaCameraHandle h = Ready();
  ASSERT_EQ(KESA_SetTimeoutEx(h, 1, 30000), 1);
  ASSERT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, 9), 1);
  int width = 0, height = 0;
  ASSERT_EQ(KESA_SIA_GetCaptureImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_EQ(width, 416);
  EXPECT_EQ(height, 44651);
  // One reference set is the still, and the averaging reads no further.
  long setBytes = 0;
  ASSERT_EQ(KESA_IP_GetShadingDataSize(h, 1, &setBytes), 1);
  EXPECT_EQ(setBytes, 416L * 44651L * 2L);
  // Exactly that many samples on the heap: a byte written past them is AddressSanitizer's.
  std::vector<std::uint16_t> still(std::size_t(width) * std::size_t(height), 0xEEEE);
  ASSERT_EQ(KESA_CaptureEx(h, still.data()), 1) << LastError(h);
  // Filled to the end with averages of the 10-bit picture.
  EXPECT_LT(still.back(), 1024);
  EXPECT_LT(still.front(), 1024);
}

TEST_F(Kesa, AProgramThatEndsTheLibraryWithACameraStillOpenExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KesaCameraHandle h = Ready();
        std::vector<std::uint8_t> frame(3088u * 2076u * 3u);
        if (KESA_CaptureEx(h, frame.data()) != 1) std::_Exit(3);
        KESA_TerminateSDK();
        // The context outlives the end, and goes with the program.
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
