#pragma once
// The pipelined colour transform: a filter graph over the Bayer mosaic run
// tile by tile by the graph executor, rebuilt only when a parameter that
// shapes it changes. With the on-mosaic flag the colour work happens on the
// quarter planes ("live"), otherwise on the interpolated planes ("snap").
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colour/colour_transform.h"
#include "core/processor_loader.h"
#include "core/raw_data.h"
#include "pipeline/colour_nodes.h"
#include "pipeline/executor.h"
#include "pipeline/nodes.h"
#include "pixkern/transforms.h"

namespace flt {

// A mosaic source that also shows its whole frame to the pipelined transform.
class CPipelinedTransformDataSource final : public IFltMosaicDataSource {
 public:
  CPipelinedTransformDataSource(const std::uint16_t* data, int planeWidth, int planeHeight, int stride);
  void Release() override { delete this; }
  IFltRawDataSource* Clone() override;
  bool IsShareable() override { return true; }
  const std::uint16_t* const* GetRows(const std::uint16_t* rows[4], int x, int y, int count,
                                      std::uint16_t* const buffers[4]) override {
    return classic_.GetRows(rows, x, y, count, buffers);
  }
  void GetSize(int* planeWidth, int* planeHeight) override;
  // The classic source's rows only; the frame description stays.
  void SetPlanes(const std::uint16_t* evenRows, const std::uint16_t* oddRows, int planeWidth, int planeHeight,
                 int rowPairPitch) override {
    classic_.SetPlanes(evenRows, oddRows, planeWidth, planeHeight, rowPairPitch);
  }
  void SetData(const std::uint16_t* data, int planeWidth, int planeHeight, int stride) override;

  const std::uint16_t* data() const { return data_; }
  int planeWidth() const { return planeWidth_; }
  int planeHeight() const { return planeHeight_; }
  int stride() const { return stride_; }

 private:
  ~CPipelinedTransformDataSource() override = default;
  const std::uint16_t* data_ = nullptr;
  int planeWidth_ = 0, planeHeight_ = 0, stride_ = 0;
  CFltMosaicDataSource classic_;
};

class CPipelinedColorTransform final : public IFltColorTransform {
 public:
  CPipelinedColorTransform(std::int32_t threads, std::int32_t tileWidth, std::int32_t tileHeight,
                           CProcessorRef processor = CProcessorRef::LoadBest());

  void Release() override { delete this; }
  void Reset() override;
  bool SetMosaicSource(IFltRawDataSource* source, int bits) override;
  bool SetRawOutput(IFltRawDataOutput*, int) override { return false; }
  bool SetOutputBuffer(void* buffer, int width, int height, int stride, int bits, bool oddRow,
                       bool oddColumn) override;
  bool SetOutputBufferDirect(void* buffer, int width, int height, int stride, int bits, bool oddRow,
                             bool oddColumn) override;
  bool Transform() override { return Run(2); }
  void SetBinning(int horizontal, int vertical) override;
  void GetBinning(int* horizontal, int* vertical) override;
  void SetShading(const tShadingRGGB* shading) override { inner_->SetShading(shading); }
  void GetShading(tShadingRGGB*) override {}
  void SetSharpness(int percent) override;
  int GetSharpness() override { return sharpness_; }
  void SetGains(const double gains[3]) override;
  void GetGains(double gains[3]) override;
  void SetOffsets(const double offsets[3]) override;
  void GetOffsets(double offsets[3]) override;
  void SetColorMatrix(const double matrix[3][4], int matrixMode) override;
  void GetColorMatrix(double matrix[3][4], int* matrixMode) override;
  void SetGamma(double gamma) override;
  double GetGamma() override { return colour_.gamma; }
  void SetContrast(double contrast) override;
  double GetContrast() override { return colour_.contrast; }
  void SetContrastPivot(double pivot) override;
  double GetContrastPivot() override { return colour_.pivot; }
  void SetBrightness(double brightness) override;
  double GetBrightness() override { return colour_.brightness; }
  void SetCmsTransform(void* handle, bool onMosaic) override;
  void* GetCmsTransform() override { return cmsHandle_; }
  bool SetColorCorrection(const tColorCorrection* record) override;
  void GetColorCorrection(tColorCorrection* record) override;
  void SetCmsOnMosaic(bool onMosaic) override;
  bool GetCmsOnMosaic() override { return onMosaic_; }
  // False, running nothing, without a usable source or output.
  bool Run(int mode) override;
  void SetThreading(bool allowed) override;
  bool GetThreading() override { return threading_; }

  // For tests: the graph of the last rebuild, its name and the rebuild count.
  const std::vector<IFilterBase*>& graph() const { return graph_; }
  const std::string& graphName() const { return graphName_; }
  int Rebuilds() const { return rebuilds_; }
  const std::vector<std::uint16_t>& table(int channel) const { return tables_[channel]; }
  CBayerSeparateAndLut16* separator() const { return separate_.get(); }
  CCvt16To8* narrowing() const { return cvt_.get(); }
  CZoomFilter* zoom() const { return zoom_.get(); }
  CInterpolate9331_16* interpolation() const { return interpolate_.get(); }
  CRGGB2RGBAvg* average() const { return average_.get(); }
  CRGGB2RGBCollect* collect() const { return collect_.get(); }
  CSharpness16* sharpness() const { return sharpen_.get(); }
  CInterleaveBGR16Filter* interleave() const { return interleave_.get(); }
  IFilterBase* colourManagement() const;
  IFilterBase* twist() const;
  const ImgView& inputView() const { return input_; }
  const ImgView& outputView() const { return output_; }

 private:
  ~CPipelinedColorTransform() override;
  void Mark(bool changed) { rebuild_ = rebuild_ || changed; }
  // Marks when the value differs, stores it and hands it to the inner transform.
  void StoreValue(double& field, double value, void (IFltColorTransform::*forward)(double) = nullptr);
  void BuildTables(bool sixteen);
  void Rebuild();

  std::int32_t tileWidth_, tileHeight_, threads_;
  IFltRawDataSource* source_ = nullptr;
  bool usable_ = false;  // the last SetMosaicSource took the source
  bool threading_ = false;
  bool onMosaic_ = false;
  tColorCorrection colour_ = DefaultColorCorrection();
  std::int32_t sourceBits_ = 12, outputBits_ = 12;
  std::int32_t sharpness_ = 0;
  bool rebuild_ = true;
  std::int32_t binning_[2] = {1, 1};
  // The module stays loaded until every object it made is gone: members
  // below it die first.
  CProcessorRef processor_;
  std::unique_ptr<CBayerSeparateAndLut16> separate_;
  std::unique_ptr<CColorTwistBGR16> twistBGR_;
  std::unique_ptr<CColorTwistRGGB16> twistRGGB_;
  std::unique_ptr<CInterleaveBGR16Filter> interleave_;
  std::unique_ptr<CInterpolate9331_16> interpolate_;
  std::unique_ptr<CLcmsBayer16> lcmsBayer_;
  std::unique_ptr<CLcmsBGR16> lcmsBGR_;
  std::unique_ptr<CSharpness16> sharpen_;
  std::unique_ptr<CCvt16To8> cvt_;
  std::unique_ptr<CZoomFilter> zoom_;
  std::unique_ptr<CRGGB2RGBAvg> average_;
  std::unique_ptr<CRGGB2RGBCollect> collect_;
  ExecutorFactory factory_;
  std::unique_ptr<ExecutorFactory::IExecutor> executor_;
  void* cmsHandle_ = nullptr;
  std::vector<std::uint16_t> tables_[4];  // R, G, B, tone
  std::unique_ptr<IColorTwister> twister_;
  ImgView input_{kMono16, 0, 0, 0, 0, 0, nullptr};
  ImgView output_{kMono16, 0, 0, 0, 0, 0, nullptr};
  std::unique_ptr<CFltColorTransform> inner_;
  std::vector<IFilterBase*> graph_;
  std::string graphName_;
  int rebuilds_ = 0;
};

}  // namespace flt
