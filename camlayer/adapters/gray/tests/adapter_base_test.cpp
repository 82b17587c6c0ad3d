// The adapter base and the binders, over cameras of the camera layer.
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "fakes.h"
#include "gray_adapter.h"
#include "kvi/cam/adapter_binder.h"
#include "oprel_fixture.h"

namespace {

using namespace adaptertest;
using namespace opreltest;

constexpr std::uint64_t kSecond = 1'000'000'000;

class AdapterBaseTest : public LayerTest {
 protected:
  tCameraInterfaceSet SetOf(const std::shared_ptr<ICamera>& camera, std::uint64_t driver) {
    tCameraInterfaceSet set;
    set.camera = camera;
    factory->CreateFrameProcessor(set.processor, driver, L"", 0);
    return set;
  }
  std::shared_ptr<ICamera> Uninitialised(std::vector<TestMode> modes) {
    TestDriver()->SetModes(std::move(modes));
    std::shared_ptr<ICamera> camera;
    factory->CreateCamera(camera, testDriver, kTestModel, 0);
    return camera;
  }
};

TEST_F(AdapterBaseTest, ConstructionNeedsItsSources) {
  try {
    TestAdapter adapter(nullptr, nullptr, nullptr, nullptr, nullptr);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CAdapterBase, no valid source camera");
  }
  try {
    ShapedMode mode(nullptr, 3, 1, 1, 8);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CAdapterBaseMode(), no valid source mode given");
  }
  try {
    PlainSettings settings(nullptr);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CAdapterBaseSettings, no valid source settings");
  }
}

TEST_F(AdapterBaseTest, InitializeAndTheHook) {
  auto camera = Uninitialised({TestMode{L"A", 8, 6, 12, true}});
  auto adapter = std::make_shared<TestAdapter>(camera, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(adapter->Initialize(nullptr), CamOk);
  EXPECT_TRUE(adapter->IsInitialized());
  EXPECT_EQ(adapter->Initialize(nullptr), CamAlreadyDone);
  EXPECT_EQ(adapter->calls, (std::vector<std::string>{"OnSourceInitialized 0", "OnSourceInitialized 15"}));
  EXPECT_EQ(adapter->Uninitialize(), CamOk);
  EXPECT_FALSE(adapter->IsInitialized());

  adapter->hookResult = CamNotSupported;
  EXPECT_EQ(adapter->Initialize(nullptr), CamNotSupported);
  EXPECT_FALSE(adapter->IsInitialized());
  EXPECT_EQ(camera->Initialize(nullptr), CamAlreadyDone);  // the source stays open
}

TEST_F(AdapterBaseTest, ForwardsWithUnwrappedSettings) {
  auto camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
  auto adapter = std::make_shared<TestAdapter>(camera, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(adapter->Initialize(nullptr), CamOk);  // the source was open, the adapter was not
  EXPECT_EQ(adapter->GetModeCount(), camera->GetModeCount());
  auto settings = adapter->GetSettings();
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->SetModeIndex(3), CamOk);
  EXPECT_EQ(adapter->SetSettings(*settings), CamOk);
  EXPECT_EQ(camera->GetSettings()->GetModeIndex(), 3u);
  // The layer's own settings are not an adapter's.
  EXPECT_EQ(adapter->SetSettings(*camera->GetSettings()), CamWrongKind);
  EXPECT_EQ(settings->TransferTo(*camera->GetSettings()), CamWrongKind);
  EXPECT_EQ(settings->TransferTo(*adapter->GetSettings()), CamOk);
  // No source repository or lens corrector.
  EXPECT_FALSE(adapter->RepositorySlot2(0, 0, 0));
  EXPECT_EQ(adapter->Reset(), CamNotSupported);
  EXPECT_EQ(adapter->LensSlot3(0, 0, 0), CamNotSupported);
  CCamString info;
  EXPECT_EQ(adapter->GetInfoString(InfoModelName, &info, 0), CamOk);
  EXPECT_STREQ(info.GetText(), kTestModel);
}

TEST_F(AdapterBaseTest, TypedExtraValuesOfTheOwnMapAnswerFirst) {
  auto camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
  CGrayAdapterSettings settings(camera->GetSettings(), 0, 14, nullptr);
  std::int32_t v = 0;
  EXPECT_EQ(settings.GetExtraValueInt(GrayWeightingId, &v, 0), CamOk);
  EXPECT_EQ(v, 14);
  double d = 7.0;
  EXPECT_EQ(settings.GetExtraValueDouble(GrayWeightingId, &d, 0), CamWrongValueType);
  EXPECT_EQ(d, 7.0);
  // Unknown identifiers go to the source.
  EXPECT_EQ(settings.GetExtraValueInt(19, &v, 0), CamNotSupported);
  auto clone = settings.Clone();
  EXPECT_EQ(clone->SetExtraValueInt(GrayWeightingId, 3, 0), CamOk);
  EXPECT_EQ(settings.GetExtraValueInt(GrayWeightingId, &v, 0), CamOk);
  EXPECT_EQ(v, 14);
}

TEST_F(AdapterBaseTest, ModeTextsPassThroughATemporaryString) {
  auto camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
  CAdapterBaseMode mode(camera->GetMode(0));
  CCamString name(L"old");
  std::int32_t id = -1;
  EXPECT_EQ(mode.GetAeModeEntry(0, &id, &name), CamPastEnd);
  EXPECT_STREQ(name.GetText(), L"");
  EXPECT_EQ(mode.GetImageSize(), (tImageSize{8, 6}));
}

TEST_F(AdapterBaseTest, StopReachesTheSourceWhileAFrameCallWaits) {
  auto camera = Qz430();
  ASSERT_NE(camera, nullptr);
  auto adapter = std::make_shared<TestAdapter>(camera, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(adapter->Initialize(nullptr), CamOk);
  auto settings = adapter->GetSettings();
  ASSERT_EQ(adapter->SetSettings(*settings), CamOk);
  Quvi()->FailTransfers(100000);
  ASSERT_EQ(adapter->StartAcquisition(), CamOk);
  CCamFrame frame;
  settings->DescribeFrame(frame);
  std::vector<std::uint8_t> bytes(FrameImageSize(frame));
  frame.data = bytes.data();
  frame.bufferSize = static_cast<std::uint32_t>(bytes.size());
  // A first call sets up the frame path, so the second waits at once.
  EXPECT_EQ(adapter->AcquireFrame(frame, 1'000'000, nullptr), CamTimeout);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(adapter->StopAcquisition(), CamOk);
  });
  EXPECT_EQ(adapter->AcquireFrame(frame, 60 * kSecond, nullptr), CamNoFrame);
  stopper.join();
}

TEST_F(AdapterBaseTest, BindersChainAdapters) {
  auto camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
  tCameraInterfaceSet in = SetOf(camera, testDriver);
  auto extension = std::make_shared<int>(42);
  in.extension = extension;

  CAdapterBinder::SetCurrentFactory(std::make_shared<CBasicAdapterFactory<CGrayAdapter>>());
  auto* gray = new CBasicAdapterBinder<CGrayAdapter>();
  tCameraInterfaceSet first;
  ASSERT_TRUE(gray->Bind(in, first, 4));
  gray->Release();

  CAdapterBinder::SetCurrentFactory(std::make_shared<CBasicAdapterFactory<TestAdapter>>());
  auto* basic = new CBasicAdapterBinder<TestAdapter>();
  tCameraInterfaceSet second, third;
  ASSERT_TRUE(basic->Bind(first, second, 123));
  ASSERT_TRUE(basic->Bind(second, third, 7));
  basic->Release();

  // Each adapter wraps the one bound before it; the last one is outermost.
  const auto* outer = dynamic_cast<CAdapterBase*>(third.camera.get());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->SourceCamera(), second.camera);
  EXPECT_EQ(dynamic_cast<CAdapterBase*>(second.camera.get())->SourceCamera(), first.camera);
  EXPECT_NE(dynamic_cast<CGrayAdapter*>(first.camera.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CAdapterBase*>(first.camera.get())->SourceCamera(), camera);
  EXPECT_EQ(third.extension, extension);
  EXPECT_EQ(third.processor.get(), static_cast<ICameraFrameProcessor*>(dynamic_cast<CAdapterBase*>(third.camera.get())));
  EXPECT_EQ(outer->SourceProcessor(), second.processor);

  // One ownership count for all interfaces of an adapter.
  std::weak_ptr<ICamera> watch = first.camera;
  first = {};
  EXPECT_FALSE(watch.expired());  // the second adapter holds it

  // The binders are gone; the chain works.
  EXPECT_EQ(third.camera->Initialize(nullptr), CamOk);  // the gray adapter answers 0 for an open source
  EXPECT_EQ(third.camera->GetModeCount(), 6u + 6u);  // the gray modes added innermost

  // Nothing is created without a camera; the set stays as it was.
  tCameraInterfaceSet empty;
  tCameraInterfaceSet keep = third;
  auto* again = new CBasicAdapterBinder<TestAdapter>();
  EXPECT_THROW(again->Bind(empty, keep, 0), std::invalid_argument);
  EXPECT_EQ(keep.camera, third.camera);
  again->Release();
}

TEST_F(AdapterBaseTest, ThePlugInExportsUseAdapterOnly) {
  const auto file = platform::programFolder() / platform::moduleFileName("kesaGray");
  auto module = platform::Module::load(file);
  ASSERT_NE(module, nullptr);
  using UseAdapterFunction = IAdapterBinder* (*)();
  auto use = reinterpret_cast<UseAdapterFunction>(module->symbol("UseAdapter"));
  ASSERT_NE(use, nullptr);

  auto camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
  IAdapterBinder* binder = use();
  tCameraInterfaceSet out;
  ASSERT_TRUE(binder->Bind(SetOf(camera, testDriver), out, 4));
  binder->Release();
  EXPECT_EQ(out.camera->Initialize(nullptr), CamOk);
  EXPECT_EQ(out.camera->GetModeCount(), 12u);
  out = {};

  const std::string command = "nm -D --defined-only " + file.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    symbols.push_back(text.substr(text.rfind(' ') + 1));
  }
  ::pclose(pipe);
  EXPECT_EQ(symbols, std::vector<std::string>{"UseAdapter"});
}

}  // namespace
