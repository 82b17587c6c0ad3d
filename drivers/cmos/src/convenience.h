#pragma once
// The device steps every camera of the plug-in shares, on top of the camera
// handle, the model kind, the camera-list entry and the sensor record, and the
// highest usable pixel clock, measured once and kept in "qynwv.ini".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quvi/uc480.h"

namespace cmos {

// Binning codes of the quvi library by factor 1 to 8 (0: none).
int HorizontalBinningCode(int factor);
int VerticalBinningCode(int factor);
int SquareBinningCode(int factor);
int SubsamplingCode(int factor);

struct FrameInfo {
  int width = 0;
  int height = 0;
  int bits = 0;
  int pitch = 0;
};

class VRNConvenience {
 public:
  VRNConvenience() = default;
  virtual ~VRNConvenience() = default;

  // Sends the raw colour mode for a bit depth once: 29 for 16, 27 for 12, 33 for 10, else 11.
  virtual bool SetColorModeForDepth(int bits);

  bool SetBinningIndex(int factor);
  bool SetBinning(int x, int y);
  bool SetSubsampling(int factor);
  bool AllocBufferRing(int count, int width, int height, int bits, char** addresses, int* numbers);
  bool FreeBufferRing(int count, char** addresses, int* numbers);
  // Copies the newest frame of the ring: height x pitch bytes, at most `capacity`.
  bool CopyLastFrame(void* destination, std::size_t capacity, char** addresses, const int* numbers, int count,
                     FrameInfo* info);
  int SetPixelClockAtDefaultExposure(std::uint32_t clock);
  // The first steps of opening camera n (1-based) of the model: the driver installation (an
  // incomplete first answer sets the open error to 2), the camera-list entry and is_InitCamera.
  // None when it stops before opening, else the library's answer (the handle is kept on success).
  std::optional<int> InitListedCamera(int cameraIndex, int model, int* openError);
  bool SwitchClockFeature(int cameraIndex, bool on);

  quvi::HCAM Handle() const { return m_hCam; }
  void SetHandle(quvi::HCAM handle) { m_hCam = handle; }
  int Kind() const { return m_kind; }
  void SetKind(int kind) { m_kind = kind; }
  const quvi::CameraListEntry& Entry() const { return m_entry; }
  const quvi::SensorInfo& Sensor() const { return m_sensorInfo; }
  int ColorModeSent() const { return m_colorMode; }

 protected:
  // Saves the exposure and sets a neutral one; false when a step fails.
  bool KeepExposure(double* saved);
  void RestoreExposure(double saved);

  quvi::HCAM m_hCam = 0;
  int m_kind = 0;
  bool m_prototype = false;
  int m_binningMask = 0;
  quvi::CameraListEntry m_entry{};
  quvi::SensorInfo m_sensorInfo{};
  int m_colorMode = 0;
};

// One measurement of the highest usable pixel clock, on the caller's stack.
class CCameraPixelClock {
 public:
  CCameraPixelClock(int kind, quvi::HCAM camera);
  // The limit for the model: the user's value, else the stored one, else measured (clamped) and stored.
  std::uint32_t GetMaxPixClock(std::uint32_t rangeMaximum);
  // The limit for one colour mode; without measure a missing value gives 0xffff.
  std::uint32_t GetMaxPixClockGeneric(std::uint32_t clock, int colorMode, bool measure);

 private:
  std::uint32_t MeasureFull(std::uint32_t rangeMaximum);
  std::uint32_t MeasureGeneric(std::uint32_t clock);

  std::filesystem::path m_settingsPath;
  int m_kind;
  quvi::HCAM m_hCam;
  char* m_addresses[2] = {nullptr, nullptr};
  int m_numbers[2] = {0, 0};
};

// The camera's discrete pixel clocks, ascending; at most the first 152 of the count it
// announces are read, whatever that count says, and entries it left unfilled (0) are
// dropped. Empty when it has none or the reads fail.
std::vector<std::uint32_t> ReadDiscreteClocks(quvi::HCAM camera);

// The base cameras' limit per colour mode; false when the colour mode cannot be set.
bool MeasureColorModePixelClock(VRNConvenience& device, int cameraIndex, int colorMode, std::uint32_t* clock);

inline constexpr std::uint32_t kMissingClock = 0xffff;

}  // namespace cmos
