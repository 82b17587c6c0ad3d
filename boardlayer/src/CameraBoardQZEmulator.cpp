#include <algorithm>
#include <chrono>
#include <thread>

#include "boardlayer/CameraBoardQZSimulator.h"

using namespace std::chrono_literals;

CCameraBoardQZEmulator::~CCameraBoardQZEmulator() { Exit(); }

tagE_INTERNAL_VIRTUAL_LEVEL CCameraBoardQZEmulator::GetVirtualLevel() const { return VIRTUAL_EMULATOR; }

int CCameraBoardQZEmulator::GetVirtualName(char* name, unsigned long size) const {
  return CopyVirtualName("CCameraBoardQZEmulator", name, size);
}

void CCameraBoardQZEmulator::InitializeQZBoard() { std::this_thread::sleep_for(100ms); }

void CCameraBoardQZEmulator::WaitSIAExposureTime(uint16_t multiplier) {
  const uint32_t m = ExposureMilliseconds(0x0108) & 0xFFFF;
  if (m <= 15) return;
  long total = static_cast<long>(m) * multiplier;
  while (total > 0 && !Aborted()) {
    std::this_thread::sleep_for(15ms);
    total -= 15;
  }
}

void CCameraBoardQZEmulator::WaitLVExposureTime(uint16_t multiplier) {
  const int index = ModelIndex();
  if (index < 1 || index > 3 || RegisterByte(0x0109, 0) != 1) return;
  const uint32_t count = std::min(ExposureMilliseconds(0x0108), ExposureMilliseconds(0x010A));
  if (count < 16 || count > 600000) return;
  const long total = static_cast<long>(count) * multiplier;
  long slept = 0;
  while (slept < total && !Aborted()) {
    std::this_thread::sleep_for(15ms);
    slept += 15;
  }
}

void CCameraBoardQZEmulator::WaitLnkEchoBackTimer(unsigned long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
