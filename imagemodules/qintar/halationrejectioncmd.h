#pragma once
// The two halation rejection commands.

#include <memory>

#include "drcorrection.h"
#include "qel_image.h"
#include "qelmodules/qelqintar.h"

namespace qel::qintar {

class CHalationRejectionCmd final : public QELQINTAR::IHalationRejectionCmd,
                                    public IQelNotifiable<QELQINTAR::IHalationRejectionCmd> {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override;
  HRESULT Execute() override;
  HRESULT Invoke() override { return Execute(); }
  HRESULT SetParam(IQelImage* input) override;
  HRESULT GetOutput(IQelImage** output) override;
  HRESULT GetAsymmetryTable8(std::int32_t level, QELQINTAR::AsymmetryTable* table) override;
  HRESULT GetAsymmetryTable10(std::int32_t level, QELQINTAR::AsymmetryTable* table) override;
  HRESULT GetAsymmetryTable14(std::int32_t level, QELQINTAR::AsymmetryTable* table) override;
  virtual ~CHalationRejectionCmd();
  void SetEventSink(IQelEventSink<QELQINTAR::IHalationRejectionCmd>* sink) override { sink_ = sink; }

 private:
  IQelEventSink<QELQINTAR::IHalationRejectionCmd>* sink_ = nullptr;
  ImageSource source_;
  std::unique_ptr<OrvaneParam> param_;
  Held<IQelImage> output_;        // made by a successful Execute, given up by GetOutput
  Held<IQelImageParam> imageParam_;  // the input's, attached to the output
  RefCount count_;
};

class CCustomHalationRejectionCmd final : public QELQINTAR::ICustomHalationRejectionCmd,
                                          public IQelNotifiable<QELQINTAR::ICustomHalationRejectionCmd> {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override;
  HRESULT Execute() override;
  HRESULT Invoke() override { return Execute(); }
  HRESULT SetParam(IQelImage* input, IQelImage* output, const std::int32_t* asymmetry, const std::int32_t* saturation,
                   const std::int32_t* strength, const QELQINTAR::NoiseSuppression* noiseSuppression) override;
  HRESULT GetAsymmetry(std::int32_t* level) override;
  HRESULT GetAsymmetryRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) override;
  HRESULT GetSaturation(std::int32_t* value) override;
  HRESULT GetSaturationRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) override;
  HRESULT GetStrength(std::int32_t* value) override;
  HRESULT GetStrengthRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) override;
  HRESULT GetNoiseSuppression(QELQINTAR::NoiseSuppression* value) override;
  HRESULT GetNoiseSuppressionRange(std::int32_t* slope1Min, std::int32_t* slope1Max, std::int32_t* slope1Step,
                                   std::int32_t* slope2Min, std::int32_t* slope2Max, std::int32_t* slope2Step,
                                   std::int32_t* binMin, std::int32_t* binMax, std::int32_t* binStep) override;
  HRESULT GetOutput(IQelImage** output) override;
  virtual ~CCustomHalationRejectionCmd();
  void SetEventSink(IQelEventSink<QELQINTAR::ICustomHalationRejectionCmd>* sink) override { sink_ = sink; }

 private:
  IQelEventSink<QELQINTAR::ICustomHalationRejectionCmd>* sink_ = nullptr;
  ImageSource source_;
  std::unique_ptr<OrvaneParam> param_;
  std::int32_t level_ = -1;
  IQelImage* output_ = nullptr;  // the caller's
  RefCount count_;
};

// Strip counts of the two commands.
struct HrStrips {
  std::int32_t count;
  std::int32_t rows;
};
HrStrips ordinaryStrips(std::int64_t width, std::int64_t height, std::int64_t channels);
HrStrips customStrips(std::int64_t width, std::int64_t height, std::int64_t channels);

// The run's time line ("<name>::time(%d )") and its collected message lines.
void logTime(const wchar_t* name, std::int64_t started);
void logMessages(const LogList& messages);

// The size and type checks of Execute; E_INVALIDARG after the message.
HRESULT checkInput(const wchar_t* name, const ImageSource& source, const OrvaneParam* param);

// One strip stage of a run: loads `samples` work samples from `first` into `strip`, corrects them
// and brings them back to the input's colour space. E_OUTOFMEMORY or, after the run's time and
// message lines, E_INVALIDARG.
HRESULT correctStrip(const wchar_t* name, CCrdcVeltDRCorrection& engine, ImageSource& source, const OrvaneParam& param,
                     const HrStrips& strips, std::int32_t index, std::int64_t first, std::int64_t samples,
                     std::int64_t started, const LogList& messages, WorkBuffer& strip);

}  // namespace qel::qintar
