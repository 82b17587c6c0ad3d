#pragma once
// Fixture of the camera-layer camera's tests: the camera made by the SDK's
// factory, its link loading either the recording wrapper stand-in (exact
// arguments, scripted failures, chosen frame bytes) or the real wrapper over
// the camera layer, cmosdrv and the quvi stand-in's QZ430.

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <mutex>
#include <vector>

#include "camlayer/cameraqz430.h"
#include "kesafake/kesafake.h"
#include "oprel/own_folder.h"
#include "platform/module.h"
#include "quvi/quvi_standin.h"
#include "sdktest.h"

// Records compared and printed in failures (the global namespace, where they live).
inline bool operator==(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator==(const KesaRect& a, const tagCAM_RECTANGLE_EX& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const tagCAM_RECTANGLE_EX& r) {
  return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
inline std::ostream& operator<<(std::ostream& os, const KesaRect& r) {
  return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}


namespace qz430test {

using namespace std::chrono_literals;

struct Call {
  tagCAM_CALLBACK_ID id;
  uint64_t wParam;
  int64_t lParam;
  tagCAM_ERROR error;
  std::vector<uint8_t> record;  // the live or still record as it was during the call
  std::chrono::steady_clock::time_point at;
};

// The application's side: every callback written down; live frames asked for
// again while `continueLive` holds.
class App {
 public:
  static void callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                       void* user) {
    static_cast<App*>(user)->on(static_cast<CAM_HANDLE>(handle), id, wParam, lParam, error);
  }
  bool waitFor(tagCAM_CALLBACK_ID id, std::size_t count = 1, std::chrono::milliseconds timeout = 60s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return countLocked(id) >= count; });
  }
  std::size_t count(tagCAM_CALLBACK_ID id) {
    std::lock_guard lock(mutex_);
    return countLocked(id);
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  Call last(tagCAM_CALLBACK_ID id) {
    std::lock_guard lock(mutex_);
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
      if (it->id == id) return *it;
    return {};
  }
  std::vector<uint8_t> buffer = std::vector<uint8_t>(3088 * 2076 * 4);
  std::atomic<bool> continueLive{false};
  std::function<void(CAM_HANDLE, const Call&)> inside;  // run inside each callback
  std::function<void(const Call&)> afterSeen;           // run inside each callback once waiters see it

 private:
  std::size_t countLocked(tagCAM_CALLBACK_ID id) const {
    std::size_t n = 0;
    for (const auto& c : calls_) n += c.id == id ? 1 : 0;
    return n;
  }
  void on(CAM_HANDLE handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) {
    Call c{id, wParam, lParam, error, {}, std::chrono::steady_clock::now()};
    if (wParam != 0 && id == kCAM_1FRAMETRANSFEREX) {
      const auto* p = reinterpret_cast<const uint8_t*>(wParam);
      c.record.assign(p, p + CCameraQZ430::kLvInfoBytes);
    }
    if (inside) inside(handle, c);
    if (id == kCAM_1FRAMETRANSFEREX && continueLive) CAM_LV_ContinueMovieEx(handle, 0, buffer.data());
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(c);
      cv_.notify_all();
    }
    if (afterSeen) afterSeen(c);
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

// Runs `call` on a thread of its own; false when it has not returned within
// `limit`. A late call is then helped on with `unstick` (a camera that sends
// frames again); one that never returns ends the program: the camera is stuck.
inline bool returnsWithin(std::chrono::milliseconds limit, std::function<void()> call,
                          const std::function<void()>& unstick = nullptr) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([done, call = std::move(call)] {
    call();
    done->set_value();
  }).detach();
  if (finished.wait_for(limit) == std::future_status::ready) return true;
  if (unstick) unstick();
  if (finished.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the call never returned";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return false;
}

inline tagCAM_RECTANGLE_EX rectOf(const KesaRect& r) { return {r.left, r.top, r.right, r.bottom}; }

inline int32_t word(const std::vector<uint8_t>& record, int offset) {
  int32_t v = 0;
  std::memcpy(&v, record.data() + offset, 4);
  return v;
}

class Qz430Test : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    libs_ = dir_ / "libs";
    std::filesystem::create_directories(libs_);
  }
  void TearDown() override {
    if (camera_) {
      if (State() == 4) CAM_LV_StopMovieEx(camera_, 1);
      CAM_DeleteCameraEx(camera_, 1);
      camera_ = nullptr;
    }
    for (void* h : handles_) dlclose(h);
    if (quvi_) quvi_->Reset();
    CCommunicationKESASDK::SetLibraryFolderForTests({});
    SdkTest::TearDown();
  }

  // The recording wrapper beside the link; its script starts empty.
  KesaFakeState& useFake() {
    const auto file = platform::moduleFileName("QZKESAAPI");
    std::filesystem::copy_file(platform::programFolder() / "kesafakes" / "full" / file, libs_ / file,
                               std::filesystem::copy_options::overwrite_existing);
    CCommunicationKESASDK::SetLibraryFolderForTests(libs_);
    void* h = dlopen((libs_ / file).c_str(), RTLD_NOW);
    handles_.push_back(h);
    KesaFakeState& s = *reinterpret_cast<KesaFakeStateFn>(dlsym(h, "KesaFake_State"))();
    s.Reset();
    return s;
  }

  // The real wrapper over the quvi stand-in's QZ430 (sensor 567), or the sensor given.
  void useChain(uint32_t sensor = 567) {
    oprel::UseOwnFolder(dir_);
    quviLibrary_ = platform::Module::load(platform::programFolder() / platform::moduleFileName(quvi::kLibraryBaseName));
    ASSERT_NE(quviLibrary_, nullptr);
    quvi_ = reinterpret_cast<quvi::ControlFunction>(quviLibrary_->symbol(quvi::kControlFunction))();
    quvi_->Reset();
    quvi_->AddCamera(quvi::SensorSetup(sensor));
    CCommunicationKESASDK::SetLibraryFolderForTests(platform::programFolder());
  }

  // Made by the factory, callback registered.
  void create(const char* name = "QZ430:1") {
    camera_ = CAM_CreateCameraEx(name, 1);
    ASSERT_NE(camera_, nullptr) << pair();
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, App::callback, &app_), 1);
  }

  // Made and started; the start-up's callback has come.
  void open(const char* name = "QZ430:1") {
    create(name);
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
    ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX));
    ASSERT_EQ(app_.last(kCAM_INITCAMERAEX).error, kCAM_NO_ERROR);
    ASSERT_EQ(State(), 3);
  }

  CCameraQZ430* camera() { return dynamic_cast<CCameraQZ430*>(camera_); }
  int32_t State() { return camera() ? camera()->State() : -1; }
  sdkerror::Pair errorOf() {
    tagCAM_ERROR e = kCAM_NO_ERROR, d = kCAM_NO_ERROR;
    camera_->GetDetailError(1, &e, &d);
    return sdkerror::Pair{e, d};
  }

  std::filesystem::path libs_;
  std::vector<void*> handles_;
  std::unique_ptr<platform::Module> quviLibrary_;
  quvi::IQuviControl* quvi_ = nullptr;
  CAM_HANDLE camera_ = nullptr;
  App app_;
};

// Each model of the family through the real wrapper and camera layer, over the quvi stand-in's sensor.
struct ChainModel {
  const char* name;
  uint32_t sensor;
};
inline std::ostream& operator<<(std::ostream& os, const ChainModel& m) { return os << m.name; }
inline const auto kChainModels = ::testing::Values(ChainModel{"QZ430:1", 567}, ChainModel{"QZ460:1", 575});
inline std::string chainModelName(const ::testing::TestParamInfo<ChainModel>& info) {
  return std::string(info.param.name).substr(0, 5);
}

class Qz430ChainTest : public Qz430Test, public ::testing::WithParamInterface<ChainModel> {};

}  // namespace qz430test
