// The simulator's live frame records, driven directly as the SDK's frame
// thread drives them: a frame still held by the receiver keeps the next one
// from being drawn, so only one full-size live frame is ever resident.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/message_queue.h"
#include "qzsim/camerasimulator.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kFrameMessage = 0x8107;

TEST(SimulatorLiveRecords, TheNextFrameIsDrawnOnlyWhenTheHeldRecordComesBack) {
  QzSimControl_Reset();
  QzSimControl_SetFrameInterval(0);  // draw as fast as records come back
  qzsim::CCameraSimulator* camera = nullptr;
  ASSERT_EQ(QELSIM_CreateSimlatorObject(qzsim::kQZ430, &camera), 1);
  std::thread receiver([camera] {
    platform::createThreadQueue();
    ASSERT_EQ(camera->Initialize(), 1);
    ASSERT_EQ(camera->SetReceiveThreadID(platform::currentThreadId(), kFrameMessage), 1);
    ASSERT_EQ(camera->StartLvMovie(), 1);
    const auto first = platform::getThreadMessage(10s);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->message, kFrameMessage);
    ASSERT_EQ(first->lParam, qzsim::kFrameOk);
    auto* record = reinterpret_cast<qzsim::FrameRecord*>(static_cast<uintptr_t>(first->wParam));
    const int32_t firstNumber = record->frameNumber;
    const int64_t posted = QzSimControl_FramesPosted();
    // Held for a while: nothing more is drawn or posted meanwhile.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(platform::peekThreadMessage().has_value());
    EXPECT_EQ(QzSimControl_FramesPosted(), posted);
    EXPECT_EQ(record->frameNumber, firstNumber) << "the held frame stays unchanged";

    std::atomic_ref<int32_t>(record->inUse).store(0, std::memory_order_release);
    const auto second = platform::getThreadMessage(10s);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->wParam, first->wParam) << "the record comes back with the next frame";
    EXPECT_EQ(record->frameNumber, firstNumber + 1) << "no frame was drawn and thrown away while it was held";
    std::atomic_ref<int32_t>(record->inUse).store(0, std::memory_order_release);
    EXPECT_EQ(camera->StopLvMovie(), 1);
    camera->Finalize();
    platform::closeThreadQueue();
  });
  receiver.join();
  QELSIM_DeleteSimlatorObject(camera);
  QzSimControl_Reset();
}

}  // namespace
