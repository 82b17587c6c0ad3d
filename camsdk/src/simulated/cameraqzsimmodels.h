#pragma once
// The simulated camera models over CCameraQZSim:
//   CCameraQZ650Sim (PCI camera), CCameraQZDIOSim (USB-core family base) and
//   CCameraQZ660Sim (USB-core camera, also for "QZM660:"),
//   CCameraQZ420Sim and CCameraQZ450Sim (USB-direct cameras),
//   CCameraQZ430Sim and CCameraQZ460Sim (camera-layer cameras).
// Each supplies its name, permission table, largest frame, start-up values
// and the validity checks in which it differs from the base.

#include <cstddef>
#include <span>

#include "simulated/cameraqzsim.h"

// One row of a permission table: the function identifier and the states
// (bit n = state n) in which the operation is allowed.
struct SimPermissionRow {
  int32_t id;
  uint32_t states;
};

// The row of the identifier, or null; a linear search over constant data.
const SimPermissionRow* FindPermission(const SimPermissionRow* rows, std::size_t count, int32_t id);
// "<prefix><index + 1>" into the buffer; 1, or 0 for no buffer.
int FormatCameraName(const char* prefix, int32_t index, char* buffer, int32_t size);

class CCameraQZ650Sim : public CCameraQZSim {
 public:
  int32_t GetConnectCountMax() override { return 1; }
  int GetCameraName(int32_t index, char* buffer, int32_t size) override;
  int CheckFuncEnable(int32_t functionId, int32_t state) override;
  // The rows CheckFuncEnable reads (for the tests of the table).
  static std::span<const SimPermissionRow> PermissionTable();
  void GetMaxFrameSize(int32_t* width, int32_t* height) override;
  int SetSIAImageSize(int, int32_t, int32_t) override { return NotSupported(); }
  int GetSIAImageSize(int, int32_t*, int32_t*) override { return NotSupported(); }
  int InitDefaultCameraParamLv() override;
  int InitDefaultCameraParamSia() override;
  int InitDefaultCameraParamExp() override;
  int InitDefaultCameraParamWB() override;
  int InitDefaultCameraParamBB() override;
  int InitDefaultCameraParamFcs() override;
  int InitDefaultCameraParamIP() override;
  int IsValidLvImageSize(int32_t width, int32_t height, int32_t binning) override;
  int IsValidSiaImageSize(int32_t width, int32_t height, int32_t binning, int32_t mode) override;
  int IsValidSiaCCDImageType(int32_t type) override;
};

class CCameraQZDIOSim : public CCameraQZSim {
 public:
  int32_t GetConnectCountMax() override { return 1; }
  int GetCameraName(int32_t, char*, int32_t) override { return 0; }
  void GetMaxFrameSize(int32_t* width, int32_t* height) override;
  int SetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION mode) override;
  int GetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode) override;
  // Present in the family but without effect: 0, and the error pair is left alone.
  int SetIPCustomBWCoefficient(int, double, double, double) override { return 0; }
  int GetIPCustomBWCoefficient(int, double*, double*, double*) override { return 0; }
  int SetBleachCorrectionMode(int, tagCAM_IP_BLEACH_CORRECTION_MODE) override { return 0; }
  int GetBleachCorrectionMode(int, tagCAM_IP_BLEACH_CORRECTION_MODE*) override { return 0; }
  int SetIPPixelDefectsMode(int, tagCAM_IP_PIXEC_DEFECTS_MODE) override { return 0; }
  int GetIPPixelDefectsMode(int, tagCAM_IP_PIXEC_DEFECTS_MODE*) override { return 0; }
  int IsValidExpAdjustment(int32_t) override { return 0; }
  int IsValidAeRegion(const tagCAM_RECTANGLE_EX*) override { return 0; }
  int IsValidExpMode(int32_t) override { return 0; }
  int IsValidShutterSpeed(const tagCAM_RATIONAL*) override { return 0; }
  int IsValidIso(int32_t) override { return 0; }
  int IsValidSharpness(int32_t) override { return 0; }
  int IsValidColorMode(int32_t) override { return 0; }
  int IsValidContrastMode(int32_t) override { return 0; }
  int IsValidLvImageSize(int32_t, int32_t, int32_t) override { return 0; }
  int IsValidLvCCDImageType(int32_t) override { return 0; }
  int IsValidSiaImageSize(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int IsValidSiaCCDImageType(int32_t) override { return 0; }
};

class CCameraQZ660Sim : public CCameraQZDIOSim {
 public:
  int GetCameraName(int32_t index, char* buffer, int32_t size) override;
  int CheckFuncEnable(int32_t functionId, int32_t state) override;
  // The rows CheckFuncEnable reads (for the tests of the table).
  static std::span<const SimPermissionRow> PermissionTable();
  int InitDefaultCameraParamLv() override;
  int InitDefaultCameraParamSia() override;
  int InitDefaultCameraParamExp() override;
  int InitDefaultCameraParamWB() override;
  int InitDefaultCameraParamBB() override;
  int InitDefaultCameraParamFcs() override;
  int InitDefaultCameraParamIP() override;
  int IsValidExpAdjustment(int32_t value) override;
  int IsValidAeRegion(const tagCAM_RECTANGLE_EX*) override { return 1; }
  int IsValidExpMode(int32_t) override { return 0; }
  int IsValidShutterSpeed(const tagCAM_RATIONAL* speed) override;
  int IsValidIso(int32_t iso) override;
  int IsValidSharpness(int32_t value) override;
  int IsValidColorMode(int32_t value) override;
  int IsValidContrastMode(int32_t value) override;
  int IsValidLvImageSize(int32_t width, int32_t height, int32_t binning) override;
  int IsValidLvCCDImageType(int32_t type) override;
  int IsValidSiaImageSize(int32_t width, int32_t height, int32_t binning, int32_t mode) override;
  int IsValidSiaCCDImageType(int32_t type) override;
};

// The USB-direct and camera-layer models: one object each, the whole largest
// frame as live and still size.
struct SimModelValues {
  const char* className;
  const char* namePrefix;
  int32_t width, height;  // largest frame
  int32_t binnedWidth, binnedHeight;
  CCameraQZSim::ExpDefaults exposure;
};

// The name and largest-frame queries of the models described by SimModelValues,
// traced under the model's class name.
int NameSimulatedCamera(const SimModelValues& v, int32_t index, char* buffer, int32_t size);
void ReportLargestFrame(const SimModelValues& v, int32_t* width, int32_t* height);

class CCameraQZ420Sim : public CCameraQZSim {
 public:
  int32_t GetConnectCountMax() override { return 1; }
  int GetCameraName(int32_t index, char* buffer, int32_t size) override;
  int CheckFuncEnable(int32_t functionId, int32_t state) override;
  // The rows CheckFuncEnable reads (for the tests of the table).
  static std::span<const SimPermissionRow> PermissionTable();
  void GetMaxFrameSize(int32_t* width, int32_t* height) override;
  int InitDefaultCameraParamLv() override;
  int InitDefaultCameraParamSia() override;
  int InitDefaultCameraParamExp() override;
  int InitDefaultCameraParamWB() override;
  int InitDefaultCameraParamFcs() override;
  int InitDefaultCameraParamIP() override;
  int IsValidColorMode(int32_t value) override;
  int IsValidLvImageSize(int32_t width, int32_t height, int32_t binning) override;
  int IsValidLvCCDImageType(int32_t type) override { return type == 0 || type == 1; }
  int IsValidSiaImageSize(int32_t width, int32_t height, int32_t binning, int32_t mode) override;
  int IsValidSiaCCDImageType(int32_t type) override { return type == 0 || type == 1; }

 protected:
  virtual const SimModelValues& Values() const;
};

class CCameraQZ450Sim : public CCameraQZ420Sim {
 protected:
  const SimModelValues& Values() const override;
};

class CCameraQZ430Sim : public CCameraQZSim {
 public:
  int32_t GetConnectCountMax() override { return 1; }
  int GetCameraName(int32_t index, char* buffer, int32_t size) override;
  int CheckFuncEnable(int32_t functionId, int32_t state) override;
  // The rows CheckFuncEnable reads (for the tests of the table).
  static std::span<const SimPermissionRow> PermissionTable();
  void GetMaxFrameSize(int32_t* width, int32_t* height) override;
  int InitDefaultCameraParamLv() override;
  int InitDefaultCameraParamSia() override;
  int InitDefaultCameraParamExp() override;
  int InitDefaultCameraParamWB() override;
  int InitDefaultCameraParamFcs() override;
  int InitDefaultCameraParamIP() override;
  int IsValidExpMode(int32_t mode) override;
  int IsValidIso(int32_t iso) override;
  int IsValidSharpness(int32_t value) override { return value >= 0 && value <= 3; }
  int IsValidColorMode(int32_t value) override { return value >= 6 && value <= 15; }
  int IsValidContrastMode(int32_t value) override;
  int IsValidColorSpace(int32_t value) override { return value >= 0 && value <= 2; }
  int IsValidLvImageSize(int32_t width, int32_t height, int32_t binning) override;
  int IsValidSiaCCDImageType(int32_t type) override;

 protected:
  virtual const SimModelValues& Values() const;
};

class CCameraQZ460Sim : public CCameraQZ430Sim {
 protected:
  const SimModelValues& Values() const override;
};
