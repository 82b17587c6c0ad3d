#pragma once
// Process-wide state of the stand-in: the cameras it plays, the open handles,
// injected faults and held events, the call log and the control-file watcher.

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config.h"
#include "pexo/pexo.h"

namespace pexo_standin {

class Camera;

// Hex form of a result, as the call log writes it.
std::string resultText(PexoResult r);

// A result given by name ("E_NOTIMPL") or number ("0x80004001", "-2147467263").
std::optional<PexoResult> parseResult(const std::string& text);

class Sdk {
 public:
  static Sdk& instance();
  ~Sdk();

  Sdk(const Sdk&) = delete;
  Sdk& operator=(const Sdk&) = delete;

  // --- cameras and handles
  std::shared_ptr<const Config> config() const;
  // Devices that are plugged in, in file order.
  std::vector<const Device*> pluggedDevices(std::shared_ptr<const Config>* keep) const;
  // Opens the device; null with a reason when it is absent or already open.
  PexoHandle open(const std::u16string& id, bool firstDevice, bool wbRgb, std::string* why);
  std::shared_ptr<Camera> find(PexoHandle h) const;
  // Stops and forgets the handle: S_OK; E_INVALIDARG for an unknown handle;
  // E_WRONG_THREAD (nothing done) on the handle's own callback thread.
  PexoResult close(PexoHandle h);

  // --- faults: the first matching fault for the camera key, most specific name first
  std::optional<PexoResult> takeFault(const std::string& key, std::initializer_list<std::string> names);
  bool isHeld(const std::string& key, unsigned code) const;

  // --- call log
  void log(const std::string& line);
  std::string logText() const;

  // --- control
  int command(const std::string& text);

 private:
  Sdk();
  int runCommand(const std::string& line);
  void reset();
  void loadConfig(const std::string& path);
  void openLogFile();
  std::vector<std::shared_ptr<Camera>> openCameras(const std::string& key) const;
  void watchControlFile(std::string path);

  struct Fault {
    std::string key;  // camera key or "*"
    std::string call;
    PexoResult result;
    int remaining;    // 0: until cleared
  };

  mutable std::mutex configMutex_;
  std::shared_ptr<const Config> config_;
  std::vector<std::shared_ptr<const Config>> oldConfigs_;  // model records handed out stay valid
  std::set<std::string> unplugged_;

  mutable std::mutex handlesMutex_;
  std::map<PexoHandle, std::shared_ptr<Camera>> handles_;
  uintptr_t nextHandle_ = 1;

  mutable std::mutex faultsMutex_;
  std::vector<Fault> faults_;
  std::set<std::pair<std::string, unsigned>> held_;

  mutable std::mutex logMutex_;
  std::deque<std::string> logLines_;
  std::string logPath_;
  std::FILE* logFile_ = nullptr;

  std::mutex commandMutex_;  // one command at a time, from tests or the control file

  std::mutex watchMutex_;
  std::condition_variable watchCv_;
  bool watchStop_ = false;
  std::thread watcher_;
};

}  // namespace pexo_standin
