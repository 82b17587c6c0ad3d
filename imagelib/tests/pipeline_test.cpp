// The processing pipeline: its walk over the modules' descriptions and its run of the
// three module kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conversion_support.h"
#include "processing/pipeline/processing_pipeline.h"

namespace {

using namespace img;
using namespace img::pp;
using namespace pxtest;
using pxcore::internal::ImgStatusCode;

// Every module notes its name in a shared log when it runs.
using Log = std::vector<std::string>;

// Adds 1 to every Mono8 sample where it lies.
class AddOne final : public IfcInPlaceProcessingModule {
 public:
  explicit AddOne(Log& log) : log(log) {}
  std::string GetName() const override { return "add"; }
  bool IsInputFormatSupported(const ImageFormat& f) const override {
    return f.pixelFormat == pf::Mono8;
  }
  ImageFormat OutputImageFormat(const ImageFormat& f) const override { return f; }
  void Process(const std::shared_ptr<IfcImage>& image) override {
    log.push_back(GetName());
    uint8_t* p = image->PixelPointer(0, 0);
    for (uint64_t i = 0; i < image->ByteCount(); ++i) ++p[i];
  }

 private:
  Log& log;
};

// Mono8 into Mono10, each sample times 4.
class Widen final : public IfcConvertingProcessingModule {
 public:
  explicit Widen(Log& log) : log(log) {}
  std::string GetName() const override { return "widen"; }
  bool IsInputFormatSupported(const ImageFormat& f) const override {
    return f.pixelFormat == pf::Mono8;
  }
  ImageFormat OutputImageFormat(const ImageFormat& f) const override {
    return ImageFormat(f.GetPosition(), f.GetSize(), pf::Mono10);
  }
  void Process(const std::shared_ptr<IfcImage>& in, const std::shared_ptr<IfcImage>& out) override {
    log.push_back(GetName());
    const uint8_t* s = in->PixelPointer(0, 0);
    auto* d = reinterpret_cast<uint16_t*>(out->PixelPointer(0, 0));
    for (uint64_t i = 0; i < in->ByteCount(); ++i) d[i] = uint16_t(s[i] * 4);
  }

 private:
  Log& log;
};

// Reports a kind the pipeline has no Process shape for.
class OddKind final : public IfcProcessingModule {
 public:
  explicit OddKind(Log& log) : log(log) {}
  std::string GetName() const override { return "odd"; }
  int32_t GetKind() const override {
    log.push_back(GetName());
    return 5;
  }
  bool IsInputFormatSupported(const ImageFormat&) const override { return true; }
  ImageFormat OutputImageFormat(const ImageFormat& f) const override { return f; }

 private:
  Log& log;
};

std::shared_ptr<IfcImage> Mono8Image(std::vector<uint8_t> samples) {
  std::shared_ptr<IfcImage> image = NewImage(pf::Mono8, {samples.size(), 1});
  Fill(*image, samples);
  return image;
}

ProcessingPipeline NewPipeline() {
  return ProcessingPipeline(buffer::VectorImageBufferFactory::Instance(), "chain");
}

TEST(ProcessingPipeline, EmptyPipelinePassesEverythingThrough) {
  auto pipeline = NewPipeline();
  auto image = Mono8Image({1, 2});
  EXPECT_EQ(pipeline.Process(image), image);
  const ImageFormat f({1, 2}, {3, 4}, pf::RGB8);
  EXPECT_TRUE(pipeline.IsInputFormatSupported(f));
  EXPECT_EQ(pipeline.OutputImageFormat(f), f);
  EXPECT_EQ(pipeline.GetKind(), 2);
  EXPECT_EQ(pipeline.GetName(), "chain");
}

TEST(ProcessingPipeline, RunsInPlaceConvertingAndNestedModulesInOrder) {
  Log log;
  auto add = std::make_shared<AddOne>(log);
  auto inner = std::make_shared<ProcessingPipeline>(NewPipeline());
  inner->Append(add).Append(std::make_shared<Widen>(log));
  auto outer = NewPipeline();
  outer.Append(add).Append(inner);

  auto image = Mono8Image({1, 253});
  auto result = outer.Process(image);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->PixelFormat(), pf::Mono10);
  EXPECT_EQ(Read<uint16_t>(*result, 2), (std::vector<uint16_t>{12, 1020}));
  EXPECT_EQ(log, (Log{"add", "add", "widen"}));
  EXPECT_EQ(outer.OutputImageFormat(image->Format()).pixelFormat, pf::Mono10);
  EXPECT_TRUE(outer.IsInputFormatSupported(image->Format()));

  outer.ClearModules();
  EXPECT_EQ(outer.Process(image), image);
}

TEST(ProcessingPipeline, RefusedDescriptionFailsTheWalkButNotTheRun) {
  Log log;
  auto pipeline = NewPipeline();
  pipeline.Append(std::make_shared<Widen>(log)).Append(std::make_shared<AddOne>(log));
  auto image = Mono8Image({3});
  EXPECT_FALSE(pipeline.IsInputFormatSupported(image->Format()));
  auto e = ExpectModuleError([&] { pipeline.OutputImageFormat(image->Format()); },
                             ImgStatusCode::InvalidParameterZorpu, "Format not supported!");
  EXPECT_EQ(e.Location(), "img::pp::ProcessingPipeline::OutputImageFormat()@93");
  EXPECT_EQ(e.ModuleId(), 9006);
  pipeline.Process(image);
  EXPECT_EQ(log, (Log{"widen", "add"}));
}

TEST(ProcessingPipeline, UnknownKindOrEmptyImageEndsTheChainEmpty) {
  Log log;
  auto pipeline = NewPipeline();
  pipeline.Append(std::make_shared<AddOne>(log))
      .Append(std::make_shared<OddKind>(log))
      .Append(std::make_shared<AddOne>(log));
  EXPECT_EQ(pipeline.Process(Mono8Image({3})), nullptr);
  EXPECT_EQ(log, (Log{"add", "odd"}));

  log.clear();
  EXPECT_EQ(pipeline.Process(nullptr), nullptr);
  EXPECT_TRUE(log.empty());
}

}  // namespace
