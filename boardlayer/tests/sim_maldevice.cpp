#include "sim_maldevice.h"

#include <cstring>

namespace {

template <class T>
T field(const std::vector<uint8_t>& in, size_t offset) {
  T value{};
  if (in.size() >= offset + sizeof(T)) std::memcpy(&value, in.data() + offset, sizeof(T));
  return value;
}

template <class T>
std::vector<uint8_t> bytesOf(const T& value) {
  std::vector<uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

constexpr uint32_t kMessageReadComplete = 1224;
constexpr uint32_t kMessageNotify = 1231;
constexpr uint32_t kMessageNotify2 = 1233;

}  // namespace

SimMalDevice::SimMalDevice() {
  for (auto& t : tables_) t.assign(8192, 0);
  frames_ = std::thread([this] { frameLoop(); });
}

SimMalDevice::~SimMalDevice() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  frames_.join();
}

std::shared_ptr<SimMalDevice> SimMalDevice::install(int board) {
  // The registry keeps the device; the pointer handed out unregisters it when dropped.
  struct Installation {
    std::shared_ptr<SimMalDevice> device;
    std::string name;
    ~Installation() { platform::unregisterDevice(name); }
  };
  auto installation = std::make_shared<Installation>();
  installation->device = std::make_shared<SimMalDevice>();
  installation->name = "\\\\.\\MalAd" + std::to_string(board);
  if (!platform::registerDevice(installation->name, installation->device)) return nullptr;
  return std::shared_ptr<SimMalDevice>(installation, installation->device.get());
}

void SimMalDevice::setHangs(bool on) {
  std::vector<std::shared_ptr<platform::IoRequest>> kept;
  {
    std::lock_guard lock(mutex_);
    hangs_ = on;
    if (!on) kept.swap(kept_);
  }
  // A driver that recovers answers late what it kept, unless its caller gave up.
  for (auto& r : kept) {
    if (r->isDone()) continue;
    std::unique_lock lock(mutex_);
    answer(r, lock);
  }
}

void SimMalDevice::closed() {
  std::lock_guard lock(mutex_);
  kept_.clear();
  notifyRequests_.clear();
  queuedNotifications_.clear();
  reads_.clear();
}

void SimMalDevice::notify(uint32_t message, int32_t wParam, int32_t lParam) {
  const uint32_t record[3] = {message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)};
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), record, sizeof record);
  std::shared_ptr<platform::IoRequest> target;
  {
    std::lock_guard lock(mutex_);
    while (!notifyRequests_.empty() && !target) {
      target = notifyRequests_.front();
      notifyRequests_.pop_front();
      if (target->isDone()) target.reset();
    }
    if (!target) {
      queuedNotifications_.push_back(bytes);
      return;
    }
  }
  target->complete(platform::IoStatus::Success, bytes);
}

void SimMalDevice::raiseWord(uint16_t word, bool secondChannel, bool carryWord) {
  {
    std::lock_guard lock(mutex_);
    (secondChannel ? word2_ : word1_) = word;
  }
  notify(secondChannel ? kMessageNotify2 : kMessageNotify, 0, carryWord ? word : 0);
}

bool SimMalDevice::submit(const std::shared_ptr<platform::IoRequest>& r) {
  std::unique_lock lock(mutex_);
  log_.push_back({r->code(), r->input()});
  return answer(r, lock);
}

bool SimMalDevice::answer(const std::shared_ptr<platform::IoRequest>& r, std::unique_lock<std::mutex>& lock) {
  using platform::IoStatus;
  const auto& in = r->input();
  if (r->kind() == platform::IoRequest::Kind::Read) {
    reads_.push_back({r, nullptr, r->outputSize()});
    cv_.notify_all();
    return true;
  }
  auto ok = [&](std::vector<uint8_t> out = {}) {
    lock.unlock();
    r->complete(IoStatus::Success, out);
    return false;
  };
  auto reject = [&] {
    lock.unlock();
    r->complete(IoStatus::InvalidParameter);
    return false;
  };
  if (hangs_ && r->code() != 0x8000205C && r->code() != 0x80002028) {
    kept_.push_back(r);
    return true;
  }
  switch (r->code()) {
    case 0x8000205C:  // arm a notification
      if (!queuedNotifications_.empty()) {
        // Completes at once, as a driver does when a notification is waiting.
        auto bytes = queuedNotifications_.front();
        queuedNotifications_.pop_front();
        return ok(bytes);
      }
      notifyRequests_.push_back(r);
      return true;
    case 0x80002054: {  // allocate driver memory
      const uint32_t size = field<uint32_t>(in, 0);
      auto block = std::make_unique<uint8_t[]>(size ? size : 1);
      const uint64_t address = reinterpret_cast<uint64_t>(block.get());
      memory_[address] = std::move(block);
      lastAllocation_ = size;
      return ok(bytesOf(address));
    }
    case 0x80002058: {
      const uint64_t address = field<uint64_t>(in, 0);
      if (!memory_.erase(address)) {
        return reject();
      }
      // Reads into the freed block must never land.
      for (auto it = reads_.begin(); it != reads_.end();) {
        if (reinterpret_cast<uint64_t>(it->target) == address) {
          it->request->cancel();
          it = reads_.erase(it);
        } else {
          ++it;
        }
      }
      return ok();
    }
    case 0x80002190: {
      const uint64_t info[2] = {0x11, 0x22};
      return ok(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(info), reinterpret_cast<const uint8_t*>(info) + 16));
    }
    case 0x800020F8:
      return ok(bytesOf(registers_[{field<uint32_t>(in, 0), field<uint32_t>(in, 4)}]));
    case 0x800020FC:
      registers_[{field<uint32_t>(in, 0), field<uint32_t>(in, 4)}] = field<uint32_t>(in, 8);
      return ok();
    case 0x80002028: {  // read a frame into memory given by address
      reads_.push_back({r, reinterpret_cast<uint8_t*>(field<uint64_t>(in, 8)), field<uint32_t>(in, 0)});
      cv_.notify_all();
      return true;
    }
    case 0x80002324:
      loaded_[0] = field<uint16_t>(in, 0);
      loaded_[1] = field<uint16_t>(in, 2);
      loaded_[2] = field<uint16_t>(in, 4);
      return ok();
    case 0x80002328:
      return ok(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(reply_), reinterpret_cast<uint8_t*>(reply_) + 6));
    case 0x8000232C: {
      const uint32_t index = field<uint32_t>(in, 0);
      if (index < 4) status_[index] = field<uint32_t>(in, 4);
      return ok();
    }
    case 0x80002330: {
      const uint32_t index = field<uint32_t>(in, 0);
      if (index >= 4) {
        return reject();
      }
      return ok(bytesOf(status_[index]));
    }
    case 0x80002334:
      replyValid_ = false;
      return ok();
    case 0x80002338:
      return ok(bytesOf(static_cast<uint32_t>(replyValid_ ? 1 : 0)));
    case 0x8000233C: {  // an instruction word to the head
      const uint16_t word = field<uint16_t>(in, 0);
      words_.push_back(word);
      uint16_t answerWord = 0;
      status_[3] = instructionsComplete_ ? 9 : 8;
      if (word == 0x1003 && headAnswers_) {
        reply_[0] = loaded_[0];
        reply_[1] = loaded_[1];
        reply_[2] = params_[{loaded_[0], loaded_[1]}];
        replyValid_ = true;
        status_[2] = 4;
        answerWord = 0x0003;
      } else if (word == 0x1004 && headAnswers_) {
        params_[{loaded_[0], loaded_[1]}] = loaded_[2];
        status_[1] = 3;
        status_[2] = 4;
        answerWord = 0x0004;
      }
      if (!answerWord) {
        if (!headAnswers_) word1_ = 0x0003;  // a stale word the board must discard
        return ok();
      }
      word1_ = answerWord;
      const bool carry = carryWords_;
      lock.unlock();
      r->complete(IoStatus::Success);
      notify(kMessageNotify, 0, carry ? answerWord : 0);
      return false;
    }
    case 0x80002340: {
      const uint16_t w = word1_;
      word1_ = 0;
      return ok(bytesOf(w));
    }
    case 0x80002344:
    case 0x80002348: {
      const uint32_t table = field<uint32_t>(in, 0);
      auto* buffer = reinterpret_cast<uint8_t*>(field<uint64_t>(in, 8));
      const uint32_t length = field<uint32_t>(in, 16);
      if (table >= 4 || length > 8192 || !memory_.count(reinterpret_cast<uint64_t>(buffer))) {
        return reject();
      }
      if (r->code() == 0x80002344)
        std::memcpy(tables_[table].data(), buffer, length);
      else
        std::memcpy(buffer, tables_[table].data(), length);
      return ok();
    }
    case 0x8000234C: {
      const uint16_t w = word2_;
      return ok(bytesOf(w));
    }
    case 0x80002350:
      word2_ = 0;
      return ok();
    case 0x80002354:
      return ok(bytesOf(static_cast<uint16_t>(1)));
    case 0x80002010: case 0x80002014: case 0x80002018: case 0x8000201C: case 0x80002024:
    case 0x8000202C: case 0x90002034: case 0x80002038: case 0x80002040: case 0x80002048:
    case 0x8000204C: case 0x80002118: case 0x80002140: case 0x80002194:
      return ok();
    default:
      return reject();
  }
}

bool SimMalDevice::produceFrame(const std::function<uint8_t(size_t)>& fill) {
  PendingRead read;
  {
    std::lock_guard lock(mutex_);
    while (!reads_.empty() && !read.request) {
      read = reads_.front();
      reads_.pop_front();
      if (read.request->isDone()) read.request.reset();
    }
    if (!read.request) return false;
    if (read.target) {
      // Driver memory or the caller's buffer named by address; the request
      // being pending keeps it alive (the board cancels before freeing).
      read.request->completeWith(platform::IoStatus::Success, [&](void*, size_t) {
        for (size_t i = 0; i < read.size; ++i) read.target[i] = fill(i);
        return read.size;
      });
    }
  }
  if (!read.target) {
    read.request->completeWith(platform::IoStatus::Success, [&](void* out, size_t size) {
      auto* bytes = static_cast<uint8_t*>(out);
      for (size_t i = 0; i < size; ++i) bytes[i] = fill(i);
      return size;
    });
  }
  notify(kMessageReadComplete, 0, 0);
  return true;
}

void SimMalDevice::setAutoFrames(bool on) {
  {
    std::lock_guard lock(mutex_);
    autoFrames_ = on;
  }
  cv_.notify_all();
}

void SimMalDevice::frameLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || (autoFrames_ && !reads_.empty()); });
    if (stop_) return;
    lock.unlock();
    produceFrame([](size_t i) { return static_cast<uint8_t>(i * 7 + 1); });
    lock.lock();
  }
}

void SimMalDevice::setHeadAnswers(bool on) {
  std::lock_guard lock(mutex_);
  headAnswers_ = on;
}
void SimMalDevice::setInstructionsComplete(bool on) {
  std::lock_guard lock(mutex_);
  instructionsComplete_ = on;
}
void SimMalDevice::setCarryWords(bool on) {
  std::lock_guard lock(mutex_);
  carryWords_ = on;
}
void SimMalDevice::setParam(uint16_t address, uint16_t offset, uint16_t value) {
  std::lock_guard lock(mutex_);
  params_[{address, offset}] = value;
}
uint16_t SimMalDevice::param(uint16_t address, uint16_t offset) const {
  std::lock_guard lock(mutex_);
  auto it = params_.find({address, offset});
  return it == params_.end() ? 0 : it->second;
}
std::vector<SimMalDevice::Request> SimMalDevice::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}
std::vector<SimMalDevice::Request> SimMalDevice::requestsOf(uint32_t code) const {
  std::lock_guard lock(mutex_);
  std::vector<Request> out;
  for (const auto& r : log_)
    if (r.code == code) out.push_back(r);
  return out;
}
std::vector<uint16_t> SimMalDevice::sentWords() const {
  std::lock_guard lock(mutex_);
  return words_;
}
void SimMalDevice::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
  words_.clear();
}
size_t SimMalDevice::pendingNotifications() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& r : notifyRequests_) n += r->isDone() ? 0 : 1;
  return n;
}
size_t SimMalDevice::pendingReads() const {
  std::lock_guard lock(mutex_);
  return reads_.size();
}
size_t SimMalDevice::lastAllocation() const {
  std::lock_guard lock(mutex_);
  return lastAllocation_;
}
size_t SimMalDevice::liveAllocations() const {
  std::lock_guard lock(mutex_);
  return memory_.size();
}
