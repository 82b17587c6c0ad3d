// The exported C surface: a registry of plugged cameras and the raw host.
#include "u3vsim.h"

#include <climits>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "camera.h"

namespace {

using u3vsim::Camera;

struct Plugged {
  std::shared_ptr<Camera> camera;
  std::uint64_t busId = 0;
  u3vsim::Profile profile;
  std::string earlierLog;  // of the camera before its resets
};

// A camera's restart after a reset runs on a thread of its own; unplugging
// the camera, and the end of the program, wait for it.
struct Restart {
  int camera;
  std::thread thread;
};
struct Restarts {
  std::list<Restart> running;
  ~Restarts() {
    for (auto& r : running)
      if (r.thread.joinable()) r.thread.join();
  }
};

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<int, Plugged>& registry() {
  static std::map<int, Plugged> r;
  return r;
}
int nextId = 1;
Restarts& restarts() {
  static Restarts r;
  return r;
}

// How long a reset camera is away before it is offered again.
constexpr auto kRebootTime = std::chrono::milliseconds(200);

void restartCamera(int id, bool runtime);

void watchResets(int id, const std::shared_ptr<Camera>& camera) {
  camera->onReset([id](bool runtime) {
    std::lock_guard lock(registryMutex());
    restarts().running.push_back(Restart{id, std::thread(restartCamera, id, runtime)});
  });
}

// The camera leaves the bus as a reset camera does and comes back, in its
// runtime firmware when BootOptions asked for it.
void restartCamera(int id, bool runtime) {
  Plugged old;
  {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(id);
    if (it == registry().end()) return;
    old = it->second;
  }
  old.camera->disconnect();
  kmdf::bus::detach(old.busId, true);
  old.camera->shutdown();
  std::this_thread::sleep_for(kRebootTime);
  u3vsim::Profile profile = old.profile;
  if (runtime) profile.service = false;
  auto camera = std::make_shared<Camera>(profile);
  watchResets(id, camera);
  {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(id);
    if (it == registry().end()) return;
    std::string log = std::move(old.earlierLog);
    u3vsim::appendToLog(log, old.camera->log() + "RESET\n");
    it->second = Plugged{camera, 0, profile, std::move(log)};
  }
  const std::uint64_t busId = kmdf::bus::attach(camera);
  std::lock_guard lock(registryMutex());
  if (auto it = registry().find(id); it != registry().end()) it->second.busId = busId;
}

// Waits for the camera's restarts; no lock of ours is held.
void joinRestarts(int id) {
  std::list<Restart> mine;
  {
    std::lock_guard lock(registryMutex());
    auto& running = restarts().running;
    for (auto it = running.begin(); it != running.end();) {
      auto next = std::next(it);
      if (it->camera == id) mine.splice(mine.end(), running, it);
      it = next;
    }
  }
  for (auto& r : mine)
    if (r.thread.joinable() && r.thread.get_id() != std::this_thread::get_id()) r.thread.join();
}

std::shared_ptr<Camera> find(int camera) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(camera);
  return it == registry().end() ? nullptr : it->second.camera;
}

long outcome(const kmdf::bus::Completion& c) {
  if (c.status == STATUS_SUCCESS) return static_cast<long>(c.length);
  if (c.status == STATUS_CANCELLED || c.status == STATUS_IO_TIMEOUT) return -1;
  if (c.status == STATUS_DEVICE_NOT_CONNECTED) return -3;
  return -2;
}

}  // namespace

extern "C" {

int u3vsim_plug(const char* profile) try {
  u3vsim::Profile p;
  std::string error;
  if (!u3vsim::parseProfile(profile, p, error)) return -1;
  auto camera = std::make_shared<Camera>(p);
  int id;
  {
    std::lock_guard lock(registryMutex());
    id = nextId++;
    registry()[id] = Plugged{camera, 0, p, {}};
  }
  if (p.microscope) watchResets(id, camera);
  // The drivers' callbacks run inside attach; no lock of ours is held.
  const std::uint64_t busId = kmdf::bus::attach(camera);
  std::lock_guard lock(registryMutex());
  registry()[id].busId = busId;
  return id;
} catch (...) {
  return -2;
}

int u3vsim_unplug(int camera, int surprise) try {
  joinRestarts(camera);
  Plugged plugged;
  {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(camera);
    if (it == registry().end()) return -1;
    plugged = it->second;
    registry().erase(it);
  }
  if (surprise) plugged.camera->disconnect();
  kmdf::bus::detach(plugged.busId, surprise != 0);
  plugged.camera->shutdown();
  return 0;
} catch (...) {
  return -2;
}

int u3vsim_power(int camera, int on) try {
  std::uint64_t busId = 0;
  std::shared_ptr<Camera> plugged;
  {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(camera);
    if (it == registry().end()) return -1;
    busId = it->second.busId;
    plugged = it->second.camera;
  }
  if (!on) plugged->sleep();
  // The drivers' power callbacks run inside; no lock of ours is held.
  if (on) kmdf::bus::resume(busId);
  else kmdf::bus::suspend(busId);
  return 0;
} catch (...) {
  return -2;
}

int u3vsim_event(int camera, unsigned id, const void* data, size_t size) try {
  auto c = find(camera);
  if (!c || id > 0xFFFF || (size && !data)) return -1;
  return c->event(static_cast<std::uint16_t>(id), data, size) ? 0 : -1;
} catch (...) {
  return -2;
}

int u3vsim_fault(int camera, const char* fault, int count) try {
  auto c = find(camera);
  return c && fault && c->fault(fault, count) ? 0 : -1;
} catch (...) {
  return -2;
}

size_t u3vsim_log(int camera, char* text, size_t size) try {
  std::shared_ptr<Camera> c;
  std::string log;
  {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(camera);
    if (it != registry().end()) c = it->second.camera, log = it->second.earlierLog;
  }
  if (c) u3vsim::appendToLog(log, c->log());
  if (text && size) {
    const std::size_t n = std::min(log.size(), size - 1);
    std::memcpy(text, log.data(), n);
    text[n] = '\0';
  }
  return log.size();
} catch (...) {
  return 0;
}

size_t u3vsim_file(int camera, int file, void* data, size_t size) try {
  auto c = find(camera);
  const auto bytes = c ? c->file(file) : std::vector<std::uint8_t>();
  if (data) std::memcpy(data, bytes.data(), std::min(size, bytes.size()));
  return bytes.size();
} catch (...) {
  return 0;
}

int u3vsim_host_open(int camera) {
  auto c = find(camera);
  if (!c) return -3;
  return c->openHost() ? 0 : -1;
}

int u3vsim_host_close(int camera) {
  auto c = find(camera);
  if (!c) return -3;
  c->closeHost();
  return 0;
}

long u3vsim_host_control(int camera, int type, int request, int value, int index, void* data, size_t length,
                         int timeoutMs) try {
  auto c = find(camera);
  if (!c) return -3;
  if (!c->hostOpen() || length > 0xFFFF || (length && !data)) return -4;
  const kmdf::bus::SetupPacket setup{static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(request),
                                     static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(index),
                                     static_cast<std::uint16_t>(length)};
  return outcome(c->control(setup, static_cast<std::uint8_t*>(data), std::chrono::milliseconds(timeoutMs)));
} catch (...) {
  return -4;
}

long u3vsim_host_transfer(int camera, int endpoint, void* data, size_t size, int timeoutMs) try {
  auto c = find(camera);
  if (!c) return -3;
  if (!c->hostOpen() || size > UINT32_MAX || (size && !data) || endpoint < 0 || endpoint > 0xFF) return -4;
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    kmdf::bus::Completion result;
  };
  auto w = std::make_shared<Wait>();
  auto t = std::make_shared<kmdf::bus::Transfer>(
      static_cast<std::uint8_t>(endpoint), static_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(size),
      [w](const kmdf::bus::Completion& r) {
        std::lock_guard lock(w->m);
        w->result = r;
        w->done = true;
        w->cv.notify_all();
      });
  c->submit(t);
  std::unique_lock lock(w->m);
  if (!w->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return w->done; })) {
    lock.unlock();
    c->cancel(t);  // completes it unless it has just completed
    lock.lock();
    w->cv.wait(lock, [&] { return w->done; });
    if (w->result.status == STATUS_CANCELLED) return -1;
  }
  return outcome(w->result);
} catch (...) {
  return -4;
}

}  // extern "C"
