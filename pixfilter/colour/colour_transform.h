#pragma once
// The classic colour transform: colour parameters turned into three channel
// tables and matrix rows, the image cut into bands, one task per band on the
// object's own eight workers (the last band on the calling thread).
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "colour/worker.h"
#include "pixkern/transforms.h"

class CFltColorTransform final : public IFltColorTransform {
 public:
  CFltColorTransform();
  ~CFltColorTransform() override;

  void Release() override { delete this; }
  void Reset() override;
  bool SetMosaicSource(IFltRawDataSource* source, int bits) override;
  bool SetRawOutput(IFltRawDataOutput* output, int bits) override;
  bool SetOutputBuffer(void* buffer, int width, int height, int stride, int bits, bool oddRow,
                       bool oddColumn) override;
  bool SetOutputBufferDirect(void* buffer, int width, int height, int stride, int bits, bool oddRow,
                             bool oddColumn) override;
  bool Transform() override { return Run(1); }
  void SetBinning(int horizontal, int vertical) override;
  void GetBinning(int* horizontal, int* vertical) override;
  void SetShading(const tShadingRGGB* shading) override;
  void GetShading(tShadingRGGB* shading) override;
  void SetSharpness(int percent) override;
  int GetSharpness() override;
  void SetGains(const double gains[3]) override;
  void GetGains(double gains[3]) override;
  void SetOffsets(const double offsets[3]) override;
  void GetOffsets(double offsets[3]) override;
  void SetColorMatrix(const double matrix[3][4], int matrixMode) override;
  void GetColorMatrix(double matrix[3][4], int* matrixMode) override;
  void SetGamma(double gamma) override;
  double GetGamma() override;
  void SetContrast(double contrast) override;
  double GetContrast() override;
  void SetContrastPivot(double pivot) override;
  double GetContrastPivot() override;
  void SetBrightness(double brightness) override;
  double GetBrightness() override;
  void SetCmsTransform(void* handle, bool onMosaic) override;
  void* GetCmsTransform() override;
  bool SetColorCorrection(const tColorCorrection* record) override;
  void GetColorCorrection(tColorCorrection* record) override;
  void SetCmsOnMosaic(bool onMosaic) override;
  bool GetCmsOnMosaic() override;
  bool Run(int mode) override;
  void SetThreading(bool allowed) override;
  bool GetThreading() override;

  // Rows of each of n bands over height rows: height / n with its lowest bit
  // cleared, the last band the rest.
  static std::vector<int> BandRows(int height, int n);

  // What the last run did, for tests: bands, whether tables reached the tasks,
  // and how often the tables were built.
  int LastBandCount() const { return lastBands_; }
  bool LastRunUsedTables() const { return lastUsedTables_; }
  int TableBuilds() const { return tableBuilds_; }

 private:
  class InUse;
  struct Prepared {
    bool tables = false;
    int workingBits = 0;
    float coefficients[3][4] = {};
  };
  Prepared PrepareTables();
  std::unique_ptr<CPixFiltTask> MakeTask(IFltRawDataSource* source, int band, int firstRow, int rows,
                                         const Prepared& p, int mode);
  void FillBand(tBandSetup& s, IFltRawDataSource* source, int firstRow, int rows, const Prepared& p) const;
  void MarkTables(bool changed) { tablesDirty_ = tablesDirty_ || changed; }
  void StoreFeedingTables(double& field, double value);
  double Read(const double& field);

  std::array<CPixfiltWorker, 8> workers_;
  // Working rows of the Bayer-to-BGR task per worker slot, made at the first
  // run that needs them: no band's rows on a thread's stack.
  std::array<std::unique_ptr<std::uint8_t[]>, 8> scratch_;
  std::array<std::size_t, 8> scratchBytes_{};
  tColorCorrection colour_;
  tShadingRGGB shading_{};
  IFltRawDataSource* source_ = nullptr;
  int sourceBits_ = 0;
  IFltRawDataOutput* output_ = nullptr;
  void* buffer_ = nullptr;
  int width_ = 0, height_ = 0, stride_ = 0, destinationBits_ = 0;
  int kind_ = -1;
  int binH_ = 1, binV_ = 1;
  int sharpness_ = 0;
  bool cmsOnMosaic_ = false;
  bool tablesDirty_ = true, toneDirty_ = true;
  bool oddRow_ = false, oddColumn_ = false;
  std::unique_ptr<std::uint16_t[]> tables_;  // B, G, R, tone
  std::atomic<int> inUse_{0};
  bool threading_ = true;

  int lastBands_ = 0;
  bool lastUsedTables_ = false;
  int tableBuilds_ = 0;
};
