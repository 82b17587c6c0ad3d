#pragma once
// The measuring modules behind the histogram and pixel-line handles: an interface, one
// stateless class per pixel format, and a module that keeps the instance of the last
// format it saw.
#include <cstdint>
#include <memory>

#include "core/image.h"
#include "processing/measurement_data.h"

namespace img::processing {

class HistogramIfc {
 public:
  virtual ~HistogramIfc() = default;
  virtual void Process(const IfcImage& image, HistogramData& result) = 0;
};

class CollectLineIfc {
 public:
  virtual ~CollectLineIfc() = default;
  virtual void CollectRow(const IfcImage& image, uint64_t y, LineData& out) = 0;
  virtual void CollectColumn(const IfcImage& image, uint64_t x, LineData& out) = 0;
  // Halve every channel value of one line and raise it by a quarter of its range.
  virtual void MarkRow(IfcImage& image, uint64_t y) = 0;
  virtual void MarkColumn(IfcImage& image, uint64_t x) = 0;
};

template <PixelFormatId fmt>
class THistogram;
template <PixelFormatId fmt>
class TCollectLine;

}  // namespace img::processing

namespace img {
// One factory per family, over the 50 template formats; other ids throw -1009.
template <class Interface>
std::unique_ptr<Interface> MakeFormatClass(PixelFormatId id);
template <>
std::unique_ptr<processing::HistogramIfc> MakeFormatClass(PixelFormatId id);
template <>
std::unique_ptr<processing::CollectLineIfc> MakeFormatClass(PixelFormatId id);
}  // namespace img

namespace img::processing {

template <template <PixelFormatId> class Family, class Interface>
class TemplateWrapper_MeasureModule {
 public:
  TemplateWrapper_MeasureModule() = default;
  TemplateWrapper_MeasureModule(const TemplateWrapper_MeasureModule&) = delete;
  TemplateWrapper_MeasureModule& operator=(const TemplateWrapper_MeasureModule&) = delete;
  virtual ~TemplateWrapper_MeasureModule() = default;

  // The typed instance for the image's format, made anew when the format changed.
  Interface& GetFormatModule(const IfcImage& image) {
    const PixelFormatId f = image.PixelFormat();
    if (m_module && f == m_moduleFormat) return *m_module;
    std::unique_ptr<Interface> made = MakeFormatClass<Interface>(f);
    m_module.swap(made);
    m_moduleFormat = f;
    return *m_module;
  }

 private:
  std::unique_ptr<Interface> m_module;
  PixelFormatId m_moduleFormat = 0;
};

class Histogram final : public TemplateWrapper_MeasureModule<THistogram, HistogramIfc>,
                        public HistogramIfc {
 public:
  Histogram() = default;
  void Process(const IfcImage& image, HistogramData& result) override {
    GetFormatModule(image).Process(image, result);
  }
  // Measures into the module's own record, timed as "PM_Measure::Histogram".
  void Process(const IfcImage& image);
  const HistogramData& GetHistogramData() const { return histogramData; }

 private:
  HistogramData histogramData;
};

class CollectLine final : public TemplateWrapper_MeasureModule<TCollectLine, CollectLineIfc>,
                          public CollectLineIfc {
 public:
  // Orientation 0 collects a row, any other value a column.
  CollectLine(int32_t orientation, uint64_t offset)
      : horizontal(orientation == 0), offset(offset) {}
  void CollectRow(const IfcImage& image, uint64_t y, LineData& out) override {
    GetFormatModule(image).CollectRow(image, y, out);
  }
  void CollectColumn(const IfcImage& image, uint64_t x, LineData& out) override {
    GetFormatModule(image).CollectColumn(image, x, out);
  }
  void MarkRow(IfcImage& image, uint64_t y) override { GetFormatModule(image).MarkRow(image, y); }
  void MarkColumn(IfcImage& image, uint64_t x) override {
    GetFormatModule(image).MarkColumn(image, x);
  }
  // Collects the configured line into the module's own record, timed as
  // "PM_Measure::CollectLine".
  void Process(const IfcImage& image);
  const LineData& GetLineData() const { return lineData; }

 private:
  bool horizontal;
  uint64_t offset;
  LineData lineData;
};

}  // namespace img::processing
