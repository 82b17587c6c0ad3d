#include "coresim/usbcore_device.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "wirelink/core_protocol.h"

namespace coresim {
namespace {

constexpr std::uint16_t kResponseNotSupported = 0x2005;
constexpr std::uint16_t kResponseGeneralError = 0x2002;

// Set commands whose data phase follows the command.
const std::set<std::uint32_t> kDataCommands = {
    core::CORE_CMD_ID_PROP_SET,       core::CORE_CMD_ID_PARAM_SET,    core::CORE_CMD_ID_ADJ_SET,
    core::CORE_CMD_ID_MEMORY_WRITE,   core::CORE_CMD_ID_FIRMUP_SEND,  core::CORE_CMD_ID_SERIAL_SET,
    core::CORE_CMD_ID_TIME_SET,       core::CORE_CMD_ID_SEND_SHADING_DATA,
    core::CORE_CMD_ID_CLUT_SET,       core::CORE_CMD_ID_PDC_SET_DATA,
    core::CORE_CMD_ID_BNDENH_PRM_SET,
};

std::vector<std::uint8_t> wordsToBytes(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes(words.size() * 4);
  if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

}  // namespace

void Container::copyPayload(std::uint8_t* out, std::size_t from, std::size_t n) const {
  if (source)
    source->copyTo(out, from, n);
  else if (n)
    std::memcpy(out, payload->data() + from, n);
}

std::vector<std::uint8_t> Container::bytes() const {
  std::vector<std::uint8_t> all(length());
  std::memcpy(all.data(), header, 12);
  copyPayload(all.data() + 12, 0, payloadSize());
  return all;
}

void Pace::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  cv_.notify_all();
}

bool Pace::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

bool Pace::waitReleased(std::chrono::milliseconds most) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, most, [&] { return released_; });
}

UsbCoreDevice::UsbCoreDevice(std::uint32_t productId) : productId_(productId) {}

bool UsbCoreDevice::carriesData(const LoggedCall& call) {
  if (!kDataCommands.count(call.params[0])) return false;
  return call.params[0] != core::CORE_CMD_ID_PROP_SET || call.params[2] > 0;
}

bool UsbCoreDevice::hostWrite(const std::uint8_t* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (size < core::kHeaderBytes || core::readU32(data) != size) return false;
  hostBytes_ += static_cast<std::uint32_t>(size);
  const std::uint16_t type = core::readU16(data + 4);
  const std::uint16_t code = core::readU16(data + 6);
  const std::uint32_t id = core::readU32(data + 8);
  if (type == core::kTypeData) {
    if (!awaitingData_ || awaitingData_->transactionId != id) return false;
    LoggedCall call = *awaitingData_;
    awaitingData_.reset();
    const std::vector<std::uint8_t> payload(data + core::kHeaderBytes, data + size);
    calls_.back().dataBytes = static_cast<std::uint32_t>(payload.size());
    calls_.back().data = payload;
    answerLocked(call, &payload);
    return true;
  }
  if (type != core::kTypeCommand) return false;
  LoggedCall call;
  call.code = code;
  call.transactionId = id;
  std::memcpy(call.params, data + core::kHeaderBytes, std::min<std::size_t>(size - core::kHeaderBytes, 20));
  calls_.push_back(call);
  awaitingData_.reset();
  switch (code) {
    case core::kOpenSession:
      if (session_ || takeFaultLocked(Fault::SessionAlreadyOpen)) {
        respondLocked(id, core::kResponseSessionAlreadyOpen, {});
      } else {
        session_ = true;
        respondLocked(id, core::kResponseOk, {});
      }
      break;
    case core::kCloseSession:
      session_ = false;
      respondLocked(id, core::kResponseOk, {});
      break;
    case core::CORE_OP_SET_DATA:
      if (carriesData(call))
        awaitingData_ = call;
      else
        answerLocked(call, nullptr);
      break;
    case core::CORE_OP_GET_DATA:
      answerLocked(call, nullptr);
      break;
    default:
      respondLocked(id, kResponseNotSupported, {});
  }
  return true;
}

void UsbCoreDevice::answerLocked(const LoggedCall& call, const std::vector<std::uint8_t>* data) {
  if (takeFaultLocked(Fault::Stall)) return;
  const std::uint32_t cmd = call.params[0];
  const auto id = call.transactionId;
  if (call.code == core::CORE_OP_SET_DATA) {
    if (data) lastData_[cmd] = *data;
    if (cmd == core::CORE_CMD_ID_PROP_SET && data) {
      std::vector<std::uint32_t> values(std::min<std::size_t>(call.params[2], data->size() / 4));
      if (!values.empty()) std::memcpy(values.data(), data->data(), values.size() * 4);
      properties_[call.params[1]] = values;
    }
  }
  std::optional<Reply> custom;
  if (responder_) {
    LoggedCall withData = call;
    if (data) withData.data = *data;
    custom = responder_(withData, properties_);
  }
  if (custom && custom->stall) return;
  if (custom && custom->fail) {
    respondLocked(id, kResponseGeneralError, {});
    return;
  }
  std::vector<std::uint32_t> words(4, 0);
  if (custom) std::copy_n(custom->words.begin(), std::min<std::size_t>(4, custom->words.size()), words.begin());
  if (auto it = responseWords_.find(cmd); it != responseWords_.end()) {
    words.assign(4, 0);
    std::copy_n(it->second.begin(), std::min<std::size_t>(4, it->second.size()), words.begin());
  }
  const auto raiseCustomEvents = [&] {
    if (custom)
      for (const auto& [event, value] : custom->events) notifyLocked(event, value);
  };
  // A late answer holds back its data phase and response, and all behind them.
  const auto answerInTurn = [&] {
    const auto late = answerDelays_.find(cmd);
    if (late == answerDelays_.end() || toHost_.empty()) return;
    const auto at = std::chrono::steady_clock::now() + late->second;
    for (auto it = toHost_.rbegin(); it != toHost_.rend() && core::readU32(it->header + 8) == id; ++it)
      it->readyAt = std::max(it->readyAt, at);
  };

  if (call.code == core::CORE_OP_SET_DATA) {
    if (cmd == core::CORE_CMD_ID_STILL_START) {
      if (!custom || !custom->noStillReady) notifyLocked(core::CORE_EVENT_ID_STILL_READY, stillStatus_);
    } else if (cmd == core::CORE_CMD_ID_STILL_ABORT) {
      if (!custom || !custom->noStillEnd) notifyLocked(core::CORE_EVENT_ID_STILL_END, 0);
    }
    respondLocked(id, core::kResponseOk, {0, words[0], words[1], words[2], words[3]});
    answerInTurn();
    raiseCustomEvents();
    return;
  }

  Container out;
  auto& payload = out.payload;
  // A model's frame made as it is sent, unless a scripted one comes first.
  const auto frame = [&] {
    if (scripted_.empty() && custom && custom->source)
      out.source = custom->source;
    else
      payload = nextFrameLocked(custom ? custom->payload : nullptr);
    if (stallAt_ || pieceBytes_) {
      out.pace = std::make_shared<Pace>(std::exchange(stallAt_, 0), pieceBytes_, pieceInterval_);
      if (out.pace->holdAt) held_.push_back(out.pace);
    }
  };
  switch (cmd) {
    case core::CORE_CMD_ID_PROP_GET: {
      auto values = properties_[call.params[1]];
      values.resize(call.params[2]);
      payload = std::make_shared<const std::vector<std::uint8_t>>(wordsToBytes(values));
      break;
    }
    case core::CORE_CMD_ID_LIVE_GET_IMAGE: {
      frame();
      const auto now = std::chrono::steady_clock::now();
      out.readyAt = std::max(now, nextFrameAt_);
      nextFrameAt_ = out.readyAt + frameInterval_;
      break;
    }
    case core::CORE_CMD_ID_STILL_GET_IMAGE:
    case core::CORE_CMD_ID_TRIG_GET_IMAGE:
      frame();
      break;
    default:
      if (!responseWords_.count(cmd) && !custom) {
        if (cmd == core::CORE_CMD_ID_GET_STATE) words[0] = core::CORE_STATE_IDLE;
        if (cmd == core::CORE_CMD_ID_GET_VERSION && call.params[1] == 2) words[0] = 1;
        if (cmd == core::CORE_CMD_ID_GET_PID) words[0] = productId_;
        if (cmd == core::CORE_CMD_ID_USB_GET_SPEED) words[0] = 2;
      }
      if (auto it = commandData_.find(cmd); it != commandData_.end())
        payload = std::make_shared<const std::vector<std::uint8_t>>(it->second);
      else if (custom) {
        payload = custom->payload;
        out.source = custom->source;
      }
  }
  if (out.payloadSize() && takeFaultLocked(Fault::OversizedData)) {
    auto longer = std::make_shared<std::vector<std::uint8_t>>(out.payloadSize() + 4096);
    out.copyPayload(longer->data(), 0, out.payloadSize());
    payload = std::move(longer);
    out.source.reset();
  }
  // Answers without data (state, version, ...) have no data phase.
  if (out.payloadSize()) sendDataLocked(id, core::CORE_OP_GET_DATA, std::move(out));
  respondLocked(id, core::kResponseOk, {0, words[0], words[1], words[2], words[3]});
  answerInTurn();
  raiseCustomEvents();
}

void UsbCoreDevice::respondLocked(std::uint32_t transactionId, std::uint16_t code, std::vector<std::uint32_t> params) {
  std::uint16_t type = core::kTypeResponse;
  if (takeFaultLocked(Fault::BadContainer)) type = core::kTypeData;
  if (takeFaultLocked(Fault::WrongTransactionId)) transactionId += 0x100;
  if (takeFaultLocked(Fault::ErrorResponse)) code = kResponseGeneralError;
  if (takeFaultLocked(Fault::NonzeroStatus)) {
    if (params.empty()) params.push_back(0);
    params[0] = 1;
  }
  Container c;
  core::putHeader(c.header, 12 + static_cast<std::uint32_t>(params.size() * 4), type, code, transactionId);
  c.payload = std::make_shared<const std::vector<std::uint8_t>>(wordsToBytes(params));
  // A response follows its data phase, never before it.
  if (!toHost_.empty()) c.readyAt = toHost_.back().readyAt;
  toHost_.push_back(std::move(c));
  cv_.notify_all();
}

void UsbCoreDevice::sendDataLocked(std::uint32_t transactionId, std::uint16_t code, Container c) {
  core::putHeader(c.header, c.length(), core::kTypeData, code, transactionId);
  toHost_.push_back(std::move(c));
  cv_.notify_all();
}

void UsbCoreDevice::eventLocked(std::vector<std::uint8_t> container) {
  events_.push_back(std::move(container));
  cv_.notify_all();
}

std::shared_ptr<const std::vector<std::uint8_t>> UsbCoreDevice::nextFrameLocked(
    std::shared_ptr<const std::vector<std::uint8_t>> modelFrame) {
  if (!scripted_.empty()) {
    auto frame = scripted_.front();
    scripted_.pop_front();
    return frame;
  }
  return modelFrame ? modelFrame : generated_;
}

std::optional<Container> UsbCoreDevice::takeContainer(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto wakes = wakes_;
  for (;;) {
    if (wakes_ != wakes) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (!toHost_.empty() && toHost_.front().readyAt <= now) {
      Container c = std::move(toHost_.front());
      toHost_.pop_front();
      return c;
    }
    if (now >= deadline) return std::nullopt;
    auto until = deadline;
    if (!toHost_.empty()) until = std::min(until, toHost_.front().readyAt);
    cv_.wait_until(lock, until);
  }
}

std::optional<std::vector<std::uint8_t>> UsbCoreDevice::takeEvent(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto wakes = wakes_;
  if (!cv_.wait_for(lock, timeout, [&] { return !events_.empty() || wakes_ != wakes; }) || events_.empty())
    return std::nullopt;
  auto e = std::move(events_.front());
  events_.pop_front();
  return e;
}

void UsbCoreDevice::putBackEvent(std::vector<std::uint8_t> container) {
  {
    std::lock_guard lock(mutex_);
    events_.push_front(std::move(container));
  }
  cv_.notify_all();
}

void UsbCoreDevice::wake() {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  cv_.notify_all();
}

void UsbCoreDevice::resetLink() {
  std::lock_guard lock(mutex_);
  toHost_.clear();
  awaitingData_.reset();
}

void UsbCoreDevice::setProperty(std::uint32_t id, std::vector<std::uint32_t> values) {
  std::lock_guard lock(mutex_);
  properties_[id] = std::move(values);
}

std::vector<std::uint32_t> UsbCoreDevice::property(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = properties_.find(id);
  return it == properties_.end() ? std::vector<std::uint32_t>{} : it->second;
}

void UsbCoreDevice::setCommandData(std::uint32_t commandId, std::vector<std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  commandData_[commandId] = std::move(data);
}

std::vector<std::uint8_t> UsbCoreDevice::lastData(std::uint32_t commandId) const {
  std::lock_guard lock(mutex_);
  auto it = lastData_.find(commandId);
  return it == lastData_.end() ? std::vector<std::uint8_t>{} : it->second;
}

void UsbCoreDevice::setResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void UsbCoreDevice::setResponseWords(std::uint32_t commandId, std::vector<std::uint32_t> words) {
  std::lock_guard lock(mutex_);
  responseWords_[commandId] = std::move(words);
}

void UsbCoreDevice::queueFrame(std::vector<std::uint8_t> frame) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::move(frame)));
}

void UsbCoreDevice::setGeneratedFrame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
  auto frame = std::make_shared<const std::vector<std::uint8_t>>(makeFrame(width, height, bytesPerPixel, 1));
  std::lock_guard lock(mutex_);
  generated_ = std::move(frame);
}

void UsbCoreDevice::setFrameInterval(std::chrono::microseconds interval) {
  std::lock_guard lock(mutex_);
  frameInterval_ = interval;
}

void UsbCoreDevice::stallNextFrame(std::size_t afterBytes) {
  std::lock_guard lock(mutex_);
  stallAt_ = afterBytes;
}

void UsbCoreDevice::resumeFrame() {
  std::vector<std::shared_ptr<Pace>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
    stallAt_ = 0;
  }
  for (auto& pace : held) pace->release();
}

void UsbCoreDevice::answerLate(std::uint32_t commandId, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  if (delay.count() > 0)
    answerDelays_[commandId] = delay;
  else
    answerDelays_.erase(commandId);
}

void UsbCoreDevice::splitAnswers(std::chrono::milliseconds gap) {
  std::lock_guard lock(mutex_);
  answerGap_ = gap;
}

std::chrono::milliseconds UsbCoreDevice::answerGap() const {
  std::lock_guard lock(mutex_);
  return answerGap_;
}

void UsbCoreDevice::trickleFrames(std::size_t pieceBytes, std::chrono::microseconds interval) {
  std::lock_guard lock(mutex_);
  pieceBytes_ = pieceBytes;
  pieceInterval_ = interval;
}

std::vector<std::uint8_t> UsbCoreDevice::makeFrame(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t bytesPerPixel, std::uint32_t seed) {
  constexpr std::uint32_t kInfo = kInfoBytes;
  const std::size_t pixels = std::size_t(width) * height * bytesPerPixel;
  std::vector<std::uint8_t> frame(core::kFrameHeaderBytes + kInfo + pixels);
  const std::uint32_t header[11] = {0, 0, 1, 1, width * bytesPerPixel, 0, 0, width, height, bytesPerPixel * 8, kInfo};
  std::memcpy(frame.data(), header, sizeof header);
  std::memcpy(frame.data() + core::kFrameHeaderBytes, &seed, 4);
  std::uint8_t* p = frame.data() + core::kFrameHeaderBytes + kInfo;
  for (std::size_t i = 0; i < pixels; ++i) p[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 12)) & 0xFF);
  return frame;
}

void UsbCoreDevice::notifyLocked(std::uint32_t id, std::uint32_t value) {
  std::vector<std::uint8_t> e(24);
  core::putHeader(e.data(), 24, core::kTypeEvent, core::CORE_EVENT_NOTIFY, 0);
  const std::uint32_t p[3] = {id, value, 0};
  std::memcpy(e.data() + 12, p, 12);
  eventLocked(std::move(e));
}

void UsbCoreDevice::raiseEvent(std::uint32_t id, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  notifyLocked(id, value);
}

void UsbCoreDevice::raiseRawEvent(std::vector<std::uint8_t> container) {
  std::lock_guard lock(mutex_);
  eventLocked(std::move(container));
}

void UsbCoreDevice::setStillStatus(std::uint32_t status) {
  std::lock_guard lock(mutex_);
  stillStatus_ = status;
}

void UsbCoreDevice::injectFault(Fault fault, int count) {
  std::lock_guard lock(mutex_);
  faults_[fault] += count;
}

bool UsbCoreDevice::takeFault(Fault fault) {
  std::lock_guard lock(mutex_);
  return takeFaultLocked(fault);
}

bool UsbCoreDevice::takeFaultLocked(Fault fault) {
  auto it = faults_.find(fault);
  if (it == faults_.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

std::vector<LoggedCall> UsbCoreDevice::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t UsbCoreDevice::countCalls(std::uint32_t commandId) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const LoggedCall& c) {
    return (c.code == core::CORE_OP_SET_DATA || c.code == core::CORE_OP_GET_DATA) && c.params[0] == commandId;
  }));
}

bool UsbCoreDevice::sessionOpen() const {
  std::lock_guard lock(mutex_);
  return session_;
}

std::uint32_t UsbCoreDevice::hostContainerBytes() const {
  std::lock_guard lock(mutex_);
  return hostBytes_;
}

}  // namespace coresim
