#pragma once
// The camera unit's firmware-update mode as the Korvel64 stand-in plays it:
// entering and leaving it, the update information, erasing blocks, taking
// chunks with their status and byte sum, and the faults tests ask for.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace korvel {

struct UpdateUnit {
  std::uint16_t normalStatus = 0;  // the status update mode came from (0: not in update mode)
  std::uint32_t status = 0;        // UPD_STS
  std::uint32_t sum = 0;           // UPD_SUM
  std::uint32_t address = 0;       // UPD_ADR
  std::uint32_t block = 0;         // UPD_BLK
  std::uint32_t chunksTaken = 0;
  std::vector<std::uint32_t> erased;
  std::map<std::uint32_t, std::vector<std::uint8_t>> memory;  // chunks by address
  int wrongSumChunk = 0;           // the chunk (from 1) whose sum comes back wrong
  bool flashReadDiffers = false;   // a flash read gives one byte changed
};

// The 88-byte update information a unit answers until a test sets its own.
std::vector<std::uint8_t> DefaultUpdateInfo();

// A command of the update (true when it is one); `status` is the unit's status word.
bool UpdateCommand(UpdateUnit& unit, std::uint32_t commandId, std::uint16_t& status);
// A parameter write of the update (true when it is one).
bool UpdateWrite(UpdateUnit& unit, std::uint32_t writeId, const std::vector<std::uint8_t>& data);
// A parameter read of the update, when it is one.
std::optional<std::vector<std::uint8_t>> UpdateRead(const UpdateUnit& unit, std::uint32_t readId);

}  // namespace korvel
