// Firmware-update mode of the stand-in's camera units.
#include "korvel_update.h"

#include <algorithm>
#include <cstring>

namespace korvel {
namespace {

constexpr std::uint32_t kCmdEraseRequest = 0x1F00;
constexpr std::uint32_t kCmdUpdateStart = 0x1F04;
constexpr std::uint32_t kCmdUpdateEnd = 0x1F05;
constexpr std::uint32_t kCmdUpdateStart2 = 0x1F06;
constexpr std::uint32_t kCmdEraseComplete = 0x1F07;
constexpr std::uint32_t kCmdUpdateFinish2 = 0x1F08;
constexpr std::uint32_t kWriteAddress = 0x1F40;
constexpr std::uint32_t kWriteData = 0x1F41;
constexpr std::uint32_t kWriteBlock = 0x1F42;
constexpr std::uint32_t kReadStatus = 0xF32;
constexpr std::uint32_t kReadSum = 0xF33;

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
std::uint32_t word(const std::vector<std::uint8_t>& data) {
  std::uint32_t v = 0;
  std::memcpy(&v, data.data(), std::min<std::size_t>(data.size(), 4));
  return v;
}

}  // namespace

std::vector<std::uint8_t> DefaultUpdateInfo() {
  std::vector<std::uint8_t> info(88, 0);
  put16(info, 0, 8);   // PCI area 1: blocks 8 to 11
  put16(info, 2, 4);
  put16(info, 4, 16);  // PCI area 2: blocks 16 and 17
  put16(info, 6, 2);
  // Entries 0 to 3: first block, block count, start address, chunk size.
  const std::uint32_t entries[4][4] = {
      {20, 2, 0xFFE00000, 4096}, {24, 2, 0xFFD00000, 2048}, {30, 3, 0xFFC00000, 4096}, {40, 2, 0xFFB00000, 4096}};
  for (std::size_t n = 0; n < 4; ++n) {
    put16(info, 8 + 16 * n, static_cast<std::uint16_t>(entries[n][0]));
    put16(info, 10 + 16 * n, static_cast<std::uint16_t>(entries[n][1]));
    put32(info, 12 + 16 * n, entries[n][2]);
    put32(info, 20 + 16 * n, entries[n][3]);
  }
  return info;
}

bool UpdateCommand(UpdateUnit& unit, std::uint32_t commandId, std::uint16_t& status) {
  switch (commandId) {
    case kCmdUpdateStart:
    case kCmdUpdateStart2:
      // The unit off enters with the first command, the unit on with the second; anything else stays.
      if (unit.normalStatus == 0 && status == (commandId == kCmdUpdateStart ? 1 : 2)) {
        unit.normalStatus = status;
        status = commandId == kCmdUpdateStart ? 8 : 7;
        unit.status = 0;
        unit.chunksTaken = 0;
        unit.erased.clear();
        unit.memory.clear();
      }
      return true;
    case kCmdUpdateEnd:
      if (unit.normalStatus != 0) status = unit.normalStatus;
      unit.normalStatus = 0;
      return true;
    case kCmdEraseRequest:
      if (unit.normalStatus != 0) {
        unit.erased.push_back(unit.block);
        unit.status = 2;
      }
      return true;
    case kCmdEraseComplete:
    case kCmdUpdateFinish2:
      return true;
    default:
      return false;
  }
}

bool UpdateWrite(UpdateUnit& unit, std::uint32_t writeId, const std::vector<std::uint8_t>& data) {
  switch (writeId) {
    case kWriteAddress:
      unit.address = word(data);
      return true;
    case kWriteBlock:
      unit.block = word(data);
      return true;
    case kWriteData: {
      if (unit.normalStatus == 0) {
        unit.status = 0;
        return true;
      }
      std::uint32_t sum = 0;
      for (const std::uint8_t b : data) sum += b;
      ++unit.chunksTaken;
      if (static_cast<int>(unit.chunksTaken) == unit.wrongSumChunk) sum += 1;
      unit.memory[unit.address] = data;
      unit.sum = sum;
      unit.status = 4;
      return true;
    }
    default:
      return false;
  }
}

std::optional<std::vector<std::uint8_t>> UpdateRead(const UpdateUnit& unit, std::uint32_t readId) {
  if (readId != kReadStatus && readId != kReadSum) return std::nullopt;
  std::vector<std::uint8_t> v(4, 0);
  put32(v, 0, readId == kReadStatus ? unit.status : unit.sum);
  return v;
}

}  // namespace korvel
