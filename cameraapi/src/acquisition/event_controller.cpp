#include "acquisition/event_controller.h"

#include <algorithm>

#include "acquisition/ending_waits.h"
#include "guards.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"

namespace vision::internal {

// ---- EventSupportingModule ----

std::shared_ptr<EventController> EventSupportingModule::EnableEvents(std::int32_t eventType) {
  return GuardModuleCall([&] {
    // Through the module's gate: never on a handle its close is closing.
    const PortGate::Pass pass(*GetPort()->GetGate());
    GenTL::EVENT_HANDLE event = nullptr;
    const GenTL::GC_ERROR result = GenTLCall::GCRegisterEvent(*eventProxy, GetGenTLHandle(), eventType, &event);
    if (result != GenTL::GC_ERR_SUCCESS) CheckGenTLCall("GCRegisterEvent", result, eventProxy);
    std::shared_ptr<EventController> controller;
    try {
      controller =
          std::make_shared<EventController>(GetGenTLHandle(), event, eventType, shared_from_this(), eventProxy);
      eventControllers.Add(controller);
    } catch (...) {
      // Nobody could ever end this registration.
      GenTLCall::GCUnregisterEvent(*eventProxy, GetGenTLHandle(), eventType);
      throw;
    }
    return controller;
  });
}

void EventSupportingModule::CloseEvents(bool unregister) {
  for (const auto& controller : eventControllers.Live()) controller->Close(unregister);
}

// ---- Event ----

Event::Event(GenTL::EVENT_HANDLE handle, std::vector<std::uint8_t> delivered, std::int32_t type,
             const std::shared_ptr<EventController>& controller, const std::shared_ptr<GenTLProxy>& producer)
    : TGenTLInfoAccessor(producer),
      genTLProxy(producer),
      rawData(std::move(delivered)),
      eventType(type),
      eventHandle(handle),
      parentEventController(controller) {}

GenTL::GC_ERROR Event::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  // The event's handle is the controller's: given back with it, and never
  // asked after that.
  const auto controller = GetParentEventController();
  const EventController::Entry entry(*controller, false);
  return GenTLCall::EventGetDataInfo(*genTLProxy, eventHandle, rawData.empty() ? nullptr : rawData.data(),
                                     rawData.size(), command, type, buffer, size);
}

const std::vector<std::uint8_t>& Event::GetData() {
  GuardModuleCall([&] { CallOnce(dataOnce, [&] { data = GetRawInfo(GenTL::EVENT_DATA_VALUE).bytes; }); });
  return data;
}

std::uint64_t Event::GetID() {
  return GuardModuleCall(
      [&] { return GetInfoValue<std::uint64_t>(GenTL::EVENT_DATA_NUMID, GenTL::INFO_DATATYPE_UINT64); });
}

GenTLRawInfo Event::GetInfo(std::int32_t command) {
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

std::shared_ptr<EventController> Event::GetParentEventController() const { return LockOrThrow(parentEventController); }

// ---- EventController ----

EventController::EventController(GenTL::EVENTSRC_HANDLE module, GenTL::EVENT_HANDLE event, std::int32_t type,
                                 const std::shared_ptr<EventSupportingModule>& parent,
                                 const std::shared_ptr<GenTLProxy>& producer)
    : TGenTLInfoAccessor(producer),
      genTLProxy(producer),
      moduleHandle(module),
      eventHandle(event),
      eventType(type),
      parentModule(parent) {}

EventController::~EventController() {
  bool unregistered = false;
  {
    std::lock_guard<std::mutex> lock(waitMutex);
    unregistered = closed;
  }
  if (unregistered) return;
  // Not the module's close: through the module's gate, so that a close under
  // way waits for it; once the module's close has begun (or the module is
  // gone), the producer's close of the module takes the registration with it.
  const auto module = parentModule.lock();
  if (!module) return;
  try {
    const PortGate::Pass pass(*module->GetPort()->GetGate());
    Unregister();
  } catch (...) {
    // Refused at the gate: nothing is asked.
  }
}

void EventController::Unregister() {
  try {
    CheckGenTLCall("GCUnregisterEvent", GenTLCall::GCUnregisterEvent(*genTLProxy, moduleHandle, eventType),
                   genTLProxy);
  } catch (...) {
    // The registration's end is the producer's; nothing is left to give back.
  }
}

void EventController::Close(bool unregister) {
  {
    std::unique_lock<std::mutex> lock(waitMutex);
    if (closed) return;
    closed = true;
    waitsEnded = true;
    KillUntilOthersLeft(lock, waiterLeft, waiters, [this] {
      // Straight to the producer: the controller takes no calls any more.
      GenTLCall::EventKill(*genTLProxy, eventHandle);
    });
  }
  if (unregister) Unregister();
}

EventController::Entry::Entry(EventController& controller, bool wait) : controller(controller) {
  std::lock_guard<std::mutex> lock(controller.waitMutex);
  if (controller.closed) {
    if (wait) throw AbortedException("The wait was ended: its event controller is being destroyed!");
    throw InternalErrorException("Pointer has expired!");
  }
  if (wait && controller.waitsEnded)
    throw AbortedException("The wait was ended: its event controller is being destroyed!");
  controller.waiters.push_back(std::this_thread::get_id());
}

EventController::Entry::~Entry() {
  std::lock_guard<std::mutex> lock(controller.waitMutex);
  auto& waiters = controller.waiters;
  const auto self = std::find(waiters.begin(), waiters.end(), std::this_thread::get_id());
  if (self != waiters.end()) waiters.erase(self);
  controller.waiterLeft.notify_all();
}

GenTL::GC_ERROR EventController::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer,
                                             size_t* size) {
  const Entry entry(*this, false);
  return GenTLCall::EventGetInfo(*genTLProxy, eventHandle, command, type, buffer, size);
}

std::int32_t EventController::GetControlledEventType() {
  return GuardModuleCall(
      [&] { return GetInfoValue<std::int32_t>(GenTL::EVENT_EVENT_TYPE, GenTL::INFO_DATATYPE_INT32); });
}
std::uint64_t EventController::GetNumEventsInQueue() {
  return GuardModuleCall(
      [&] { return GetInfoValue<std::uint64_t>(GenTL::EVENT_NUM_IN_QUEUE, GenTL::INFO_DATATYPE_SIZET); });
}
std::uint64_t EventController::GetNumEventsFired() {
  return GuardModuleCall(
      [&] { return GetInfoValue<std::uint64_t>(GenTL::EVENT_NUM_FIRED, GenTL::INFO_DATATYPE_UINT64); });
}
std::uint64_t EventController::GetEventMaxSize() {
  return GuardModuleCall(
      [&] { return GetInfoValue<std::uint64_t>(GenTL::EVENT_SIZE_MAX, GenTL::INFO_DATATYPE_SIZET); });
}
std::uint64_t EventController::GetEventDataMaxSize() {
  return GuardModuleCall(
      [&] { return GetInfoValue<std::uint64_t>(GenTL::EVENT_INFO_DATA_SIZE_MAX, GenTL::INFO_DATATYPE_SIZET); });
}
GenTLRawInfo EventController::GetInfo(std::int32_t command) {
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

std::unique_ptr<Event> EventController::WaitForEvent(std::uint64_t timeout) {
  return GuardModuleCall([&] {
    const Entry waiting(*this, true);
    size_t size = GetEventMaxSize();
    RequireAnswerWithinBound("EventGetData", size);
    // The largest event is the producer's word, seldom the size of this one: only what
    // it delivers is kept.
    const size_t room = size;
    const AnnouncedRoom data = AllocateAnnouncedRoom(room);
    const GenTL::GC_ERROR result =
        GenTLCall::EventGetData(*genTLProxy, eventHandle, room == 0 ? nullptr : data.get(), &size, timeout);
    if (result == GenTL::GC_ERR_TIMEOUT)
      throw TimeoutException(FormatGenTLError("EventGetData", GetGenTLLastError(genTLProxy)));
    CheckGenTLCall("EventGetData", result, genTLProxy);
    const auto* first = reinterpret_cast<const std::uint8_t*>(data.get());
    std::vector<std::uint8_t> bytes(first, first + std::min(size, room));
    return std::make_unique<Event>(eventHandle, std::move(bytes), eventType, shared_from_this(), genTLProxy);
  });
}

void EventController::FlushEvents() {
  GuardModuleCall([&] {
    const Entry entry(*this, false);
    CheckGenTLCall("EventFlush", GenTLCall::EventFlush(*genTLProxy, eventHandle), genTLProxy);
  });
}

void EventController::KillWait() {
  GuardModuleCall([&] {
    const Entry entry(*this, false);
    CheckGenTLCall("EventKill", GenTLCall::EventKill(*genTLProxy, eventHandle), genTLProxy);
  });
}

void EventController::EndWaits() {
  std::unique_lock<std::mutex> lock(waitMutex);
  waitsEnded = true;
  KillUntilOthersLeft(lock, waiterLeft, waiters, [this] {
    try {
      KillWait();
    } catch (...) {
      // Sent again while a wait is left: a refused kill is no reason to stop.
    }
  });
}

std::shared_ptr<EventSupportingModule> EventController::GetParentModule() const { return LockOrThrow(parentModule); }

}  // namespace vision::internal
