#pragma once
// Control surface of the camera layer's test driver "opreltestdrv": a driver
// plug-in with one camera of the model "Oprel Test Camera" whose modes and
// raw frames are scripted. Bind OprelTestDriver_Control by name.

#include <cstdint>
#include <string>
#include <vector>

#include "cdk/types.h"

namespace opreltest {

struct TestMode {
  TestMode() = default;
  TestMode(std::wstring n, std::uint16_t w, std::uint16_t h, std::uint16_t b, bool c, std::uint16_t rw = 0,
           std::uint16_t rh = 0)
      : name(std::move(n)), width(w), height(h), bits(b), colour(c), readoutWidth(rw), readoutHeight(rh) {}

  std::wstring name;
  std::uint16_t width = 64;  // image
  std::uint16_t height = 48;
  std::uint16_t bits = 12;
  bool colour = true;        // RGGB mosaic, else monochrome
  std::uint16_t readoutWidth = 0;  // 0: the image size
  std::uint16_t readoutHeight = 0;
  std::vector<double> gainList;  // not empty: the gain is a list of these values (kind 3)
};

// What each raw frame holds: per mosaic site (red, green, blue), or the
// monochrome value in `red`; `ramp` adds x + y to every sample.
struct TestScene {
  std::uint16_t red = 100;
  std::uint16_t green = 200;
  std::uint16_t blue = 50;
  bool ramp = false;
};

class CDK_INTERFACE ITestDriverControl {
 public:
  virtual ~ITestDriverControl() = default;
  // Takes effect at the camera's next Initialize.
  virtual void SetModes(std::vector<TestMode> modes) = 0;
  virtual void SetScene(const TestScene& scene) = 0;
  // Raw frames delivered since the last reset.
  virtual std::uint64_t FramesDelivered() const = 0;
  virtual void Reset() = 0;
  // The camera counts as connected only while it is open, as genicamdrv's do.
  virtual void SetConnectedOnlyWhenOpen(bool only) = 0;
};

inline constexpr const char* kTestDriverBaseName = "opreltestdrv";
inline constexpr const wchar_t* kTestModel = L"Oprel Test Camera";
inline constexpr const char* kControlFunction = "OprelTestDriver_Control";
using ControlFunction = ITestDriverControl* (*)();

}  // namespace opreltest
