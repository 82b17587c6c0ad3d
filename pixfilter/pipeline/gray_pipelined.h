#pragma once
// The pipelined gray transform: mirror border, table, optional sharpening,
// resampling to the destination size and 16-to-8 narrowing, run tile by tile
// by the graph executor.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/processor_loader.h"
#include "pipeline/executor.h"
#include "pipeline/nodes.h"
#include "pixkern/transforms.h"

namespace flt {

class CPipelinedGrayTransform final : public IFltGrayTransform {
 public:
  explicit CPipelinedGrayTransform(std::int32_t threads, CProcessorRef processor = CProcessorRef::LoadBest());
  void Release() override { delete this; }
  void Reset() override {}
  bool SetSource(const std::uint16_t* data, int width, int height, int stride, int bits) override;
  bool SetDestination(void* data, int width, int height, int stride, int bits) override;
  // False, running nothing, before source and destination are set, for a
  // source of 8 bits or fewer, or without a kernel module.
  bool Run() override;
  void SetBinning(int, int) override {}
  void GetBinning(int* horizontal, int* vertical) override;
  void SetSharpness(int percent) override;
  int GetSharpness() override { return sharpness_; }
  void SetGain(double v) override { Store(gain_, v); }
  double GetGain() override { return gain_; }
  void SetOffset(double v) override { Store(offset_, v); }
  double GetOffset() override { return offset_; }
  void SetGamma(double v) override { Store(tone_[3], v); }
  double GetGamma() override { return tone_[3]; }
  void SetContrast(double v) override { Store(tone_[1], v); }
  double GetContrast() override { return tone_[1]; }
  void SetContrastPivot(double v) override { Store(tone_[2], v); }
  double GetContrastPivot() override { return tone_[2]; }
  void SetBrightness(double v) override { Store(tone_[0], v); }
  double GetBrightness() override { return tone_[0]; }
  void SetToneCurve(const double tone[4]) override;
  void GetToneCurve(double tone[4]) override;

  // For tests: the graph of the last rebuild and its table.
  const std::vector<IFilterBase*>& graph() const { return graph_; }
  const std::vector<std::uint16_t>& table() const { return table_; }
  int Rebuilds() const { return rebuilds_; }
  std::int32_t threads() const { return threads_; }

 private:
  ~CPipelinedGrayTransform() override;
  void Store(double& field, double value) {
    if (!(field == value)) rebuild_ = true;  // a NaN always differs
    field = value;
  }
  bool SetView(ImgView& view, void* data, int width, int height, int stride, int bits);
  void Rebuild();

  CProcessorRef processor_;
  std::int32_t threads_;
  std::vector<std::uint16_t> table_;
  std::unique_ptr<ExecutorFactory::IExecutor> executor_;
  std::unique_ptr<CZoomFilter> zoom_;
  std::unique_ptr<CLut16> lut_;
  std::unique_ptr<CMirrorBorder> mirror_;
  std::unique_ptr<CCvt16To8> cvt_;
  std::unique_ptr<CSharpness16M> sharpness16_;
  double tone_[4] = {0.0, 1.0, 0.5, 1.0};
  double gain_ = 1.0, offset_ = 0.0;
  std::int32_t sourceBits_ = 0, destinationBits_ = 0;
  std::int32_t sharpness_ = 0;
  bool rebuild_ = false;
  ExecutorFactory factory_;
  ImgView source_, destination_;
  std::vector<IFilterBase*> graph_;
  int rebuilds_ = 0;
};

}  // namespace flt
