// Data kept in the QZ660 through the exported functions: EEPROM areas and
// their chunks, memory, flash and processor memory ranges, logs, pixel-defect
// lists, lamp and filter, single properties, internal parameters and the
// firmware update with its progress.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

#include "qz660test.h"

namespace qz660test {
namespace {

class Qz660MaintenanceTest : public Qz660Test {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    attach();
    ASSERT_EQ(open(), 0);
  }
  // The camera-bound calls of that command: (parameter words, data bytes).
  std::vector<std::pair<std::vector<uint32_t>, std::size_t>> callsOf(uint32_t command) const {
    std::vector<std::pair<std::vector<uint32_t>, std::size_t>> out;
    for (const auto& c : device_->calls())
      if (c.params[0] == command) out.emplace_back(std::vector<uint32_t>(c.params + 1, c.params + 5), c.data.size());
    return out;
  }
};

TEST_F(Qz660MaintenanceTest, EepromTransfersGoInChunksOf512BytesToTheirArea) {
  std::vector<uint16_t> words(300);
  std::iota(words.begin(), words.end(), uint16_t{1000});
  const uint32_t adjustment = 0x80000000u | 16;
  ASSERT_EQ(CAM_EST_SetEepromDataEx(camera_, 1, adjustment, 300, words.data()), 1);
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_ADJ_SET),
            (std::vector<std::pair<std::vector<uint32_t>, std::size_t>>{{{16, 256, 0, 0}, 512}, {{272, 44, 0, 0}, 88}}));
  EXPECT_TRUE(callsOf(core::CORE_CMD_ID_PARAM_SET).empty());

  std::vector<uint16_t> back(300, 0);
  ASSERT_EQ(CAM_EST_GetEepromDataEx(camera_, 1, adjustment, 300, back.data()), 1);
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_ADJ_GET),
            (std::vector<std::pair<std::vector<uint32_t>, std::size_t>>{{{16, 256, 0, 0}, 0}, {{272, 44, 0, 0}, 0}}));
  EXPECT_EQ(back, words);
  // The parameter area is another: still empty there.
  ASSERT_EQ(CAM_EST_GetEepromDataEx(camera_, 1, 16, 300, back.data()), 1);
  EXPECT_EQ(back, std::vector<uint16_t>(300, 0));

  // The whole parameter area: 512 bytes from word 0.
  std::vector<uint16_t> all(256);
  std::iota(all.begin(), all.end(), uint16_t{7});
  ASSERT_EQ(CAM_EST_SetEepromDataAllEx(camera_, 1, all.data()), 1);
  std::vector<uint16_t> allBack(256, 0);
  ASSERT_EQ(CAM_EST_GetEepromDataAllEx(camera_, 2, allBack.data()), 1);
  EXPECT_EQ(allBack, all);

  // Nothing to send: success without a command.
  const std::size_t sets = callsOf(core::CORE_CMD_ID_PARAM_SET).size();
  EXPECT_EQ(CAM_EST_SetEepromDataEx(camera_, 1, 0, 0, words.data()), 1);
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_PARAM_SET).size(), sets);
}

TEST_F(Qz660MaintenanceTest, EepromRefusalsAndAChunkThatBringsNothing) {
  std::vector<uint16_t> buffer(600, 0);
  EXPECT_EQ(CAM_EST_GetEepromDataEx(camera_, 1, 0, 10, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(CAM_EST_GetEepromDataEx(camera_, 0, 0, 10, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  // The second chunk comes back empty: the read ends with 6 instead of asking forever.
  ASSERT_EQ(CAM_EST_GetEepromDataEx(camera_, 1, 0, 1, buffer.data()), 1);
  controls_->emptyEepromReads(1);
  EXPECT_EQ(CAM_EST_GetEepromDataEx(camera_, 1, 0, 10, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  controls_->emptyEepromReads(1);
  EXPECT_EQ(CAM_EST_GetEepromDataAllEx(camera_, 1, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  controls_->failCommand(core::CORE_CMD_ID_PARAM_SET);
  EXPECT_EQ(CAM_EST_SetEepromDataEx(camera_, 1, 0, 10, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  // Only while idle.
  std::vector<uint8_t> live(2048 * 1500 * 4);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live.data()), 1);
  EXPECT_EQ(CAM_EST_GetEepromDataEx(camera_, 1, 0, 10, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  // Stopped before the live buffer goes away: the frame thread writes into it.
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

TEST_F(Qz660MaintenanceTest, MemoryFlashAndProcessorRanges) {
  std::vector<uint32_t> words = {0x11223344, 0x55667788};
  ASSERT_EQ(CAM_EST_SetMemoryDataEx(camera_, 1, 0x1000, 8, words.data()), 1);
  std::vector<uint32_t> back(2, 0);
  ASSERT_EQ(CAM_EST_GetMemoryDataEx(camera_, 1, 0x1000, 8, back.data()), 1);
  EXPECT_EQ(back, words);
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_MEMORY_READ).front().first, (std::vector<uint32_t>{0x1000, 8, 0, 0}));

  struct Case {
    const char* what;
    bool cpu;
    uint32_t address, size;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"flash one below its start", false, 0x3FFFFFFF, 16, false},
      {"flash 16 below its end, 16", false, 0x50000000 - 16, 16, true},
      {"flash 16 below its end, 17", false, 0x50000000 - 16, 17, false},
      {"flash whose end wraps", false, 0x4FFFFFF0, 0xFFFFFFF0, false},
      {"processor 2 above its start", true, 0x9B000002, 4, false},
      {"processor at its start", true, 0x9B000000, 8, true},
      {"processor size not of words", true, 0x9B000000, 6, false},
      {"processor up to its end", true, 0xA0000000 - 8, 8, true},
      {"processor whose end wraps", true, 0x9FFFFFF0, 0xFFFFFFF0, false},
  };
  std::vector<uint8_t> buffer(64, 0);
  for (const auto& c : cases) {
    const uint32_t command = c.cpu ? core::CORE_CMD_ID_REG_READ : core::CORE_CMD_ID_FLASH_READ;
    const std::size_t before = callsOf(command).size();
    const int result = c.cpu ? CAM_EST_GetFWCPUMemoryDataEx(camera_, 1, c.address, c.size, buffer.data())
                             : CAM_EST_GetFWMemoryDataEx(camera_, 1, c.address, c.size, buffer.data());
    EXPECT_EQ(result, c.accepted ? 1 : 0) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM) << c.what;
      EXPECT_EQ(callsOf(command).size(), before) << c.what;
      continue;
    }
    ASSERT_EQ(callsOf(command).size(), before + 1) << c.what;
    EXPECT_EQ(callsOf(command).back().first, (std::vector<uint32_t>{c.address, c.size, 0, 0})) << c.what;
    for (uint32_t i = 0; i < c.size; ++i)
      ASSERT_EQ(buffer[i], c.cpu ? coresim::Qz660Controls::registerByte(c.address + i)
                                 : coresim::Qz660Controls::flashByte(c.address + i))
          << c.what;
  }
  EXPECT_EQ(CAM_EST_GetFWMemoryDataEx(camera_, 1, 0x40000000, 4, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
}

TEST_F(Qz660MaintenanceTest, LogsReportTheirSizesAndTheCrashLogItsHead) {
  controls_->setCrashLog(std::vector<uint8_t>(100, 0xC5));
  uint32_t size = 0;
  ASSERT_EQ(CAM_GetLogData(camera_, 1, static_cast<tagCAM_OUTPUT_LOG_ID>(1), nullptr, &size), 1);
  EXPECT_EQ(size, 132u);
  std::vector<uint8_t> buffer(size, 0);
  ASSERT_EQ(CAM_GetLogData(camera_, 1, static_cast<tagCAM_OUTPUT_LOG_ID>(1), buffer.data(), &size), 1);
  EXPECT_EQ(buffer[32], 0xC5);
  EXPECT_EQ(buffer[131], 0xC5);
  // Read, the camera starts its crash log anew: empty, size 0, and a read with a buffer fails.
  EXPECT_EQ(controls_->crashLogSize(), 0u);
  ASSERT_EQ(CAM_GetLogData(camera_, 1, static_cast<tagCAM_OUTPUT_LOG_ID>(1), nullptr, &size), 1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(CAM_GetLogData(camera_, 1, static_cast<tagCAM_OUTPUT_LOG_ID>(1), buffer.data(), &size), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);

  controls_->setCameraLog({'l', 'o', 'g', '!'});
  ASSERT_EQ(CAM_GetLogData(camera_, 1, static_cast<tagCAM_OUTPUT_LOG_ID>(0), nullptr, &size), 1);
  EXPECT_EQ(size, 4u);
  char text[5] = {};
  ASSERT_EQ(CAM_GetLogData(camera_, 1, static_cast<tagCAM_OUTPUT_LOG_ID>(0), text, &size), 1);
  EXPECT_STREQ(text, "log!");
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_LOG_GET).back().first, (std::vector<uint32_t>{4, 0, 0, 0}));

  EXPECT_EQ(CAM_GetLogData(camera_, 1, static_cast<tagCAM_OUTPUT_LOG_ID>(2), nullptr, &size), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(CAM_GetLogData(camera_, 1, static_cast<tagCAM_OUTPUT_LOG_ID>(0), nullptr, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(CAM_GetLogData(camera_, 0, static_cast<tagCAM_OUTPUT_LOG_ID>(0), nullptr, &size), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
}

TEST_F(Qz660MaintenanceTest, PixelDefectListsAndTheirCounts) {
  const std::vector<uint32_t> entries = {0x00010002, 0x00030004, 0x00050006};
  ASSERT_EQ(CAM_EST_SetPixelDefectData(camera_, 0, 1, 2, 3, entries.data()), 1);
  EXPECT_EQ(controls_->pixelDefects(1, 2), entries);
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_PDC_SET_INFO).back().first, (std::vector<uint32_t>{1, 2, 3, 0}));
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_PDC_SET_DATA).back(),
            (std::pair<std::vector<uint32_t>, std::size_t>{{1, 2, 0, 3}, 12}));
  uint32_t count = 0;
  ASSERT_EQ(CAM_EST_GetPixelDefectData(camera_, 0, 1, 2, &count, nullptr), 1);
  EXPECT_EQ(count, 3u);
  std::vector<uint32_t> back(3, 0);
  ASSERT_EQ(CAM_EST_GetPixelDefectData(camera_, 0, 1, 2, &count, back.data()), 1);
  EXPECT_EQ(back, entries);

  // Count 0 clears the list with the information command alone.
  const std::size_t dataCalls = callsOf(core::CORE_CMD_ID_PDC_SET_DATA).size();
  ASSERT_EQ(CAM_EST_SetPixelDefectData(camera_, 0, 1, 2, 0, nullptr), 1);
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_PDC_SET_DATA).size(), dataCalls);
  EXPECT_TRUE(controls_->pixelDefects(1, 2).empty());

  EXPECT_EQ(CAM_EST_SetPixelDefectData(camera_, 0, 1, 2, 3, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(CAM_EST_GetPixelDefectData(camera_, 0, 1, 2, nullptr, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  // A count whose bytes pass 32 bits is refused before anything is sent.
  const std::size_t infoCalls = callsOf(core::CORE_CMD_ID_PDC_SET_INFO).size();
  EXPECT_EQ(CAM_EST_SetPixelDefectData(camera_, 0, 1, 2, 0x40000001u, entries.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_PDC_SET_INFO).size(), infoCalls);
  count = 0x40000001u;
  EXPECT_EQ(CAM_EST_GetPixelDefectData(camera_, 0, 1, 2, &count, back.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
}

TEST_F(Qz660MaintenanceTest, LampFilterPropertiesAndInternalParameters) {
  ASSERT_EQ(CAM_SetDevicePartsState(camera_, 1, static_cast<tagCAM_DEVICE_PARTS_STATE>(0), 2), 1);
  EXPECT_EQ(controls_->lamp(), 2u);
  EXPECT_EQ(callsOf(core::CORE_CMD_ID_LED_CMD).back().first, (std::vector<uint32_t>{0, 0, 2, 0}));
  uint32_t state = 9;
  ASSERT_EQ(CAM_GetDevicePartsState(camera_, 1, static_cast<tagCAM_DEVICE_PARTS_STATE>(0), &state), 1);
  EXPECT_EQ(state, 2u);
  ASSERT_EQ(CAM_GetDevicePartsState(camera_, 1, static_cast<tagCAM_DEVICE_PARTS_STATE>(1), &state), 1);
  EXPECT_EQ(state, 1u);
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  for (const Case& c : std::vector<Case>{
           {"filter set", [&] { return CAM_SetDevicePartsState(camera_, 1, static_cast<tagCAM_DEVICE_PARTS_STATE>(1), 0); }},
           {"lamp state 3", [&] { return CAM_SetDevicePartsState(camera_, 1, static_cast<tagCAM_DEVICE_PARTS_STATE>(0), 3); }},
           {"parts 2", [&] { return CAM_GetDevicePartsState(camera_, 1, static_cast<tagCAM_DEVICE_PARTS_STATE>(2), &state); }},
           {"null state", [&] { return CAM_GetDevicePartsState(camera_, 1, static_cast<tagCAM_DEVICE_PARTS_STATE>(0), nullptr); }},
           {"property of three", [&] {
              uint32_t v[4] = {};
              return CAM_EST_SetCameraEx(camera_, 1, 50, reinterpret_cast<uint16_t*>(v), 3);
            }},
           {"kind 1", [&] {
              int32_t value = 0;
              return CAM_EST_GetInternalParameterEx(camera_, 1, 1, &value);
            }},
           {"kind 2 without output", [&] { return CAM_EST_GetInternalParameterEx(camera_, 1, 2, nullptr); }},
       }) {
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM) << c.what;
  }
  // The model's value, not the family's 12.
  int32_t value = 0;
  ASSERT_EQ(CAM_EST_GetInternalParameterEx(camera_, 1, 2, &value), 1);
  EXPECT_EQ(value, 13);

  uint32_t four[4] = {0x10001, 2, 3, 4};
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 50, reinterpret_cast<uint16_t*>(four), 4), 1);
  EXPECT_EQ(device_->property(50), (std::vector<uint32_t>{0x10001, 2, 3, 4}));
  uint16_t low[4] = {};
  int32_t count = 4;
  ASSERT_EQ(CAM_EST_GetCameraEx(camera_, 1, 50, low, &count), 1);
  EXPECT_EQ(std::vector<uint16_t>(low, low + 4), (std::vector<uint16_t>{1, 2, 3, 4}));
  count = 0;
  EXPECT_EQ(CAM_EST_GetCameraEx(camera_, 1, 50, low, &count), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
}

TEST_F(Qz660MaintenanceTest, AnUpdateReportsItsStepsAndTheCamerasEnd) {
  std::vector<uint8_t> image(5000, 0xAB);
  tagCAM_EST_UPDATE_DATA data{0, {}, static_cast<uint32_t>(image.size()), image.data()};
  EXPECT_EQ(CAM_EST_UpdateEx(camera_, 1, &data), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  tagCAM_EST_UPDATE_DATA bad = data;
  bad.kTarget = static_cast<tagCAM_EST_UPDATE_TARGET>(1);
  EXPECT_EQ(CAM_EST_UpdateEx(camera_, 0, &bad), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  bad = data;
  bad.dwSize = 0;
  EXPECT_EQ(CAM_EST_UpdateEx(camera_, 0, &bad), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);

  ASSERT_EQ(CAM_EST_UpdateEx(camera_, 0, &data), 1);
  ASSERT_TRUE(callbacks_.waitFor(17, 5));
  std::vector<uint64_t> steps;
  for (const auto& n : callbacks_.of(17)) steps.push_back(n.wParam);
  EXPECT_EQ(steps, (std::vector<uint64_t>{1, 33, 66, 99, 100}));
  EXPECT_EQ(controls_->firmwareBytes(), image.size());
  EXPECT_EQ(state(), DIO_STATE_ERROR);
}

TEST_F(Qz660MaintenanceTest, TheHundredComesLastAfterTheUpdateStateAndADeleteOnItSucceeds) {
  std::vector<uint8_t> image(3000, 0x5A);
  tagCAM_EST_UPDATE_DATA data{0, {}, static_cast<uint32_t>(image.size()), image.data()};
  // Each run opens a camera of its own.
  ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
  for (int run = 0; run < 20; ++run) {
    Callbacks seen;
    std::atomic<int> stateAtHundred{-1};
    seen.onNotice = [&](CCameraCore* camera, const Notice& n) {
      if (n.id == kDIO_UPDATE_PROGRESS && n.wParam == 100)
        stateAtHundred = dynamic_cast<CCameraQZDIO*>(camera)->GetState();
    };
    camera_ = static_cast<CCameraCore*>(CAM_CreateCameraEx("QZ660:1", 1));
    ASSERT_NE(camera_, nullptr) << run;
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &Callbacks::Entry, &seen), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
    ASSERT_TRUE(seen.waitFor(kCAM_INITCAMERAEX)) << run;
    ASSERT_EQ(CAM_EST_UpdateEx(camera_, 0, &data), 1) << run;
    ASSERT_TRUE(seen.waitFor(kDIO_UPDATE_PROGRESS, 5)) << run;
    // The application deletes the camera as soon as the end is reported.
    ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1) << run << ": error " << lastError();
    camera_ = nullptr;
    std::vector<uint64_t> steps;
    for (const auto& n : seen.of(kDIO_UPDATE_PROGRESS)) steps.push_back(n.wParam);
    EXPECT_EQ(steps, (std::vector<uint64_t>{1, 33, 66, 99, 100})) << run;
    EXPECT_EQ(stateAtHundred.load(), DIO_STATE_ERROR) << run;
  }
}

TEST_F(Qz660MaintenanceTest, AFailedImageTransferLeavesTheCameraIdle) {
  std::vector<uint8_t> image(100, 1);
  tagCAM_EST_UPDATE_DATA data{0, {}, static_cast<uint32_t>(image.size()), image.data()};
  controls_->failCommand(core::CORE_CMD_ID_FIRMUP_SEND);
  ASSERT_EQ(CAM_EST_UpdateEx(camera_, 0, &data), 1);
  ASSERT_TRUE(eventually([&] { return state() == DIO_STATE_IDLE; }));
  ASSERT_TRUE(callbacks_.waitFor(17, 2));
  std::this_thread::sleep_for(300ms);
  std::vector<uint64_t> steps;
  for (const auto& n : callbacks_.of(17)) steps.push_back(n.wParam);
  EXPECT_EQ(steps, (std::vector<uint64_t>{1, 33}));
  EXPECT_EQ(callbacks_.count(16), 0u);
}

}  // namespace
}  // namespace qz660test
