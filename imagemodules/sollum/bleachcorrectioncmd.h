#pragma once
// The bleach correction command.

#include <cstdint>

#include "qel_log.h"
#include "qel_support.h"
#include "qelmodules/qelsollum.h"

namespace qel::sollum {

class CBleachCorrectionCmd final : public QELSOLLUM::IBleachCorrectionCmd,
                                   public IQelNotifiable<QELSOLLUM::IBleachCorrectionCmd> {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override;
  HRESULT Execute() override;
  HRESULT Invoke() override { return Execute(); }
  HRESULT SetParam(IQelImageList* shots, std::int32_t mode, std::uint32_t threshold) override;
  HRESULT GetOutput(IQelImageList** output) override;
  virtual ~CBleachCorrectionCmd();
  void SetEventSink(IQelEventSink<QELSOLLUM::IBleachCorrectionCmd>* sink) override { sink_ = sink; }

 private:
  HRESULT check();
  HRESULT correct();

  IQelEventSink<QELSOLLUM::IBleachCorrectionCmd>* sink_ = nullptr;
  Held<IQelImageList> output_;
  std::uint32_t validX0_ = 0, validY0_ = 0, validWidth_ = 0, validHeight_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  std::uint32_t startColor_ = 0;
  std::uint32_t bitDepth_ = 0;
  std::uint32_t shotCount_ = 0;
  std::int32_t mode_ = 0;
  std::uint32_t threshold_ = 0;
  RefCount count_;
};

}  // namespace qel::sollum
