#pragma once
// CRawProcMgr: drives the image processor modules for the raw still frames
// of the CIF3 and QZ650 cameras: collects a shifted series, corrects its
// bleaching, combines it, develops the raw image (in strips when large),
// rejects halation and reduces noise, one module command per step. It keeps
// the series' progress for the cameras' progress queries and carries their
// stop request into the running command through one progress sink per
// command interface.

#include <atomic>
#include <cstdint>
#include <memory>
#include <tuple>

#include "qelfolva/qelfolva.h"
#include "qelmodules/qelbrevik.h"
#include "qelmodules/qellorvan.h"
#include "qelmodules/qelqintar.h"
#include "qelmodules/qelsollum.h"
#include "qelpixbase/held.h"

class CRawProcMgr {
 public:
  // Progress sink of one command interface. The cancel flag is written by
  // the camera's stop operation on another thread.
  template <class Cmd>
  class CQelRawDevelopEventSink : public qel::IQelEventSink<Cmd> {
   public:
    explicit CQelRawDevelopEventSink(CRawProcMgr* owner) : owner_(owner) {}
    int NotifyProgress(std::uint32_t count, std::uint32_t total) override;
    void NotifyCompletion(qel::HRESULT result, Cmd* command) override;
    ~CQelRawDevelopEventSink() override = default;

    std::atomic<std::uint32_t> cancelRequested{0};

   private:
    CRawProcMgr* owner_;
  };

  CRawProcMgr();
  virtual ~CRawProcMgr();
  CRawProcMgr(const CRawProcMgr&) = delete;
  CRawProcMgr& operator=(const CRawProcMgr&) = delete;

  // Appends one raw frame to the shift-image list. The callers' frame number
  // is not used: the dump numbers frames by their place in the list.
  virtual int RawAddStitchImage(const void* frame, std::uint64_t size, std::uint32_t frameNumber = 0);

  int Initialize();
  int StartProgress(std::uint16_t stepCount, std::uint32_t dataSize, std::uint16_t shiftType);
  int ClearProgress();
  int SetOutputBitDepth(std::uint16_t bits);
  int SetDevelopMode(std::uint16_t mode);
  int SetDevelopFlag(std::uint16_t flag);
  int SetDevelopLuts(qel::IQelBuffer* lut1, qel::IQelBuffer* lut2, qel::IQelBuffer* lut3, qel::IQelBuffer* lut4);
  void ClearShiftImages();
  int RawBleachCorrection(std::uint16_t shiftType);
  int RawCombineImages(qel::IQelImage** out, std::uint16_t shiftType);
  int RawDevelopBuffer(qel::IQelImage** out, const void* data, std::uint64_t size, std::uint16_t type);
  int RawDevelop(qel::IQelImage** out, qel::IQelImage* raw, std::uint16_t type);
  int RawHalationRejection(qel::IQelImage** out, qel::IQelImage* image, std::uint32_t strength,
                           std::uint32_t saturation, std::uint32_t asymmetryLevel, std::uint16_t value,
                           std::uint32_t mode);
  int RawNoiseReduction(qel::IQelImage** out, qel::IQelImage* image, std::uint32_t mode);
  void SetCancel(std::uint32_t flag);
  void Reset();
  void UpdateProgress(std::uint32_t count, std::uint32_t total, std::uint32_t done);

  // Progress of the series, 0 to 100; read by the cameras on other threads.
  std::uint32_t ProgressPercent() const { return progressPercent.load(); }
  std::uint16_t StripCount() const { return stripCount; }
  std::uint32_t TotalSteps() const { return totalSteps; }
  qel::IQelImageList* ShiftImages() const { return shiftImages.get(); }

  // Strip `index` (from 1) of `count` over an image of width x height: x, y,
  // the region width and the strip's rows; nothing written for an index
  // past the count or any zero argument.
  static void CalcStripRegion(std::uint32_t index, std::uint32_t count, std::uint32_t width, std::uint32_t height,
                              std::uint32_t* x, std::uint32_t* y, std::uint32_t* regionWidth,
                              std::uint32_t* stripHeight);

  // The sink of a command interface (null before Initialize).
  template <class Cmd>
  CQelRawDevelopEventSink<Cmd>* SinkOf() const {
    return std::get<std::unique_ptr<CQelRawDevelopEventSink<Cmd>>>(sinks_).get();
  }

 protected:
  bool CheckShiftImageCount(std::uint16_t shiftType);
  void DumpShiftFrame(const void* frame, std::uint64_t size, std::uint64_t position);

  qel::Held<qel::IQelImageList> shiftImages;

 private:
  using Sinks = std::tuple<std::unique_ptr<CQelRawDevelopEventSink<QELSOLLUM::IBleachCorrectionCmd>>,
                           std::unique_ptr<CQelRawDevelopEventSink<QELBREVIK::I3x3ImageCombineCmd>>,
                           std::unique_ptr<CQelRawDevelopEventSink<QELBREVIK::IShift3CCDImageConvertCmd>>,
                           std::unique_ptr<CQelRawDevelopEventSink<QELBREVIK::IShiftSDZImageConvertCmd>>,
                           std::unique_ptr<CQelRawDevelopEventSink<QELFOLVA::IRawDevelopCmd>>,
                           std::unique_ptr<CQelRawDevelopEventSink<QELFOLVA::IShiftRawDevelopCmd>>,
                           std::unique_ptr<CQelRawDevelopEventSink<QELFOLVA::IShift3CCDRawDevelopCmd>>,
                           std::unique_ptr<CQelRawDevelopEventSink<QELQINTAR::IHalationRejectionCmd>>,
                           std::unique_ptr<CQelRawDevelopEventSink<QELLORVAN::INoiseReductionCmd>>>;

  void Finalize();
  void ReleaseLuts();
  qel::HRESULT SetLutsOnImage(qel::IQelImage* raw);
  qel::HRESULT RawDevelopNormal(qel::IQelImage* raw, qel::IQelImage** out);
  template <class Cmd>
  qel::HRESULT RawDevelopShifted(const qel::Guid& iid, qel::IQelImage* raw, qel::IQelImage** out);
  qel::HRESULT RawDevelopShift(qel::IQelImage* raw, qel::IQelImage** out);
  qel::HRESULT RawDevelopShift3CCD(qel::IQelImage* raw, qel::IQelImage** out);
  template <class Cmd>
  qel::HRESULT CreateDevelopCmd(const qel::Guid& iid, qel::IQelImage* raw, qel::Held<Cmd>& cmd);
  template <class Cmd>
  qel::HRESULT CombineWith(const qel::Guid& iid, qel::IQelImage** combined);
  void DumpRawImage(qel::IQelImage* image, const char* suffix);

  std::uint16_t outputBitDepth = 14;
  std::uint16_t developMode = 1;
  std::uint16_t developFlag = 0;
  std::atomic<std::uint32_t> totalSteps{1};
  std::atomic<std::uint32_t> doneSteps{0};
  std::atomic<std::uint32_t> progressPercent{0};
  std::uint16_t stripCount = 1;
  qel::Held<qel::IQelBuffer> developLuts[4];
  qel::Held<QELSOLLUM::IBleachCorrectionService> bleachService_;
  qel::Held<QELBREVIK::IImgCombineService> combineService_;
  qel::Held<QELFOLVA::IRawDevelopService> developService_;
  qel::Held<QELQINTAR::IHalationRejectionService> halationService_;
  qel::Held<QELLORVAN::INoiseReductionService> noiseService_;
  Sinks sinks_;
};

// The QZ650's manager: frames are wrapped and appended without a dump or a
// frame-count read.
class CRawProcMgrQZ650 : public CRawProcMgr {
 public:
  int RawAddStitchImage(const void* frame, std::uint64_t size, std::uint32_t frameNumber = 0) override;
};
