#pragma once
// The GenApi port of a node map: its register reads and writes go straight to
// the module's GenTL port.

#include <cstdint>
#include <memory>
#include <string>

#include "GenApi/GenApi.h"

namespace vision::internal {

class Port;

class GenApiPort : public GenApi::IPort {
 public:
  explicit GenApiPort(const std::shared_ptr<Port>& port) : port(port) {}
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  // Asked afresh each time: readable and writable first, then implemented and available.
  GenApi::EAccessMode GetAccessMode() const override;
  std::string GetName() const;

 private:
  std::shared_ptr<Port> port;
};

}  // namespace vision::internal
