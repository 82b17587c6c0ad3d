// The noise reduction commands through the built module: strips, progress,
// sample depths, output images and refusals.
#include <cmath>
#include <cstring>
#include <random>

#include "nr_strips.h"
#include "qel_test_support.h"
#include "qelmodules/qellorvan.h"

using namespace qel;
using namespace qeltest;
using QELLORVAN::ICustomNoiseReductionCmd;
using QELLORVAN::INoiseReductionCmd;
using QELLORVAN::INoiseReductionService;

namespace {

// Parameters under which every level passes its detail unchanged.
void setPassThrough(IQelImage* image, int stages = 2) {
  setParam(image, QelParam::NrStageNum, 0, {stages});
  setParam(image, QelParam::NrKerSize, 0, {3, 3, 3});
  for (std::uint32_t s = 0; s < 3; ++s) {
    setParam(image, QelParam::NrCffy, s, {4, 2, 1, 0, 0, 0});
    setParam(image, QelParam::NrCffc, s, {4, 2, 1, 0, 0, 0});
  }
  for (auto id : {QelParam::NrOrGainY, QelParam::NrOrGainCb, QelParam::NrOrGainCr})
    setParam(image, id, 0, {64, 64, 64});
}

const char* kPassThroughFile =
    "stageNum=2\npKerSize=3,3\npCffy[0]=4,2,1\npCffy[1]=4,2,1\npCffc[0]=4,2,1\npCffc[1]=4,2,1\n"
    "pOrGainY=64,64\npOrGainCb=64,64\npOrGainCr=64,64\n";

class LorvanCommands : public LiveObjects {
 protected:
  void SetUp() override {
    LiveObjects::SetUp();
    ASSERT_EQ(module_.factory()(&service_, nullptr, nullptr), S_OK);
  }
  void TearDown() override {
    if (service_) service_->Release();
    LiveObjects::TearDown();
  }
  INoiseReductionCmd* command() {
    void* cmd = nullptr;
    EXPECT_EQ(service_->CreateCmdInstance(QELLORVAN::IID_INoiseReductionCmd, &cmd), S_OK);
    return static_cast<INoiseReductionCmd*>(cmd);
  }
  std::wstring executeError(INoiseReductionCmd* cmd) {
    logkit::startCapture();
    EXPECT_EQ(cmd->Execute(), E_INVALIDARG);
    for (const auto& l : lines())
      if (l.rfind(L"CNoiseReductionCmd::Execute()  ", 0) == 0) return l.substr(31);
    return L"";
  }
  LoadedModule<CreateNoiseReductionServiceInstanceFn> module_{"QelLorvan64", "CreateNoiseReductionServiceInstance"};
  INoiseReductionService* service_ = nullptr;
};

TEST_F(LorvanCommands, StripPlans) {
  const struct {
    std::int64_t w, h;
    std::uint32_t count;
    std::int32_t rows;
  } cases[] = {{640, 480, 1, 480}, {4096, 3072, 9, 344}, {32000, 40, 2, 20}, {10, 1, 1, 1}};
  for (const auto& c : cases) {
    const auto plan = lorvan::planStrips(c.w, c.h, 3);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->count, c.count) << c.w << "x" << c.h;
    EXPECT_EQ(plan->rows, c.rows) << c.w << "x" << c.h;
  }
  // The last of the nine 4096 x 3072 strips: 3072 - 8 * 344 rows.
  EXPECT_EQ(3072 - 8 * 344, 320);
  EXPECT_TRUE(lorvan::planStrips(69444, 10, 3));
  EXPECT_FALSE(lorvan::planStrips(69445, 10, 3)) << "48 C W reaches the strip budget";
  // Strips never start past the last row.
  const auto plan = lorvan::planStrips(60000, 5, 3);
  ASSERT_TRUE(plan);
  EXPECT_LT(std::int64_t(plan->count - 1) * plan->rows, 5);
}

TEST_F(LorvanCommands, StripsJoinWithoutSeamsAndReportProgress) {
  const int w = 32000, h = 40;  // two strips of 20 rows
  ImageHolder in(kKindYCbCr, w, h, 16, 3, 14);
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> luma(0, 16383), chroma(-8192, 8191);
  for (std::size_t i = 0; i < std::size_t(w) * h * 3; ++i)
    in.words()[i] = static_cast<std::uint16_t>(i % 3 == 0 ? luma(gen) : chroma(gen));
  setPassThrough(in.image);

  INoiseReductionCmd* cmd = command();
  RecordingSink<INoiseReductionCmd> sink;
  dynamic_cast<IQelNotifiable<INoiseReductionCmd>*>(cmd)->SetEventSink(&sink);
  ASSERT_EQ(cmd->SetParam(in.image), S_OK);
  ASSERT_EQ(cmd->Invoke(), S_OK);
  EXPECT_EQ(sink.progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(sink.completions, std::vector<HRESULT>{S_OK});
  EXPECT_TRUE(logged(L"CNoiseReductionCmd::Execute()\n"));
  EXPECT_TRUE(loggedPart(L"CNoiseReductionCmd::time("));

  IQelImage* out = nullptr;
  ASSERT_EQ(cmd->GetOutput(&out), S_OK);
  ASSERT_EQ(out->GetByteCount(), in->GetByteCount());
  EXPECT_EQ(out->GetKind(), kKindYCbCr);
  EXPECT_EQ(std::memcmp(out->GetData(), in->GetData(), in->GetByteCount()), 0);
  out->Release();
  cmd->Release();
}

TEST_F(LorvanCommands, DeeperSamplesAreShiftedToFourteenBitsAndBack) {
  const struct {
    std::uint32_t depth;
    std::vector<std::int32_t> in, expected;  // Y, Cb, Cr of the first pixel
  } cases[] = {
      {12, {4095, static_cast<std::int32_t>(std::uint16_t(-100)), 7}, {4095, std::uint16_t(-100), 7}},
      {16, {65535, 1001, 3}, {65532, 1000, 0}},  // the two lowest bits are lost
      {10, {1023, 5, 1}, {1023, 5, 1}},
  };
  for (const auto& c : cases) {
    const int w = 6, h = 5;
    ImageHolder in(kKindYCbCr, w, h, 16, 3, c.depth);
    for (int i = 0; i < w * h; ++i)
      for (int k = 0; k < 3; ++k) in.words()[i * 3 + k] = static_cast<std::uint16_t>(c.in[k]);
    setPassThrough(in.image);
    INoiseReductionCmd* cmd = command();
    ASSERT_EQ(cmd->SetParam(in.image), S_OK);
    ASSERT_EQ(cmd->Execute(), S_OK);
    IQelImage* out = nullptr;
    ASSERT_EQ(cmd->GetOutput(&out), S_OK);
    EXPECT_EQ(out->GetBitDepth(), c.depth);
    const auto* o = static_cast<const std::uint16_t*>(out->GetData());
    for (int i = 0; i < w * h; ++i)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(o[i * 3 + k], c.expected[k]) << c.depth << " bits, sample " << k;
    out->Release();
    cmd->Release();
  }
}

// The two colour conversions as written down, for 8-bit blue-green-red input.
std::uint8_t roundTrip(int b, int g, int r, int which) {
  const int y = static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
  const int cb = static_cast<int>(0.5 * b - 0.1687 * r - 0.3312 * g + 0.5);
  const int cr = static_cast<int>(0.5 * r - 0.4187 * g - 0.0813 * b + 0.5);
  const double v[3] = {y + 1.772 * cb, y - 0.34414 * cb - 0.71414 * cr, y + 1.402 * cr};
  return static_cast<std::uint8_t>(std::clamp(std::trunc(v[which]), 0.0, 255.0));
}

TEST_F(LorvanCommands, EightBitColourInGivesANewEightBitImageOut) {
  const int w = 9, h = 7;
  ImageHolder in(kKindBgr, w, h, 8, 3, 8);
  std::mt19937 gen(5);
  for (int i = 0; i < w * h * 3; ++i) in.bytes()[i] = static_cast<std::uint8_t>(gen());
  setPassThrough(in.image);

  INoiseReductionCmd* cmd = command();
  ASSERT_EQ(cmd->SetParam(in.image), S_OK);
  IQelImage* out = nullptr;
  EXPECT_EQ(cmd->GetOutput(&out), E_FAIL) << "no 8-bit result before a run";
  ASSERT_EQ(cmd->Execute(), S_OK);
  EXPECT_EQ(cmd->GetOutput(nullptr), E_INVALIDARG);
  ASSERT_EQ(cmd->GetOutput(&out), S_OK);
  EXPECT_EQ(out->GetByteCount(), std::uint64_t(w) * h * 3);
  EXPECT_EQ(out->GetBitDepth(), 8u);
  const auto* o = static_cast<const std::uint8_t*>(out->GetData());
  for (int i = 0; i < w * h; ++i) {
    const auto* p = in.bytes() + i * 3;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(o[i * 3 + k], roundTrip(p[0], p[1], p[2], k)) << "pixel " << i;
  }
  out->Release();
  cmd->Release();  // its own 16-bit image goes with it
}

TEST_F(LorvanCommands, ExecuteRefusals) {
  INoiseReductionCmd* cmd = command();
  ASSERT_EQ(cmd->SetParam(nullptr), S_OK);
  EXPECT_EQ(executeError(cmd), L"NrDc7Param is NULL or invalid");

  const struct {
    std::uint32_t kind, w, h, sample, channels, bits;
    std::wstring text;
  } cases[] = {
      {kKindBgr, 1, 8, 16, 3, 12, L"Width of InputImage is NULL or invalid"},
      {kKindBgr, 8, 1, 16, 3, 12, L"Height of InputImage is NULL or invalid"},
      {kKindSingle, 8, 8, 16, 3, 12, L"ImageType of InputImage is invalid"},
      {kKindBgr, 8, 8, 16, 1, 12, L"ImageType of InputImage is invalid"},
      {kKindBgr, 8, 8, 16, 3, 11, L"InputImage is NULL or invalid"},   // unsupported depth
      {kKindYCbCr, 8, 8, 8, 3, 8, L"InputImage is NULL or invalid"},   // read as 16-bit: too short
      {kKindBgr, 32764, 2, 16, 3, 14, L"Width of InputImage is NULL or invalid"},  // bordered width
  };
  for (const auto& c : cases) {
    ImageHolder in(c.kind, c.w, c.h, c.sample, c.channels, c.bits);
    setPassThrough(in.image);
    ASSERT_EQ(cmd->SetParam(in.image), S_OK);
    EXPECT_EQ(executeError(cmd), c.text) << c.w << "x" << c.h << " kind " << c.kind;
  }

  // A record out of range: the run's lines are printed and nothing completes.
  ImageHolder in(kKindBgr, 8, 8, 16, 3, 12);
  setPassThrough(in.image);
  setParam(in.image, QelParam::NrVarThY, 0, {-5});
  RecordingSink<INoiseReductionCmd> sink;
  dynamic_cast<IQelNotifiable<INoiseReductionCmd>*>(cmd)->SetEventSink(&sink);
  ASSERT_EQ(cmd->SetParam(in.image), S_OK);
  logkit::startCapture();
  EXPECT_EQ(cmd->Execute(), E_INVALIDARG);
  EXPECT_TRUE(loggedPart(L"IsValidParam: Error input param value ranger (max,min).. #sVarThY#\n"));
  EXPECT_TRUE(sink.completions.empty());
  EXPECT_EQ(executeError(cmd), L"InputImage is NULL or invalid") << "a failed run needs a new SetParam";

  QelPixbaseTest_DropImageParam(in.image);
  EXPECT_EQ(cmd->SetParam(in.image), E_NOINTERFACE);
  cmd->Release();
}

TEST_F(LorvanCommands, StripBufferNotObtained) {
  ImageHolder in(kKindYCbCr, 16, 16, 16, 3, 14);
  setPassThrough(in.image);
  INoiseReductionCmd* cmd = command();
  RecordingSink<INoiseReductionCmd> sink;
  dynamic_cast<IQelNotifiable<INoiseReductionCmd>*>(cmd)->SetEventSink(&sink);
  ASSERT_EQ(cmd->SetParam(in.image), S_OK);
  for (int allowed : {0, 1}) {
    QelPixbaseTest_FailAllocationsAfter(allowed);
    EXPECT_EQ(cmd->Execute(), E_OUTOFMEMORY);
  }
  QelPixbaseTest_FailAllocationsAfter(4);  // inside the pyramid: a failed strip
  EXPECT_EQ(cmd->Execute(), E_INVALIDARG);
  QelPixbaseTest_FailAllocationsAfter(-1);
  EXPECT_TRUE(sink.completions.empty());
  cmd->Release();
}

class LorvanCustom : public LiveObjects {
 protected:
  void SetUp() override {
    LiveObjects::SetUp();
    dir_ = tempFolder("lorvan-custom");
    writeText(dir_ / "pass.txt", kPassThroughFile);
    writeText(dir_ / "nr.ini", "[NoiseReductionCmdParameterFile]\nTotalCount=1\nFileName1=" +
                                   (dir_ / "pass.txt").string() + "\n");
    const std::wstring settings = (dir_ / "nr.ini").wstring();
    ASSERT_EQ(module_.factory()(&service_, L"Cam", settings.c_str()), S_OK);
    void* cmd = nullptr;
    ASSERT_EQ(service_->CreateCmdInstance(QELLORVAN::IID_ICustomNoiseReductionCmd, &cmd), S_OK);
    cmd_ = static_cast<ICustomNoiseReductionCmd*>(cmd);
  }
  void TearDown() override {
    if (cmd_) cmd_->Release();
    if (service_) service_->Release();
    std::filesystem::remove_all(dir_);
    LiveObjects::TearDown();
  }
  std::filesystem::path dir_;
  LoadedModule<CreateNoiseReductionServiceInstanceFn> module_{"QelLorvan64", "CreateNoiseReductionServiceInstance"};
  INoiseReductionService* service_ = nullptr;
  ICustomNoiseReductionCmd* cmd_ = nullptr;
};

TEST_F(LorvanCustom, PatternIdSelectsTheParameterFile) {
  ImageHolder in(kKindBgr, 8, 6, 8, 3, 8), out(kKindBgr, 8, 6, 8, 3, 8);
  for (int i = 0; i < 8 * 6 * 3; ++i) in.bytes()[i] = static_cast<std::uint8_t>(i * 7);
  for (std::uint32_t pattern : {0u, 2u}) {
    ASSERT_EQ(cmd_->SetParam(in.image, out.image, pattern), S_OK);
    logkit::startCapture();
    EXPECT_EQ(cmd_->Execute(), E_INVALIDARG);
    EXPECT_TRUE(logged(L"CCustomNoiseReductionCmd::Execute()  NrDc7Param is NULL or invalid")) << pattern;
  }
  RecordingSink<ICustomNoiseReductionCmd> sink;
  dynamic_cast<IQelNotifiable<ICustomNoiseReductionCmd>*>(cmd_)->SetEventSink(&sink);
  ASSERT_EQ(cmd_->SetParam(in.image, out.image, 1), S_OK);
  ASSERT_EQ(cmd_->Execute(), S_OK);
  EXPECT_EQ(sink.progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {1, 1}}));
  for (int i = 0; i < 8 * 6; ++i) {
    const auto* p = in.bytes() + i * 3;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(out.bytes()[i * 3 + k], roundTrip(p[0], p[1], p[2], k));
  }
  IQelImage* handed = nullptr;
  ASSERT_EQ(cmd_->GetOutput(&handed), S_OK);
  EXPECT_EQ(handed, out.image);
}

TEST_F(LorvanCustom, OutputImageMustMatchTheInput) {
  ImageHolder in(kKindBgr, 8, 6, 16, 3, 12);
  const struct {
    std::uint32_t kind, w, h, sample, channels;
  } outputs[] = {{kKindYCbCr, 8, 6, 16, 3}, {kKindBgr, 7, 6, 16, 3}, {kKindBgr, 8, 5, 16, 3},
                 {kKindBgr, 8, 6, 8, 3},    {kKindBgr, 8, 6, 16, 1}};
  for (const auto& o : outputs) {
    ImageHolder out(o.kind, o.w, o.h, o.sample, o.channels, 8);
    EXPECT_EQ(cmd_->SetParam(in.image, out.image, 1), E_INVALIDARG);
    EXPECT_EQ(cmd_->Execute(), E_INVALIDARG);
  }
}

// The input given as the output too: the run reads a copy of the input, so the
// result is that of a separate output image, at one strip and across a seam.
TEST_F(LorvanCustom, TheInputAsTheOutputGivesTheSeparateOutputsResult) {
  const struct {
    std::uint32_t kind, w, h, depth;
    std::uint32_t strips;
  } cases[] = {{kKindBgr, 640, 480, 12, 1}, {kKindYCbCr, 32000, 32, 12, 2},
               {kKindBgr, 32000, 32, 12, 2}};  // two strips of 16 rows, in little time
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + ", " + std::to_string(c.w) + " x " + std::to_string(c.h));
    ASSERT_EQ(lorvan::planStrips(c.w, c.h, 3)->count, c.strips);
    const std::size_t samples = std::size_t(c.w) * c.h * 3;
    ImageHolder in(c.kind, c.w, c.h, 16, 3, c.depth), out(c.kind, c.w, c.h, 16, 3, c.depth),
        same(c.kind, c.w, c.h, 16, 3, c.depth);
    std::mt19937 gen(c.w + c.kind);
    const int top = (1 << c.depth) - 1;
    std::uniform_int_distribution<int> luma(0, top), chroma(-(top + 1) / 2, top / 2);
    for (std::size_t i = 0; i < samples; ++i)
      in.words()[i] = static_cast<std::uint16_t>(c.kind == kKindBgr || i % 3 == 0 ? luma(gen) : chroma(gen));
    std::memcpy(same.words(), in.words(), samples * 2);

    ASSERT_EQ(cmd_->SetParam(in.image, out.image, 1), S_OK);
    ASSERT_EQ(cmd_->Execute(), S_OK);
    ASSERT_EQ(cmd_->SetParam(same.image, same.image, 1), S_OK);
    ASSERT_EQ(cmd_->Execute(), S_OK);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < samples; ++i) differing += same.words()[i] != out.words()[i];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
