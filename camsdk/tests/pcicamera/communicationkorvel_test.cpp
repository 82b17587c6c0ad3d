// The PCI access layer against the Korvel64 stand-in: binding and lifecycle,
// the command channel, status and result conversion, the DMA frame
// description, shading tables, flash and configuration, checked against the
// stand-in's call log and state.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "korvel/korvel_standin.h"
#include "pcicamera/communicationkorvel.h"
#include "platform/message_queue.h"
#include "platform/module.h"
#include "sdktest.h"

extern "C" korvel::IKorvelControl* KorvelStandin_Control();

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kDmaBytes = 0x961000;

DmaFrameInfo Frame(uint32_t width, uint32_t height, uint32_t pitch, uint32_t bytesPerPixel) {
  DmaFrameInfo f{};
  f.width = width;
  f.height = height;
  f.pitch = pitch;
  f.bytesPerPixel = bytesPerPixel;
  return f;
}

class KorvelLink : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    settings("[Log]\nOutputLog=1\n");
    ctl_ = KorvelStandin_Control();
    ctl_->Reset();
    ctl_->PresentBoard(0, korvel::BoardSetup{});
    link_ = std::make_unique<CCommunicationKorvel>();
  }
  void TearDown() override {
    link_.reset();
    for (void* h : handles_) dlclose(h);
    CCommunicationKorvel::SetLibraryFolderForTests({});
    ctl_->Reset();
    SdkTest::TearDown();
  }
  // Initialised with the DMA buffer, log and traces cleared.
  void ready(uint32_t dma = kDmaBytes) {
    ASSERT_EQ(link_->Initialize(0, dma), kCAM_NO_ERROR);
    ctl_->ClearCallLog();
    logkit::startCapture();
  }
  std::vector<korvel::Call> calls(const std::string& function) const {
    std::vector<korvel::Call> out;
    for (auto& c : ctl_->CallLog())
      if (c.function == function) out.push_back(c);
    return out;
  }
  static bool traced(const std::string& text) {
    const auto t = traceTexts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  // A copy of the library in a folder of its own (a separate instance), made the link's.
  std::filesystem::path placeCopy(const std::filesystem::path& from, const std::string& ini = {}) {
    const auto folder = dir_ / "libs";
    std::filesystem::create_directories(folder);
    const auto file = folder / platform::moduleFileName("Korvel64");
    std::filesystem::copy_file(from, file, std::filesystem::copy_options::overwrite_existing);
    if (!ini.empty()) std::ofstream(folder / "Korvel64.ini") << ini;
    CCommunicationKorvel::SetLibraryFolderForTests(folder);
    return file;
  }
  static bool loaded(const std::filesystem::path& file) {
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }

  korvel::IKorvelControl* ctl_ = nullptr;
  std::unique_ptr<CCommunicationKorvel> link_;
  std::vector<void*> handles_;
};

TEST_F(KorvelLink, InitializeOpensMapsAndStartsTheThreadsAndASecondChangesNothing) {
  ASSERT_EQ(link_->Initialize(0, kDmaBytes), kCAM_NO_ERROR);
  EXPECT_EQ(ctl_->OpenHandles(), 1);
  EXPECT_EQ(ctl_->MappedBuffers(), 1);
  const auto map = calls("Korvel_BufferMap");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].args, (std::vector<uint64_t>{kKorvelImageDma, 1, kDmaBytes}));
  EXPECT_EQ(calls("Korvel_DrvOpen")[0].args, std::vector<uint64_t>{1});
  EXPECT_TRUE(link_->SingleThreadRunning());
  EXPECT_TRUE(link_->ShiftThreadRunning());

  ctl_->ClearCallLog();
  EXPECT_EQ(link_->Initialize(0, kDmaBytes), kCAM_API_OBJECT_ALREADY_CREATED);
  EXPECT_TRUE(ctl_->CallLog().empty());
  EXPECT_TRUE(traced("CCommunicationKorvel::Initialize Error(Already initialize).\n"));
  EXPECT_EQ(ctl_->OpenHandles(), 1);
  EXPECT_EQ(ctl_->MappedBuffers(), 1);
  EXPECT_TRUE(link_->SingleThreadRunning());

  EXPECT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  EXPECT_EQ(ctl_->OpenHandles(), 0);
  EXPECT_EQ(ctl_->MappedBuffers(), 0);
  EXPECT_FALSE(link_->SingleThreadRunning());
  EXPECT_FALSE(link_->ShiftThreadRunning());
  for (const char* text : {"CCommunicationKorvel::RequestCameraFrameThread_Sgl Start.\n",
                           "CCommunicationKorvel::RequestCameraFrameThread_Sgl end.",
                           "CCommunicationKorvel::RequestCameraFrameThread_Sft Start.\n",
                           "CCommunicationKorvel::RequestCameraFrameThread_Sft end."})
    EXPECT_TRUE(traced(text)) << text;
  // Initialised again after Finalize, and again without a DMA buffer.
  ASSERT_EQ(link_->Initialize(0, 0), kCAM_NO_ERROR);
  EXPECT_EQ(ctl_->MappedBuffers(), 0);
  EXPECT_EQ(link_->Finalize(), kCAM_NO_ERROR);
}

TEST_F(KorvelLink, AFailedInitializeLeavesNothingLoadedOpenMappedOrRunning) {
  const auto lacking = platform::programFolder() / "korvelfakes" / "lacking" / platform::moduleFileName("Korvel64");
  const auto file = placeCopy(lacking);
  EXPECT_EQ(link_->Initialize(0, kDmaBytes), kCAM_WINAPI_ERROR);
  EXPECT_TRUE(traced("CCommunicationKorvel::LoadFunctionPointer Error(GetProcAddress).\n"));
  EXPECT_FALSE(loaded(file));
  EXPECT_FALSE(link_->SingleThreadRunning());
  EXPECT_FALSE(link_->ShiftThreadRunning());
  std::filesystem::remove(file);
  EXPECT_EQ(link_->Initialize(0, kDmaBytes), kCAM_WINAPI_ERROR);  // no library at all
  CCommunicationKorvel::SetLibraryFolderForTests({});

  // Failing open and failing map: the converted code, nothing left behind.
  EXPECT_EQ(link_->Initialize(1, kDmaBytes), kCAM_WINAPI_ERROR);
  EXPECT_TRUE(traced("CCommunicationKorvel::Initialize Error(Korvel_DrvOpen).\n"));
  ctl_->InjectResult("Korvel_BufferMap", 0, kKorvelDriverError, 0xE0000008, 1);
  EXPECT_EQ(link_->Initialize(0, kDmaBytes), kCAM_COM_TIMEOUT);
  EXPECT_EQ(ctl_->OpenHandles(), 0);
  EXPECT_EQ(ctl_->MappedBuffers(), 0);
  EXPECT_FALSE(link_->SingleThreadRunning());
  uint32_t status = 0;
  EXPECT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &status, 4, 0), kCAM_API_INTERNAL_ERROR);
  ASSERT_EQ(link_->Initialize(0, kDmaBytes), kCAM_NO_ERROR);
}

TEST_F(KorvelLink, AFailedCloseKeepsTheHandleForTheNextFinalize) {
  ready();
  ctl_->InjectResult("Korvel_DrvClose", 0, 5, 0, 1);
  EXPECT_EQ(link_->Finalize(), kCAM_WINAPI_ERROR);
  EXPECT_TRUE(traced("CCommunicationKorvel::Finalize Error(Korvel_DrvClose).\n"));
  EXPECT_EQ(ctl_->OpenHandles(), 1);
  EXPECT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  EXPECT_EQ(ctl_->OpenHandles(), 0);
}

TEST_F(KorvelLink, UnboundOperationsAnswerSixWithoutACall) {
  uint32_t word = 0;
  std::vector<uint8_t> block(korvel::kFlashBlockBytes);
  const DmaFrameInfo info = Frame(1936, 1226, 4096, 2);
  const std::vector<std::pair<const char*, std::function<int()>>> cases = {
      {"GetCameraParam", [&] { return link_->GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &word, 4, 0); }},
      {"SetCameraParam", [&] { return link_->SetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &word, 4, 0); }},
      {"SetCameraCommand", [&] { return link_->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000); }},
      {"ReadMemory", [&] { return link_->ReadMemory(1, 0x1000, &word); }},
      {"WriteMemory", [&] { return link_->WriteMemory(1, 0x1000, 1); }},
      {"ReadMemoryBuffer", [&] { return link_->ReadMemoryBuffer(1, 0x1000, &word, 4); }},
      {"WriteMemoryBuffer", [&] { return link_->WriteMemoryBuffer(1, 0x1000, &word, 4); }},
      {"ReadFlashMemory", [&] { return link_->ReadFlashMemory(3, 0, block.data()); }},
      {"WriteFlashMemory", [&] { return link_->WriteFlashMemory(3, 0, block.data()); }},
      {"ReadConfigKorvel", [&] { return link_->ReadConfigKorvel(0x70, &word); }},
      {"SetUserOFlag", [&] { return link_->SetUserOFlag(1); }},
      {"TransferShadingDataToCamera", [&] { return link_->TransferShadingDataToCamera(block.data(), 16, 16, 4096, 0); }},
  };
  for (int round = 0; round < 2; ++round) {  // before Initialize, then after Finalize
    ctl_->ClearCallLog();
    for (const auto& [name, call] : cases) EXPECT_EQ(call(), kCAM_API_INTERNAL_ERROR) << name << " round " << round;
    EXPECT_EQ(link_->SetDmaFrameInfo(&info), 0);
    EXPECT_EQ(link_->GetShadingDataFromMemory(block.data(), 4096, 0), 0);
    EXPECT_TRUE(ctl_->CallLog().empty()) << round;
    if (round == 0) {
      EXPECT_TRUE(traced("CCommunicationKorvel::GetCameraParam Error(m_hDriver is NULL)\n"));
      ASSERT_EQ(link_->Initialize(0, kDmaBytes), kCAM_NO_ERROR);
      ASSERT_EQ(link_->Finalize(), kCAM_NO_ERROR);
    }
  }
}

TEST_F(KorvelLink, SdkParametersGoToTheirDeviceIdentifiersOrNowhere) {
  ready();
  struct Case {
    int sdk;
    bool write;
    int64_t device;  // -1: refused without device access
  };
  const Case cases[] = {{0, false, 0x000},  {0, true, -1},       {1, true, 0x1001},  {3, false, 0x005},
                        {17, true, -1},     {27, false, 0x403},  {27, true, -1},     {30, false, -1},
                        {30, true, 0x1505}, {43, true, 0x1F07},  {43, false, -1},    {44, false, 0xF08},
                        {57, true, 0x1F42}, {58, false, -1},     {58, true, -1},     {-1, false, -1}};
  for (const Case& c : cases) {
    ctl_->ClearCallLog();
    uint8_t data[8] = {};
    const auto id = static_cast<ID_QZ650_SDKPRM>(c.sdk);
    const tagCAM_ERROR r = c.write ? link_->SetCameraParam(id, data, 4, 0) : link_->GetCameraParam(id, data, 4, 0);
    const auto cmd = calls("Korvel_CmdCtl");
    if (c.device < 0) {
      EXPECT_EQ(r, kCAM_API_INTERNAL_ERROR) << c.sdk;
      EXPECT_TRUE(ctl_->CallLog().empty()) << c.sdk;
    } else {
      EXPECT_EQ(r, kCAM_NO_ERROR) << c.sdk;
      ASSERT_EQ(cmd.size(), 1u) << c.sdk;
      EXPECT_EQ(cmd[0].args[0], static_cast<uint64_t>(c.device)) << c.sdk;
      EXPECT_EQ(cmd[0].args[1], c.write ? 0x1004u : 0x1003u) << c.sdk;
    }
  }
}

TEST_F(KorvelLink, BulkFlagAndPayloadRounding) {
  ready();
  struct Case {
    int mode;
    uint32_t length;
    uint64_t bulk;
  };
  std::vector<uint8_t> data(9000, 0xAB);
  for (const Case c : {Case{0, 8191, 0}, Case{0, 8192, 1}, Case{1, 4, 1}, Case{2, 9000, 0}, Case{-1, 8192, 0}}) {
    ctl_->ClearCallLog();
    ASSERT_EQ(link_->SetCameraParam(ID_QZ650_SDKPRM_TSEL, data.data(), c.length, c.mode), kCAM_NO_ERROR);
    ASSERT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_TSEL, data.data(), c.length, c.mode), kCAM_NO_ERROR);
    const auto cmd = calls("Korvel_CmdCtl");
    ASSERT_EQ(cmd.size(), 2u);
    EXPECT_EQ(cmd[0].args[2], c.bulk) << c.mode << " " << c.length;
    EXPECT_EQ(cmd[1].args[2], c.bulk) << c.mode << " " << c.length;
    EXPECT_EQ(cmd[1].args[4], (c.length + 3) & ~3u);
  }
  ctl_->ClearCallLog();
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(link_->SetCameraParam(0x1F0Au, five, 5, 0), kCAM_NO_ERROR);
  const auto cmd = calls("Korvel_CmdCtl");
  ASSERT_EQ(cmd.size(), 1u);
  EXPECT_EQ(cmd[0].args[3], 8u);
  EXPECT_EQ(cmd[0].sent, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  // Read back what was written, through the read identifier.
  uint8_t back[5] = {};
  ASSERT_EQ(link_->GetCameraParam(0xF0Au, back, 5, 0), kCAM_NO_ERROR);
  EXPECT_EQ(std::memcmp(back, five, 5), 0);
}

TEST_F(KorvelLink, PayloadsBeyondTheChannelBuffersAreRefusedBeforeAnyCopy) {
  ready();
  std::vector<uint8_t> big(0x10000 + 4, 0x5A);
  EXPECT_EQ(link_->SetCameraParam(ID_QZ650_SDKPRM_IP_CUSTOM_LUT, big.data(), 0x10001, 0), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_TSEL, big.data(), 0x10001, 0), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(link_->GetCameraParam(0xF0Au, big.data(), 0xFFFFFFFFu, 1), kCAM_API_INTERNAL_ERROR);
  EXPECT_TRUE(ctl_->CallLog().empty());
  EXPECT_EQ(big[0x10000], 0x5A);
  EXPECT_EQ(link_->SetCameraParam(ID_QZ650_SDKPRM_IP_CUSTOM_LUT, big.data(), 0x10000, 0), kCAM_NO_ERROR);
  EXPECT_EQ(ctl_->Parameter(0, 0x1505).size(), 0x10000u);
}

TEST_F(KorvelLink, ResponseStatusAndLibraryResultsConvert) {
  ready();
  struct StatusCase {
    uint32_t status;
    int code;
  };
  for (const StatusCase c : {StatusCase{0x00020005, 106}, StatusCase{0x0000FFFF, 0}, StatusCase{0x00010000, 104},
                             StatusCase{0x0003FFFF, 107}, StatusCase{0x00040000, 6}}) {
    ctl_->InjectStatus(ID_QZ650_CMD_LV_START, -1, c.status, 1);
    EXPECT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_LV_START, 2000), c.code) << std::hex << c.status;
  }
  struct ResultCase {
    uint32_t result, errInfo;
    int code;
  };
  // The time-outs last: a unit that let a command time out is sent nothing more.
  for (const ResultCase c : {ResultCase{1208, 0xE000000D, 0}, ResultCase{1208, 0xE000000F, 0},
                             ResultCase{1208, 0xE0000010, 6}, ResultCase{1208, 0xE0000001, 6},
                             ResultCase{1208, 0xE0000014, 0}, ResultCase{5, 0, 8}, ResultCase{1208, 0xE0000008, 109},
                             ResultCase{1208, 0xE0000007, 109}}) {
    EXPECT_EQ(CCommunicationKorvel::CheckKorvelError(c.result, c.errInfo), c.code) << c.result << " " << c.errInfo;
  }
  for (const ResultCase c : {ResultCase{1208, 0xE000000D, 0}, ResultCase{1208, 0xE000000F, 0},
                             ResultCase{1208, 0xE0000010, 6}, ResultCase{1208, 0xE0000001, 6},
                             ResultCase{1208, 0xE0000014, 0}, ResultCase{5, 0, 8}}) {
    ctl_->InjectResult("Korvel_CmdCtl", 0, c.result, c.errInfo, 1);
    EXPECT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000), c.code) << c.result << " " << c.errInfo;
  }
  // A refused read leaves the caller's buffer as it was.
  ctl_->InjectStatus(ID_QZ650_CMD_PARAM_READ, 0x001, 0x00020000, 1);
  uint32_t word = 0xCAFE;
  EXPECT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &word, 4, 0), 106);
  EXPECT_EQ(word, 0xCAFEu);
  EXPECT_EQ(calls("Korvel_CmdCtl").back().args[5], 2000u);
  EXPECT_FALSE(link_->UnitLost());
  ctl_->InjectResult("Korvel_CmdCtl", 0, 1208, 0xE0000008, 1);
  EXPECT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000), kCAM_COM_TIMEOUT);
  EXPECT_TRUE(traced("CCommunicationKorvel::CheckKorvelError Err:0x04B8 ErrInfo:0xE0000008.\n"));
  EXPECT_TRUE(link_->UnitLost());
  const std::size_t sent = calls("Korvel_CmdCtl").size();
  EXPECT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000), kCAM_COM_TIMEOUT);
  EXPECT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &word, 4, 0), kCAM_COM_TIMEOUT);
  EXPECT_EQ(link_->SetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &word, 4, 0), kCAM_COM_TIMEOUT);
  EXPECT_EQ(calls("Korvel_CmdCtl").size(), sent) << "a command went to a unit that timed out";
}

TEST_F(KorvelLink, DmaFrameDescriptionWithinTheBuffer) {
  ready();
  DmaFrameInfo info = Frame(1936, 1226, 4096, 2);
  info.colorMode = 7;
  ASSERT_EQ(link_->SetDmaFrameInfo(&info), 1);
  EXPECT_EQ(ctl_->Register(0, 1, 0x1000), 0x04CA0790u);
  EXPECT_EQ(ctl_->Register(0, 1, 0x1018), 1280u);
  EXPECT_EQ(link_->DmaTransferSize(), 5025792u);
  DmaFrameInfo back{};
  ASSERT_EQ(link_->GetDmaFrameInfo(&back), 1);
  EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);
  EXPECT_EQ(link_->GetDmaFrameInfo(nullptr), 0);
  EXPECT_EQ(link_->SetDmaFrameInfo(nullptr), 0);

  struct Case {
    DmaFrameInfo info;
    int32_t result;
  };
  const Case cases[] = {
      {Frame(4096, 1200, 4096, 2), 1},  // packed frame exactly the buffer
      {Frame(4096, 1201, 4096, 2), 0},  // packed frame one row over
      {Frame(1936, 1226, 8192, 2), 0},  // transfer over
      {Frame(1920, 2400, 4096, 1), 1},  // transfer exactly the buffer
      {Frame(1920, 2401, 4096, 1), 0},  // one row more
      {Frame(0xFFFF, 0xFFFF, 0xFFFFF000, 4), 0},
  };
  for (const Case& c : cases) {
    ctl_->ClearCallLog();
    EXPECT_EQ(link_->SetDmaFrameInfo(&c.info), c.result) << c.info.width << "x" << c.info.height;
    EXPECT_EQ(calls("Korvel_MemoryWrite").size(), c.result ? 2u : 0u);
  }
  EXPECT_EQ(link_->DmaTransferSize(), kDmaBytes);
  // Without a DMA buffer (the board alone) no frame fits.
  ASSERT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  ready(0);
  EXPECT_EQ(link_->SetDmaFrameInfo(&info), 0);
}

std::vector<uint8_t> ShadingTable(uint8_t seed) {
  std::vector<uint8_t> t(1216u * 8192u);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 13));
  return t;
}

TEST_F(KorvelLink, ShadingTablesGoToTheCameraAndComeBackAcrossTheWindow) {
  ready();
  const auto same = ShadingTable(1);
  const auto six = ShadingTable(6);
  for (uint32_t t = 0; t < 8; ++t)
    ASSERT_EQ(link_->TransferShadingDataToCamera(t == 6 ? six.data() : same.data(), 1936, 1216, 8192, t),
              kCAM_NO_ERROR);
  EXPECT_EQ(ctl_->Register(0, 1, 0x1040), 2560u);
  EXPECT_EQ(ctl_->Register(0, 1, 0x1030), (1216u << 16) | 1936u);
  EXPECT_EQ(ctl_->ShadingTable(0, 6), six);
  EXPECT_EQ(ctl_->ShadingTable(0, 7), same);
  EXPECT_TRUE(ctl_->SameTableMemory(0, 0, 7));
  EXPECT_FALSE(ctl_->SameTableMemory(0, 5, 6));
  const auto dma = calls("Korvel_ShdDataDmaWrite");
  ASSERT_EQ(dma.size(), 8u);
  EXPECT_EQ(dma[0].args[0], 0x980000u);
  EXPECT_EQ(calls("Korvel_BufferUnmap").size(), 8u);
  EXPECT_EQ(ctl_->MappedBuffers(), 1);

  ctl_->ClearCallLog();
  std::vector<uint8_t> back(six.size());
  ASSERT_EQ(link_->GetShadingDataFromMemory(back.data(), static_cast<uint32_t>(back.size()), 6), 1);
  EXPECT_EQ(back, six);
  // 4 MiB from window 0 at 60 MiB, then 5,767,168 bytes from window 1 at 0.
  std::vector<std::vector<uint64_t>> reads;
  std::vector<uint32_t> windows;
  uint32_t window = 0;
  for (const auto& c : ctl_->CallLog()) {
    if (c.function == "Korvel_MemoryBufferWrite" && c.args[0] == 0 && c.args[1] == 0x50) {
      std::memcpy(&window, c.sent.data(), 4);
    }
    if (c.function == "Korvel_MemoryBufferRead" && c.args[0] == 2) {
      reads.push_back(c.args);
      windows.push_back((window >> 20) & 7);
    }
  }
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0], (std::vector<uint64_t>{2, 60u << 20, 4u << 20}));
  EXPECT_EQ(reads[1], (std::vector<uint64_t>{2, 0, 4u << 20}));
  EXPECT_EQ(reads[2], (std::vector<uint64_t>{2, 4u << 20, 5767168u - (4u << 20)}));
  EXPECT_EQ(windows, (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ((ctl_->Register(0, 0, 0x50) >> 20) & 7, 0u);
  EXPECT_EQ(ctl_->Register(0, 1, 0x0008), 0u);

  // A failed chunk fails the read-back, and the window and enable are restored all the same.
  // Reads before each chunk: 0x1040, 0x50; chunk 1; 0x50; chunks 2 and 3.
  for (int skip : {2, 4, 5}) {
    ctl_->InjectResult("Korvel_MemoryBufferRead", skip, 5, 0, 1);
    EXPECT_EQ(link_->GetShadingDataFromMemory(back.data(), static_cast<uint32_t>(back.size()), 6), 0) << skip;
    EXPECT_EQ((ctl_->Register(0, 0, 0x50) >> 20) & 7, 0u);
    EXPECT_EQ(ctl_->Register(0, 1, 0x0008), 0u);
  }
  EXPECT_TRUE(traced("CCommunicationKorvel::GetShadingDataFromMemory Error.\n"));
  ctl_->InjectResult("Korvel_ShdDataDmaWrite", 0, 5, 0, 1);
  EXPECT_EQ(link_->TransferShadingDataToCamera(six.data(), 1936, 1216, 8192, 9), kCAM_WINAPI_ERROR);
  EXPECT_EQ(ctl_->MappedBuffers(), 1);  // the shading buffer is unmapped after a failed transfer too
}

TEST_F(KorvelLink, UserFlagFlashAndConfiguration) {
  ready();
  for (auto [flag, written] : {std::pair{1, 1u}, std::pair{2, 0u}, std::pair{0, 0u}, std::pair{1, 1u}}) {
    ctl_->ClearCallLog();
    ASSERT_EQ(link_->SetUserOFlag(flag), kCAM_NO_ERROR);
    const auto w = calls("Korvel_MemoryWrite");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].args, (std::vector<uint64_t>{1, 0x1988, written})) << flag;
  }
  std::vector<uint8_t> block(korvel::kFlashBlockBytes);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i / 3);
  ASSERT_EQ(link_->WriteFlashMemory(3, 5, block.data()), kCAM_NO_ERROR);
  EXPECT_EQ(ctl_->FlashBlock(0, 5), block);
  std::vector<uint8_t> back(korvel::kFlashBlockBytes);
  ASSERT_EQ(link_->ReadFlashMemory(3, 5, back.data()), kCAM_NO_ERROR);
  EXPECT_EQ(back, block);
  EXPECT_EQ(link_->ReadFlashMemory(1, 5, back.data()), kCAM_WINAPI_ERROR);
  uint32_t config = 0;
  ASSERT_EQ(link_->ReadConfigKorvel(0x70, &config), kCAM_NO_ERROR);
  EXPECT_EQ(config, korvel::BoardSetup{}.configWord);
  EXPECT_TRUE(traced("CCommunicationKorvel::ReadConfig End.\n"));
  uint32_t reg = 0;
  ASSERT_EQ(link_->WriteMemory(1, 0x1010, 4), kCAM_NO_ERROR);
  ASSERT_EQ(link_->ReadMemory(1, 0x1010, &reg), kCAM_NO_ERROR);
  EXPECT_EQ(reg, 4u);
  EXPECT_EQ(link_->InstructCamera(18), kCAM_NO_ERROR);
  EXPECT_EQ(link_->InstructCamera(99), kCAM_NO_ERROR);
}

TEST_F(KorvelLink, TheSettingsFileBesideTheLibraryPresentsItsBoards) {
  ctl_->Reset();  // the linked instance presents nothing; the copy reads its file
  placeCopy(platform::programFolder() / platform::moduleFileName("Korvel64"), "[Board0]\n");
  ASSERT_EQ(link_->Initialize(0, 0), kCAM_NO_ERROR);
  CCommunicationKorvel second;
  EXPECT_EQ(second.Initialize(1, 0), kCAM_WINAPI_ERROR);  // device 2 is not there
  auto status = [&] {
    uint32_t s = 0;
    EXPECT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &s, 4, 0), kCAM_NO_ERROR);
    return s & 0xFFFF;
  };
  EXPECT_EQ(status(), 1u);
  ASSERT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_ON_REQ, 10000), kCAM_NO_ERROR);
  EXPECT_EQ(status(), 2u);
  ASSERT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000), kCAM_NO_ERROR);
  EXPECT_EQ(status(), 1u);
  char unit[32] = {};
  char board[72] = {};
  ASSERT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_CU_ID, unit, 32, 0), kCAM_NO_ERROR);
  ASSERT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_PCI_ID, board, 72, 0), kCAM_NO_ERROR);
  EXPECT_EQ(std::string(unit, 6), "R73590");
  EXPECT_EQ(std::string(board, 8), std::string("PSYS\0\0\0\0", 8));
  // The linked instance saw none of it.
  EXPECT_TRUE(ctl_->CallLog().empty());
  ASSERT_EQ(link_->Finalize(), kCAM_NO_ERROR);

  // Keys of a board, and a unit whose power-on is ignored.
  link_ = std::make_unique<CCommunicationKorvel>();
  const auto file = placeCopy(platform::programFolder() / platform::moduleFileName("Korvel64"),
                              "[Board1]\nName=PBRD\nUnit=QZU900\nStatus=2\nError=0x2015\nPowerOn=0\n");
  ASSERT_EQ(link_->Initialize(1, 0), kCAM_NO_ERROR);
  uint32_t error = 0;
  ASSERT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &error, 4, 0), kCAM_NO_ERROR);
  EXPECT_EQ(error, 0x2015u);
  EXPECT_EQ(status(), 2u);
  ASSERT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000), kCAM_NO_ERROR);
  ASSERT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_ON_DEFAULT_REQ, 10000), kCAM_NO_ERROR);
  EXPECT_EQ(status(), 1u);
  ASSERT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_CU_ID, unit, 32, 0), kCAM_NO_ERROR);
  ASSERT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_PCI_ID, board, 72, 0), kCAM_NO_ERROR);
  EXPECT_EQ(std::string(unit, 6), "QZU900");
  EXPECT_EQ(std::string(board, 4), "PBRD");
  ASSERT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  EXPECT_FALSE(loaded(file));
}

// A settings file that loops on itself presents no board and fails cleanly; one
// of thousands of repeated sections is read once and its first section wins.
TEST_F(KorvelLink, AHostileSettingsFileOpensCleanlyAndAtOnce) {
  const auto from = platform::programFolder() / platform::moduleFileName("Korvel64");
  auto file = placeCopy(from);
  const auto ini = file.parent_path() / "Korvel64.ini";
  std::filesystem::create_symlink(ini, ini);
  EXPECT_EQ(link_->Initialize(0, 0), kCAM_WINAPI_ERROR);
  EXPECT_FALSE(loaded(file));
  std::filesystem::remove(ini);

  link_ = std::make_unique<CCommunicationKorvel>();
  std::string text = "[Board1]\nName=PBRD\nUnit=QZU901\n";
  for (int i = 0; i < 4000; ++i) text += "[Board1]\nName=XXXX\nUnit=QZU000\n";
  file = placeCopy(from, text);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(link_->Initialize(1, 0), kCAM_NO_ERROR);
  // Every section was read again for every key: 4000 sections took two minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  char unit[32] = {};
  ASSERT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_CU_ID, unit, 32, 0), kCAM_NO_ERROR);
  EXPECT_EQ(std::string(unit, 6), "QZU901");
  ASSERT_EQ(link_->Finalize(), kCAM_NO_ERROR);
}

TEST_F(KorvelLink, APowerOnLongerThanItsTimeOutTimesOut) {
  korvel::BoardSetup slow;
  slow.powerOnMs = 300;
  ctl_->PresentBoard(0, slow);
  ready();
  EXPECT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_ON_REQ, 50), kCAM_COM_TIMEOUT);
  EXPECT_EQ(ctl_->Status(0), 1);
  // The unit that did not answer in time is taken as lost: the next power-on is not sent.
  EXPECT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_ON_REQ, 10000), kCAM_COM_TIMEOUT);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(ctl_->Status(0), 1);
  // A link opened again asks the unit again.
  link_->Finalize();
  ASSERT_EQ(link_->Initialize(0, 0), kCAM_NO_ERROR);
  EXPECT_EQ(link_->SetCameraCommand(ID_QZ650_CMD_CU_ON_REQ, 10000), kCAM_NO_ERROR);
  EXPECT_EQ(ctl_->Status(0), 2);
}

TEST_F(KorvelLink, EepromBehindItsAddressAndDataParameters) {
  ready();
  // Word address 0x5C00 (byte 0xB800): the contrast curve of mode 0, segment 0: {0, 0, 1, 0}.
  const uint32_t address[2] = {0x5C00, 8};
  ASSERT_EQ(link_->SetCameraParam(ID_QZ650_SDKPRM_EEPROM_ADR, address, 8, 0), kCAM_NO_ERROR);
  float segment[4] = {};
  ASSERT_EQ(link_->GetCameraParam(ID_QZ650_SDKPRM_EEPROM_DATA, segment, 16, 0), kCAM_NO_ERROR);
  EXPECT_EQ(segment[2], 1.0f);
  EXPECT_EQ(segment[3], 0.0f);
  const uint8_t bytes[4] = {9, 8, 7, 6};
  const uint32_t at[2] = {0x10, 2};
  ASSERT_EQ(link_->SetCameraParam(ID_QZ650_SDKPRM_EEPROM_ADR, at, 8, 0), kCAM_NO_ERROR);
  ASSERT_EQ(link_->SetCameraParam(ID_QZ650_SDKPRM_EEPROM_DATA, bytes, 4, 0), kCAM_NO_ERROR);
  const auto eeprom = ctl_->Eeprom(0);
  EXPECT_EQ(std::vector<uint8_t>(eeprom.begin() + 0x20, eeprom.begin() + 0x24), std::vector<uint8_t>(bytes, bytes + 4));
}

// A shift sequence takes one frame per request at the positions 0 to 8 and again from 0, starting
// the camera's still at each position 0 and numbering the frames from 1; Finalize ends a sequence
// that waits for its next request.
TEST_F(KorvelLink, AShiftSequenceMovesThroughItsNinePositionsAndFinalizeEndsIt) {
  korvel::BoardSetup unitOn;
  unitOn.status = 2;
  ctl_->PresentBoard(0, unitOn);
  platform::createThreadQueue();
  ready();
  link_->SetReceiveThreadId(platform::currentThreadId());
  DmaFrameInfo info = Frame(64, 8, 4096, 2);
  ASSERT_EQ(link_->SetDmaFrameInfo(&info), 1);
  std::vector<uint32_t> numbers;
  for (int frame = 0; frame < 11; ++frame) {
    ASSERT_EQ(link_->InstructCamera(frame == 0 ? ID_QZ650_SDKCMD_SFT_START : ID_QZ650_SDKCMD_SFT_NEXT), kCAM_NO_ERROR);
    const auto m = platform::getThreadMessage(10s);
    ASSERT_TRUE(m.has_value()) << frame;
    ASSERT_EQ(m->message, 0x8102u);
    ASSERT_NE(m->wParam, 0u) << "frame " << frame << " failed with " << m->lParam;
    auto* record = reinterpret_cast<KorvelFrameBuffer*>(m->wParam);
    numbers.push_back(record->frameNumber);
    record->inUse = 0;
  }
  std::vector<uint64_t> positions;
  for (const auto& c : calls("Korvel_MemoryWrite"))
    if (c.args[0] == 1 && c.args[1] == Korvel_REG_ADR_SHIFT_INDEX) positions.push_back(c.args[2]);
  EXPECT_EQ(positions, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1}));
  std::size_t starts = 0;
  for (const auto& c : calls("Korvel_CmdCtl")) starts += c.args[1] == ID_QZ650_CMD_STL_START ? 1 : 0;
  EXPECT_EQ(starts, 2u);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(traced("CCommunicationKorvel::RequestCameraFrameThread_Sft Korvel_MemoryWrite( "
                     "Korvel_REG_ADR_SHIFT_INDEX = 8 )\n"));
  // The thread now waits for its next request: Finalize releases it.
  const auto from = std::chrono::steady_clock::now();
  EXPECT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - from, 10s);
  EXPECT_FALSE(link_->ShiftThreadRunning());
  platform::closeThreadQueue();
}

// The shift handlers without their thread, and a sequence stopped or cancelled.
TEST_F(KorvelLink, ShiftRequestsWithoutTheThreadAndTheEndsOfASequence) {
  EXPECT_EQ(link_->InstructCamera(ID_QZ650_SDKCMD_SFT_START), static_cast<tagCAM_ERROR>(97));
  EXPECT_EQ(link_->InstructCamera(ID_QZ650_SDKCMD_SFT_NEXT), static_cast<tagCAM_ERROR>(97));
  EXPECT_EQ(link_->InstructCamera(ID_QZ650_SDKCMD_SFT_CANCEL), static_cast<tagCAM_ERROR>(98));
  EXPECT_EQ(link_->InstructCamera(ID_QZ650_SDKCMD_SFT_STOP), static_cast<tagCAM_ERROR>(98));
  korvel::BoardSetup stalled;
  stalled.status = 2;
  stalled.stall = true;
  ctl_->PresentBoard(0, stalled);
  platform::createThreadQueue();
  ready();
  link_->SetReceiveThreadId(platform::currentThreadId());
  DmaFrameInfo info = Frame(64, 8, 4096, 2);
  ASSERT_EQ(link_->SetDmaFrameInfo(&info), 1);
  // Cancelled while it waits for the frame: reported as a cancellation, the still stopped.
  ASSERT_EQ(link_->InstructCamera(ID_QZ650_SDKCMD_SFT_START), kCAM_NO_ERROR);
  for (int i = 0; i < 1000 && calls("Korvel_ExtInterruptWait").empty(); ++i) std::this_thread::sleep_for(10ms);
  std::optional<platform::ThreadMessage> m;
  // Only a wait in progress is cancelled: asked again until the thread has met it.
  for (int i = 0; i < 200 && !m; ++i) {
    ASSERT_EQ(link_->InstructCamera(ID_QZ650_SDKCMD_SFT_CANCEL), kCAM_NO_ERROR);
    m = platform::getThreadMessage(50ms);
  }
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->wParam, 0u);
  EXPECT_EQ(m->lParam, 3);
  EXPECT_TRUE(traced("CCommunicationKorvel::DispatchCmdSftCancel Start.\n"));
  // A stop once the sequence has ended posts nothing.
  ASSERT_EQ(link_->InstructCamera(ID_QZ650_SDKCMD_SFT_STOP), kCAM_NO_ERROR);
  EXPECT_FALSE(platform::getThreadMessage(200ms).has_value());
  EXPECT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  platform::closeThreadQueue();
}

}  // namespace
