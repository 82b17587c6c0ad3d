#pragma once
// QelQintar64: the halation rejection module. Load it by file name and bind
// the factory CreateHalationRejectionServiceInstance.

#include <cstdint>

#include "qelmodules/service.h"

namespace QELQINTAR {

// Asymmetry curve of one level: input points, slopes, output points.
struct AsymmetryTable {
  std::uint32_t in[15];
  std::uint32_t slope[15];
  std::uint32_t out[15];
};

// Noise suppression of the level planes: first slopes, second slopes, bin weights.
struct NoiseSuppression {
  std::uint32_t slope1[8];
  std::uint32_t slope2[8];
  std::uint32_t bin[8];
};

class QEL_INTERFACE IHalationRejectionService : public qel::IQelService {
 public:
  virtual qel::HRESULT QueryWorkBuffInfo(std::uint64_t* size, std::uint64_t* count) = 0;

 protected:
  ~IHalationRejectionService() = default;
};

// Takes one image whose processing parameters carry the halation values.
class QEL_INTERFACE IHalationRejectionCmd : public qel::IQelServiceCmd {
 public:
  virtual qel::HRESULT SetParam(qel::IQelImage* input) = 0;
  // The image handed out carries the caller's reference; once per Execute.
  virtual qel::HRESULT GetOutput(qel::IQelImage** output) = 0;
  // Built-in asymmetry tables, levels 0 to 100 in steps of 10.
  virtual qel::HRESULT GetAsymmetryTable8(std::int32_t level, AsymmetryTable* table) = 0;
  virtual qel::HRESULT GetAsymmetryTable10(std::int32_t level, AsymmetryTable* table) = 0;
  virtual qel::HRESULT GetAsymmetryTable14(std::int32_t level, AsymmetryTable* table) = 0;

 protected:
  ~IHalationRejectionCmd() = default;
};

// Runs from the caller's input into the caller's output image with the given
// level, saturation, strength and noise suppression (null: the defaults).
class QEL_INTERFACE ICustomHalationRejectionCmd : public qel::IQelServiceCmd {
 public:
  virtual qel::HRESULT SetParam(qel::IQelImage* input, qel::IQelImage* output, const std::int32_t* asymmetry,
                                const std::int32_t* saturation, const std::int32_t* strength,
                                const NoiseSuppression* noiseSuppression) = 0;
  virtual qel::HRESULT GetAsymmetry(std::int32_t* level) = 0;
  virtual qel::HRESULT GetAsymmetryRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) = 0;
  virtual qel::HRESULT GetSaturation(std::int32_t* value) = 0;
  virtual qel::HRESULT GetSaturationRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) = 0;
  virtual qel::HRESULT GetStrength(std::int32_t* value) = 0;
  virtual qel::HRESULT GetStrengthRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) = 0;
  virtual qel::HRESULT GetNoiseSuppression(NoiseSuppression* value) = 0;
  virtual qel::HRESULT GetNoiseSuppressionRange(std::int32_t* slope1Min, std::int32_t* slope1Max,
                                                std::int32_t* slope1Step, std::int32_t* slope2Min,
                                                std::int32_t* slope2Max, std::int32_t* slope2Step,
                                                std::int32_t* binMin, std::int32_t* binMax, std::int32_t* binStep) = 0;
  // Hands back the caller's own output image (no new reference).
  virtual qel::HRESULT GetOutput(qel::IQelImage** output) = 0;

 protected:
  ~ICustomHalationRejectionCmd() = default;
};

inline constexpr qel::Guid IID_IHalationRejectionCmd{
    0xCCF7BB59, 0xDD17, 0x4E37, {0xB4, 0x85, 0x89, 0x37, 0xFE, 0x2F, 0x7B, 0x74}};
inline constexpr qel::Guid IID_ICustomHalationRejectionCmd{
    0xB99A52E6, 0x6D6A, 0x42B2, {0xB7, 0x62, 0xBD, 0xEE, 0xAD, 0x96, 0x25, 0xA4}};

}  // namespace QELQINTAR

using CreateHalationRejectionServiceInstanceFn = qel::HRESULT (*)(QELQINTAR::IHalationRejectionService** service,
                                                                  const wchar_t* clientName,
                                                                  const wchar_t* settingFilePath);
