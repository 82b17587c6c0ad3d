// The image combination module through the built library: factory and
// settings file, the 3x3 combination and the shifted three-CCD conversion.
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/ini.h"
#include "qel_test_support.h"
#include "qelmodules/qelbrevik.h"

using namespace qel;
using namespace qeltest;
using QELBREVIK::I3x3ImageCombineCmd;
using QELBREVIK::IImgCombineService;
using QELBREVIK::IShift3CCDImageConvertCmd;

namespace {

// A list of shots whose samples are made by `value(shot, y, x)`.
template <class Value>
IQelImageList* makeShots(std::uint32_t count, std::uint32_t w, std::uint32_t h, Value value,
                         std::uint32_t bits = 14) {
  IQelImageList* list = nullptr;
  EXPECT_EQ(QelPixbase_CreateImageList(&list), S_OK);
  for (std::uint32_t s = 0; s < count; ++s) {
    ImageHolder shot(kKindSingle, w, h, 16, 1, bits);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) shot.words()[y * w + x] = static_cast<std::uint16_t>(value(s, y, x));
    list->Append(shot.image);
  }
  return list;
}

// Shot, row and column in one sample: 1000 s + 10 y + x + 1 (0 is "not written").
std::uint16_t code(std::uint32_t s, std::uint32_t y, std::uint32_t x) {
  return static_cast<std::uint16_t>(1000 * s + 10 * y + x + 1);
}

class Brevik : public LiveObjects {
 protected:
  void SetUp() override {
    LiveObjects::SetUp();
    dir_ = tempFolder("brevik");
    ASSERT_EQ(module_.factory()(&service_, nullptr, nullptr), S_OK);
  }
  void TearDown() override {
    if (service_) {
      EXPECT_EQ(service_->Release(), 0u);
    }
    unsetenv("QEL_THREADS");
    std::filesystem::remove_all(dir_);
    LiveObjects::TearDown();
  }
  template <class Cmd>
  Cmd* command(const Guid& iid) {
    void* raw = nullptr;
    EXPECT_EQ(service_->CreateCmdInstance(iid, &raw), S_OK);
    return static_cast<Cmd*>(raw);
  }
  HRESULT create(IImgCombineService** out, const wchar_t* client, const std::filesystem::path& settings) {
    const std::wstring path = settings.wstring();
    return module_.factory()(out, client, settings.empty() ? nullptr : path.c_str());
  }

  LoadedModule<CreateImgCombineServiceInstanceFn> module_{"QelBrevik64", "CreateImgCombineServiceInstance"};
  IImgCombineService* service_ = nullptr;
  std::filesystem::path dir_;
};

// ---------------------------------------------------------------- factory

TEST_F(Brevik, FactoryAndCommandIdentifiers) {
  EXPECT_EQ(module_.factory()(nullptr, L"A", nullptr), E_INVALIDARG);
  EXPECT_TRUE(loggedPart(L"ONE TIME true"));

  void* cmd = reinterpret_cast<void*>(1);
  EXPECT_EQ(service_->CreateCmdInstance(QELBREVIK::IID_IShiftSDZImageConvertCmd, &cmd), E_NOTIMPL);
  EXPECT_EQ(cmd, nullptr);
  cmd = reinterpret_cast<void*>(1);
  EXPECT_EQ(service_->CreateCmdInstance(IID_IQelImageParam, &cmd), E_NOINTERFACE);
  EXPECT_EQ(cmd, nullptr);
  EXPECT_EQ(service_->CreateCmdInstance(QELBREVIK::IID_I3x3ImageCombineCmd, nullptr), E_INVALIDARG);

  auto* combine = command<I3x3ImageCombineCmd>(QELBREVIK::IID_I3x3ImageCombineCmd);
  EXPECT_NE(dynamic_cast<IQelNotifiable<I3x3ImageCombineCmd>*>(combine), nullptr);
  EXPECT_EQ(combine->AddRef(), 2u);
  EXPECT_EQ(combine->Release(), 1u);
  IQelImage* result = nullptr;
  EXPECT_EQ(combine->GetResult(&result), E_FAIL);
  EXPECT_EQ(combine->Execute(), E_FAIL) << "no list";
  EXPECT_TRUE(logged(L"C3x3ImageCombineCmd::CombineImage()-Start\n"));
  EXPECT_EQ(combine->Release(), 0u);

  auto* convert = command<IShift3CCDImageConvertCmd>(QELBREVIK::IID_IShift3CCDImageConvertCmd);
  EXPECT_NE(dynamic_cast<IQelNotifiable<IShift3CCDImageConvertCmd>*>(convert), nullptr);
  EXPECT_EQ(convert->GetResult(nullptr), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CShift3CCDImageConvertCmd::GetResult()  Output image memory is NULL"));
  EXPECT_EQ(convert->SetParam(nullptr), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CShift3CCDImageConvertCmd::SetParam()  pInputImage memory is NULL"));
  EXPECT_EQ(convert->Release(), 0u);
}

TEST_F(Brevik, SettingsFileOwnerAndWriteBack) {
  const auto settings = dir_ / "combine.ini";
  writeText(settings, "[Header]\nMyName=Other\nClientName=A\n");
  IImgCombineService* service = reinterpret_cast<IImgCombineService*>(1);
  EXPECT_EQ(create(&service, L"B", settings), E_FAIL);
  EXPECT_EQ(service, nullptr);
  EXPECT_EQ(platform::ini::getString(settings, "Header", "ClientName", ""), "A") << "a refused caller writes nothing";

  ASSERT_EQ(create(&service, L"A", settings), S_OK);
  EXPECT_EQ(service->Release(), 0u);
  EXPECT_EQ(platform::ini::getString(settings, "Header", "MyName", ""), "Other") << "the file's name is kept";

  // A missing file: created at the last Release with the module's and the client's names.
  const auto fresh = dir_ / "fresh.ini";
  ASSERT_EQ(create(&service, L"C", fresh), S_OK);
  service->AddRef();
  service->Release();
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(service->Release(), 0u);
  EXPECT_EQ(platform::ini::getString(fresh, "Header", "MyName", ""), "QelBrevik64");
  EXPECT_EQ(platform::ini::getString(fresh, "Header", "ClientName", ""), "C");
  EXPECT_EQ(create(&service, L"D", fresh), E_FAIL);

  // Without a client name the file's owner stays.
  ASSERT_EQ(create(&service, nullptr, fresh), S_OK);
  service->Release();
  EXPECT_EQ(platform::ini::getString(fresh, "Header", "ClientName", ""), "C");
}

// ---------------------------------------------------------------- 3x3

constexpr int kRowOffset[9] = {0, 0, 0, 2, 2, 2, 4, 4, 4};
constexpr int kColOffset[9] = {0, 2, 4, 0, 2, 4, 0, 2, 4};

TEST_F(Brevik, NineShotsInterleaveIntoThreeTimesTheSize) {
  const std::uint32_t w = 5, h = 4;
  // A tenth shot is never used.
  IQelImageList* list = makeShots(10, w, h, code);
  auto* cmd = command<I3x3ImageCombineCmd>(QELBREVIK::IID_I3x3ImageCombineCmd);
  ASSERT_EQ(cmd->SetParam(list), S_OK);
  ASSERT_EQ(cmd->Execute(), S_OK);
  IQelImage* result = nullptr;
  ASSERT_EQ(cmd->GetResult(&result), S_OK);
  ASSERT_EQ(result->GetWidth(), 3 * w);
  ASSERT_EQ(result->GetHeight(), 3 * h);
  EXPECT_EQ(result->GetKind(), kKindSingle);
  EXPECT_EQ(result->GetBitDepth(), 14u);
  const auto* r = static_cast<const std::uint16_t*>(result->GetData());
  const std::uint32_t rw = 3 * w, rh = 3 * h;

  // Every written sample sits where its shot puts it; each shot loses its last
  // rows and columns that fall outside.
  std::map<int, int> written;
  for (std::uint32_t y = 0; y < rh; ++y)
    for (std::uint32_t x = 0; x < rw; ++x) {
      const int v = r[y * rw + x];
      if (v == 0) continue;
      const int s = (v - 1) / 1000, sy = (v - 1) % 1000 / 10, sx = (v - 1) % 10;
      ASSERT_LT(s, 9) << "the tenth shot is not used";
      ASSERT_EQ(y, 3u * sy + kRowOffset[s]) << "shot " << s;
      ASSERT_EQ(x, 3u * sx + kColOffset[s]) << "shot " << s;
      ++written[s];
    }
  for (int s = 0; s < 9; ++s)
    EXPECT_EQ(written[s], int((h - kRowOffset[s] / 3) * (w - kColOffset[s] / 3))) << "shot " << s;
  for (std::uint32_t i = 0; i < rw; ++i) EXPECT_EQ(r[1 * rw + i], 0) << "row 1 keeps the new image's content";
  for (std::uint32_t i = 0; i < rh; ++i) EXPECT_EQ(r[i * rw + 1], 0) << "column 1 keeps the new image's content";
  // The last row from shots 3 to 5, the one above from shots 6 to 8 at shot row H-2.
  EXPECT_EQ(r[(rh - 1) * rw + 0], code(3, h - 1, 0));
  EXPECT_EQ(r[(rh - 1) * rw + 2], code(4, h - 1, 0));
  EXPECT_EQ(r[(rh - 1) * rw + 7], code(5, h - 1, 1));
  EXPECT_EQ(r[(rh - 2) * rw + 0], code(6, h - 2, 0));
  EXPECT_EQ(r[(rh - 2) * rw + 5], code(7, h - 2, 1));
  EXPECT_EQ(r[(rh - 2) * rw + 7], code(8, h - 2, 1));
  result->Release();

  EXPECT_TRUE(loggedPart(L"Profile[1]: Time="));
  EXPECT_TRUE(loggedPart(L"[ms], Count="));
  EXPECT_TRUE(logged(L"C3x3ImageCombineCmd::CombineImage()-End( Err = 0 )\n"));

  // Fewer than nine: refused, and the held list still runs.
  IQelImageList* eight = makeShots(8, w, h, code);
  EXPECT_EQ(cmd->SetParam(eight), E_FAIL);
  EXPECT_EQ(cmd->SetParam(nullptr), E_INVALIDARG);
  ASSERT_EQ(cmd->Execute(), S_OK);
  ASSERT_EQ(cmd->GetResult(&result), S_OK);
  EXPECT_EQ(static_cast<const std::uint16_t*>(result->GetData())[0], code(0, 0, 0));
  result->Release();
  eight->Release();
  EXPECT_EQ(cmd->Release(), 0u);
  EXPECT_EQ(list->GetCount(), 0u) << "a held list is emptied when the command lets it go";
  list->Release();
}

TEST_F(Brevik, ShotsOfAnotherSizeAreRefused) {
  for (std::uint32_t odd : {0u, 4u, 8u}) {
    IQelImageList* list = makeShots(9, 6, 4, code);
    // Shot `odd` replaced by a smaller one: the combination would read past it.
    IQelImageList* mixed = nullptr;
    ASSERT_EQ(QelPixbase_CreateImageList(&mixed), S_OK);
    ImageHolder small(kKindSingle, odd == 0 ? 6 : 3, odd == 0 ? 3 : 4, 16, 1, 14);
    for (std::uint32_t i = 0; i < 9; ++i) mixed->Append(i == odd ? small.image : list->GetAt(i));
    auto* cmd = command<I3x3ImageCombineCmd>(QELBREVIK::IID_I3x3ImageCombineCmd);
    ASSERT_EQ(cmd->SetParam(mixed), S_OK);
    EXPECT_EQ(cmd->Execute(), E_INVALIDARG) << "shot " << odd;
    IQelImage* result = nullptr;
    EXPECT_EQ(cmd->GetResult(&result), E_FAIL);
    cmd->Release();
    mixed->Release();
    list->Release();
  }
}

// A sink written for one thread: it would race if the loop called it from
// several workers at once.
class CountingSink : public QELBREVIK::ImageCombineEventSink {
 public:
  int NotifyProgress(std::uint32_t done, std::uint32_t total) override {
    calls.emplace_back(done, total);
    return stopAfter == 0 || calls.size() < stopAfter ? 1 : 0;
  }
  void NotifyCompletion(HRESULT result, I3x3ImageCombineCmd* command) override {
    completions.push_back(result);
    IQelImage* image = nullptr;
    resultInside = command->GetResult(&image);
    if (image) image->Release();
    command->Release();
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  std::vector<HRESULT> completions;
  HRESULT resultInside = E_FAIL;
  std::size_t stopAfter = 0;
};

TEST_F(Brevik, ProgressIsCountedOneCallAtATimeFromTheWorkers) {
  IQelImageList* list = makeShots(9, 64, 48, code);
  auto* cmd = command<I3x3ImageCombineCmd>(QELBREVIK::IID_I3x3ImageCombineCmd);
  CountingSink sink;
  dynamic_cast<IQelNotifiable<I3x3ImageCombineCmd>*>(cmd)->SetEventSink(&sink);
  ASSERT_EQ(cmd->SetParam(list), S_OK);
  for (int run = 0; run < 3; ++run) {
    sink.calls.clear();
    ASSERT_EQ(cmd->Execute(), S_OK);
    ASSERT_EQ(sink.calls.size(), 9u);
    for (std::uint32_t k = 0; k < 9; ++k) EXPECT_EQ(sink.calls[k], std::make_pair(k + 1, 9u));
  }
  EXPECT_EQ(sink.completions, std::vector<HRESULT>(3, S_OK));
  EXPECT_EQ(sink.resultInside, S_OK) << "the result is there when completion is told";
  EXPECT_EQ(cmd->Release(), 0u);
  list->Release();
}

TEST_F(Brevik, SinkAskingToStopSkipsTheRemainingShots) {
  setenv("QEL_THREADS", "1", 1);
  IQelImageList* list = makeShots(9, 4, 4, code);
  auto* cmd = command<I3x3ImageCombineCmd>(QELBREVIK::IID_I3x3ImageCombineCmd);
  CountingSink sink;
  sink.stopAfter = 1;
  dynamic_cast<IQelNotifiable<I3x3ImageCombineCmd>*>(cmd)->SetEventSink(&sink);
  ASSERT_EQ(cmd->SetParam(list), S_OK);
  ASSERT_EQ(cmd->Execute(), S_OK);
  EXPECT_EQ(sink.calls.size(), 1u);
  EXPECT_EQ(sink.completions, std::vector<HRESULT>{S_OK});
  IQelImage* result = nullptr;
  ASSERT_EQ(cmd->GetResult(&result), S_OK);
  std::set<int> shots;
  const auto* r = static_cast<const std::uint16_t*>(result->GetData());
  for (std::uint32_t i = 0; i < 12 * 12; ++i)
    if (r[i]) shots.insert((r[i] - 1) / 1000);
  EXPECT_EQ(shots, std::set<int>{0});
  result->Release();
  cmd->Release();
  list->Release();
}

// ---------------------------------------------------------------- three-CCD

struct Planes {
  IQelImage* image = nullptr;
  std::uint32_t pw = 0, ph = 0;
  std::uint16_t at(int plane, std::uint32_t y, std::uint32_t x) const {
    return static_cast<const std::uint16_t*>(image->GetData())[plane * pw * ph + y * pw + x];
  }
};

TEST_F(Brevik, FourShotsGiveColourPlanesByTheBayerPhase) {
  const std::uint32_t w = 4, h = 4;
  IQelImageList* list = makeShots(4, w, h, code, 12);
  auto* cmd = command<IShift3CCDImageConvertCmd>(QELBREVIK::IID_IShift3CCDImageConvertCmd);
  ASSERT_EQ(cmd->SetParam(list), S_OK);
  ASSERT_EQ(cmd->Execute(), S_OK);
  EXPECT_TRUE(logged(L"CShift3CCDImageConvertCmd::Execute()\n"));
  EXPECT_TRUE(loggedPart(L"[Shift3CCDImageConvert] Time = "));
  Planes out;
  ASSERT_EQ(cmd->GetResult(&out.image), S_OK);
  ASSERT_EQ(out.image->GetWidth(), w);
  ASSERT_EQ(out.image->GetHeight(), 3 * h);
  EXPECT_EQ(out.image->GetBitDepth(), 12u);
  out.pw = w, out.ph = h;

  // a = s0(y, x), b = s1(y, x-1), c = s2(y-1, x), d = s3(y-1, x-1).
  const struct {
    std::uint32_t y, x;
    char r, g1, g2, b;
  } cases[] = {
      {2, 2, 'a', 'c', 'b', 'd'},
      {2, 3, 'b', 'd', 'a', 'c'},
      {3, 2, 'c', 'd', 'a', 'b'},
      {3, 3, 'd', 'c', 'b', 'a'},
  };
  for (const auto& c : cases) {
    auto sample = [&](char which) -> int {
      switch (which) {
        case 'a': return code(0, c.y, c.x);
        case 'b': return code(1, c.y, c.x - 1);
        case 'c': return code(2, c.y - 1, c.x);
        default: return code(3, c.y - 1, c.x - 1);
      }
    };
    EXPECT_EQ(out.at(0, c.y, c.x), sample(c.r)) << c.y << "," << c.x;
    EXPECT_EQ(out.at(1, c.y, c.x), (sample(c.g1) + sample(c.g2)) >> 1) << c.y << "," << c.x;
    EXPECT_EQ(out.at(2, c.y, c.x), sample(c.b)) << c.y << "," << c.x;
  }
  for (int p = 0; p < 3; ++p)
    for (std::uint32_t i = 0; i < w; ++i) {
      EXPECT_EQ(out.at(p, 0, i), 0) << "row 0 stays 0";
      EXPECT_EQ(out.at(p, i, 0), 0) << "column 0 stays 0";
    }
  out.image->Release();
  cmd->Release();
  list->Release();
}

TEST_F(Brevik, FourTwoByTwoShotsSetOnlyTheCentrePixel) {
  IQelImageList* list = makeShots(4, 2, 2, [](auto s, auto y, auto x) { return 100 * (s + 1) + 10 * y + x; });
  auto* cmd = command<IShift3CCDImageConvertCmd>(QELBREVIK::IID_IShift3CCDImageConvertCmd);
  RecordingSink<IShift3CCDImageConvertCmd> sink;
  dynamic_cast<IQelNotifiable<IShift3CCDImageConvertCmd>*>(cmd)->SetEventSink(&sink);
  ASSERT_EQ(cmd->SetParam(list), S_OK);
  ASSERT_EQ(cmd->Execute(), S_OK);
  EXPECT_EQ(sink.progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {1, 1}}));
  EXPECT_EQ(sink.completions, std::vector<HRESULT>{S_OK});
  Planes out{nullptr, 2, 2};
  ASSERT_EQ(cmd->GetResult(&out.image), S_OK);
  // (1, 1): R = s3(0, 0), G = (s2(0, 1) + s1(1, 0)) / 2 truncated, B = s0(1, 1).
  const std::uint16_t expected[3] = {400, (301 + 210) >> 1, 111};
  for (int p = 0; p < 3; ++p)
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < 2; ++x)
        EXPECT_EQ(out.at(p, y, x), y == 1 && x == 1 ? expected[p] : 0) << p << " " << y << "," << x;

  // A refused list: the command holds nothing, and the last result stays.
  IQelImageList* five = makeShots(5, 2, 2, code);
  EXPECT_EQ(cmd->SetParam(five), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CShift3CCDImageConvertCmd::SetParam()  Number of pInputImage is invalid"));
  EXPECT_EQ(cmd->Execute(), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CShift3CCDImageConvertCmd::Execute()  InputImage is NULL or invalid"));
  IQelImage* again = nullptr;
  ASSERT_EQ(cmd->GetResult(&again), S_OK);
  EXPECT_EQ(again, out.image);
  again->Release();
  out.image->Release();
  five->Release();
  cmd->Release();
  list->Release();
}

TEST_F(Brevik, ThirtySixShotsFillThreeTimesTheGrid) {
  const std::uint32_t w = 5, h = 4;
  IQelImageList* list = makeShots(36, w, h, code);
  auto* cmd = command<IShift3CCDImageConvertCmd>(QELBREVIK::IID_IShift3CCDImageConvertCmd);
  ASSERT_EQ(cmd->SetParam(list), S_OK);
  ASSERT_EQ(cmd->Execute(), S_OK);
  Planes out{nullptr, 3 * w, 3 * h};
  ASSERT_EQ(cmd->GetResult(&out.image), S_OK);
  ASSERT_EQ(out.image->GetWidth(), 3 * w);
  ASSERT_EQ(out.image->GetHeight(), 9 * h);
  for (std::uint32_t r = 0; r < 3; ++r)
    for (std::uint32_t c = 0; c < 3; ++c) {
      const std::uint32_t k = 6 * r + c;
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          const bool inside = y >= 1 && y + 1 < h && x >= 1 && x + 1 < w;
          for (int p = 0; p < 3; ++p) {
            const std::uint16_t v = out.at(p, 3 * y + r, 3 * x + c);
            if (!inside) {
              EXPECT_EQ(v, 0) << "not written: plane " << p << " y " << y << " x " << x;
              continue;
            }
            // a = s_k(y, x), b = s_k+3(y, x-1), c' = s_k+18(y-1, x), d = s_k+21(y-1, x-1)
            const std::uint16_t a = code(k, y, x), b = code(k + 3, y, x - 1), cc = code(k + 18, y - 1, x),
                                d = code(k + 21, y - 1, x - 1);
            const std::uint16_t want[4][3] = {{a, b, d}, {b, a, cc}, {cc, d, b}, {d, cc, a}};
            EXPECT_EQ(v, want[(y % 2) * 2 + x % 2][p]) << "plane " << p << " r " << r << " c " << c;
          }
        }
    }
  out.image->Release();
  cmd->Release();
  list->Release();
}

TEST_F(Brevik, ThreeCcdShotsOfAnotherSizeAreRefused) {
  IQelImageList* list = makeShots(3, 4, 4, code);
  ImageHolder small(kKindSingle, 4, 2, 16, 1, 14);
  list->Append(small.image);
  auto* cmd = command<IShift3CCDImageConvertCmd>(QELBREVIK::IID_IShift3CCDImageConvertCmd);
  ASSERT_EQ(cmd->SetParam(list), S_OK);
  EXPECT_EQ(cmd->Execute(), E_INVALIDARG);
  IQelImage* result = nullptr;
  EXPECT_EQ(cmd->GetResult(&result), E_FAIL);
  cmd->Release();
  list->Release();
}

}  // namespace
