#include "raw_camera.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "u3vsim.h"

namespace u3vtest {

std::uint32_t u32(const std::uint8_t* at) {
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
std::uint64_t u64(const std::uint8_t* at) {
  std::uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}
void put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
void put64(std::uint8_t* at, std::uint64_t v) { std::memcpy(at, &v, 8); }

RawBuffer::RawBuffer(std::uint64_t id_, std::uint32_t size_, std::uint32_t guard)
    : id(id_), size(size_), memory(size_ + guard, 0) {
  std::memset(memory.data() + size, 0xEE, guard);
}

bool RawBuffer::guardIntact() const {
  for (std::size_t i = size; i < memory.size(); ++i)
    if (memory[i] != 0xEE) return false;
  return true;
}

std::string cameraName(int number) {
  char name[40];
  std::snprintf(name, sizeof name, "\\\\.\\TAVREN_u3vcore-%02d", number);
  return name;
}

bool patternMatches(const std::uint8_t* data, std::size_t size, std::uint64_t block) {
  std::uint8_t id[8];
  std::memcpy(id, &block, 8);
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] != (i < 8 ? id[i] : static_cast<std::uint8_t>((i + block) % 251))) return false;
  return true;
}

RawCamera::RawCamera(const std::string& name) {
  std::uint32_t error = 0;
  handle_ = platform::DeviceHandle::open(name, platform::kFileGenericRead | platform::kFileGenericWrite, 1, &error);
}

std::vector<std::uint8_t> RawCamera::request(std::uint32_t code, std::vector<std::uint8_t> record) {
  std::vector<std::uint8_t> out = record;
  handle_->ioControl(code, record.data(), record.size(), out.data(), out.size());
  return out;
}

std::uint32_t RawCamera::buffer(std::uint32_t sub, RawBuffer& b) {
  std::vector<std::uint8_t> r(108, 0);
  put32(&r[4], sub);
  std::memcpy(&r[12], b.record, 96);
  if (sub == 1) {
    put64(&r[12], b.id);
    put64(&r[20], b.id * 0x100 + 7);  // the private value
    put64(&r[28], reinterpret_cast<std::uint64_t>(b.memory.data()));
    put32(&r[36], b.size);
    put64(&r[92], reinterpret_cast<std::uint64_t>(b.info.data()));
    put32(&r[100], b.infoSize);
    put32(&r[104], b.trailerOffset);
  }
  r = request(kBufferCommand, r);
  std::memcpy(b.record, &r[12], 96);
  return u32(&r[0]);
}

std::uint32_t RawCamera::flush(std::uint32_t operation) {
  std::vector<std::uint8_t> r(12, 0);
  put32(&r[4], 5);
  put32(&r[8], operation);
  return u32(request(kBufferCommand, r).data());
}

std::uint32_t RawCamera::eventControl(std::uint32_t type, std::uint32_t command) {
  std::vector<std::uint8_t> r(12, 0);
  put32(&r[4], type);
  put32(&r[8], command);
  return u32(request(kEventControl, r).data());
}

RawCamera::EventInfo RawCamera::eventInfo(std::uint32_t type) {
  std::vector<std::uint8_t> r(28, 0);
  put32(&r[4], type);
  r = request(kEventInfo, r);
  return {u32(&r[0]), u32(&r[8]), u64(&r[16]), u32(&r[24])};
}

std::uint32_t RawCamera::command(std::uint32_t c) {
  std::vector<std::uint8_t> r(8, 0);
  put32(&r[4], c);
  return u32(request(kAcquisitionCommand, r).data());
}

std::uint32_t RawCamera::start(std::uint64_t buffers) {
  std::vector<std::uint8_t> r(16, 0);
  put64(&r[8], buffers);
  return u32(request(kStartAcquisition, r).data());
}

std::uint32_t RawCamera::stop() { return u32(request(kStopAcquisition, std::vector<std::uint8_t>(8, 0)).data()); }

std::vector<std::uint8_t> RawCamera::streamInfo(bool refresh) {
  std::vector<std::uint8_t> r(105, 0);
  r[4] = refresh ? 1 : 0;
  r = request(kStreamInfo, r);
  if (u32(&r[0]) != 0) return {};
  return std::vector<std::uint8_t>(r.begin() + 5, r.end());
}

std::uint32_t RawCamera::read32(std::uint64_t address, std::uint32_t* status) {
  std::vector<std::uint8_t> r(24, 0);
  put64(&r[4], address);
  put32(&r[12], 4);
  r = request(kReadMemoryCode, r);
  if (status) *status = u32(&r[0]);
  return u32(&r[20]);
}

std::uint32_t RawCamera::writes(int camera, std::uint64_t address) {
  std::string log(u3vsim_log(camera, nullptr, 0) + 1, '\0');
  log.resize(u3vsim_log(camera, log.data(), log.size()));
  char prefix[40];
  std::snprintf(prefix, sizeof prefix, "WRITEMEM %llx ", static_cast<unsigned long long>(address));
  std::istringstream in(log);
  std::uint32_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

Wait::Wait(RawCamera& camera, std::uint32_t type, std::uint32_t size) : in(20 + size, 0) {
  put32(&in[4], type);
  put64(&in[8], 0x1122334455667788ull);
  put32(&in[16], size);
  out = in;
  overlapped.event = &event;
  sent = camera.handle().ioControl(kWaitEventData, in.data(), in.size(), out.data(), out.size(), overlapped);
}

Wait::~Wait() {
  if (sent != platform::IoStatus::Pending) return;
  platform::DeviceHandle::cancel(overlapped);
  platform::DeviceHandle::wait(overlapped, platform::kInfinite);
}

bool Wait::done(int timeoutMs) {
  if (sent == platform::IoStatus::Success) return true;
  return sent == platform::IoStatus::Pending &&
         platform::DeviceHandle::wait(overlapped, std::chrono::milliseconds(timeoutMs));
}

}  // namespace u3vtest
