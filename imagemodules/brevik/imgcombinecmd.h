#pragma once
// The two combination commands and the three-CCD worker.

#include <cstdint>
#include <vector>

#include "qel_log.h"
#include "qel_support.h"
#include "qelmodules/qelbrevik.h"

namespace qel::brevik {

class C3x3ImageCombineCmd final : public QELBREVIK::I3x3ImageCombineCmd,
                                  public IQelNotifiable<QELBREVIK::I3x3ImageCombineCmd> {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override;
  HRESULT Execute() override;
  HRESULT Invoke() override { return Execute(); }
  HRESULT SetParam(IQelImageList* shots) override;
  HRESULT GetResult(IQelImage** result) override;
  virtual ~C3x3ImageCombineCmd();
  virtual HRESULT CombineImage();
  void SetEventSink(IQelEventSink<QELBREVIK::I3x3ImageCombineCmd>* sink) override { sink_ = sink; }

 private:
  IQelEventSink<QELBREVIK::I3x3ImageCombineCmd>* sink_ = nullptr;
  IQelImageList* list_ = nullptr;
  Held<IQelImage> result_;
  RefCount count_;
};

class CShift3CCDImageConvertCmd final : public QELBREVIK::IShift3CCDImageConvertCmd,
                                        public IQelNotifiable<QELBREVIK::IShift3CCDImageConvertCmd> {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override;
  HRESULT Execute() override;
  HRESULT Invoke() override { return Execute(); }
  HRESULT SetParam(IQelImageList* shots) override;
  HRESULT GetResult(IQelImage** result) override;
  virtual ~CShift3CCDImageConvertCmd();
  virtual HRESULT CheckInput();
  void SetEventSink(IQelEventSink<QELBREVIK::IShift3CCDImageConvertCmd>* sink) override { sink_ = sink; }

 private:
  void dropInput();

  RefCount count_;
  IQelEventSink<QELBREVIK::IShift3CCDImageConvertCmd>* sink_ = nullptr;
  std::uint8_t shotCount_ = 0;
  std::vector<const std::uint16_t*> shots_;  // empty: no valid input
  Held<IQelImage> result_;
  IQelImageList* list_ = nullptr;
  std::uint32_t bitDepth_ = 0;
};

// Turns four or thirty-six shifted Bayer (RGGB) shots into R, G and B planes
// one after the other; made and destroyed by one Execute.
class CShift3CCDImageCombine {
 public:
  explicit CShift3CCDImageCombine(LogList* messages) : messages_(messages) {}
  virtual ~CShift3CCDImageCombine() = default;

  bool Shift3CCDImageCombine(const std::uint16_t* const* shots, std::uint32_t width, std::uint32_t height,
                             std::uint16_t* out, std::uint32_t count);
  // Planes W x H, cleared first; row 0 and column 0 stay 0.
  bool ConvertBayer4ToRGB3ch(const std::uint16_t* const* shots, std::uint32_t width, std::uint32_t height,
                             std::uint16_t* out);
  // Planes 3W x 3H; the last row and column of the shot grid are not written.
  bool ConvertBayer36ToRGB3ch(const std::uint16_t* const* shots, std::uint32_t width, std::uint32_t height,
                              std::uint16_t* out);

 private:
  LogList* messages_;
};

// True when the first `count` images of the list are there, each width x
// height and holding that many 16-bit samples.
bool shotsOfSize(IQelImageList* list, std::uint32_t count, std::uint32_t width, std::uint32_t height);

}  // namespace qel::brevik
