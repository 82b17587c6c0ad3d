#include "sdk.h"

#include <cstdlib>
#include <sstream>

#include "camera.h"
#include "platform/regular_file.h"

namespace pexo_standin {
namespace {

constexpr size_t kMaxLogLines = 100000;

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::optional<unsigned> parseCode(const std::string& text) {
  auto v = parseInteger(text, 0, UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<unsigned>(*v);
}

}  // namespace

std::string resultText(PexoResult r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(r));
  return buf;
}

std::optional<PexoResult> parseResult(const std::string& text) {
  static const std::map<std::string, PexoResult> names = {
      {"S_OK", PEXO_S_OK},
      {"S_FALSE", PEXO_S_FALSE},
      {"E_PENDING", PEXO_E_PENDING},
      {"E_NOTIMPL", PEXO_E_NOTIMPL},
      {"E_POINTER", PEXO_E_POINTER},
      {"E_FAIL", PEXO_E_FAIL},
      {"E_UNEXPECTED", PEXO_E_UNEXPECTED},
      {"E_WRONG_THREAD", PEXO_E_WRONG_THREAD},
      {"E_TIMEOUT", PEXO_E_TIMEOUT},
      {"E_ACCESSDENIED", PEXO_E_ACCESSDENIED},
      {"E_OUTOFMEMORY", PEXO_E_OUTOFMEMORY},
      {"E_GEN_FAILURE", PEXO_E_GEN_FAILURE},
      {"E_INVALIDARG", PEXO_E_INVALIDARG},
      {"E_BUSY", PEXO_E_BUSY},
      {"E_CANCELLED", PEXO_E_CANCELLED},
      {"E_UNREACH", PEXO_E_UNREACH},
  };
  if (auto it = names.find(text); it != names.end()) return it->second;
  if (auto v = parseInteger(text, INT32_MIN, UINT32_MAX)) return static_cast<PexoResult>(static_cast<uint32_t>(*v));
  return std::nullopt;
}

Sdk& Sdk::instance() {
  static Sdk sdk;
  return sdk;
}

Sdk::Sdk() {
  reset();
  if (const char* control = env("PEXO_STANDIN_CONTROL"))
    watcher_ = std::thread([this, path = std::string(control)] { watchControlFile(path); });
}

Sdk::~Sdk() {
  {
    std::lock_guard lk(watchMutex_);
    watchStop_ = true;
  }
  watchCv_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  std::map<PexoHandle, std::shared_ptr<Camera>> handles;
  {
    std::lock_guard lk(handlesMutex_);
    handles.swap(handles_);
  }
  for (auto& [h, camera] : handles) camera->shutdown();
  handles.clear();
  if (logFile_) std::fclose(logFile_);
}

std::shared_ptr<const Config> Sdk::config() const {
  std::lock_guard lk(configMutex_);
  return config_;
}

std::vector<const Device*> Sdk::pluggedDevices(std::shared_ptr<const Config>* keep) const {
  std::lock_guard lk(configMutex_);
  *keep = config_;
  std::vector<const Device*> out;
  for (const auto& d : config_->devices)
    if (!unplugged_.count(d->key)) out.push_back(d.get());
  return out;
}

PexoHandle Sdk::open(const std::u16string& id, bool firstDevice, bool wbRgb, std::string* why) {
  std::shared_ptr<const Config> keep;
  const Device* device = nullptr;
  for (const Device* d : pluggedDevices(&keep)) {
    if (firstDevice || d->id == id) {
      device = d;
      break;
    }
  }
  if (!device) {
    *why = "no such camera";
    return nullptr;
  }
  if (auto fault = takeFault(device->key, {"Pexo_Open"})) {
    *why = "injected fault " + resultText(*fault);
    return nullptr;
  }
  std::lock_guard lk(handlesMutex_);
  for (const auto& [h, camera] : handles_) {
    if (camera->key() == device->key) {
      *why = "camera already open";
      return nullptr;
    }
  }
  // Handles are numbers, never reused, so a stale handle cannot reach a newer camera.
  const uintptr_t number = nextHandle_++;
  auto handle = reinterpret_cast<PexoHandle>(number << 4);
  handles_[handle] = std::make_shared<Camera>(*this, keep, *device, wbRgb, number);
  return handle;
}

std::shared_ptr<Camera> Sdk::find(PexoHandle h) const {
  std::lock_guard lk(handlesMutex_);
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : it->second;
}

PexoResult Sdk::close(PexoHandle h) {
  auto camera = find(h);
  if (!camera) return PEXO_E_INVALIDARG;
  // The handle stays valid until its callback thread has ended, so a pull that
  // a callback in progress makes still works.
  const PexoResult r = camera->shutdown();
  if (r < 0) return r;
  std::lock_guard lk(handlesMutex_);
  handles_.erase(h);
  return PEXO_S_OK;
}

std::vector<std::shared_ptr<Camera>> Sdk::openCameras(const std::string& key) const {
  std::lock_guard lk(handlesMutex_);
  std::vector<std::shared_ptr<Camera>> out;
  for (const auto& [h, camera] : handles_)
    if (key.empty() || camera->key() == key) out.push_back(camera);
  return out;
}

std::optional<PexoResult> Sdk::takeFault(const std::string& key, std::initializer_list<std::string> names) {
  std::lock_guard lk(faultsMutex_);
  for (const auto& name : names) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->call != name || (it->key != key && it->key != "*")) continue;
      const PexoResult r = it->result;
      if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
      return r;
    }
  }
  return std::nullopt;
}

bool Sdk::isHeld(const std::string& key, unsigned code) const {
  std::lock_guard lk(faultsMutex_);
  return held_.count({key, code}) > 0;
}

void Sdk::log(const std::string& line) {
  std::lock_guard lk(logMutex_);
  logLines_.push_back(line);
  if (logLines_.size() > kMaxLogLines) logLines_.pop_front();
  if (logFile_) {
    std::fputs(line.c_str(), logFile_);
    std::fputc('\n', logFile_);
    std::fflush(logFile_);
  }
}

std::string Sdk::logText() const {
  std::lock_guard lk(logMutex_);
  std::string out;
  for (const auto& line : logLines_) {
    out += line;
    out += '\n';
  }
  return out;
}

void Sdk::openLogFile() {
  const char* path = env("PEXO_STANDIN_LOG");
  std::lock_guard lk(logMutex_);
  if (path && logFile_ && logPath_ == path) return;
  if (logFile_) std::fclose(logFile_);
  logFile_ = nullptr;
  logPath_ = path ? path : "";
  if (!path) return;
  // Append mode: a test may empty the file between steps.
  logFile_ = platform::openRegularFileForWriting(path, platform::FileWrite::Append);
  if (!logFile_) std::fprintf(stderr, "pexo stand-in: cannot write the call log %s\n", path);
}

void Sdk::loadConfig(const std::string& path) {
  std::string error;
  auto config = path.empty() ? defaultConfig() : loadConfigFile(path, &error);
  if (!config) {
    // No cameras rather than a guess; the reason goes where a tester looks.
    std::fprintf(stderr, "pexo stand-in: config error: %s\n", error.c_str());
    log("config error: " + error);
    auto empty = std::make_shared<Config>();
    empty->version = u"1.0.0-standin";
    config = empty;
  }
  std::lock_guard lk(configMutex_);
  oldConfigs_.push_back(config);
  config_ = config;
}

void Sdk::reset() {
  {
    std::lock_guard lk(logMutex_);
    logLines_.clear();
  }
  openLogFile();
  {
    std::lock_guard lk(faultsMutex_);
    faults_.clear();
    held_.clear();
  }
  {
    std::lock_guard lk(configMutex_);
    unplugged_.clear();
  }
  const char* path = env("PEXO_STANDIN_CONFIG");
  loadConfig(path ? path : "");
  for (auto& camera : openCameras("")) camera->wake();
}

int Sdk::command(const std::string& text) {
  std::lock_guard lk(commandMutex_);
  int rc = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (words(line).empty()) continue;
    const int r = runCommand(line);
    if (r != 0 && rc == 0) rc = r;
  }
  return rc;
}

int Sdk::runCommand(const std::string& line) {
  const auto w = words(line);
  const std::string& verb = w[0];
  const auto error = [&](int rc, const std::string& why) {
    log("command error: " + why + ": " + line);
    std::fprintf(stderr, "pexo stand-in: command error: %s: %s\n", why.c_str(), line.c_str());
    return rc;
  };
  const auto known = [&](const std::string& key) {
    if (key == "*") return true;
    std::lock_guard lk(configMutex_);
    for (const auto& d : config_->devices)
      if (d->key == key) return true;
    return false;
  };
  const auto rest = [&](size_t words) {
    // The text after the first `words` words, as written.
    size_t pos = 0;
    for (size_t i = 0; i < words; ++i) {
      pos = line.find_first_not_of(" \t", pos);
      pos = line.find_first_of(" \t", pos);
    }
    pos = line.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? std::string() : line.substr(pos);
  };

  if (verb == "reset" && w.size() == 1) {
    reset();
    log("reset");
    return 0;
  }
  if (verb == "load" && w.size() >= 2) {
    loadConfig(rest(1));
    return 0;
  }
  if (verb == "clear" && w.size() == 1) {
    {
      std::lock_guard lk(faultsMutex_);
      faults_.clear();
      held_.clear();
    }
    for (auto& camera : openCameras("")) camera->wake();
    return 0;
  }
  if (verb == "clearlog" && w.size() == 1) {
    std::lock_guard lk(logMutex_);
    logLines_.clear();
    return 0;
  }
  if (verb == "mark") {
    log("mark " + rest(1));
    return 0;
  }
  if ((verb == "event" && w.size() == 3) || (verb == "disconnect" && w.size() == 2)) {
    std::optional<unsigned> code = PEXO_EVENT_DISCONNECTED;
    if (verb == "event" && !(code = parseCode(w[2]))) return error(-1, "malformed event code");
    auto cameras = openCameras(w[1]);
    if (w[1] == "*" || cameras.empty()) return error(-2, "camera not open");
    for (auto& camera : cameras) {
      if (verb == "event")
        camera->raise(*code);
      else
        camera->disconnect();
    }
    return 0;
  }
  if ((verb == "unplug" || verb == "plug") && w.size() == 2) {
    if (w[1] == "*" || !known(w[1])) return error(-2, "unknown camera");
    {
      std::lock_guard lk(configMutex_);
      if (verb == "unplug")
        unplugged_.insert(w[1]);
      else
        unplugged_.erase(w[1]);
    }
    if (verb == "unplug")
      for (auto& camera : openCameras(w[1])) camera->disconnect();
    return 0;
  }
  if ((verb == "fail" && (w.size() == 4 || w.size() == 5)) || (verb == "resize" && (w.size() == 2 || w.size() == 3))) {
    if (!known(w[1])) return error(-2, "unknown camera");
    Fault fault{w[1], verb == "fail" ? w[2] : "resize", PEXO_S_OK, 1};
    if (verb == "fail") {
      auto result = parseResult(w[3]);
      if (!result) return error(-1, "malformed result");
      fault.result = *result;
    }
    const size_t countAt = verb == "fail" ? 4 : 2;
    if (w.size() > countAt) {
      auto count = parseInteger(w[countAt], 0, INT32_MAX);
      if (!count) return error(-1, "malformed count");
      fault.remaining = static_cast<int>(*count);
    }
    std::lock_guard lk(faultsMutex_);
    faults_.push_back(fault);
    return 0;
  }
  if ((verb == "hold" || verb == "release") && w.size() == 3) {
    if (w[1] == "*" || !known(w[1])) return error(-2, "unknown camera");
    auto code = parseCode(w[2]);
    if (!code) return error(-1, "malformed event code");
    {
      std::lock_guard lk(faultsMutex_);
      if (verb == "hold")
        held_.insert({w[1], *code});
      else
        held_.erase({w[1], *code});
    }
    for (auto& camera : openCameras(w[1])) camera->wake();
    return 0;
  }
  return error(-1, "unknown command");
}

void Sdk::watchControlFile(std::string path) {
  std::streamoff done = 0;
  std::string partial;
  std::unique_lock lk(watchMutex_);
  while (!watchStop_) {
    lk.unlock();
    // Only a regular file: a FIFO would stall the watch and with it the SDK's close.
    const auto opened = platform::openRegularFileStream(path);
    if (opened) {
      std::istream& in = *opened;
      in.seekg(0, std::ios::end);
      const std::streamoff size = in.tellg();
      if (size < done) {  // emptied: start over
        done = 0;
        partial.clear();
      }
      if (size > done) {
        std::string chunk(static_cast<size_t>(size - done), '\0');
        in.seekg(done);
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        chunk.resize(static_cast<size_t>(in.gcount()));
        done += static_cast<std::streamoff>(chunk.size());
        partial += chunk;
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
          const std::string line = partial.substr(0, nl);
          partial.erase(0, nl + 1);
          command(line);
        }
      }
    }
    lk.lock();
    watchCv_.wait_for(lk, std::chrono::milliseconds(20), [this] { return watchStop_; });
  }
}

}  // namespace pexo_standin
