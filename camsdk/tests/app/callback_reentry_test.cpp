// An application of the SDK calls back into it from inside each kind of
// callback: the program links against libSencor64.so as applications do, and
// the SDK loads the camera simulator library beside it (and unloads it with
// the camera). Every call from a callback must answer promptly, and the camera
// must still be deletable from the main thread afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsdk/camapi.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A call from inside a callback answers within this.
constexpr auto kCallLimit = 1s;
// How long the test waits for a callback to come at all (a loaded machine).
constexpr auto kCallbackWait = 60s;

struct CallResult {
  int result = -1;
  tagCAM_ERROR error = kCAM_NO_ERROR;  // the pair the call left, camera's or SDK's
  tagCAM_ERROR detail = kCAM_NO_ERROR;
  Clock::duration took{};
};

// What one callback did with the SDK, handed to the main thread.
class CallbackProbe {
 public:
  using Body = std::function<void(CAM_HANDLE, tagCAM_ERROR, std::vector<CallResult>&)>;

  CallbackProbe(tagCAM_CALLBACK_ID id, Body body) : id_(id), body_(std::move(body)) {}

  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<CallbackProbe*>(user);
    if (id != self->id_ || self->ran_.exchange(true)) return;
    std::vector<CallResult> results;
    self->body_(static_cast<CAM_HANDLE>(handle), error, results);
    std::lock_guard lock(self->mutex_);
    self->results_ = std::move(results);
    self->done_ = true;
    self->cv_.notify_all();
  }

  // The calls' results once the callback has run; stops the program when the
  // callback never comes back (it hangs inside the SDK).
  std::vector<CallResult> Results() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kCallbackWait, [&] { return done_; })) {
      std::fprintf(stderr, "FAILED: the callback did not return from the SDK in %lld s\n",
                   static_cast<long long>(kCallbackWait.count()));
      std::fflush(stderr);
      std::_Exit(1);
    }
    return results_;
  }

 private:
  tagCAM_CALLBACK_ID id_;
  Body body_;
  std::atomic<bool> ran_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::vector<CallResult> results_;
};

// Runs one SDK call and notes its result, the pair it left and how long it took.
template <class Call>
CallResult timed(CAM_HANDLE errorOf, Call call) {
  CallResult r;
  const auto start = Clock::now();
  r.result = call();
  r.took = Clock::now() - start;
  CAM_EST_GetDetailErrorEx(errorOf, 1, &r.error, &r.detail);
  return r;
}

class CallbackReentry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The still callback arrives only once the main thread registered it.
    camera_ = CAM_CreateCameraEx("QZ430:1", 1);
    ASSERT_NE(camera_, nullptr) << "the simulated QZ430 is not there";
  }

  void TearDown() override {
    if (camera_ == nullptr) return;
    const auto start = Clock::now();
    EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1) << "the main thread could not delete the camera";
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(CAM_IsCameraObjectValidEx(camera_), 0);
  }

  // Registers the probe, starts the camera and waits until it is ready.
  void StartWith(CallbackProbe& probe) {
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &CallbackProbe::Callback, &probe), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  }

  void WaitUntilReady() {
    CallbackProbe ready(kCAM_INITCAMERAEX, [](CAM_HANDLE, tagCAM_ERROR, std::vector<CallResult>&) {});
    StartWith(ready);
    ready.Results();
  }

  std::vector<unsigned char> StillBuffer() {
    int32_t width = 0, height = 0;
    EXPECT_EQ(CAM_SIA_GetImageSizeEx(camera_, 1, &width, &height), 1);
    return std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 6);
  }

  // Takes a still with the probe as the callback; what the probe's calls gave.
  std::vector<CallResult> CaptureStill(CallbackProbe& probe, std::vector<unsigned char>& still) {
    EXPECT_EQ(CAM_RegisterCallbackEx(camera_, &CallbackProbe::Callback, &probe), 1);
    EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
    return probe.Results();
  }

  std::vector<unsigned char> LiveBuffer() {
    int32_t width = 0, height = 0;
    EXPECT_EQ(CAM_LV_GetImageSizeEx(camera_, 1, &width, &height), 1);
    return std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 6);
  }

  CAM_HANDLE camera_ = nullptr;
};

void expectPrompt(const CallResult& r, const char* what) {
  EXPECT_LT(r.took, kCallLimit) << what << " took "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(r.took).count() << " ms";
}

// Refused at once with (kCAM_API_CALLED_IN_INVALID_STATE, 1000).
void expectRefused(const CallResult& r, const char* what) {
  EXPECT_EQ(r.result, 0) << what;
  EXPECT_EQ(r.error, kCAM_API_CALLED_IN_INVALID_STATE) << what;
  EXPECT_EQ(r.detail, kCAM_DETAIL_NONE) << what;
  expectPrompt(r, what);
}

TEST_F(CallbackReentry, StillCallbackReadsTheImageInformationAndItsStopIsRefusedAsTheCaptureHasEnded) {
  WaitUntilReady();
  int32_t stillWidth = 0, stillHeight = 0;
  ASSERT_EQ(CAM_SIA_GetImageSizeEx(camera_, 1, &stillWidth, &stillHeight), 1);
  int32_t info[14] = {};
  CallbackProbe probe(kCAM_SIA_CAPTUREEX, [&](CAM_HANDLE camera, tagCAM_ERROR, std::vector<CallResult>& out) {
    out.push_back(timed(camera, [&] {
      return CAM_SIA_GetImageInformation(camera, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(info));
    }));
    out.push_back(timed(camera, [&] { return CAM_SIA_StopEx(camera, 1); }));
  });
  auto still = StillBuffer();
  const auto results = CaptureStill(probe, still);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].result, 1);
  expectPrompt(results[0], "CAM_SIA_GetImageInformation");
  EXPECT_EQ(info[0], stillWidth);
  EXPECT_EQ(info[1], stillHeight);
  // The camera is idle again when the still is reported: nothing to stop.
  expectRefused(results[1], "CAM_SIA_StopEx");
}

TEST_F(CallbackReentry, LiveCallbackStopsLiveViewAndItsDeleteIsRefusedWithTheSdkPair) {
  WaitUntilReady();
  std::atomic<int> framesAfterStop{0};
  std::atomic<bool> stopped{false};
  CallbackProbe probe(kCAM_1FRAMETRANSFEREX, [&](CAM_HANDLE camera, tagCAM_ERROR, std::vector<CallResult>& out) {
    out.push_back(timed(camera, [&] { return CAM_LV_StopMovieEx(camera, 1); }));
    stopped = true;
    out.push_back(timed(nullptr, [&] { return CAM_DeleteCameraEx(camera, 1); }));
  });
  struct Counter {
    CallbackProbe* probe;
    std::atomic<bool>* stopped;
    std::atomic<int>* after;
  } counter{&probe, &stopped, &framesAfterStop};
  auto counting = [](void* handle, tagCAM_CALLBACK_ID id, uint64_t w, int64_t l, tagCAM_ERROR e, void* user) {
    auto* c = static_cast<Counter*>(user);
    if (id == kCAM_1FRAMETRANSFEREX && c->stopped->load()) c->after->fetch_add(1);
    CallbackProbe::Callback(handle, id, w, l, e, c->probe);
  };
  ASSERT_EQ(CAM_RegisterCallbackEx(camera_, counting, &counter), 1);
  auto live = LiveBuffer();
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live.data()), 1);
  const auto results = probe.Results();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].result, 1);
  expectPrompt(results[0], "CAM_LV_StopMovieEx");
  expectRefused(results[1], "CAM_DeleteCameraEx");
  EXPECT_EQ(CAM_IsCameraObjectValidEx(camera_), 1) << "a refused delete keeps the camera";
  // Live view is off: a frame handed on now is never delivered.
  EXPECT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, live.data()), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(framesAfterStop.load(), 0);
}

TEST_F(CallbackReentry, StartUpCallbackCanNeitherDeleteNorRestartTheCamera) {
  CallbackProbe probe(kCAM_INITCAMERAEX, [&](CAM_HANDLE camera, tagCAM_ERROR, std::vector<CallResult>& out) {
    out.push_back(timed(nullptr, [&] { return CAM_DeleteCameraEx(camera, 1); }));
    out.push_back(timed(camera, [&] { return CAM_InitCameraEx(camera, 0, nullptr); }));
  });
  StartWith(probe);
  const auto results = probe.Results();
  ASSERT_EQ(results.size(), 2u);
  expectRefused(results[0], "CAM_DeleteCameraEx");
  expectRefused(results[1], "CAM_InitCameraEx");
  EXPECT_EQ(CAM_IsCameraObjectValidEx(camera_), 1);
}

TEST_F(CallbackReentry, StillCallbackDeleteIsRefusedAndTheCameraTakesTheNextStill) {
  WaitUntilReady();
  CallbackProbe probe(kCAM_SIA_CAPTUREEX, [&](CAM_HANDLE camera, tagCAM_ERROR, std::vector<CallResult>& out) {
    out.push_back(timed(nullptr, [&] { return CAM_DeleteCameraEx(camera, 1); }));
  });
  auto still = StillBuffer();
  const auto results = CaptureStill(probe, still);
  ASSERT_EQ(results.size(), 1u);
  expectRefused(results[0], "CAM_DeleteCameraEx");

  CallbackProbe next(kCAM_SIA_CAPTUREEX, [](CAM_HANDLE, tagCAM_ERROR error, std::vector<CallResult>& out) {
    out.push_back(CallResult{1, error, {}});
  });
  const auto nextResults = CaptureStill(next, still);
  ASSERT_EQ(nextResults.size(), 1u);
  EXPECT_EQ(nextResults[0].error, kCAM_NO_ERROR);
}

// The program runs in a folder of its own: a copy of the SDK and the simulator
// library beside a Sencor.ini that turns the simulated QZ430 on, loaded ahead
// of the build's output folder.
void runBesideTheSimulator(char** argv) {
  if (std::getenv("SENCOR_APP_TEST_DIR") != nullptr) return;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path output = self.parent_path();
  const fs::path dir = fs::temp_directory_path() / ("qz-sencor-app-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* library : {"libSencor64.so", "libQelQZSim64.so"})
    fs::copy_file(output / library, dir / library, fs::copy_options::overwrite_existing);
  std::ofstream(dir / "Sencor.ini") << "[QZ430]\nSimulator=1\n";
  const char* old = std::getenv("LD_LIBRARY_PATH");
  const std::string path = dir.string() + ":" + output.string() + (old ? std::string(":") + old : "");
  ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  ::setenv("SENCOR_APP_TEST_DIR", dir.c_str(), 1);
  ::execv(self.c_str(), argv);
  std::perror("execv");
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  runBesideTheSimulator(argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(std::getenv("SENCOR_APP_TEST_DIR"), ignored);
  return result;
}
