// The names the bridge gives its threads, as the system shows them: a reader of
// top -H or of the benchmark tells the bridge's own work from the camera's by them.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <condition_variable>
#include <set>
#include <thread>

#include "cloud_endpoint.h"
#include "qzbridge/encoder_pool.h"
#include "qzbridge/jpeg_encoder.h"
#include "qzbridge/thread_name.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How many threads of a process carry each name now.
std::map<std::string, int> threadNames(pid_t pid) {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) ++names[name];
  }
  return names;
}

int threadsNamed(pid_t pid, const std::string& name) {
  const auto names = threadNames(pid);
  const auto it = names.find(name);
  return it == names.end() ? 0 : it->second;
}

// Waits until the process has `count` threads of the name; a thread names itself
// just after it starts.
bool waitForThreads(pid_t pid, const std::string& name, int count, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (threadsNamed(pid, name) != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string processName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ThreadNames, LongNamesAreCutToWhatTheSystemKeeps) {
  std::string seen, seenShort;
  std::thread([&] {
    nameThisThread("qz-a-name-longer-than-the-system-keeps");
    seen = thisThreadName();
    nameThisThread("qz-x");
    seenShort = thisThreadName();
  }).join();
  EXPECT_EQ(seen, "qz-a-name-longe");
  EXPECT_EQ(seenShort, "qz-x");
}

TEST(ThreadNames, EncoderWorkersCarryTheirNameAndEncodeUnderIt) {
  EncoderPoolOptions o;
  o.workers = 3;
  o.queueCapacity = 8;
  EncoderPool pool(o, makeTurboJpegEncoder);
  std::mutex m;
  std::condition_variable cv;
  std::set<std::string> encodedOn;
  int encoded = 0;
  pool.setOnEncoded([&](std::vector<std::uint8_t> jpeg, std::uint64_t, bool) {
    std::lock_guard lock(m);
    EXPECT_FALSE(jpeg.empty());
    encodedOn.insert(thisThreadName());
    ++encoded;
    cv.notify_all();
  });
  const pid_t self = ::getpid();
  ASSERT_EQ(threadsNamed(self, "qz-encode"), 0);
  pool.start();
  ASSERT_TRUE(waitForThreads(self, "qz-encode", 3)) << "three workers, each named";
  for (int i = 0; i < 4; ++i) {
    Frame f;
    f.width = 64;
    f.height = 48;
    f.pixels.assign(64 * 48 * 4, static_cast<std::uint8_t>(40 * i));
    ASSERT_TRUE(pool.submit(std::move(f)));
  }
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return encoded == 4; }));
    EXPECT_EQ(encodedOn, std::set<std::string>{"qz-encode"});
  }
  pool.stop();
  EXPECT_EQ(threadsNamed(self, "qz-encode"), 0) << "stop joins every worker";
}

// The real program in mock mode, live: each of its threads carries the name of
// what it does; the main thread and the controller's task worker keep the
// program's name, so the threads a camera SDK starts from them keep it too.
TEST(ThreadNames, TheRunningBridgeNamesItsThreads) {
  CloudSetup s;
  CloudEndpoint cloud(s.dir.path() / "cert");
  BridgeProcess bridge(s.bridgeOptions(cloud.certFile, "[encoder]\nworkers = 3\n"));
  const json started = start(bridge, cloud.url(), "key");
  ASSERT_TRUE(started["ok"].get<bool>()) << started.dump() << bridge.stderrText();
  ASSERT_EQ(cloud.nextText(), kBridgeConnected) << bridge.stderrText();
  const pid_t pid = bridge.pid();
  auto call = [&](int id, const std::string& method, const json& params) {
    cloud.command(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
    for (;;) {
      const json text = cloud.nextText();
      if (text.is_null() || (text.contains("id") && text["id"] == id)) return text;
    }
  };
  ASSERT_EQ(call(1, "connect_camera", {{"cameraId", "MOCK-QZ660"}})["result"]["ok"], true) << bridge.stderrText();
  ASSERT_EQ(call(2, "start_live", {{"fpsCap", 5}, {"maxDim", 160}})["result"]["ok"], true) << bridge.stderrText();

  const std::map<std::string, int> want = {
      {"qz-encode", 3}, {"qz-heartbeat", 1}, {"qz-log-flush", 1}, {"qz-mock-live", 1}};
  for (const auto& [name, count] : want) EXPECT_TRUE(waitForThreads(pid, name, count)) << name;
  // The client's thread, and the resolver thread it may start, which takes its name.
  EXPECT_GE(threadsNamed(pid, "qz-ws"), 1);
  EXPECT_EQ(processName(pid), "qz-bridge") << "the main thread keeps the program's name";
  // Besides the named ones: the main thread and the task worker, and nothing else.
  std::map<std::string, int> names = threadNames(pid);
  for (const auto& [name, count] : want) names.erase(name);
  names.erase("qz-ws");
  EXPECT_EQ(names, (std::map<std::string, int>{{"qz-bridge", 2}}));

  ASSERT_EQ(call(3, "stop_live", json::object())["result"]["ok"], true) << bridge.stderrText();
  EXPECT_TRUE(waitForThreads(pid, "qz-mock-live", 0)) << "the live thread ends with live view";
  EXPECT_EQ(bridge.request(json{{"v", 1}, {"id", 2}, {"method", "bridge.stop"}})["ok"], true);
  bridge.request(json{{"v", 1}, {"id", 3}, {"method", "host.shutdown"}});
  EXPECT_EQ(bridge.wait(), 0) << bridge.stderrText();
}

}  // namespace
}  // namespace qzbridge::test
