// The PCI camera's firmware update through CAM_EST_UpdateEx over the Korvel64
// stand-in: its refusals, the camera firmware written chunk by chunk with its
// progress reports, the PCI board's flash programmed and read back, the
// failures that end an update, and deleting the camera around an update.
#include <numeric>

#include "pcicamera/qz650_fixture.h"

namespace {

using namespace qz650test;

constexpr int kFailed = 16;
constexpr uint32_t kFlashBlock = 1u << 18;

struct Report {
  int id;
  uint64_t percent;
  int error;
};

// The update's reports with their percentages, and what the application does inside them.
class UpdateReports {
 public:
  std::function<void(CAM_HANDLE, const Report&)> inside;

  static void Entry(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<UpdateReports*>(user);
    const Report r{id, wParam, error};
    if (self->inside) self->inside(static_cast<CAM_HANDLE>(handle), r);
    std::lock_guard lock(self->mutex_);
    self->reports_.push_back(r);
    self->cv_.notify_all();
  }
  // Waits for the final report (100, or a failure); false when none came in time.
  bool waitForEnd(std::chrono::milliseconds most = 60s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, most, [&] { return ended(); });
  }
  std::vector<Report> all() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<uint64_t> percents() {
    std::vector<uint64_t> out;
    for (const auto& r : all()) out.push_back(r.percent);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
  }
  Report last() {
    std::lock_guard lock(mutex_);
    return reports_.empty() ? Report{-1, 0, 0} : reports_.back();
  }

 private:
  bool ended() const {
    return std::any_of(reports_.begin(), reports_.end(),
                       [](const Report& r) { return r.id == kFailed || (r.id == 17 && r.percent == 100); });
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Report> reports_;
};

class Qz650Update : public Qz650Test {
 protected:
  // The camera connected (no start-up: the update needs none) with the update's callback.
  void connect(uint16_t status = 1) {
    korvel::BoardSetup b = board();
    b.status = status;
    ctl_->PresentBoard(0, b);
    camera_ = CAM_CreateCameraEx("QZ650:1", 1);
    ASSERT_NE(camera_, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &UpdateReports::Entry, &reports_), 1);
  }
  static std::vector<uint8_t> image(std::size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return data;
  }
  int update(int32_t kind, std::vector<uint8_t>& data, int bSynchronized = 0) {
    request_ = tagCAM_EST_UPDATE_DATA{kCAM_EST_UPDATE_KEY, static_cast<tagCAM_EST_UPDATE_TARGET>(kind),
                                      static_cast<uint32_t>(data.size()), data.data()};
    return CAM_EST_UpdateEx(camera_, bSynchronized, &request_);
  }
  std::size_t count(uint64_t command) const {
    const auto c = commands();
    return static_cast<std::size_t>(std::count(c.begin(), c.end(), command));
  }
  std::size_t calls(const std::string& function) const {
    std::size_t n = 0;
    for (const auto& c : ctl_->CallLog()) n += c.function == function ? 1 : 0;
    return n;
  }
  uint32_t param32(uint32_t id) const {
    const auto bytes = ctl_->Parameter(0, id);
    uint32_t v = 0;
    std::memcpy(&v, bytes.data(), std::min<std::size_t>(bytes.size(), 4));
    return v;
  }
  void setEntry(std::size_t n, uint16_t first, uint16_t count, uint32_t start, uint32_t chunk) {
    auto info = ctl_->Parameter(0, 0xF31);
    std::memcpy(info.data() + 8 + 16 * n, &first, 2);
    std::memcpy(info.data() + 10 + 16 * n, &count, 2);
    std::memcpy(info.data() + 12 + 16 * n, &start, 4);
    std::memcpy(info.data() + 20 + 16 * n, &chunk, 4);
    ctl_->SetParameter(0, 0xF31, info);
  }

  UpdateReports reports_;
  tagCAM_EST_UPDATE_DATA request_{};
};

TEST_F(Qz650Update, RefusalsComeBeforeAnyThread) {
  connect();
  std::vector<uint8_t> data = image(100);
  EXPECT_EQ(update(0, data, 1), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(CAM_EST_UpdateEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), 153);
  // The second scheme needs the unit on, the others the unit off.
  EXPECT_EQ(update(7, data), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ctl_->SetStatus(0, 2);
  EXPECT_EQ(update(0, data), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  request_ = tagCAM_EST_UPDATE_DATA{0, {}, 16, nullptr};
  EXPECT_EQ(CAM_EST_UpdateEx(camera_, 0, &request_), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_TRUE(reports_.all().empty());
}

TEST_F(Qz650Update, AKindWithoutProcedureFailsWithoutDeviceAccess) {
  connect();
  std::vector<uint8_t> data = image(100);
  for (const int32_t kind : {3, 6, 9}) {
    ctl_->ClearCallLog();
    reports_.clear();
    ASSERT_EQ(update(kind, data), 1) << kind;
    ASSERT_TRUE(reports_.waitForEnd()) << kind;
    ASSERT_EQ(reports_.all().size(), 1u);
    EXPECT_EQ(reports_.last().id, kFailed);
    EXPECT_EQ(reports_.last().percent, 100u);
    EXPECT_EQ(reports_.last().error, 155);
    // The status read of the call itself, nothing else.
    const auto log = ctl_->CallLog();
    ASSERT_EQ(log.size(), 1u) << kind;
    EXPECT_EQ(log[0].args[0], 0u);
    EXPECT_EQ(log[0].args[1], ID_QZ650_CMD_PARAM_READ);
  }
}

TEST_F(Qz650Update, CameraFirmwareInChunksPaddedWithErasedBytes) {
  connect();
  std::vector<uint8_t> data = image(10000);
  ASSERT_EQ(update(0, data), 1);
  ASSERT_TRUE(reports_.waitForEnd());
  // Deleted right after the final report: the update thread is collected, not left on a freed camera.
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  const std::vector<uint64_t> expected = {1, 11, 12, 13, 14, 15, 16, 17, 18, 19, 43, 66, 99, 100};
  EXPECT_EQ(reports_.percents(), expected);
  for (const auto& r : reports_.all()) {
    EXPECT_EQ(r.id, 17);
    EXPECT_EQ(r.error, 0);
  }
  std::vector<uint32_t> blocks(17);
  std::iota(blocks.begin(), blocks.end(), 1u);
  EXPECT_EQ(ctl_->ErasedBlocks(0), blocks);
  EXPECT_EQ(param32(0xF30), 1u);
  for (uint32_t i = 0; i < 3; ++i) {
    const auto chunk = ctl_->FirmwareAt(0, 0xFFF00000 + i * 4096);
    ASSERT_EQ(chunk.size(), 4096u) << i;
    const std::size_t from = i * 4096, taken = std::min<std::size_t>(4096, data.size() - from);
    EXPECT_TRUE(std::equal(data.begin() + from, data.begin() + from + taken, chunk.begin())) << i;
    EXPECT_TRUE(std::all_of(chunk.begin() + taken, chunk.end(), [](uint8_t b) { return b == 0xFF; })) << i;
    if (i == 2) {
      // 2288 erased bytes in the last chunk's sum, as the camera checked it.
      const uint32_t dataSum = std::accumulate(data.begin() + from, data.end(), 0u);
      EXPECT_EQ(std::accumulate(chunk.begin(), chunk.end(), 0u) - dataSum, 583440u);
    }
  }
  EXPECT_TRUE(ctl_->FirmwareAt(0, 0xFFF03000).empty());
  EXPECT_EQ(ctl_->Status(0), 1);
  camera_ = nullptr;
}

TEST_F(Qz650Update, EachKindWritesItsArea) {
  // Kinds 4, 5, 7 and 8 take entries 0 to 3 of the update information; 7 and 8 run with the unit on.
  const struct {
    int32_t kind;
    uint16_t status;
    uint32_t area, firstBlock, blocks, start, chunk;
    uint64_t enter;
    std::size_t extra;  // erase-complete and finish commands
  } cases[] = {{4, 1, 4, 20, 2, 0xFFE00000, 4096, ID_QZ650_CMD_UPD_START, 0},
               {5, 1, 5, 24, 2, 0xFFD00000, 2048, ID_QZ650_CMD_UPD_START, 0},
               {7, 2, 6, 30, 3, 0xFFC00000, 4096, ID_QZ650_CMD_UPD_START2, 0},
               {8, 2, 7, 40, 2, 0xFFB00000, 4096, ID_QZ650_CMD_UPD_START2, 1}};
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ctl_->SetStatus(0, c.status);
    ctl_->ClearCallLog();
    reports_.clear();
    std::vector<uint8_t> data = image(5000);
    ASSERT_EQ(update(c.kind, data), 1);
    ASSERT_TRUE(reports_.waitForEnd());
    EXPECT_EQ(reports_.last().id, 17);
    EXPECT_EQ(reports_.last().percent, 100u);
    EXPECT_EQ(count(c.enter), 1u);
    EXPECT_EQ(count(ID_QZ650_CMD_UPD_END), 1u);
    EXPECT_EQ(count(ID_QZ650_CMD_EASE_COMP), c.extra);
    EXPECT_EQ(count(ID_QZ650_CMD_UPD_FINISH2), c.extra);
    EXPECT_EQ(param32(0xF30), c.area);
    std::vector<uint32_t> blocks(c.blocks);
    std::iota(blocks.begin(), blocks.end(), c.firstBlock);
    EXPECT_EQ(ctl_->ErasedBlocks(0), blocks);
    const uint32_t chunks = (5000 + c.chunk - 1) / c.chunk;
    for (uint32_t i = 0; i < chunks; ++i) EXPECT_EQ(ctl_->FirmwareAt(0, c.start + i * c.chunk).size(), c.chunk);
    EXPECT_EQ(ctl_->Status(0), c.status);
  }
}

TEST_F(Qz650Update, AWrongSumEndsTheUpdateAndLeavesUpdateMode) {
  connect();
  ctl_->SetUpdateFaults(0, 2, false);
  std::vector<uint8_t> data = image(10000);
  ASSERT_EQ(update(0, data), 1);
  ASSERT_TRUE(reports_.waitForEnd());
  EXPECT_EQ(reports_.last().id, kFailed);
  EXPECT_EQ(reports_.last().error, 155);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(count(ID_QZ650_CMD_UPD_END), 1u);
  EXPECT_TRUE(ctl_->FirmwareAt(0, 0xFFF02000).empty());  // the third chunk is not sent
  EXPECT_EQ(ctl_->Status(0), 1);
}

TEST_F(Qz650Update, BoardFlashProgrammedAndReadBack) {
  connect();
  std::vector<uint8_t> data = image(3 * kFlashBlock + 1000);
  ASSERT_EQ(update(1, data), 1);
  ASSERT_TRUE(reports_.waitForEnd());
  const std::vector<uint64_t> expected = {1, 17, 35, 52, 70, 75, 80, 85, 99, 100};
  EXPECT_EQ(reports_.percents(), expected);
  EXPECT_EQ(reports_.last().id, 17);
  // Area 1 is blocks 8 to 11; the board's identification selects the newer steps.
  EXPECT_EQ(param32(0xF30), 2u);
  for (uint32_t b = 0; b < 4; ++b) {
    const auto block = ctl_->FlashBlock(0, 8 + b);
    const std::size_t from = b * kFlashBlock, taken = std::min<std::size_t>(kFlashBlock, data.size() - from);
    EXPECT_TRUE(std::equal(data.begin() + from, data.begin() + from + taken, block.begin())) << b;
    EXPECT_TRUE(std::all_of(block.begin() + taken, block.end(), [](uint8_t v) { return v == 0xFF; })) << b;
  }
  EXPECT_EQ(ctl_->Status(0), 1);
}

TEST_F(Qz650Update, BoardFlashFailures) {
  // A read-back that differs; data longer than the area; an area without blocks.
  const struct {
    const char* what;
    std::size_t bytes;
    bool differs;
    uint16_t blocks;
    int error;  // last error
    std::size_t writes;
  } cases[] = {{"read-back differs", 1000, true, 4, 0, 4},
               {"longer than the area", 4 * kFlashBlock + 1, false, 4, kCAM_API_INVALID_PARAM, 0},
               {"no blocks", 1000, false, 0, kCAM_API_INTERNAL_ERROR, 0}};
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctl_->ClearCallLog();
    reports_.clear();
    ASSERT_EQ(CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr), 1);
    ctl_->SetUpdateFaults(0, 0, c.differs);
    auto info = ctl_->Parameter(0, 0xF31);
    std::memcpy(info.data() + 2, &c.blocks, 2);
    ctl_->SetParameter(0, 0xF31, info);
    std::vector<uint8_t> data = image(c.bytes);
    ASSERT_EQ(update(1, data), 1);
    ASSERT_TRUE(reports_.waitForEnd());
    EXPECT_EQ(reports_.last().id, kFailed);
    EXPECT_EQ(reports_.last().error, 155);
    EXPECT_EQ(lastError(), c.error);  // a read-back that differs records none
    EXPECT_EQ(calls("Korvel_FlashMemoryWrite"), c.writes);
    EXPECT_EQ(count(ID_QZ650_CMD_UPD_END), 1u);
    EXPECT_EQ(ctl_->Status(0), 1);
  }
}

TEST_F(Qz650Update, AnEntryWithoutChunkSizeFails) {
  connect();
  setEntry(0, 20, 2, 0xFFE00000, 0);
  std::vector<uint8_t> data = image(5000);
  ASSERT_EQ(update(4, data), 1);
  ASSERT_TRUE(reports_.waitForEnd());
  EXPECT_EQ(reports_.last().id, kFailed);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  EXPECT_TRUE(ctl_->ErasedBlocks(0).empty());
  EXPECT_EQ(count(ID_QZ650_CMD_UPD_END), 1u);
  EXPECT_EQ(ctl_->Status(0), 1);
}

TEST_F(Qz650Update, ASecondUpdateAndCallsFromInsideAreRefused) {
  connect();
  std::atomic<int> insideUpdate{-1}, insideDelete{-1}, insideError{-1};
  reports_.inside = [&](CAM_HANDLE camera, const Report& r) {
    if (r.percent != 11) return;
    // From the update's own thread: neither waits for itself.
    tagCAM_EST_UPDATE_DATA again{0, {}, 0, nullptr};
    insideUpdate = CAM_EST_UpdateEx(camera, 0, &again);
    tagCAM_ERROR e = kCAM_NO_ERROR, d = kCAM_NO_ERROR;
    CAM_EST_GetDetailErrorEx(camera, 1, &e, &d);
    insideError = e;
    insideDelete = CAM_DeleteCameraEx(camera, 1);
  };
  std::vector<uint8_t> data = image(10000);
  ASSERT_EQ(update(0, data), 1);
  std::vector<uint8_t> other = image(10);
  EXPECT_EQ(update(0, other), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ASSERT_TRUE(reports_.waitForEnd());
  EXPECT_EQ(insideUpdate, 0);
  EXPECT_EQ(insideError, kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(insideDelete, 0);
  EXPECT_EQ(reports_.last().percent, 100u);
  EXPECT_EQ(reports_.last().id, 17);
  // Once it has ended the next one runs.
  reports_.inside = nullptr;
  std::vector<uint8_t> next = image(4096);
  ASSERT_EQ(update(0, next), 1);
  EXPECT_TRUE(reports_.waitForEnd());
}

TEST_F(Qz650Update, DeleteWaitsForARunningUpdate) {
  connect();
  std::vector<uint8_t> data = image(10000);
  ASSERT_EQ(update(0, data), 1);
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  // Nothing after the delete: the final report came before it returned.
  const auto count = reports_.all().size();
  ASSERT_GT(count, 0u);
  EXPECT_EQ(reports_.last().percent, 100u);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(reports_.all().size(), count);
  camera_ = nullptr;
}

}  // namespace
