// Stopping a receive thread while its frame request waits for an answer that
// does not come: a camera that stalls, and the CoreSim program frozen.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/named_pipe.h"
#include "wirelink_fixture.h"

extern char** environ;

namespace wirelink_test {
namespace {

// Stops are bounded by this, far inside the connection's 10 s time-out.
constexpr auto kPromptStop = 2s;

// The connection answers a round trip with what it was given.
void expectUsable(CORE_USB_HANDLE handle, const char* name) {
  const std::uint32_t values[3] = {11, 12, 13};
  EXPECT_EQ(CORE_USB_SetCameraProperty(handle, 0x42, values, 3), 0u) << name;
  std::uint32_t back[3] = {};
  EXPECT_EQ(CORE_USB_GetCameraProperty(handle, 0x42, back, 3), 0u) << name;
  EXPECT_EQ(back[2], 13u) << name;
}

TEST_P(Doors, AStopEndsTheFrameRequestItsThreadWaitsInAtOnce) {
  struct Case {
    const char* name;
    std::uint32_t fetch;                            // the request left unanswered
    std::function<void(SimCamera&, CORE_USB_HANDLE)> start;
    std::function<std::uint32_t(CORE_USB_HANDLE)> stop;
  };
  const Case cases[] = {
      {"live", core::CORE_CMD_ID_LIVE_GET_IMAGE,
       [](SimCamera&, CORE_USB_HANDLE h) { ASSERT_EQ(CORE_USB_StartLiveThread(h), 1u); },
       [](CORE_USB_HANDLE h) { return CORE_USB_StopLiveThread(h); }},
      {"still, aborted", core::CORE_CMD_ID_STILL_GET_IMAGE,
       [](SimCamera& c, CORE_USB_HANDLE h) {
         ASSERT_EQ(CORE_USB_StartStillThread(h), 1u);
         c.device->raiseEvent(core::CORE_EVENT_ID_STILL_READY, 0);
       },
       [](CORE_USB_HANDLE h) { return CORE_USB_StopStillThread(h, 1); }},
      {"trigger", core::CORE_CMD_ID_TRIG_GET_IMAGE,
       [](SimCamera& c, CORE_USB_HANDLE h) {
         ASSERT_EQ(CORE_USB_StartTrigThread(h), 1u);
         c.device->raiseEvent(core::CORE_EVENT_ID_TRIG_READY, 0);
       },
       [](CORE_USB_HANDLE h) { return CORE_USB_StopTrigThread(h); }},
  };
  camera.device->setGeneratedFrame(32, 4, 1);
  ASSERT_TRUE(create(1024, 1024));
  ASSERT_EQ(CORE_USB_GetTimeout(handle), 10000u);
  for (const auto& c : cases) {
    const auto before = camera.device->countCalls(c.fetch);
    camera.device->injectFault(coresim::Fault::Stall);
    c.start(camera, handle);
    ASSERT_TRUE(eventually([&] { return camera.device->countCalls(c.fetch) > before; })) << c.name;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.stop(handle), 1u) << c.name;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kPromptStop) << c.name;
    RecordProperty(std::string(c.name) + " stop_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    expectUsable(handle, c.name);
  }
  // A stopped run hands nothing to the callback; a live run started anew delivers frames.
  EXPECT_EQ(recorder.frameCount(), 0u);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.frames[0].error, 0u);
  EXPECT_EQ(recorder.frames[0].bytes, coresim::UsbCoreDevice::makeFrame(32, 4, 1, 1));
}

// The CoreSim program in a process of its own, which the test can freeze.
class CoreSimProcess {
 public:
  explicit CoreSimProcess(const std::vector<std::string>& args) {
    int in[2];
    if (pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string program = (outputDir() / "CoreSim").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    input_ = in[1];
  }
  ~CoreSimProcess() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    if (input_ >= 0) close(input_);  // the program ends when its input does
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }
  // Stopped, not dead: it holds its pipes and answers nothing.
  bool freeze() {
    int status = 0;
    return kill(pid_, SIGSTOP) == 0 && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  bool thaw() { return kill(pid_, SIGCONT) == 0; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

TEST(CoreSimProgram, StopLiveReturnsAtOnceWhileTheProgramIsFrozen) {
  ASSERT_TRUE(kOwnNamespace);
  CoreSimProcess sim({"--frame", "64x48x1", "--interval-us", "20000"});
  ASSERT_TRUE(sim.running());
  ASSERT_TRUE(eventually([] { return platform::NamedPipe::waitForInstance(core::kSimStreamPipe, 0ms); }, 60s));
  const auto frame = coresim::UsbCoreDevice::makeFrame(64, 48, 1, 1);
  Recorder recorder;
  CORE_USB_HANDLE h = createLive(static_cast<std::uint32_t>(frame.size()), recorder);
  ASSERT_TRUE(h);
  EXPECT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }, 60s));
  ASSERT_TRUE(sim.freeze());
  // Long enough for the next frame request to be sent and left waiting in its read.
  std::this_thread::sleep_for(300ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CORE_USB_StopLiveThread(h), 1u);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, kPromptStop);
  RecordProperty("stop_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  ASSERT_TRUE(sim.thaw());
  // The answer the frozen program owed comes late and is read past.
  expectUsable(h, "after the thaw");
  const auto delivered = recorder.frameCount();
  ASSERT_EQ(CORE_USB_StartLiveThread(h), 1u);
  EXPECT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= delivered + 2; }, 60s));
  EXPECT_EQ(CORE_USB_StopLiveThread(h), 1u);
  CORE_USB_Destroy(h);
  std::lock_guard lock(recorder.mutex);
  for (const auto& f : recorder.frames) {
    EXPECT_EQ(f.error, 0u);
    EXPECT_EQ(f.size, frame.size());
  }
}

}  // namespace
}  // namespace wirelink_test
