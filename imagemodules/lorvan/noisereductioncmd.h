#pragma once
// The two noise reduction commands.

#include <memory>

#include "noisereductionparam.h"
#include "nr_strips.h"
#include "qelmodules/qellorvan.h"

namespace qel::lorvan {

class CNoiseReductionCmd final : public QELLORVAN::INoiseReductionCmd,
                                 public IQelNotifiable<QELLORVAN::INoiseReductionCmd> {
 public:
  CNoiseReductionCmd() = default;
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override;
  HRESULT Execute() override;
  HRESULT Invoke() override { return Execute(); }
  HRESULT SetParam(IQelImage* input) override;
  HRESULT GetOutput(IQelImage** output) override;
  virtual ~CNoiseReductionCmd();
  void SetEventSink(IQelEventSink<QELLORVAN::INoiseReductionCmd>* sink) override { sink_ = sink; }

 private:
  IQelEventSink<QELLORVAN::INoiseReductionCmd>* sink_ = nullptr;
  NrRunState state_;
  std::unique_ptr<NrDc7Param> param_;
  Held<IQelImage> output_;  // made by SetParam; handed out with a reference of the caller's
  bool executed_ = false;
  RefCount count_;
};

class CCustomNoiseReductionCmd final : public QELLORVAN::ICustomNoiseReductionCmd,
                                       public IQelNotifiable<QELLORVAN::ICustomNoiseReductionCmd> {
 public:
  // Refers to the service's parameter objects, which outlive the command.
  CCustomNoiseReductionCmd(CNoiseReductionParam* const* params, std::uint32_t count)
      : params_(params), paramCount_(count) {}
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override;
  HRESULT Execute() override;
  HRESULT Invoke() override { return Execute(); }
  HRESULT SetParam(IQelImage* input, IQelImage* output, std::uint32_t patternId) override;
  HRESULT GetOutput(IQelImage** output) override;
  virtual ~CCustomNoiseReductionCmd();
  void SetEventSink(IQelEventSink<QELLORVAN::ICustomNoiseReductionCmd>* sink) override { sink_ = sink; }

 private:
  IQelEventSink<QELLORVAN::ICustomNoiseReductionCmd>* sink_ = nullptr;
  CNoiseReductionParam* const* params_;
  NrRunState state_;
  NrDc7Param* param_ = nullptr;
  std::uint32_t paramCount_;
  IQelImage* output_ = nullptr;  // the caller's
  RefCount count_;
};

}  // namespace qel::lorvan
