#include "framegrabber/simframes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "platform/ini.h"

namespace fgtest {
namespace {

struct Arrivals {
  std::mutex lock;
  std::condition_variable changed;
  int frames = 0;

  static tagMALRESULT Callback(tagMAL_MESSAGE message, uint64_t, int64_t, void*, void*, void* user) {
    auto* self = static_cast<Arrivals*>(user);
    if (message == MM_READDATA_COMPLETE) {
      std::lock_guard l(self->lock);
      ++self->frames;
      self->changed.notify_all();
    }
    return MAL_OK;
  }
};

// One live frame of the board model, after `setUp` wrote its registers.
template <class SetUp>
std::vector<uint8_t> LiveFrame(const std::filesystem::path& settingsFile, const char* model, size_t bytes,
                               SetUp setUp) {
  platform::ini::writeString(settingsFile, "Simulator", "Board", model);
  CCameraBoardQZSimulator::SetSettingsFile(settingsFile);
  std::vector<uint8_t> frame(bytes, 0);
  {
    CCameraBoardQZSimulator board;
    Arrivals arrivals;
    bool arrived = false;
    if (board.Initialize(0, nullptr) == MAL_OK) {
      setUp(board);
      board.RegisterCallback(&Arrivals::Callback, &arrivals);
      board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0);
      board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size()));
      if (board.InstructCamera(static_cast<tagE_INSID>(11)) == MAL_OK) {
        std::unique_lock l(arrivals.lock);
        arrived = arrivals.changed.wait_for(l, std::chrono::seconds(30), [&] { return arrivals.frames > 0; });
      }
      board.Exit();
    }
    if (!arrived) frame.clear();
  }
  CCameraBoardQZSimulator::SetSettingsFile({});
  return frame;
}

}  // namespace

std::vector<uint8_t> SimulatedQZ630LiveFrame(const std::filesystem::path& settingsFile) {
  return LiveFrame(settingsFile, "QZ630", 4096 + 680 * 512 * 4 + 4096, [](CCameraBoardQZSimulator&) {});
}

std::vector<uint8_t> SimulatedQZ640RawLiveFrame(const std::filesystem::path& settingsFile) {
  return LiveFrame(settingsFile, "QZ640", 4096 + 800 * 600 * 4 + 8192, [](CCameraBoardQZSimulator& board) {
    board.SetRegister(0x0601, {1});  // 800 x 600
    board.SetRegister(0x0602, {6});  // Bayer
    // Windows as big-endian X, Y, W, H.
    board.SetRegister(0x0102, {0, 8, 0, 6, 0, 40, 0, 20});
    board.SetRegister(0x0201, {0, 1, 0, 3, 0, 5, 0, 7});
    board.SetRegister(0x0204, {0, 1, 0, 1, 0, 1});  // white-balance gains 1.0
    // Identity look-up tables (parameters 55 to 57): entry k of 256 at word 16 k, 10 bits.
    std::vector<uint16_t> identity(4096, 0);
    for (uint16_t k = 0; k < 256; ++k) identity[k * 16] = static_cast<uint16_t>(k << 2);
    for (int id : {55, 56, 57})
      board.SetCameraParam(static_cast<tagE_PRMID>(id), identity.data(), static_cast<long>(identity.size() * 2));
  });
}

}  // namespace fgtest
