// The raw development stand-in QelFolva64, called as the SDK's raw
// development manager calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "qelfolva/qelfolva.h"
#include "qelpixbase/held.h"

namespace {

using qel::Held;

Held<qel::IQelImage> Plane(std::uint32_t width, std::uint32_t height, const std::vector<std::uint16_t>& samples) {
  Held<qel::IQelImage> image;
  EXPECT_EQ(QelPixbase_CreateImage(image.put(), qel::kKindSingle, width, height, 16, 1, 14), qel::S_OK);
  std::memcpy(image->GetData(), samples.data(), samples.size() * 2);
  return image;
}

// An RGGB mosaic with one value per site colour.
Held<qel::IQelImage> FlatBayer(std::uint32_t w, std::uint32_t h, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  std::vector<std::uint16_t> s(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) s[y * w + x] = (y & 1) == 0 ? ((x & 1) == 0 ? r : g) : ((x & 1) == 0 ? g : b);
  return Plane(w, h, s);
}

Held<qel::IQelBuffer> Table(std::uint16_t (*f)(std::uint32_t)) {
  void* made = nullptr;
  EXPECT_EQ(QelPixbase_CreateObject(qel::CLSID_QelWordBuffer, &made), qel::S_OK);
  Held<qel::IQelBuffer> table(static_cast<qel::IQelBuffer*>(made));
  EXPECT_EQ(table->Allocate(16384), qel::S_OK);
  auto* v = static_cast<std::uint16_t*>(table->GetData());
  for (std::uint32_t i = 0; i < 16384; ++i) v[i] = f(i);
  return table;
}

class Sink : public qel::IQelEventSink<QELFOLVA::IRawDevelopCmd> {
 public:
  int NotifyProgress(std::uint32_t done, std::uint32_t total) override {
    reports.push_back({done, total});
    return stopAt >= 0 && static_cast<int>(reports.size()) > stopAt ? 0 : 1;
  }
  void NotifyCompletion(qel::HRESULT result, QELFOLVA::IRawDevelopCmd* command) override {
    ++completions;
    EXPECT_EQ(result, qel::S_OK);
    if (command) command->Release();
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reports;
  int completions = 0;
  int stopAt = -1;
};

struct Developer {
  Developer(const qel::Guid& iid) {
    EXPECT_EQ(CreateRawDevelopServiceInstance(service.put(), nullptr, nullptr), qel::S_OK);
    void* made = nullptr;
    EXPECT_EQ(service->CreateCmdInstance(iid, &made), qel::S_OK);
    cmd.reset(static_cast<QELFOLVA::IRawDevelopCmdBase*>(made));
  }
  Held<QELFOLVA::IRawDevelopService> service;
  Held<QELFOLVA::IRawDevelopCmdBase> cmd;
};

template <class T>
std::vector<T> Samples(qel::IQelImage* image) {
  const auto* p = static_cast<const T*>(image->GetData());
  return std::vector<T>(p, p + image->GetByteCount() / sizeof(T));
}

TEST(QelFolvaDevelop, FlatColoursGoThroughTheTablesIntoBlueGreenRed) {
  struct Case {
    std::uint16_t bits;
    bool tables;
    std::uint32_t blue, green, red;
  };
  // Colour tables halve red, keep green, quarter blue; the fourth adds 100.
  const Case cases[] = {{14, false, 3000, 2000, 1000}, {8, false, 3000 >> 6, 2000 >> 6, 1000 >> 6},
                        {14, true, 750 + 100, 2000 + 100, 500 + 100}, {8, true, 850 >> 6, 2100 >> 6, 600 >> 6}};
  for (const Case& c : cases) {
    auto raw = FlatBayer(6, 4, 1000, 2000, 3000);
    if (c.tables) {
      Held<qel::IQelImageParam> param;
      ASSERT_EQ(raw->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())), qel::S_OK);
      auto r = Table([](std::uint32_t i) { return static_cast<std::uint16_t>(i / 2); });
      auto g = Table([](std::uint32_t i) { return static_cast<std::uint16_t>(i); });
      auto b = Table([](std::uint32_t i) { return static_cast<std::uint16_t>(i / 4); });
      auto fourth = Table([](std::uint32_t i) { return static_cast<std::uint16_t>(std::min(i + 100, 16383u)); });
      param->SetColorLuts(r.get(), g.get(), b.get());
      param->SetFourthLut(fourth.get());
    }
    Developer d(QELFOLVA::IID_IRawDevelopCmd);
    ASSERT_EQ(d.cmd->SetParam(raw.get()), qel::S_OK);
    ASSERT_EQ(d.cmd->SetOutputBitDepthParam(c.bits), qel::S_OK);
    ASSERT_EQ(d.cmd->SetDevelopModeParam(1), qel::S_OK);
    ASSERT_EQ(d.cmd->SetDevelopFlagParam(1), qel::S_OK);
    ASSERT_EQ(d.cmd->Execute(), qel::S_OK);
    Held<qel::IQelImage> out;
    ASSERT_EQ(d.cmd->GetOutput(out.put()), qel::S_OK);
    EXPECT_EQ(out->GetKind(), qel::kKindBgr);
    EXPECT_EQ(out->GetChannelCount(), 3u);
    EXPECT_EQ(out->GetWidth(), 6u);
    EXPECT_EQ(out->GetHeight(), 4u);
    std::vector<std::uint32_t> values;
    if (c.bits == 8) for (auto v : Samples<std::uint8_t>(out.get())) values.push_back(v);
    else for (auto v : Samples<std::uint16_t>(out.get())) values.push_back(v);
    ASSERT_EQ(values.size(), 6u * 4 * 3);
    for (std::size_t i = 0; i < values.size(); i += 3) {
      EXPECT_EQ(values[i], c.blue) << c.bits << " " << c.tables << " " << i;
      EXPECT_EQ(values[i + 1], c.green) << i;
      EXPECT_EQ(values[i + 2], c.red) << i;
    }
    const auto last = qelfolva::testing::LastExecute();
    EXPECT_EQ(last.bits, c.bits);
    EXPECT_EQ(last.mode, 1);
    EXPECT_EQ(last.flag, 1);
    EXPECT_EQ(last.hadTables, c.tables);
  }
}

TEST(QelFolvaDevelop, StripsByRegionPutTogetherEqualOneDevelopment) {
  const std::uint32_t w = 9, h = 10;
  std::mt19937 random(7);
  std::vector<std::uint16_t> s(w * h);
  for (auto& v : s) v = static_cast<std::uint16_t>(random() % 16384);
  for (const qel::Guid* iid : {&QELFOLVA::IID_IShiftRawDevelopCmd, &QELFOLVA::IID_IRawDevelopCmd}) {
    auto raw = Plane(w, h, s);
    Developer whole(*iid), strips(*iid);
    ASSERT_EQ(whole.cmd->SetParam(raw.get()), qel::S_OK);
    ASSERT_EQ(whole.cmd->Execute(), qel::S_OK);
    Held<qel::IQelImage> all;
    ASSERT_EQ(whole.cmd->GetOutput(all.put()), qel::S_OK);
    const auto expected = Samples<std::uint16_t>(all.get());
    ASSERT_EQ(strips.cmd->SetParam(raw.get()), qel::S_OK);
    std::vector<std::uint16_t> joined;
    for (auto [y, rows] : {std::pair{0u, 3u}, {3u, 3u}, {6u, 4u}}) {
      ASSERT_EQ(strips.cmd->SetRegion(0, y, w, rows), qel::S_OK);
      ASSERT_EQ(strips.cmd->Execute(), qel::S_OK);
      Held<qel::IQelImage> strip;
      ASSERT_EQ(strips.cmd->GetOutput(strip.put()), qel::S_OK);
      EXPECT_EQ(strip->GetHeight(), rows);
      const auto part = Samples<std::uint16_t>(strip.get());
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, expected);
    // A region past the image is refused.
    ASSERT_EQ(strips.cmd->SetRegion(0, 8, w, 3), qel::S_OK);
    EXPECT_EQ(strips.cmd->Execute(), qel::E_INVALIDARG);
  }
}

TEST(QelFolvaDevelop, ThreeCcdPlanesBecomeThePixelsColours) {
  const std::uint32_t w = 3, h = 2;
  std::vector<std::uint16_t> s;
  for (std::uint16_t plane : {100, 200, 300})
    for (std::uint32_t i = 0; i < w * h; ++i) s.push_back(static_cast<std::uint16_t>(plane + i));
  auto raw = Plane(w, 3 * h, s);
  Developer d(QELFOLVA::IID_IShift3CCDRawDevelopCmd);
  ASSERT_EQ(d.cmd->SetParam(raw.get()), qel::S_OK);
  ASSERT_EQ(d.cmd->Execute(), qel::S_OK);
  Held<qel::IQelImage> out;
  ASSERT_EQ(d.cmd->GetOutput(out.put()), qel::S_OK);
  ASSERT_EQ(out->GetHeight(), h);
  const auto v = Samples<std::uint16_t>(out.get());
  for (std::uint32_t i = 0; i < w * h; ++i) {
    EXPECT_EQ(v[3 * i], 300 + i);
    EXPECT_EQ(v[3 * i + 1], 200 + i);
    EXPECT_EQ(v[3 * i + 2], 100 + i);
  }
  // Planes that do not divide the height are refused.
  auto uneven = Plane(w, 4, std::vector<std::uint16_t>(w * 4, 0));
  ASSERT_EQ(d.cmd->SetParam(uneven.get()), qel::S_OK);
  EXPECT_EQ(d.cmd->Execute(), qel::E_INVALIDARG);
}

TEST(QelFolvaDevelop, ProgressCompletionAndAStopFromTheSink) {
  auto raw = FlatBayer(4, 8, 1, 2, 3);
  Developer d(QELFOLVA::IID_IRawDevelopCmd);
  Sink sink;
  auto* notifiable = dynamic_cast<qel::IQelNotifiable<QELFOLVA::IRawDevelopCmd>*>(
      static_cast<QELFOLVA::IRawDevelopCmd*>(d.cmd.get()));
  ASSERT_NE(notifiable, nullptr);
  notifiable->SetEventSink(&sink);
  ASSERT_EQ(d.cmd->SetParam(raw.get()), qel::S_OK);
  ASSERT_EQ(d.cmd->Execute(), qel::S_OK);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}};
  EXPECT_EQ(sink.reports, expected);
  EXPECT_EQ(sink.completions, 1);

  sink.reports.clear();
  sink.stopAt = 2;
  EXPECT_EQ(d.cmd->Execute(), qel::E_ABORT);
  EXPECT_EQ(sink.reports.size(), 3u);
  EXPECT_EQ(sink.completions, 1);
  Held<qel::IQelImage> out;
  EXPECT_EQ(d.cmd->GetOutput(out.put()), qel::E_FAIL);
}

TEST(QelFolvaDevelop, RefusalsAndInjectedFailures) {
  qelfolva::testing::ClearCalls();
  {
    Held<QELFOLVA::IRawDevelopService> service;
    EXPECT_EQ(CreateRawDevelopServiceInstance(nullptr, nullptr, nullptr), qel::E_INVALIDARG);
    ASSERT_EQ(CreateRawDevelopServiceInstance(service.put(), nullptr, nullptr), qel::S_OK);
    void* made = reinterpret_cast<void*>(1);
    EXPECT_EQ(service->CreateCmdInstance(qel::IID_IQelImageParam, &made), qel::E_NOINTERFACE);
    EXPECT_EQ(made, nullptr);
    Developer d(QELFOLVA::IID_IRawDevelopCmd);
    EXPECT_EQ(d.cmd->Execute(), qel::E_UNEXPECTED);
    EXPECT_EQ(d.cmd->SetParam(nullptr), qel::E_INVALIDARG);
    EXPECT_EQ(d.cmd->SetRegion(0, 0, 0, 1), qel::E_INVALIDARG);
    // A colour image or a single row is no raw mosaic.
    Held<qel::IQelImage> colour, row;
    ASSERT_EQ(QelPixbase_CreateImage(colour.put(), qel::kKindBgr, 4, 4, 16, 3, 14), qel::S_OK);
    ASSERT_EQ(QelPixbase_CreateImage(row.put(), qel::kKindSingle, 4, 1, 16, 1, 14), qel::S_OK);
    for (auto* bad : {colour.get(), row.get()}) {
      ASSERT_EQ(d.cmd->SetParam(bad), qel::S_OK);
      EXPECT_EQ(d.cmd->Execute(), qel::E_INVALIDARG);
    }
    auto raw = FlatBayer(4, 4, 1, 2, 3);
    for (const char* step : {"command", "param", "bits", "mode", "flag", "region", "execute", "output"}) {
      qelfolva::testing::FailNext(step, qel::E_FAIL);
      Held<QELFOLVA::IRawDevelopCmdBase> cmd;
      qel::HRESULT r = service->CreateCmdInstance(QELFOLVA::IID_IShiftRawDevelopCmd, reinterpret_cast<void**>(cmd.put()));
      if (r == qel::S_OK) r = cmd->SetParam(raw.get());
      if (r == qel::S_OK) r = cmd->SetOutputBitDepthParam(8);
      if (r == qel::S_OK) r = cmd->SetDevelopModeParam(1);
      if (r == qel::S_OK) r = cmd->SetDevelopFlagParam(0);
      if (r == qel::S_OK) r = cmd->SetRegion(0, 0, 4, 4);
      if (r == qel::S_OK) r = cmd->Execute();
      Held<qel::IQelImage> out;
      if (r == qel::S_OK) r = cmd->GetOutput(out.put());
      EXPECT_EQ(r, qel::E_FAIL) << step;
    }
    qelfolva::testing::FailNext("create", qel::E_OUTOFMEMORY);
    Held<QELFOLVA::IRawDevelopService> refused;
    EXPECT_EQ(CreateRawDevelopServiceInstance(refused.put(), nullptr, nullptr), qel::E_OUTOFMEMORY);
  }
  EXPECT_EQ(qelfolva::testing::LiveObjects(), 0);
}

}  // namespace
