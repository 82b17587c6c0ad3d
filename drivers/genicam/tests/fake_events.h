#pragma once
// Remote-device events behind the fake camera API: a test posts them, and the
// camera's exposure-end worker waits for them until its wait is killed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "fake_vision_api.h"

namespace fakecamera {

// Remote-device events the test posts, waited for by the camera's worker.
class EventQueue {
 public:
  struct Posted {
    int32_t type;
    uint64_t id;
  };
  void Post(Posted posted) {
    std::lock_guard lock(mutex_);
    queue_.push_back(posted);
    cv_.notify_all();
  }
  void Script() {
    fakevision::on(&VISION_Device_ToEventSupportingModule, [](VISION_DEVICE*, VISION_EVENT_SUPPORTING_MODULE** m) {
      return *m = reinterpret_cast<VISION_EVENT_SUPPORTING_MODULE*>(0x61), 0;
    });
    fakevision::on(&VISION_EventSupportingModule_EnableEvents,
                   [](VISION_EVENT_SUPPORTING_MODULE*, int32_t type, VISION_EVENT_CONTROLLER** c) {
                     if (type != 4) return fakevision::fail(8, "type");
                     return *c = reinterpret_cast<VISION_EVENT_CONTROLLER*>(0x62), 0;
                   });
    fakevision::on(&VISION_EventController_WaitForEvent, [this](VISION_EVENT_CONTROLLER*, uint64_t, VISION_EVENT** e) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return killed_ || !queue_.empty(); });
      if (killed_) {
        killed_ = false;
        return fakevision::fail(3, "wait killed");
      }
      events_.push_back(queue_.front());
      queue_.pop_front();
      return *e = reinterpret_cast<VISION_EVENT*>(events_.size()), 0;
    });
    fakevision::on(&VISION_EventController_KillWait, [this](VISION_EVENT_CONTROLLER*) {
      std::lock_guard lock(mutex_);
      killed_ = true;
      cv_.notify_all();
      return 0;
    });
    fakevision::on(&VISION_Event_GetType, [this](VISION_EVENT* e, int32_t* t) { return *t = Of(e).type, 0; });
    fakevision::on(&VISION_Event_GetID, [this](VISION_EVENT* e, size_t* id) { return *id = Of(e).id, 0; });
    fakevision::on(&VISION_Event_Destruct, [](VISION_EVENT*) { return 0; });
    fakevision::on(&VISION_EventController_Destruct, [](VISION_EVENT_CONTROLLER*) { return 0; });
    fakevision::on(&VISION_NodeMap_UpdateEventNodes, [](VISION_NODE_MAP*, VISION_EVENT*) { return 0; });
  }

 private:
  Posted Of(VISION_EVENT* e) {
    std::lock_guard lock(mutex_);
    return events_.at(reinterpret_cast<uintptr_t>(e) - 1);
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Posted> queue_;
  std::deque<Posted> events_;
  bool killed_ = false;
};

}  // namespace fakecamera
