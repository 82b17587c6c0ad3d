// The noise reduction module's factory, service and settings file, through
// the built library as the SDK loads it.
#include <chrono>
#include <cstdlib>

#include "platform/ini.h"
#include "platform/regular_file.h"
#include "platform/testkit/hostile_files.h"
#include "qel_test_support.h"
#include "qelmodules/qellorvan.h"

using namespace qel;
using namespace qeltest;
using QELLORVAN::INoiseReductionService;

namespace {

class LorvanService : public LiveObjects {
 protected:
  void SetUp() override {
    LiveObjects::SetUp();
    dir_ = tempFolder("lorvan-service");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    LiveObjects::TearDown();
  }
  HRESULT create(INoiseReductionService** out, const wchar_t* client, const std::filesystem::path& settings) {
    const std::wstring path = settings.wstring();
    return module_.factory()(out, client, settings.empty() ? nullptr : path.c_str());
  }
  // A parameter file that passes the range check.
  std::filesystem::path paramFile(const std::string& name, const std::string& extra = "") {
    const auto file = dir_ / name;
    writeText(file, "stageNum=1\npKerSize=3\npCffy[0]=4,2,1\npCffc[0]=4,2,1\n" + extra);
    return file;
  }
  // In a child: with `room` bytes of address space to spare, the factory
  // refuses the settings file's count; exits 0 when it did.
  [[noreturn]] void refusedWithRoomFor(std::uint64_t room, const std::filesystem::path& settings);
  std::filesystem::path dir_;
  LoadedModule<CreateNoiseReductionServiceInstanceFn> module_{"QelLorvan64", "CreateNoiseReductionServiceInstance"};
};

void LorvanService::refusedWithRoomFor(std::uint64_t room, const std::filesystem::path& settings) {
  if (!platform::testkit::limitAddressSpace(room)) std::_Exit(3);
  INoiseReductionService* service = nullptr;
  const HRESULT hr = create(&service, L"A", settings);
  const bool refused = hr == E_INVALIDARG && service == nullptr &&
                       logged(L"CreateNoiseReductionServiceInstance() ParameterFileTotalCount is invalid\n");
  std::_Exit(refused ? 0 : 4);
}

TEST_F(LorvanService, FactoryWithoutNamesServesOnlyTheOrdinaryCommand) {
  ASSERT_EQ(module_.factory()(nullptr, L"A", nullptr), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CreateNoiseReductionServiceInstance() Input Buffer is Null or invalid\n"));

  INoiseReductionService* service = nullptr;
  ASSERT_EQ(create(&service, nullptr, {}), S_OK);
  EXPECT_TRUE(logged(L"CreateNoiseReductionServiceInstance (ClientName = (null) . SettingFilePath = (null))\n"));
  EXPECT_TRUE(loggedPart(L"ONE TIME true"));

  void* cmd = reinterpret_cast<void*>(1);
  EXPECT_EQ(service->CreateCmdInstance(QELLORVAN::IID_ICustomNoiseReductionCmd, &cmd), E_FAIL);
  EXPECT_EQ(cmd, nullptr);
  EXPECT_TRUE(logged(L"CNoiseReductionService::CreateCmdInstance( ParameterFile does not exist. )\n"));

  ASSERT_EQ(service->CreateCmdInstance(QELLORVAN::IID_INoiseReductionCmd, &cmd), S_OK);
  auto* command = static_cast<QELLORVAN::INoiseReductionCmd*>(cmd);
  EXPECT_EQ(command->AddRef(), 2u);
  EXPECT_EQ(command->Release(), 1u);
  EXPECT_NE(dynamic_cast<IQelNotifiable<QELLORVAN::INoiseReductionCmd>*>(command), nullptr);
  EXPECT_EQ(command->Release(), 0u);

  cmd = reinterpret_cast<void*>(1);
  EXPECT_EQ(service->CreateCmdInstance(IID_IQelImageParam, &cmd), E_NOINTERFACE);
  EXPECT_EQ(cmd, nullptr);
  EXPECT_TRUE(logged(L"CNoiseReductionService::CreateCmdInstance()  REFIID is NULL or invalid"));
  EXPECT_EQ(service->CreateCmdInstance(QELLORVAN::IID_INoiseReductionCmd, nullptr), E_INVALIDARG);

  std::uint64_t size = 0, count = 0;
  EXPECT_EQ(service->QueryWorkBuffInfo(&size, nullptr), E_INVALIDARG);
  EXPECT_EQ(service->QueryWorkBuffInfo(nullptr, &count), E_INVALIDARG);
  ASSERT_EQ(service->QueryWorkBuffInfo(&size, &count), S_OK);
  EXPECT_EQ(size, 104'857'600u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(service->Release(), 0u);
}

TEST_F(LorvanService, ClientNamesAgainstTheSettingsFile) {
  const auto settings = dir_ / "nr.ini";
  writeText(settings, "[Header]\nMyName=QelLorvan64\nClientName=A\n");
  INoiseReductionService* service = reinterpret_cast<INoiseReductionService*>(1);

  EXPECT_EQ(create(&service, nullptr, settings), E_INVALIDARG);
  EXPECT_EQ(service, nullptr);
  EXPECT_TRUE(logged(L"CreateNoiseReductionServiceInstance() ClientName is NULL\n"));

  EXPECT_EQ(create(&service, L"B", settings), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CreateNoiseReductionServiceInstance() ClientName is invalid\n"));
  EXPECT_EQ(platform::ini::getString(settings, "Header", "ClientName", ""), "A");

  ASSERT_EQ(create(&service, L"A", settings), S_OK);
  service->Release();
}

TEST_F(LorvanService, MissingSettingsFileIsCreatedWithBothNamesOnLastRelease) {
  const auto settings = dir_ / "new.ini";
  INoiseReductionService* service = nullptr;
  ASSERT_EQ(create(&service, L"C", settings), S_OK);
  EXPECT_FALSE(std::filesystem::exists(settings));
  service->AddRef();
  service->Release();
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_EQ(service->Release(), 0u);
  EXPECT_EQ(platform::ini::getString(settings, "Header", "MyName", ""), "QelLorvan64");
  EXPECT_EQ(platform::ini::getString(settings, "Header", "ClientName", ""), "C");

  // Owned by C from now on.
  EXPECT_EQ(create(&service, L"D", settings), E_INVALIDARG);
}

TEST_F(LorvanService, ParameterFileListsAreCheckedWhole) {
  const auto p1 = paramFile("p1.txt");
  const auto settings = dir_ / "nr.ini";
  writeText(settings, "[NoiseReductionCmdParameterFile]\nTotalCount=2\nFileName1=" + p1.string() + "\n");
  INoiseReductionService* service = nullptr;
  EXPECT_EQ(create(&service, L"A", settings), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CreateNoiseReductionServiceInstance() ParameterFileTotalCount is invalid\n"));

  writeText(settings, "[NoiseReductionCmdParameterFile]\nTotalCount=2\nFileName1=" + p1.string() +
                          "\nFileName2=" + (dir_ / "missing.txt").string() + "\n");
  EXPECT_EQ(create(&service, L"A", settings), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CreateNoiseReductionServiceInstance() ParameterFilePath is invalid\n"));

  const auto p2 = paramFile("p2.txt");
  writeText(settings, "[NoiseReductionCmdParameterFile]\nTotalCount=2\nFileName1=" + p1.string() +
                          "\nFileName2=" + p2.string() + "\n");
  ASSERT_EQ(create(&service, L"A", settings), S_OK);
  void* cmd = nullptr;
  ASSERT_EQ(service->CreateCmdInstance(QELLORVAN::IID_ICustomNoiseReductionCmd, &cmd), S_OK);
  EXPECT_NE(dynamic_cast<IQelNotifiable<QELLORVAN::ICustomNoiseReductionCmd>*>(
                static_cast<QELLORVAN::ICustomNoiseReductionCmd*>(cmd)),
            nullptr);
  static_cast<QELLORVAN::ICustomNoiseReductionCmd*>(cmd)->Release();
  service->Release();
}

// A parameter file that is no plain file of sane size (a FIFO, a device
// link, a folder, a 5 MiB file) is refused at once, as a missing one is.
TEST_F(LorvanService, AParameterFileThatIsNoPlainFileIsRefusedAsAMissingOne) {
  const auto param = dir_ / "p1.txt";
  const auto settings = dir_ / "nr.ini";
  writeText(settings, "[NoiseReductionCmdParameterFile]\nTotalCount=1\nFileName1=" + param.string() + "\n");
  EXPECT_EQ(platform::testkit::hostileAnswersInChild(param, "stageNum=1\npKerSize=3\n", [&] {
              INoiseReductionService* service = reinterpret_cast<INoiseReductionService*>(1);
              return create(&service, L"A", settings) == E_INVALIDARG && service == nullptr &&
                     logged(L"CreateNoiseReductionServiceInstance() ParameterFilePath is invalid\n");
            }),
            "");
}

// A "TotalCount" that the file cannot back (not a decimal number, negative,
// past 32 bits, above the bound, above the FileName keys present) is refused as an invalid
// argument at once: in a child with 200 MB of address space to spare, so that
// allocating for the count fails (under the sanitizers it ends the child).
TEST_F(LorvanService, ACountTheFileCannotBackIsRefusedWithoutAllocatingForIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto p1 = paramFile("p1.txt");
  const auto settings = dir_ / "nr.ini";
  std::string bound;
  for (std::uint32_t k = 1; k <= QELLORVAN::kMaxParameterFiles + 1; ++k)
    bound += "FileName" + std::to_string(k) + "=" + p1.string() + "\n";
  const struct {
    std::string count;
    std::string keys;
  } cases[] = {
      {"-3", "FileName1=" + p1.string() + "\n"},
      {"-1", "FileName1=" + p1.string() + "\n"},
      {"4294967295", "FileName1=" + p1.string() + "\n"},
      {"100000000", "FileName1=" + p1.string() + "\n"},
      {"4294967297", "FileName1=" + p1.string() + "\n"},  // its low 32 bits would be 1
      {"0x2", "FileName1=" + p1.string() + "\nFileName2=" + p1.string() + "\n"},
      {"1abc", "FileName1=" + p1.string() + "\n"},
      {"3", "FileName1=" + p1.string() + "\nFileName2=" + p1.string() + "\nOther=1\n"},
      {"2", "FileName1=" + p1.string() + "\nFileName3=" + p1.string() + "\n"},
      {std::to_string(QELLORVAN::kMaxParameterFiles + 1), bound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    writeText(settings, "[NoiseReductionCmdParameterFile]\nTotalCount=" + c.count + "\n" + c.keys);
    EXPECT_EXIT(refusedWithRoomFor(200u << 20, settings), ::testing::ExitedWithCode(0), "");
  }

  // The bound itself, and keys in another case, still load.
  bound.resize(bound.find("FileName" + std::to_string(QELLORVAN::kMaxParameterFiles + 1) + "="));
  for (const std::string& keys : {bound, "filename1=" + p1.string() + "\nFILENAME2=" + p1.string() + "\n"}) {
    const std::uint32_t count = keys == bound ? QELLORVAN::kMaxParameterFiles : 2;
    writeText(settings, "[NoiseReductionCmdParameterFile]\nTotalCount=" + std::to_string(count) + "\n" + keys);
    INoiseReductionService* service = nullptr;
    ASSERT_EQ(create(&service, L"A", settings), S_OK) << count;
    void* cmd = nullptr;
    ASSERT_EQ(service->CreateCmdInstance(QELLORVAN::IID_ICustomNoiseReductionCmd, &cmd), S_OK);
    static_cast<QELLORVAN::ICustomNoiseReductionCmd*>(cmd)->Release();
    service->Release();
  }
}

// The settings file is read once for all its keys: the bound's FileName keys in a file
// padded to the settings files' 4 MiB load within a generous bound of the test preset.
// Read again for each key, the file was read 1,027 times.
TEST_F(LorvanService, ASettingsFileOfManyKeysIsReadOnce) {
  const auto p1 = paramFile("p1.txt");
  const auto settings = dir_ / "nr.ini";
  std::string text = "[NoiseReductionCmdParameterFile]\nTotalCount=" + std::to_string(QELLORVAN::kMaxParameterFiles) + "\n";
  for (std::uint32_t k = 1; k <= QELLORVAN::kMaxParameterFiles; ++k)
    text += "FileName" + std::to_string(k) + "=" + p1.string() + "\n";
  text += ";" + std::string(platform::kSettingsFileLimit - text.size() - 2, 'x') + "\n";
  writeText(settings, text);
  const auto start = std::chrono::steady_clock::now();
  INoiseReductionService* service = nullptr;
  ASSERT_EQ(create(&service, L"A", settings), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  service->Release();
}

}  // namespace
