#pragma once
// The SDK cameras whose stand-ins can stop answering in the middle of a
// session, as a camera does that hangs, loses its link or trickles its data:
// what each needs beside the bridge, how it is made to stall, and the code
// its family reports a lost camera with.

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ini.h"
#include "sdk_cameras.h"

namespace qzbridge::test {

class StallingCamera {
 public:
  virtual ~StallingCamera() = default;
  virtual SdkBridge::Options options() const = 0;
  // What the session does before the stall (a region, say); nothing by default.
  virtual void prepare(SdkBridge&) {}
  // From now on the camera holds its connection and answers nothing (or next to nothing).
  virtual void stall(SdkBridge& bridge) = 0;
};

struct StallingFamily {
  std::string name;      // the test's name
  std::string cameraId;  // as list_cameras gives it
  // The error code of the loss event; 0: the stall is no loss.
  int lossCode = 0;
  std::function<std::unique_ptr<StallingCamera>()> make;
  // The SDK finds the loss with nobody asking (its error monitor, a frame's time-out).
  bool findsLossUnasked = true;
};
inline void PrintTo(const StallingFamily& family, std::ostream* os) { *os << family.name; }

namespace stalls {

// CoreSim stopped with SIGSTOP: it keeps its pipes and answers nothing. The
// SDK polls the camera's error word every monitorMs (0: never, and then only
// a transaction's time-out tells of the loss).
class FrozenCoreSim : public StallingCamera {
 public:
  explicit FrozenCoreSim(int monitorMs) : monitorMs_(monitorMs) {}
  ~FrozenCoreSim() override { sim_.thaw(); }
  SdkBridge::Options options() const override { return sdkcameras::usbCore(sim_.ipcNamespace(), monitorMs_); }
  void stall(SdkBridge&) override { sim_.freeze(); }

 private:
  int monitorMs_;
  CoreSimRunning sim_;
};

// CoreSim sending its frames 1 KiB every 50 ms, at full size or from a 640 x 480 region.
class TricklingCoreSim : public StallingCamera {
 public:
  explicit TricklingCoreSim(bool region) : region_(region) {}
  SdkBridge::Options options() const override { return sdkcameras::usbCore(sim_.ipcNamespace(), 300); }
  void prepare(SdkBridge& b) override {
    if (region_) b.call("set_roi", {{"x", 0}, {"y", 0}, {"w", 640}, {"h", 480}});
  }
  void stall(SdkBridge&) override { sim_.trickle(1024, 50000); }

 private:
  bool region_;
  CoreSimRunning sim_;
};

// The PCI board's camera unit gone silent: every command waits out its 2 s
// and times out, and no frame comes; the board itself still answers.
class SilentPciUnit : public StallingCamera {
 public:
  SdkBridge::Options options() const override {
    SdkBridge::Options o = sdkcameras::pci();
    o.sdkFiles["Korvel64.ini"] += "SilentFile=" + flag().string() + "\n";
    return o;
  }
  void stall(SdkBridge&) override { std::ofstream(flag()) << "silent\n"; }

 private:
  std::filesystem::path flag() const { return dir_.path() / "unit-silent"; }
  TempDir dir_;
};

// The simulated board's camera head gone silent ([Simulator] Silent=1 in the
// Sencor.ini the board reads beside itself, which it polls while it runs).
class SilentBoardHead : public StallingCamera {
 public:
  explicit SilentBoardHead(SdkBridge::Options options) : options_(std::move(options)) {}
  SdkBridge::Options options() const override { return options_; }
  void stall(SdkBridge& b) override {
    platform::ini::writeString(b.dir() / "sdk" / "Sencor.ini", "Simulator", "Silent", "1");
  }

 private:
  SdkBridge::Options options_;
};

// The camera layer's camera gone silent: its frame calls wait for frames that
// do not come while the file OPREL_SILENCE_FILE names exists. The SDK learns
// of the silence only from a call that waits for the live capture, so the
// stall is in place once live view's capture waits in it (a capture already
// under way, or between two captures, is no silence yet).
class SilentLayerCamera : public StallingCamera {
 public:
  SdkBridge::Options options() const override {
    SdkBridge::Options o = sdkcameras::camLayer();
    o.env["OPREL_SILENCE_FILE"] = flag().string();
    return o;
  }
  void stall(SdkBridge&) override {
    std::ofstream(flag()) << "silent\n";
    const auto waiting = flag().string() + ".waiting";
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !std::filesystem::exists(waiting) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(waiting)) << "no frame call waits in the silence";
  }

 private:
  std::filesystem::path flag() const { return dir_.path() / "layer-silent"; }
  TempDir dir_;
};

// The USB-direct QZ420 hung: its control requests are kept unanswered and no
// frame comes while the file that QZ2USB3X64.ini's HangFile names exists.
class HungUsbDirect : public StallingCamera {
 public:
  HungUsbDirect() : installed_("QZ420-CU", "HangFile=" + flag().string() + "\n") {}
  SdkBridge::Options options() const override { return sdkcameras::usbDirect(installed_.systemDir()); }
  void stall(SdkBridge&) override { std::ofstream(flag()) << "hung\n"; }

 private:
  std::filesystem::path flag() const { return dir_.path() / "camera-hung"; }
  TempDir dir_;  // before the driver's settings, which name its file
  Qz2usbInstalled installed_;
};

}  // namespace stalls

// The USB-direct QZ420, which learns of a hung camera when it asks it
// something (or after its 30 s wait for a frame).
inline std::vector<StallingFamily> usbDirectStallingFamilies() {
  return {{"UsbDirectHung", "QZ420:1", 109, [] { return std::make_unique<stalls::HungUsbDirect>(); }, false}};
}

inline std::vector<StallingFamily> stallingFamilies() {
  return {
      {"UsbCoreFrozen", "QZ660:1", 109, [] { return std::make_unique<stalls::FrozenCoreSim>(300); }},
      {"UsbCoreFrozenUnpolled", "QZ660:1", 109, [] { return std::make_unique<stalls::FrozenCoreSim>(0); }},
      {"UsbCoreTrickling", "QZ660:1", 109, [] { return std::make_unique<stalls::TricklingCoreSim>(false); }},
      {"UsbCoreTricklingRegion", "QZ660:1", 109, [] { return std::make_unique<stalls::TricklingCoreSim>(true); }},
      {"PciSilentUnit", "QZ650:1", 109, [] { return std::make_unique<stalls::SilentPciUnit>(); }},
      {"FrameGrabberSilentHead", "QZ630:1", 109,
       [] { return std::make_unique<stalls::SilentBoardHead>(sdkcameras::frameGrabber()); }, false},
      {"Cif3SilentHead", "QZ640:1", 109,
       [] { return std::make_unique<stalls::SilentBoardHead>(sdkcameras::cif3()); }, false},
      {"CamLayerSilent", "QZ430:1", 74, [] { return std::make_unique<stalls::SilentLayerCamera>(); }, false},
      {"Qz810SilentHead", "QZ810:1", 109,
       [] { return std::make_unique<stalls::SilentBoardHead>(sdkcameras::qz810()); }, false},
  };
}

}  // namespace qzbridge::test
