#pragma once
// The SDK cameras the bridge's tests play without hardware: the settings each
// needs in the bridge's SDK folder and environment, and what must run or be
// installed beside the bridge (it outlives the bridge).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "sdk_bridge.h"

namespace qzbridge::test {

// The CoreSim program playing a USB-core QZ660 on pipes that belong to this test alone.
class CoreSimRunning {
 public:
  CoreSimRunning() : ns_("usbcore" + std::to_string(::getpid()) + "-" + std::to_string(++instances_)) { start(); }
  ~CoreSimRunning() {
    using namespace std::chrono_literals;
    if (!coreSim_) return;
    coreSim_->closeInput();
    if (!coreSim_->wait(20s)) coreSim_->terminate();
  }
  CoreSimRunning(const CoreSimRunning&) = delete;
  CoreSimRunning& operator=(const CoreSimRunning&) = delete;

  const std::string& ipcNamespace() const { return ns_; }

  // The camera gone at once, as when its cable is pulled.
  void kill() {
    ::kill(coreSim_->pid(), SIGKILL);
    coreSim_->wait();
    coreSim_.reset();
  }
  // The camera frozen where it is: it holds its pipes and answers nothing.
  void freeze() {
    ::kill(coreSim_->pid(), SIGSTOP);
    int status = 0;
    ::waitpid(coreSim_->pid(), &status, WUNTRACED);
  }
  void thaw() { ::kill(coreSim_->pid(), SIGCONT); }
  // Frames sent in pieces of `bytes`, one each `micros`, as a camera on a failing link does.
  void trickle(unsigned long bytes, unsigned long micros) {
    command("trickle " + std::to_string(bytes) + " " + std::to_string(micros));
  }
  // The answers to that command come `millis` late from now on (0: at once), as from a busy camera.
  void late(unsigned commandId, unsigned long millis) {
    command("late " + std::to_string(commandId) + " " + std::to_string(millis));
  }
  // Each answer's words follow its header `millis` later (0: at once), as from a starved simulator.
  void split(unsigned long millis) { command("split " + std::to_string(millis)); }
  // The camera back on the same pipes.
  void start() {
    using namespace std::chrono_literals;
    ChildProcess::Options sim;
    sim.program = "CoreSim";
    sim.args = {"--product-id", "7", "--interval-us", "50000"};
    sim.env = {{"QZ_IPC_NAMESPACE", ns_}};
    coreSim_ = std::make_unique<ChildProcess>(sim);
    const auto ready = coreSim_->readLine(30s);
    if (!ready || ready->find("CoreSim ready") == std::string::npos)
      throw std::runtime_error("CoreSim did not start: " + coreSim_->stderrText());
  }

 private:
  // A line of CoreSim's control input, once CoreSim has said it took it.
  void command(const std::string& line) {
    using namespace std::chrono_literals;
    coreSim_->writeLine(line);
    const auto done = coreSim_->readLine(10s);
    if (!done || *done != "done " + line) throw std::runtime_error("CoreSim did not take: " + line);
  }

  static inline int instances_ = 0;
  std::string ns_;
  std::unique_ptr<ChildProcess> coreSim_;
};

// The simulated QZ2USB driver module, its version record and its settings file
// (plugging one camera of the model in, with further settings of its section)
// in a system folder of their own.
class Qz2usbInstalled {
 public:
  explicit Qz2usbInstalled(const std::string& model, const std::string& moreSettings = "") {
    namespace fs = std::filesystem;
    const fs::path drivers = system_.path() / "Drivers";
    fs::create_directories(drivers);
    for (const char* name : {"QZ2USB3X64.sys", "QZ2USB3X64.sys.version"})
      fs::copy_file(outputDir() / "system" / "Drivers" / name, drivers / name);
    std::ofstream(drivers / "QZ2USB3X64.ini") << "[Camera0]\nModel=" << model << "\n" << moreSettings;
  }

  std::string systemDir() const { return system_.path().string(); }

 private:
  TempDir system_;
};

namespace sdkcameras {

using namespace std::chrono_literals;

// The SDK and the camera simulator with a Sencor.ini that turns the simulated
// QZ430 and QZ420 on; holdStills keeps each still from completing.
inline SdkBridge::Options simulated(bool holdStills = false) {
  SdkBridge::Options o;
  o.sdkLibraries = {"libSencor64.so", "libQelQZSim64.so"};
  o.sencorIni = "[QZ430]\nSimulator=1\n[QZ420]\nSimulator=1\n";
  o.apiKey = "simcam-test-key";
  o.env = {{"QZSIM_HOLD_STILLS", holdStills ? "1" : "0"}};
  return o;
}

// The SDK with a Sencor.ini that selects the simulator's pipes, those of
// CoreSimRunning, and polls the camera's error word every monitorMs (0: never).
inline SdkBridge::Options usbCore(const std::string& ipcNamespace, int monitorMs = 0) {
  SdkBridge::Options o;
  o.sdkLibraries = {"libSencor64.so"};
  o.sencorIni = "[QZDIO]\nSimulator=2\nMonitorErrorInterval=" + std::to_string(monitorMs) + "\n";
  o.apiKey = "usbcore-test-key";
  o.wait = 90s;
  o.env = {{"QZ_IPC_NAMESPACE", ipcNamespace}};
  return o;
}

// The SDK beside the Korvel64 stand-in, whose board plays the QZ650's camera unit.
inline SdkBridge::Options pci() {
  SdkBridge::Options o;
  o.sdkLibraries = {"libSencor64.so", "libKorvel64.so"};
  o.sencorIni = "[QZ650]\nMonitorErrorTimeInterval=1000\n";
  o.sdkFiles["Korvel64.ini"] = "[Board0]\nName=PSYS\nUnit=R73590\n";
  o.apiKey = "pci-test-key";
  o.wait = 120s;
  return o;
}

// The SDK and the board library, whose simulated board plays the camera head
// named, with further simulator settings of the Sencor.ini.
inline SdkBridge::Options simulatedBoard(const std::string& head, const std::string& moreSettings,
                                         const std::string& apiKey) {
  SdkBridge::Options o;
  // The board library reads its simulator settings beside itself: both come along.
  o.sdkLibraries = {"libSencor64.so", "libBoardex64.so"};
  o.sencorIni = "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:" + head + "\n" + moreSettings;
  o.apiKey = apiKey;
  o.wait = 120s;
  return o;
}

// The frame grabber's QZ630 head.
inline SdkBridge::Options frameGrabber() { return simulatedBoard("QZ630", "", "framegrabber-test-key"); }

// The QZ640 head on the CIF3 card.
inline SdkBridge::Options cif3() { return simulatedBoard("QZ640", "[Simulator]\nNoise=0\n", "cif3-test-key"); }

// The two-sensor QZ810 head on the CIF3 card.
inline SdkBridge::Options qz810() { return simulatedBoard("QZ810", "[Simulator]\nNoise=0\n", "qz810-test-key"); }

// The SDK, which finds the camera that the driver of Qz2usbInstalled plugs in.
inline SdkBridge::Options usbDirect(const std::string& systemDir) {
  SdkBridge::Options o;
  o.sdkLibraries = {"libSencor64.so"};
  o.apiKey = "usbdirect-test-key";
  o.wait = 90s;
  o.env = {{"QZ_SYSTEM_DIR", systemDir}};
  return o;
}

// The SDK as built; the quvi stand-in plugs the cameras of the given sensor ids
// in behind the camera layer and cmosdrv.
inline SdkBridge::Options camLayer(const std::string& sensors = "567") {
  SdkBridge::Options o;
  o.apiKey = "camlayer-test-key";
  o.wait = 120s;
  // cmosdrv opens USB3 cameras only with its firmware paths in the registry.
  o.files["registry.ini"] =
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters]\n"
      "Usb3FirmwarePath=1\nUsb3AddonFirmwarePath=1\nSonyAdditional10BitPixelclockSupported=1\n";
  o.env = {{"QZ_REGISTRY_FILE", "registry.ini"}, {"QUVI_STANDIN_CAMERAS", sensors}};
  return o;
}

}  // namespace sdkcameras
}  // namespace qzbridge::test
