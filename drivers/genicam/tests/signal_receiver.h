#pragma once
// A receiver of the camera layer: its signal type and the event the driver sets.

#include <cstdint>

#include "cdk/interfaces.h"
#include "platform/events.h"

namespace fakecamera {

struct Receiver : kvi::cdk::ICamSignalReceiver {
  explicit Receiver(std::int32_t type) : type(type) {}
  std::int32_t GetSignalType() const override { return type; }
  void OnSignal(std::int32_t, std::uint64_t, void*) override {}
  void* GetEventHandle() const override { return const_cast<platform::Event*>(&event); }
  std::int32_t type;
  platform::Event event{platform::Event::Reset::Auto};
};

}  // namespace fakecamera
