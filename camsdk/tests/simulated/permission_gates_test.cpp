// Every row of the simulated models' permission tables against the operations
// it gates: each operation asks its model's table with its own identifier and
// the camera's state, and in every state the table refuses, the operation
// returns 0 with kCAM_API_CALLED_IN_INVALID_STATE and goes no further. Rows
// that no operation of the simulated cameras reads are checked against the
// table query itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "simulated/cameraqzsimmodels.h"

namespace {

// The model with every table query it is asked noted down.
template <class Model>
class GateProbe : public Model {
 public:
  int CheckFuncEnable(int32_t functionId, int32_t state) override {
    asked.push_back(functionId);
    return Model::CheckFuncEnable(functionId, state);
  }
  std::vector<int32_t> asked;
};

struct Model {
  const char* name;
  std::function<std::unique_ptr<CCameraQZSim>()> make;
  std::span<const SimPermissionRow> table;
  int32_t lastState;  // states above it are refused whatever a row says
  std::set<std::string> unsupported;  // operations the model does not offer at all
  std::vector<int32_t> (*asked)(CCameraQZSim&);
};

void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

template <class M>
Model model(const char* name, int32_t lastState, std::set<std::string> unsupported = {}) {
  return Model{name, [] { return std::make_unique<GateProbe<M>>(); }, M::PermissionTable(), lastState,
               std::move(unsupported), [](CCameraQZSim& c) { return static_cast<GateProbe<M>&>(c).asked; }};
}

// Scratch the operations write their answers to.
struct Scratch {
  unsigned char bytes[4096] = {};
  int32_t a = 0, b = 0, c = 0, d = 0;
  uint32_t u = 0, v = 0;
  double x = 0, y = 0, z = 0;
  tagCAM_RECTANGLE_EX rect{0, 0, 99, 99};
  tagCAM_RATIONAL rational{1, 100};
  CAM_CALLBACK callback = nullptr;
  void* user = nullptr;
};

struct GatedOperation {
  const char* name;
  int32_t id;
  std::function<int(CCameraQZSim&, Scratch&)> call;
};

template <class T>
T* as(Scratch& s) {
  return reinterpret_cast<T*>(s.bytes);
}

void noCallback(void*, tagCAM_CALLBACK_ID, uint64_t, int64_t, tagCAM_ERROR, void*) {}

#define OP(id, name, ...) GatedOperation{#name, id, [](CCameraQZSim& c, Scratch& s) { (void)s; return c.name(__VA_ARGS__); }}

const std::vector<GatedOperation>& gatedOperations() {
  static const std::vector<GatedOperation> ops = {
      OP(0, DeleteCamera, 1),
      OP(1, SetLastError, 1, kCAM_NO_ERROR, nullptr),
      OP(2, GetLastError, 1, as<tagCAM_ERROR>(s)),
      OP(3, InitCamera, 0, nullptr),
      OP(4, OnRegisteredCallback, kCAM_ERROREX, 0, 0, kCAM_NO_ERROR),
      OP(5, RegisterCallback, &noCallback, nullptr),
      OP(6, GetRegisteredCallback, &s.callback, &s.user),
      OP(7, GetVersion, 1, kCAM_CAMERA_HEAD, as<char>(s)),
      OP(8, SetTimeout, 1, 100),
      OP(9, GetTimeout, 1, &s.u),
      OP(12, GetSerialNumber, 1, kCAM_CAMERA_HEAD, as<char>(s)),
      OP(22, SetEXPAdjustment, 1, 0),
      OP(23, GetEXPAdjustment, 1, &s.a),
      OP(30, SetEXPAeRegion, 1, &s.rect),
      OP(31, GetEXPAeRegion, 1, &s.rect),
      OP(32, SetEXPMode, 1, static_cast<tagCAM_EXP_MODE>(0)),
      OP(33, GetEXPMode, 1, as<tagCAM_EXP_MODE>(s)),
      OP(35, SetEXPAeLock, 1, static_cast<tagCAM_AE_LOCK_STATE>(1)),
      OP(36, GetEXPAeLock, 1, as<tagCAM_AE_LOCK_STATE>(s)),
      OP(37, SetEXPAeShutterSpeed, 1, &s.rational),
      OP(38, GetEXPAeShutterSpeed, 1, &s.rational),
      OP(39, SetEXPManualShutterSpeed, 1, &s.rational),
      OP(40, GetEXPManualShutterSpeed, 1, &s.rational),
      OP(41, SetEXPIso, 1, 200),
      OP(42, GetEXPIso, 1, &s.a),
      OP(45, GetEXPExposedStatus, 1, as<tagCAM_AE_STATUS>(s)),
      OP(46, SetEXPGainedExposureMode, 1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(0)),
      OP(47, GetEXPGainedExposureMode, 1, as<tagCAM_EXP_GAINED_EXPOSURE_MODE>(s)),
      OP(48, SetEXPRealExposureLimit, 1, &s.rational),
      OP(49, GetEXPRealExposureLimit, 1, &s.rational),
      OP(60, CalibrateWBBalance, 1),
      OP(61, SetWBMode, 1, static_cast<tagCAM_WB_MODE>(0)),
      OP(62, GetWBMode, 1, as<tagCAM_WB_MODE>(s)),
      OP(63, SetWBRegion, 1, &s.rect),
      OP(64, GetWBRegion, 1, &s.rect),
      OP(65, SetWBRGBGain, 1, 1.0, 1.0, 1.0),
      OP(66, GetWBRGBGain, 1, &s.x, &s.y, &s.z),
      OP(74, GetFCSIndicatorValue, 1, &s.a, &s.b, &s.c, &s.d),
      OP(74, GetFCSIndicator32Value, 1, &s.a, &s.b, &s.u, &s.v),
      OP(75, SetFCSRegion, 1, &s.rect),
      OP(76, GetFCSRegion, 1, &s.rect),
      OP(77, ResetFCS, 1),
      OP(78, StartFCS, 1),
      OP(79, StopFCS, 1),
      OP(80, SetIPOrientation, 1, static_cast<tagCAM_IP_ORIENTATION>(0), 0),
      OP(81, GetIPOrientation, 1, as<tagCAM_IP_ORIENTATION>(s), &s.a),
      OP(82, SetIPSharpness, 1, static_cast<tagCAM_IP_SHARPNESS>(1)),
      OP(83, GetIPSharpness, 1, as<tagCAM_IP_SHARPNESS>(s)),
      OP(84, SetIPColor, 1, static_cast<tagCAM_IP_COLOR_MODE>(0)),
      OP(85, GetIPColor, 1, as<tagCAM_IP_COLOR_MODE>(s)),
      OP(86, SetIPContrastMode, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(1)),
      OP(87, GetIPContrastMode, 1, as<tagCAM_IP_CONTRAST_MODE>(s)),
      OP(88, SetIPColorSpace, 1, static_cast<tagCAM_IP_COLOR_SPACE_MODE>(0)),
      OP(89, GetIPColorSpace, 1, as<tagCAM_IP_COLOR_SPACE_MODE>(s)),
      OP(112, SetLVImageSize, 1, 640, 480),
      OP(113, GetLVImageSize, 1, &s.a, &s.b),
      OP(114, SetLVBinningMode, 1, static_cast<tagCAM_LV_BINNING_MODE>(0)),
      OP(115, GetLVBinningMode, 1, as<tagCAM_LV_BINNING_MODE>(s)),
      OP(116, SetLVROI, 1, &s.rect),
      OP(117, GetLVROI, 1, &s.rect),
      OP(118, StartLVMovie, 0, s.bytes),
      OP(119, StopLVMovie, 1),
      OP(120, ContinueLVMovie, 0, s.bytes),
      OP(121, GetLVMovieState, 1, as<tagCAM_LV_MOVIE_STATE>(s)),
      OP(122, SetLVBytesAChannel, 1, 1),
      OP(123, GetLVBytesAChannel, 1, &s.a),
      OP(124, SetLVShiftBitsFor16, 1, 6),
      OP(125, GetLVShiftBitsFor16, 1, &s.a),
      OP(126, SetLVCCDImageType, 1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(0)),
      OP(127, GetLVCCDImageType, 1, as<tagCAM_LV_CCD_IMAGE_TYPE>(s)),
      OP(141, SetSIAImageSize, 1, 640, 480),
      OP(141, SetSIAImageSizeAndMode, 1, 640, 480, static_cast<tagCAM_SIA_SHIFT_MODE>(0)),
      OP(142, GetSIAImageSize, 1, &s.a, &s.b),
      OP(142, GetSIAImageSizeAndMode, 1, &s.a, &s.b, as<tagCAM_SIA_SHIFT_MODE>(s)),
      OP(143, SetSIABinningMode, 1, static_cast<tagCAM_SIA_BINNING_MODE>(0)),
      OP(144, GetSIABinningMode, 1, as<tagCAM_SIA_BINNING_MODE>(s)),
      OP(145, SetSIABytesAChannel, 1, 1),
      OP(146, GetSIABytesAChannel, 1, &s.a),
      OP(147, SetSIAShiftBitsFor16, 1, 6),
      OP(148, GetSIAShiftBitsFor16, 1, &s.a),
      OP(149, SetSIAROI, 1, &s.rect),
      OP(150, GetSIAROI, 1, &s.rect),
      OP(155, GetSIACaptureImageSize, 1, &s.a, &s.b, &s.c, &s.d),
      OP(156, GetSIAImageInformation, 1, as<CAM_SIA_IMAGE_INFO>(s)),
      OP(157, CaptureSIA, 0, s.bytes),
      OP(158, StopSIA, 1),
      OP(160, SetSIACCDImageType, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)),
      OP(161, GetSIACCDImageType, 1, as<tagCAM_SIA_CCD_IMAGE_TYPE>(s)),
  };
  return ops;
}

#undef OP

const std::vector<Model>& models() {
  static const std::vector<Model> all = {
      model<CCameraQZ650Sim>("QZ650", 11, {"SetSIAImageSize", "GetSIAImageSize"}),
      model<CCameraQZ660Sim>("QZ660", 11),
      model<CCameraQZ420Sim>("QZ420", 6),
      model<CCameraQZ450Sim>("QZ450", 6),
      model<CCameraQZ430Sim>("QZ430", 9),
      model<CCameraQZ460Sim>("QZ460", 9),
  };
  return all;
}

bool allowedByRow(const Model& m, int32_t id, int32_t state) {
  const auto row = std::find_if(m.table.begin(), m.table.end(), [&](const SimPermissionRow& r) { return r.id == id; });
  return row != m.table.end() && state >= 0 && state <= m.lastState && (row->states >> state & 1u) != 0;
}

class PermissionGates : public ::testing::TestWithParam<Model> {};

TEST_P(PermissionGates, EveryOperationAsksItsRowAndStopsWhereTheRowRefuses) {
  const Model& m = GetParam();
  for (const auto& op : gatedOperations()) {
    for (int32_t state = 0; state <= 11; ++state) {
      SCOPED_TRACE(std::string(op.name) + " in state " + std::to_string(state));
      auto camera = m.make();
      camera->SetState(state);
      camera->SetError(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
      Scratch scratch;
      const int result = op.call(*camera, scratch);
      tagCAM_ERROR error{}, detail{};
      ASSERT_EQ(camera->GetDetailError(1, &error, &detail), 1);
      if (m.unsupported.count(op.name) != 0) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, kCAM_API_NOT_SUPPORTED);
        continue;
      }
      const auto asked = m.asked(*camera);
      ASSERT_FALSE(asked.empty()) << "the operation asked no table row";
      EXPECT_EQ(asked.front(), op.id);
      if (!allowedByRow(m, op.id, state)) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, kCAM_API_CALLED_IN_INVALID_STATE);
        EXPECT_EQ(asked.size(), 1u) << "a refused operation went on";
      }
    }
  }
}

TEST_P(PermissionGates, EveryRowAnswersForItsStatesOnly) {
  const Model& m = GetParam();
  auto camera = m.make();
  for (const auto& row : m.table) {
    for (int32_t state = -1; state <= 12; ++state) {
      camera->SetError(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
      const bool allowed = allowedByRow(m, row.id, state);
      EXPECT_EQ(camera->CheckFuncEnable(row.id, state), allowed ? 1 : 0) << "row " << row.id << " state " << state;
      tagCAM_ERROR error{}, detail{};
      camera->GetDetailError(1, &error, &detail);
      EXPECT_EQ(error, allowed ? kCAM_NO_ERROR : kCAM_API_CALLED_IN_INVALID_STATE) << "row " << row.id;
    }
  }
  // An identifier without a row is refused in every state.
  EXPECT_EQ(camera->CheckFuncEnable(9999, 3), 0);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModels, PermissionGates, ::testing::ValuesIn(models()),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

}  // namespace
