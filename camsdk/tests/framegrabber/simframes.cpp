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

}  // namespace

std::vector<uint8_t> SimulatedQZ630LiveFrame(const std::filesystem::path& settingsFile) {
  platform::ini::writeString(settingsFile, "Simulator", "Board", "QZ630");
  CCameraBoardQZSimulator::SetSettingsFile(settingsFile);
  std::vector<uint8_t> frame(4096 + 680 * 512 * 4 + 4096, 0);
  {
    CCameraBoardQZSimulator board;
    Arrivals arrivals;
    bool arrived = false;
    if (board.Initialize(0, nullptr) == MAL_OK) {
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

}  // namespace fgtest
