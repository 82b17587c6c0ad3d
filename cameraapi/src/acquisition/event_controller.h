#pragma once
// One GenTL event type enabled on one module (EventController) and the
// events a wait on it receives (Event).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "once.h"
#include "instance.h"
#include "moduletree/module.h"
#include "producer/info_accessor.h"

namespace vision::internal {

class EventController;

class Event : public TGenTLInfoAccessor<GenTL::EVENT_DATA_INFO_CMD_LIST>, public Instance {
 public:
  Event(GenTL::EVENT_HANDLE handle, std::vector<std::uint8_t> delivered, std::int32_t type,
        const std::shared_ptr<EventController>& controller, const std::shared_ptr<GenTLProxy>& producer);

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "EventGetDataInfo"; }

  const std::vector<std::uint8_t>& GetRawData() const { return rawData; }
  std::int32_t GetType() const { return eventType; }
  // EVENT_DATA_VALUE, asked of the producer by the first call that succeeds.
  const std::vector<std::uint8_t>& GetData();
  std::uint64_t GetID();
  GenTLRawInfo GetInfo(std::int32_t command);
  std::shared_ptr<EventController> GetParentEventController() const;

 private:
  std::shared_ptr<GenTLProxy> genTLProxy;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> rawData;
  std::int32_t eventType;
  GenTL::EVENT_HANDLE eventHandle;
  OnceFlag dataOnce;
  std::weak_ptr<EventController> parentEventController;
};

// Owns its GenTL event handle: the registration ends with the controller.
class EventController : public TGenTLInfoAccessor<GenTL::EVENT_INFO_CMD_LIST>,
                        public Instance,
                        public std::enable_shared_from_this<EventController> {
 public:
  EventController(GenTL::EVENTSRC_HANDLE module, GenTL::EVENT_HANDLE event, std::int32_t type,
                  const std::shared_ptr<EventSupportingModule>& parent, const std::shared_ptr<GenTLProxy>& producer);
  // GCUnregisterEvent; a failure cannot stop the controller ending.
  ~EventController() override;

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "EventGetInfo"; }

  std::int32_t GetControlledEventType();
  std::uint64_t GetNumEventsInQueue();
  std::uint64_t GetNumEventsFired();
  std::uint64_t GetEventMaxSize();
  std::uint64_t GetEventDataMaxSize();
  GenTLRawInfo GetInfo(std::int32_t command);
  // Blocks in the producer up to the time-out: TimeoutException when it runs
  // out, AbortedException when KillWait ends it.
  std::unique_ptr<Event> WaitForEvent(std::uint64_t timeout);
  void FlushEvents();
  void KillWait();
  // The controller's end is near: the waits of other threads are killed (again
  // until each has left, so a wait just starting is not missed), and every
  // later wait fails with AbortedException. Returns once they have all left.
  void EndWaits();
  std::shared_ptr<EventSupportingModule> GetParentModule() const;
  // The module closes: the waits end as with EndWaits, the registration is
  // given back (unless the producer has already closed the module, which
  // took it with it), and every later call is refused without reaching the
  // producer.
  void Close(bool unregister = true);

  // One call under way, known to EndWaits and Close; refused once closed, and
  // a wait once the waits were ended.
  class Entry {
   public:
    Entry(EventController& controller, bool wait);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    EventController& controller;
  };

 private:
  void Unregister();

  std::shared_ptr<GenTLProxy> genTLProxy;
  GenTL::EVENTSRC_HANDLE moduleHandle;
  GenTL::EVENT_HANDLE eventHandle;
  std::int32_t eventType;
  std::weak_ptr<EventSupportingModule> parentModule;
  std::mutex waitMutex;  // guards waiters, waitsEnded and closed
  std::condition_variable waiterLeft;
  std::vector<std::thread::id> waiters;  // one entry per call under way
  bool waitsEnded = false;
  bool closed = false;
};

}  // namespace vision::internal
