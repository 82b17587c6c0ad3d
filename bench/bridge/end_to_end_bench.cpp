// Live frames per second that qz-bridge (the mock camera playing a natural-looking
// 1920x1200 picture, or the QZ430, 3088x2076, through the camera SDK: simulated, or
// through the camera layer; or the PCI QZ650, 1920x1200, over the Korvel64 stand-in;
// or the USB-direct QZ420, 1920x1440, over the simulated QZ2USB driver)
// sustains to the loopback cloud endpoint over TLS, the share of frames dropped on
// the way, and what a delivered frame costs the bridge process: its CPU time per
// delivered frame over one bare TurboJPEG encode of the same picture (cpuPerEncode),
// that CPU split into the bridge's own threads, the camera object's and the
// stand-in's, its peak resident memory, and how long a frame takes from the
// bridge's send to its arrival at the endpoint (p50, p95, and the share of 25 ms
// or more). Optionally both programs share two pinned cores.
// Runs the real programs from the output folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stb/stb_image_write.h>
#include <turbojpeg.h>

#include "natural_picture.h"
#include "platform/module.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kPictureW = 1920, kPictureH = 1200;

// A child program with pipes on its standard input and output.
class Child {
 public:
  Child(const fs::path& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const fs::path& stderrFile, const std::string& cpus = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string s(*e);
      if (!env.count(s.substr(0, s.find('=')))) envText.push_back(s);
    }
    for (auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<std::string> argText{program.string()};
    argText.insert(argText.end(), args.begin(), args.end());
    // taskset runs the program in its own place: the process id stays the program's.
    const fs::path launched = cpus.empty() ? program : fs::path("/usr/bin/taskset");
    if (!cpus.empty()) argText.insert(argText.begin(), {"taskset", "-c", cpus});
    std::vector<char*> argv, envp;
    for (auto& a : argText) argv.push_back(a.data());
    for (auto& e : envText) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, launched.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + program.string());
    reader_ = std::thread([this] { readLoop(); });
  }
  ~Child() {
    if (in_ >= 0) ::close(in_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reader_.join();
    ::close(out_);
  }
  void writeLine(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
  }
  // Waits for a line that matches; returns it.
  std::string waitFor(const std::regex& re, std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(m_);
    std::string found;
    const bool ok = cv_.wait_for(lock, timeout, [&] {
      for (; scanned_ < lines_.size(); ++scanned_) {
        if (std::regex_search(lines_[scanned_], re)) {
          found = lines_[scanned_++];
          return true;
        }
      }
      return ended_;
    });
    if (!ok || found.empty()) throw std::runtime_error("no line matching the expected output");
    return found;
  }
  // Called for every line as it arrives (on the reader thread).
  std::function<void(const std::string&)> onLine;
  pid_t pid() const { return pid_; }

 private:
  void readLoop() {
    std::string pending;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (onLine) onLine(line);
        std::lock_guard lock(m_);
        lines_.push_back(std::move(line));
        cv_.notify_all();
      }
    }
    std::lock_guard lock(m_);
    ended_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::size_t scanned_ = 0;
  bool ended_ = false;
};

// The send times of the live frames the cloud endpoint reports, and how long
// each took from the bridge's send to its arrival.
struct FrameCounter {
  std::mutex m;
  std::vector<std::int64_t> sentAtMs;
  std::vector<std::int64_t> ageMs;
  void onLine(const std::string& line) {
    static const std::regex re(R"(^binary #\d+ bytes=\d+ version=1 kind=0 corr=0 sentAtMs=(\d+) ageMs=(-?\d+))");
    std::smatch m2;
    if (!std::regex_search(line, m2, re)) return;
    std::lock_guard l(m);
    sentAtMs.push_back(std::stoll(m2[1]));
    ageMs.push_back(std::stoll(m2[2]));
  }
  // Frames the bridge sent within [from, to) of the system clock.
  std::size_t sentBetween(std::int64_t from, std::int64_t to) {
    std::lock_guard l(m);
    return static_cast<std::size_t>(
        std::count_if(sentAtMs.begin(), sentAtMs.end(), [&](std::int64_t t) { return t >= from && t < to; }));
  }
  // Send to arrival of the frames sent within [from, to).
  std::vector<std::int64_t> agesBetween(std::int64_t from, std::int64_t to) {
    std::lock_guard l(m);
    std::vector<std::int64_t> ages;
    for (std::size_t i = 0; i < sentAtMs.size(); ++i)
      if (sentAtMs[i] >= from && sentAtMs[i] < to) ages.push_back(ageMs[i]);
    return ages;
  }
};

// The p-th percentile (0..1) by nearest rank; 0 for none.
double percentile(std::vector<std::int64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return static_cast<double>(values[std::clamp<std::size_t>(rank, 1, values.size()) - 1]);
}

std::int64_t systemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

json replyTo(Child& cloud, int id) {
  const std::string line = cloud.waitFor(std::regex("^text #[0-9]+ \\{.*\"id\":" + std::to_string(id) + "[,}]"));
  return json::parse(line.substr(line.find('{')));
}

// CPU seconds (user and system) a process or thread has used so far, from its stat file.
double cpuSecondsIn(const fs::path& stat) {
  std::ifstream in(stat);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the program name
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double cpuSeconds(pid_t pid) { return cpuSecondsIn("/proc/" + std::to_string(pid) + "/stat"); }

// The simulated camera's frame-drawing thread, named by the simulator.
const std::string kSensorThread = "qzsim-sensor";

// CPU seconds of the process's threads of one name (those alive now).
double threadCpuSeconds(pid_t pid, const std::string& name) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (!std::getline(comm, taskName) || taskName != name) continue;
    total += cpuSecondsIn(task.path() / "stat");
  }
  return total;
}

// CPU seconds of each of the process's threads now, by thread id, with its name.
std::map<std::string, std::pair<std::string, double>> threadTimes(pid_t pid) {
  std::map<std::string, std::pair<std::string, double>> times;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    times[task.path().filename().string()] = {name, cpuSecondsIn(task.path() / "stat")};
  }
  return times;
}

// What each thread name used between two readings (threads that ended in
// between are left out, those that began count from 0).
std::map<std::string, double> cpuByName(const std::map<std::string, std::pair<std::string, double>>& from,
                                        const std::map<std::string, std::pair<std::string, double>>& to) {
  std::map<std::string, double> byName;
  for (const auto& [tid, named] : to) {
    const auto before = from.find(tid);
    byName[named.first] += named.second - (before != from.end() ? before->second.second : 0.0);
  }
  return byName;
}

// The process's peak resident memory in MB (VmHWM).
double peakRssMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// One bare single-thread TurboJPEG encode of a BGRX picture at the bridge's live
// settings (quality 75, 4:2:0), the best of a few, in seconds.
double bareEncodeSeconds(const std::vector<std::uint8_t>& bgrx, int width, int height) {
  tjhandle handle = tjInitCompress();
  unsigned long capacity = tjBufSize(width, height, TJSAMP_420);
  unsigned char* jpeg = tjAlloc(static_cast<int>(capacity));
  double best = 1e9;
  for (int i = 0; i < 15; ++i) {
    unsigned long size = capacity;
    const auto start = std::chrono::steady_clock::now();
    tjCompress2(handle, bgrx.data(), width, width * 4, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 75,
                TJFLAG_NOREALLOC);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  tjFree(jpeg);
  tjDestroy(handle);
  return best;
}

// The bare encode of a picture the bridge sent: the newest live JPEG saved by the
// endpoint, decoded; its size goes to width and height.
double bareEncodeOfSavedFrame(const fs::path& framesDir, int* savedWidth, int* savedHeight) {
  fs::path newest;
  for (const auto& entry : fs::directory_iterator(framesDir))
    if (entry.path().string().ends_with("-live.jpg") &&
        (newest.empty() || fs::last_write_time(entry) > fs::last_write_time(newest)))
      newest = entry.path();
  if (newest.empty()) throw std::runtime_error("no live frame was saved");
  std::ifstream in(newest, std::ios::binary);
  std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) != 0)
    throw std::runtime_error("a saved frame does not decode");
  std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(width) * height * 4);
  tjDecompress2(handle, jpeg.data(), jpeg.size(), bgrx.data(), width, 0, height, TJPF_BGRX, TJFLAG_ACCURATEDCT);
  tjDestroy(handle);
  *savedWidth = width;
  *savedHeight = height;
  return bareEncodeSeconds(bgrx, width, height);
}

void runLiveToLoopbackCloud(benchmark::State& state) {
  const int fpsCap = static_cast<int>(state.range(0));
  const auto seconds = std::chrono::seconds(state.range(1));
  const bool simulated = state.range(2) == 1;
  const bool camlayer = state.range(2) == 2;
  const bool framegrabber = state.range(2) == 3;
  const bool pci = state.range(2) == 4;
  const bool usbdirect = state.range(2) == 5;
  const bool usbcore = state.range(2) == 6;
  const bool cif3 = state.range(2) == 7;
  const bool qz810 = state.range(2) == 8;
  const bool camlayer460 = state.range(2) == 9;
  const bool genicam = state.range(2) == 10 || state.range(2) == 11;
  const bool genicam460 = state.range(2) == 11;
  const bool board = framegrabber || cif3 || qz810;
  const bool sdkCamera = simulated || camlayer || board || pci || usbdirect || usbcore || camlayer460 || genicam;
  const bool pinned = state.range(3) == 1;
  const std::string cpus = pinned ? "0,1" : "";
  const fs::path bin = platform::programFolder();
  const fs::path dir = fs::temp_directory_path() / ("qz-e2e-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config" / "QzBridge");
  fs::create_directories(dir / "picture");

  double bareSeconds = 0;
  if (!sdkCamera) {
    // The mock camera plays the natural-looking picture from its preset folder.
    const auto bgrx = qzbridge::testing::naturalPicture(kPictureW, kPictureH, 4);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kPictureW) * kPictureH * 3);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i)
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = bgrx[i * 4 + 2 - c];
    std::ofstream png(dir / "picture" / "natural.png", std::ios::binary);
    const auto write = [](void* out, void* data, int size) {
      static_cast<std::ofstream*>(out)->write(static_cast<const char*>(data), size);
    };
    if (stbi_write_png_to_func(write, &png, kPictureW, kPictureH, 3, rgb.data(), kPictureW * 3) == 0 || !png.flush())
      throw std::runtime_error("cannot write the picture");
    bareSeconds = bareEncodeSeconds(bgrx, kPictureW, kPictureH);
  }

  FrameCounter counter;
  Child cloud(bin / "qz-cloud-endpoint",
              {"--port", "0", "--cert-dir", (dir / "cert").string(), "--frames-dir", (dir / "frames").string()}, {},
              dir / "cloud.err", cpus);
  cloud.onLine = [&](const std::string& line) { counter.onLine(line); };
  std::smatch m;
  const std::string listening = cloud.waitFor(std::regex("^listening "));
  if (!std::regex_search(listening, m, std::regex("^listening [^:]+:([0-9]+) cert=(.*)$"))) {
    state.SkipWithError("unexpected endpoint output");
    return;
  }
  const std::string port = m[1], cert = m[2];
  std::map<std::string, std::string> sdkEnv;
  if (simulated) {
    // The SDK and the camera simulator in a folder of their own, with the QZ430 simulator on.
    fs::create_directories(dir / "sdk");
    for (const char* library : {"libSencor64.so", "libQelQZSim64.so"}) fs::copy_file(bin / library, dir / "sdk" / library);
    std::ofstream(dir / "sdk" / "Sencor.ini") << "[QZ430]\nSimulator=1\n";
    sdkEnv["LD_LIBRARY_PATH"] = (dir / "sdk").string() + ":" + bin.string();
  } else if (board) {
    // The SDK and the board library in a folder of their own; the simulated board plays the
    // QZ630 head of the frame grabber, or the QZ640 or QZ810 head of the CIF3 card.
    fs::create_directories(dir / "sdk");
    for (const char* library : {"libSencor64.so", "libBoardex64.so"}) fs::copy_file(bin / library, dir / "sdk" / library);
    std::ofstream(dir / "sdk" / "Sencor.ini") << "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:"
                                              << (framegrabber ? "QZ630\n" : cif3 ? "QZ640\n" : "QZ810\n")
                                              << (framegrabber ? "" : "[Simulator]\nNoise=0\n");
    sdkEnv["LD_LIBRARY_PATH"] = (dir / "sdk").string() + ":" + bin.string();
  } else if (usbcore) {
    // CoreSim plays the QZ660 on pipes of this run alone; the SDK beside its HDR
    // libraries and movie writer, with the simulator selected.
    fs::create_directories(dir / "sdk");
    for (const char* library : {"libSencor64.so", "libQelDuneF64.so", "libQelDuneT64.so", "libGpushare.so",
                                "libQelMarwen.so"})
      fs::copy_file(bin / library, dir / "sdk" / library);
    std::ofstream(dir / "sdk" / "Sencor.ini") << "[QZDIO]\nSimulator=2\nMonitorErrorInterval=0\n";
    sdkEnv["LD_LIBRARY_PATH"] = (dir / "sdk").string() + ":" + bin.string();
    sdkEnv["QZ_IPC_NAMESPACE"] = "e2e" + std::to_string(::getpid());
  } else if (genicam) {
    // The USB3 Vision driver in a system folder of its own plugs one simulated camera; the
    // GenTL search folder holds only the system's producer, so the layer's camera is genicamdrv's.
    fs::create_directories(dir / "system" / "Drivers");
    fs::copy_file(bin / "system" / "Drivers" / "tavren_u3vcore.sys", dir / "system" / "Drivers" / "tavren_u3vcore.sys");
    std::ofstream(dir / "system" / "Drivers" / "tavren_u3vcore.ini")
        << "[USB]\nBackend=sim\n[Simulator]\nCameras=1\nCamera1=microscope="
        << (genicam460 ? "QZ460;guid=GUIDB0000002;serial=AB12345672" : "QZ430;guid=GUIDB0000001;serial=AB12345671")
        << "\n";
    fs::create_directories(dir / "gentl");
    fs::create_symlink(bin / "tavren_u3vgentlk.cti", dir / "gentl" / "tavren_u3vgentlk.cti");
    sdkEnv["LD_LIBRARY_PATH"] = bin.string();
    sdkEnv["QZ_SYSTEM_DIR"] = (dir / "system").string();
    sdkEnv["GENICAM_GENTL64_PATH"] = (dir / "gentl").string();
  } else if (pci) {
    // The SDK beside the PCI access library's stand-in, whose Korvel64.ini presents one QZ650 board.
    fs::create_directories(dir / "sdk");
    for (const char* library : {"libSencor64.so", "libKorvel64.so"}) fs::copy_file(bin / library, dir / "sdk" / library);
    std::ofstream(dir / "sdk" / "Korvel64.ini") << "[Board0]\nName=PSYS\nUnit=R73590\n";
    sdkEnv["LD_LIBRARY_PATH"] = (dir / "sdk").string() + ":" + bin.string();
  } else if (usbdirect) {
    // The SDK as built; the simulated QZ2USB driver, in a system folder of its own, plugs one QZ420 in.
    fs::create_directories(dir / "system" / "Drivers");
    for (const char* name : {"QZ2USB3X64.sys", "QZ2USB3X64.sys.version"})
      fs::copy_file(bin / "system" / "Drivers" / name, dir / "system" / "Drivers" / name);
    std::ofstream(dir / "system" / "Drivers" / "QZ2USB3X64.ini") << "[Camera0]\nModel=QZ420-CU\n";
    sdkEnv["LD_LIBRARY_PATH"] = bin.string();
    sdkEnv["QZ_SYSTEM_DIR"] = (dir / "system").string();
  } else if (camlayer || camlayer460) {
    // The SDK as built, over the function wrapper and the camera layer; the quvi stand-in plays a QZ430.
    std::ofstream(dir / "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters]\n"
           "Usb3FirmwarePath=1\nUsb3AddonFirmwarePath=1\nSonyAdditional10BitPixelclockSupported=1\n";
    sdkEnv["LD_LIBRARY_PATH"] = bin.string();
    sdkEnv["QZ_REGISTRY_FILE"] = (dir / "registry.ini").string();
    sdkEnv["QUVI_STANDIN_CAMERAS"] = camlayer460 ? "575" : "567";
  } else {
    sdkEnv["QZBRIDGE_MOCK_FRAMES_DIR"] = (dir / "picture").string();
  }
  std::ofstream(dir / "config" / "QzBridge" / "config.ini") << "[ws]\ntls_ca_bundle = " << cert << "\n";
  sdkEnv.insert({{"XDG_CONFIG_HOME", (dir / "config").string()},
                 {"XDG_DATA_HOME", (dir / "data").string()},
                 {"QZBRIDGE_MAX_FPS", "30"},
                 {"QZBRIDGE_LOG_LEVEL", "warn"},
                 {"QZBRIDGE_LOG_FILE", ""}});
  std::unique_ptr<Child> coreSim;
  if (usbcore) {
    coreSim = std::make_unique<Child>(bin / "CoreSim", std::vector<std::string>{"--product-id", "7", "--interval-us", "33000"},
                                      std::map<std::string, std::string>{{"QZ_IPC_NAMESPACE", sdkEnv["QZ_IPC_NAMESPACE"]}},
                                      dir / "coresim.err", cpus);
    coreSim->waitFor(std::regex("CoreSim ready"));
  }
  Child bridge(bin / "qz-bridge", {}, sdkEnv, dir / "bridge.err", cpus);
  bridge.writeLine(json{{"v", 1},
                        {"id", 1},
                        {"method", "bridge.start"},
                        {"params",
                         {{"endpoint", "wss://127.0.0.1:" + port + "/device/ws"},
                          {"apiKey", "bench-key"},
                          {"mode", sdkCamera ? "real" : "mock"},
                          {"sdk", "corlis"},
                          {"rememberApiKey", false},
                          {"allowInsecureWs", false}}}}
                       .dump());
  cloud.waitFor(std::regex("\"type\":\"bridge_connected\""));
  cloud.writeLine(json{{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "connect_camera"},
                       {"params",
                        {{"cameraId", framegrabber  ? "QZ630:1"
                                      : pci           ? "QZ650:1"
                                      : usbdirect     ? "QZ420:1"
                                      : usbcore       ? "QZ660:1"
                                      : cif3          ? "QZ640:1"
                                      : qz810         ? "QZ810:1"
                                      : camlayer460 || genicam460 ? "QZ460:1"
                                      : sdkCamera     ? "QZ430:1"
                                                      : "MOCK-QZ660"}}}}
                      .dump());
  replyTo(cloud, 1);

  int id = 1;
  double framesOut = 0, framesProduced = 0, dropped = 0, sent = 0, window = 0, cpu = 0, sensorCpu = 0;
  double standInProcessCpu = 0;
  std::map<std::string, double> byName;
  std::vector<std::int64_t> ages;  // send to arrival of the frames sent in the windows
  for (auto _ : state) {
    cloud.writeLine(json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "start_live"}, {"params", {{"fpsCap", fpsCap}}}}
                        .dump());
    replyTo(cloud, id);
    std::this_thread::sleep_for(1s);  // settle: the first frames wait for the workers to warm up
    const double cpuFrom = cpuSeconds(bridge.pid());
    const double sensorFrom = threadCpuSeconds(bridge.pid(), kSensorThread);
    const auto threadsFrom = threadTimes(bridge.pid());
    const double coreSimFrom = coreSim ? cpuSeconds(coreSim->pid()) : 0;
    const std::int64_t from = systemMs();
    std::this_thread::sleep_for(seconds);
    const std::int64_t to = systemMs();
    cpu += cpuSeconds(bridge.pid()) - cpuFrom;
    sensorCpu += threadCpuSeconds(bridge.pid(), kSensorThread) - sensorFrom;
    for (const auto& [name, seconds] : cpuByName(threadsFrom, threadTimes(bridge.pid()))) byName[name] += seconds;
    if (coreSim) standInProcessCpu += cpuSeconds(coreSim->pid()) - coreSimFrom;
    const double elapsed = static_cast<double>(to - from) / 1000.0;
    cloud.writeLine(json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "stop_live"}}.dump());
    const std::string stopped = cloud.waitFor(std::regex("\"type\":\"live_stopped\""));
    framesProduced += json::parse(stopped.substr(stopped.find('{')))["params"]["framesSent"].get<double>();
    replyTo(cloud, id);
    std::this_thread::sleep_for(300ms);  // frames still in the encoders arrive
    cloud.writeLine(json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "get_status"}}.dump());
    const json status = replyTo(cloud, id)["result"];
    sent = status["framesSent"].get<double>();
    dropped = status["framesDropped"].get<double>();
    framesOut += static_cast<double>(counter.sentBetween(from, to));
    const auto windowAges = counter.agesBetween(from, to);
    ages.insert(ages.end(), windowAges.begin(), windowAges.end());
    window += elapsed;
    state.SetIterationTime(elapsed);
  }
  int frameW = kPictureW, frameH = kPictureH;
  if (sdkCamera) bareSeconds = bareEncodeOfSavedFrame(dir / "frames", &frameW, &frameH);
  const double cpuPerFrame = framesOut > 0 ? cpu / framesOut : 0;
  state.counters["fps"] = framesOut / window;
  state.counters["fpsCap"] = std::min(fpsCap, 30);
  state.counters["dropped"] = dropped;
  state.counters["dropShare"] = sent + dropped > 0 ? dropped / (sent + dropped) : 0.0;
  state.counters["cameraFrames"] = framesProduced;
  state.counters["cpuMsPerFrame"] = cpuPerFrame * 1000;
  state.counters["bareEncodeMs"] = bareSeconds * 1000;
  state.counters["cpuPerEncode"] = bareSeconds > 0 ? cpuPerFrame / bareSeconds : 0;
  state.counters["peakRssMB"] = peakRssMb(bridge.pid());
  // Send to arrival on loopback: a frame held back in the socket shows here.
  state.counters["arrivalP50Ms"] = percentile(ages, 0.50);
  state.counters["arrivalP95Ms"] = percentile(ages, 0.95);
  state.counters["lateShare"] =
      ages.empty() ? 0.0
                   : static_cast<double>(std::count_if(ages.begin(), ages.end(), [](std::int64_t a) { return a >= 25; })) /
                         static_cast<double>(ages.size());
  if (simulated) {
    // The simulated camera draws each full-size frame inside the bridge process;
    // a real camera does that in its own hardware.
    const double sensorPerFrame = framesOut > 0 ? sensorCpu / framesOut : 0;
    state.counters["sensorSimMsPerFrame"] = sensorPerFrame * 1000;
    state.counters["cpuPerEncodeWithoutSensor"] = bareSeconds > 0 ? (cpuPerFrame - sensorPerFrame) / bareSeconds : 0;
  }
  // The stand-in's share beside the system's: the threads the stand-ins name
  // (the simulator's sensor, the simulated board's capture, the quvi camera's producer, the
  // camera layer's development bands) in the bridge, and
  // CoreSim's own process; the rest of the bridge is the system's.
  double standInThreads = 0;
  for (const char* name : {"qzsim-sensor", "board-capture", "quvi-producer", "oprel-band", "korvel-dma", "qz2usb-sim"})
    if (auto it = byName.find(name); it != byName.end()) standInThreads += it->second;
  // The system's share split in two: the threads the bridge names (encoders, the
  // WebSocket client, the heartbeat, the log flusher, the second vendor's event
  // thread), and the camera object's, the rest: the camera SDK's threads, which
  // take the name of the bridge thread that starts them (the main thread and the
  // controller's task worker, whose little work counts here too), with the bridge's
  // copy-out of each frame in the SDK's frame callback and the mock's live thread.
  double bridgeThreads = 0;
  for (const char* name : {"qz-encode", "qz-ws", "qz-heartbeat", "qz-log-flush", "qz-ostrel-event"})
    if (auto it = byName.find(name); it != byName.end()) bridgeThreads += it->second;
  const double perFrame = framesOut > 0 ? 1.0 / framesOut : 0;
  const double systemPerFrame = (cpu - standInThreads) * perFrame;
  state.counters["standInMsPerFrame"] = (standInThreads + standInProcessCpu) * perFrame * 1000;
  state.counters["systemMsPerFrame"] = systemPerFrame * 1000;
  state.counters["bridgeMsPerFrame"] = bridgeThreads * perFrame * 1000;
  state.counters["cameraMsPerFrame"] = (cpu - standInThreads - bridgeThreads) * perFrame * 1000;
  state.counters["systemPerEncode"] = bareSeconds > 0 ? systemPerFrame / bareSeconds : 0;
  std::vector<std::pair<double, std::string>> named;
  for (const auto& [name, seconds] : byName) named.push_back({seconds, name});
  std::sort(named.rbegin(), named.rend());
  std::string threads;
  for (std::size_t i = 0; i < named.size() && i < 6; ++i)
    threads += fmt::format("{}{} {:.1f}", i ? ", " : "", named[i].second, named[i].first * perFrame * 1000);
  if (coreSim) threads += fmt::format(", CoreSim process {:.1f}", standInProcessCpu * perFrame * 1000);
  // What the ratio is, in the output beside it.
  state.SetLabel(fmt::format("cpuPerEncode = bridge process CPU (user+system, all threads{}) per frame the endpoint "
                             "received / bareEncodeMs, one single-thread TurboJPEG encode (BGRX, q75, 4:2:0) of a "
                             "{}x{} {}{}",
                             simulated ? ", simulated sensor included" : "", frameW, frameH,
                             sdkCamera ? "live frame the bridge sent (decoded)" : "picture, the one the mock plays",
                             simulated ? "; cpuPerEncodeWithoutSensor leaves out the qzsim-sensor thread" : "") +
                 fmt::format("; systemPerEncode leaves out the stand-in's threads; systemMsPerFrame = bridgeMsPerFrame "
                             "(threads qz-encode, qz-ws, qz-heartbeat, qz-log-flush, qz-ostrel-event) + "
                             "cameraMsPerFrame (the rest: the camera SDK's threads, named qz-bridge after the bridge "
                             "threads that start them, with the bridge's copy-out in the SDK's frame callback{}); "
                             "ms per frame by thread name: {}",
                             sdkCamera ? "" : " and the mock's qz-mock-live", threads));
  bridge.writeLine(R"({"v":1,"id":2,"method":"bridge.stop"})");
  bridge.writeLine(R"({"v":1,"id":3,"method":"host.shutdown"})");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
void BM_LiveToLoopbackCloud(benchmark::State& state) {
  try {
    runLiveToLoopbackCloud(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
// fpsCap 15 is the default; 30 is the most QZBRIDGE_MAX_FPS=30 allows.
// camera 0: the mock camera with the natural picture; 1: the simulated QZ430 through
// the camera SDK; 2: the QZ430 through the SDK, the function wrapper, its adapters,
// the camera layer and cmosdrv over the quvi stand-in; 3: the frame-grabber QZ630 (1360x1024)
// through the SDK over the simulated board; 4: the PCI QZ650 (1920x1200) through the SDK over the
// Korvel64 stand-in, which draws each frame in the bridge process; 5: the USB-direct QZ420 (1920x1440)
// through the SDK over the simulated QZ2USB driver; 6: the USB-core QZ660 (4096x3000) through the SDK
// and the USB transport, played by the CoreSim program; 7 and 8: the QZ640 and the QZ810 on the CIF3
// card over the simulated board; 9: the QZ460 through the camera layer and cmosdrv over the quvi
// stand-in; 10 and 11: the QZ430 and the QZ460 through the camera layer and genicamdrv over the USB3
// Vision driver's simulated camera. pinned 1: bridge and endpoint share cores 0 and 1 (taskset).
// The 60-second QZ430 run is the one whose peak memory counts.
BENCHMARK(BM_LiveToLoopbackCloud)
    ->ArgNames({"fpsCap", "seconds", "camera", "pinned"})
    ->Args({15, 5, 0, 0})
    ->Args({30, 10, 0, 0})
    ->Args({30, 60, 1, 0})
    ->Args({30, 10, 1, 0})
    ->Args({30, 10, 0, 1})
    ->Args({30, 10, 1, 1})
    ->Args({30, 10, 2, 0})
    ->Args({30, 10, 3, 0})
    ->Args({30, 10, 4, 0})
    ->Args({30, 10, 5, 0})
    ->Args({30, 5, 6, 0})
    ->Args({30, 5, 7, 0})
    ->Args({30, 5, 8, 0})
    ->Args({30, 5, 9, 0})
    ->Args({30, 5, 10, 0})
    ->Args({30, 5, 11, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
