#pragma once
// The fixture of the simulated-board tests: a folder of their own as the
// working directory (the memory files), a settings file of their own, and
// helpers that take frames as the camera driver does.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "platform/ini.h"
#include "test_support.h"

struct Simulator : ::testing::Test {
  // Large frames under a thread checker on a loaded machine take their time.
  static constexpr std::chrono::milliseconds kFrameWait{30000};

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("boardex-sim-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);  // the memory files live in the working directory
    ini = dir / "Sencor.ini";
    CCameraBoardQZSimulator::SetSettingsFile(ini);
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    CCameraBoardQZSimulator::SetSettingsFile({});
    std::filesystem::remove_all(dir);
  }
  void Set(const char* key, const char* value) { platform::ini::writeString(ini, "Simulator", key, value); }
  std::string Get(const char* key) { return platform::ini::getString(ini, "Simulator", key, "<none>"); }

  // Writes a parameter as the camera driver does, from bytes.
  static tagMALRESULT Param(CCameraBoardQZSimulator& board, int id, std::vector<uint8_t> bytes) {
    std::vector<uint16_t> words((bytes.size() + 1) / 2, 0);
    if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
    return board.SetCameraParam(static_cast<tagE_PRMID>(id), words.data(), static_cast<long>(bytes.size()));
  }

  // Tables that give every byte back unchanged, unit white gains and no
  // brightness: the effects then leave the source's bytes as they are.
  static void Neutral(CCameraBoardQZSimulator& board) {
    const int index = board.ModelIndex();
    const bool wide = index >= 1 && index <= 6;  // 4096 words, entry k at word 16 k
    const int shift = wide ? 4 : 3;
    const int scale = (index == 1 || index == 6) ? 4 : 2;
    std::vector<uint16_t> table(wide ? 4096 : 2048);
    for (size_t j = 0; j < table.size(); ++j) table[j] = static_cast<uint16_t>((j >> shift) << scale);
    for (int id = 55; id <= 57; ++id)
      ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(id), table.data(), static_cast<long>(table.size() * 2)),
                MAL_OK);
    ASSERT_EQ(Param(board, 37, {0, 1, 0, 1, 0, 1}), MAL_OK);  // white gains 1
    ASSERT_EQ(Param(board, 19, {0}), MAL_OK);                 // no brightness
  }

  // Takes one live frame into the buffer.
  static void Live(CCameraBoardQZSimulator& board, CallRecorder& calls, std::vector<uint8_t>& frame) {
    const size_t before = calls.count(MM_READDATA_COMPLETE);
    ASSERT_EQ(board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0), MAL_OK);
    ASSERT_EQ(board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size())), MAL_OK);
    ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
    ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, before + 1, kFrameWait));
  }

  // Takes a one-part still into the buffer and acknowledges its transfer.
  static void Still(CCameraBoardQZSimulator& board, CallRecorder& calls, std::vector<uint8_t>& frame) {
    const size_t before = calls.count(MM_READDATA_COMPLETE);
    ASSERT_EQ(board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0), MAL_OK);
    ASSERT_EQ(board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size())), MAL_OK);
    ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(18)), MAL_OK);  // still with go
    ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, before + 1, kFrameWait));
    ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(21)), MAL_OK);
  }

  std::filesystem::path dir, old, ini;
};
