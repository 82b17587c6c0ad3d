// Simulated board: firmware-update emulation and the memory files.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "platform/regular_file.h"

namespace {

uint64_t tickMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

constexpr const char* kBoardMemoryFile = "_PCIMemory.mem";
constexpr const char* kUpdateFile = "_FWorFPGAMemory.mem";
constexpr size_t kFlashSizes[4] = {1 << 20, 1 << 20, 2 << 20, 2 << 20};

}  // namespace

void CCameraBoardQZSimulator::LoadBoardMemory() {
  std::lock_guard lock(m_memoryLock);
  m_boardMemory.assign(kBoardMemoryBytes, 0);
  if (std::FILE* f = platform::openRegularFile(kBoardMemoryFile)) {
    const size_t n = std::fread(m_boardMemory.data(), 1, m_boardMemory.size(), f);
    (void)n;  // a short file leaves the rest zero
    std::fclose(f);
  }
}

void CCameraBoardQZSimulator::StoreBoardMemory() {
  std::lock_guard lock(m_memoryLock);
  if (m_boardMemory.size() != kBoardMemoryBytes) return;
  platform::writeRegularFile(kBoardMemoryFile, m_boardMemory.data(), m_boardMemory.size());
}

void CCameraBoardQZSimulator::UpdateErase() {
  std::lock_guard lock(m_memoryLock);
  m_eraseTick = tickMilliseconds();
  SetRegister(0x0F32, {1});
  m_updateImage.assign(kUpdateImageBytes, 0);
  m_updateFill = 0;
  for (int i = 0; i < 4; ++i) m_flash[i].assign(kFlashSizes[i], 0xFF);
  SetRegister(0x0F32, {2});
}

void CCameraBoardQZSimulator::StepCountdown(int32_t& countdown, bool writeErrors) {
  if (countdown >= 0) --countdown;
  if (countdown < 0) {
    if (writeErrors) {
      countdown = m_testPathMode == 3 ? 3 : m_testPathMode == 4 ? 4 : 0;
      SettingInt("ROM Update Write Error", 0);
    } else {
      countdown = m_testPathMode == 1 ? 3 : m_testPathMode == 2 ? 4 : 0;
      SettingInt("ROM Update Checksum Error", 0);
    }
  }
}

void CCameraBoardQZSimulator::UpdateWriteBlock(bool retry) {
  std::lock_guard lock(m_memoryLock);
  (retry ? m_retryTick : m_writeTick) = tickMilliseconds();
  SetRegister(0x0F32, {3});
  size_t n = m_addressedBlocks ? m_lastBlockWriteBytes : RegisterU32(0x0F31);
  if (m_updateImage.empty()) m_updateImage.assign(kUpdateImageBytes, 0);
  if (retry) m_updateFill = m_updateFill >= n ? m_updateFill - n : 0;
  // Blocks stay inside the board memory and the update image.
  n = std::min({n, m_boardMemory.size() - 0x40000, m_updateImage.size() - m_updateFill});
  const int target = RegisterByte(0x0F30, 0);
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = m_boardMemory[0x40000 + i];
    const size_t pos = m_updateFill++;
    m_updateImage[pos] = b;
    if (target >= 0 && target <= 3 && pos < m_flash[target].size()) m_flash[target][pos] = b;
    sum += b;
  }
  std::vector<uint8_t> checksum = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
                                   static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 24)};
  checksum[0] = static_cast<uint8_t>(checksum[0] + m_checksumErrors);
  SetRegister(0x0F33, checksum);
  StepCountdown(m_checksumErrors, false);
  SetRegister(0x0F32, {4});
}

void CCameraBoardQZSimulator::UpdateStep() {
  const std::string status = Setting("ROM Status", "Auto");
  if (strncasecmp(status.c_str(), "Auto", 4) != 0) {
    static const char* const kNames[] = {"Idle", "Erasing", "Erased", "Writing", "Written", "Erase Error", "Write Error"};
    uint8_t value = 0;
    for (uint8_t i = 0; i < 7; ++i)
      if (strncasecmp(status.c_str(), kNames[i], std::strlen(kNames[i])) == 0) value = i;
    SetRegister(0x0F32, {value});
  }
  const uint64_t now = tickMilliseconds();
  std::vector<uint16_t> words;  // every word that fell due, sent once the memory lock is free
  {
    std::lock_guard lock(m_memoryLock);
    if (m_eraseTick && now > m_eraseTick + 1000) {
      m_eraseTick = 0;
      words.push_back(0x0F00);
    }
    auto blockDone = [&](uint64_t& tick, uint64_t delay, uint16_t success) {
      if (!tick || now <= tick + delay) return;
      tick = 0;
      if (m_writeErrors == 0) {
        words.push_back(success);
      } else {
        SetRegister(0x0F32, {6});
        words.push_back(0x0F03);
      }
      StepCountdown(m_writeErrors, true);
    };
    blockDone(m_writeTick, 20, 0x0F01);
    blockDone(m_retryTick, 30, 0x0F02);
  }
  for (const uint16_t word : words) SendWord(word);
}

void CCameraBoardQZSimulator::EndUpdate() {
  std::lock_guard lock(m_memoryLock);
  m_addressedBlocks = false;
  if (m_updateImage.empty()) return;
  platform::writeRegularFile(kUpdateFile, m_updateImage.data(), m_updateImage.size());
  m_updateImage.clear();
  m_updateImage.shrink_to_fit();
}

// Outside the images the word the caller passed comes back with its low byte set.
static uint16_t OutsideImages(uint16_t word) { return static_cast<uint16_t>((word & 0xFF00) | 0x00FF); }

uint16_t CCameraBoardQZSimulator::FlashRead(uint16_t word) {
  std::lock_guard lock(m_memoryLock);
  if (m_flash[0].empty()) return 0;
  const uint32_t a = m_flashReadAddress;
  auto at = [&](int image, uint32_t offset) -> uint16_t {
    return offset < m_flash[image].size() ? m_flash[image][offset] : OutsideImages(word);
  };
  if (a <= 0x1FFFF) return at(0, a);
  if (a >= 0x390000 && a <= 0x3BFFFF) return at(1, a - 0x390000);
  if (a >= 0x80000 && a <= 0x1FFFFF) return at(2, a - 0x80000);
  if (a >= 0x200000 && a <= 0x37FFFF) return at(3, a - 0x200000);
  return OutsideImages(word);
}

uint16_t CCameraBoardQZSimulator::RomRead(uint16_t word) {
  std::lock_guard lock(m_memoryLock);
  if (m_flash[0].empty()) return 0;
  const uint32_t a = m_romReadAddress;
  if (a >= 0xE0000 && a <= 0xFF6FF) return m_flash[0][a - 0xE0000];
  if (a >= 0x80000 && a <= 0xDFFFF) return m_flash[1][a - 0x80000];
  return OutsideImages(word);
}
