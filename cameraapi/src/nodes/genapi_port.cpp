#include "nodes/genapi_port.h"

#include "moduletree/port.h"

namespace vision::internal {

void GenApiPort::Read(void* buffer, int64_t address, int64_t length) {
  port->Read(buffer, static_cast<std::uint64_t>(address), static_cast<size_t>(length));
}

void GenApiPort::Write(const void* buffer, int64_t address, int64_t length) {
  port->Write(buffer, static_cast<std::uint64_t>(address), static_cast<size_t>(length));
}

GenApi::EAccessMode GenApiPort::GetAccessMode() const {
  const bool readable = port->GetIsReadable();
  const bool writable = port->GetIsWritable();
  if (readable && writable) return GenApi::RW;
  if (readable) return GenApi::RO;
  if (writable) return GenApi::WO;
  if (!port->GetIsImplemented()) return GenApi::NI;
  if (!port->GetIsAvailable()) return GenApi::NA;
  return GenApi::_UndefinedAccesMode;
}

std::string GenApiPort::GetName() const { return port->GetName(); }

}  // namespace vision::internal
