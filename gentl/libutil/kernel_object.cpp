#include "libutil/kernel_object.h"

#include <chrono>

namespace VRN_LibUtil {

using platform::DeviceHandle;
using platform::IoStatus;

IKernelObject::AsyncOp::~AsyncOp() = default;
IKernelObject::~IKernelObject() = default;

MyAsyncOp::MyAsyncOp() = default;

MyAsyncOp::~MyAsyncOp() {
  if (overlapped.request && !overlapped.request->isDone()) overlapped.request->cancel();
}

KernelObjectWin::~KernelObjectWin() { Close(); }

int32_t KernelObjectWin::Open(const std::string& path, uint32_t& osError) {
  return OpenWithAccess(path, 0, platform::kFileShareRead | platform::kFileShareWrite, osError);
}

int32_t KernelObjectWin::OpenWithAccess(const std::string& path, uint32_t desiredAccess, uint32_t shareMode,
                                        uint32_t& osError) {
  if (handle_) return Status::Success;
  uint32_t error = 0;
  auto handle = DeviceHandle::open(path, desiredAccess, shareMode, &error);
  if (!handle) {
    osError = error;
    return Status::NoSuchDevice;
  }
  {
    std::lock_guard lock(handleMutex_);
    handle_ = std::move(handle);
  }
  path_ = path;
  open_ = true;
  return Status::Success;
}

void KernelObjectWin::Close() {
  if (!handle_) return;
  open_ = false;
  std::unique_ptr<DeviceHandle> closing;
  {
    std::lock_guard lock(handleMutex_);
    closing = std::move(handle_);
  }
  closing.reset();
  path_.clear();
}

void KernelObjectWin::CancelAll() {
  std::lock_guard lock(handleMutex_);
  if (handle_) handle_->cancel();
}

void KernelObjectWin::CancelThread(std::thread::id thread, std::chrono::steady_clock::time_point startedBefore) {
  std::lock_guard lock(handleMutex_);
  if (handle_) handle_->cancel(thread, startedBefore);
}

int32_t KernelObjectWin::IoControl(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                   uint32_t& outputSize, uint32_t& osError) {
  osError = 0;
  if (!handle_) return Status::AccessDenied;
  std::size_t bytes = 0;
  uint32_t error = 0;
  const IoStatus status = handle_->ioControl(code, input, inputSize, output, outputSize, &bytes, &error);
  if (status != IoStatus::Success) {
    osError = error;
    return Status::UnexpectedIoError;
  }
  return bytes == outputSize ? Status::Success : Status::Unsuccessful;
}

int32_t KernelObjectWin::IoControlAsync(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                        uint32_t& outputSize, AsyncOpPtr& op, uint32_t& osError) {
  osError = 0;
  if (!handle_) return Status::AccessDenied;
  std::shared_ptr<MyAsyncOp> mine;
  try {
    mine = std::make_shared<MyAsyncOp>();
  } catch (...) {
    return Status::NoMemory;
  }
  mine->overlapped.event = &mine->event;
  const IoStatus status = handle_->ioControl(code, input, inputSize, output, outputSize, mine->overlapped);
  std::size_t bytes = 0;
  switch (status) {
    case IoStatus::Success:
      DeviceHandle::result(mine->overlapped, &bytes, false);
      outputSize = static_cast<uint32_t>(bytes);
      return Status::Success;
    case IoStatus::Pending:
      DeviceHandle::result(mine->overlapped, &bytes, false);
      outputSize = static_cast<uint32_t>(bytes);
      op = std::move(mine);
      return Status::Pending;
    default:
      osError = DeviceHandle::systemError(mine->overlapped);
      return Status::UnexpectedIoError;
  }
}

int32_t KernelObjectWin::WaitAsync(AsyncOpPtr op, uint32_t timeoutMs, uint32_t& transferred, uint32_t& osError) {
  auto* mine = dynamic_cast<MyAsyncOp*>(op.get());
  if (!mine) return Status::InvalidParameter;
  transferred = 0;
  // The operation's own event and result: the handle itself is not touched.
  if (!open_) return Status::AccessDenied;
  const auto timeout = timeoutMs == kInfiniteWait ? platform::kInfinite : std::chrono::milliseconds(timeoutMs);
  if (!mine->event.wait(timeout)) {
    osError = kWaitTimeout;
    return Status::IoTimeout;
  }
  std::size_t bytes = 0;
  const IoStatus status = DeviceHandle::result(mine->overlapped, &bytes, true);
  if (status == IoStatus::Success) {
    transferred = static_cast<uint32_t>(bytes);
    return Status::Success;
  }
  osError = status == IoStatus::Cancelled ? platform::kErrorOperationAborted
                                          : DeviceHandle::systemError(mine->overlapped);
  return osError == platform::kErrorOperationAborted ? Status::Cancelled : Status::UnexpectedIoError;
}

int32_t KernelObjectWin::CancelAsync(AsyncOpPtr op, uint32_t& osError) {
  osError = 0;
  auto* mine = dynamic_cast<MyAsyncOp*>(op.get());
  if (!mine) return Status::InvalidParameter;
  if (!handle_) return Status::AccessDenied;
  if (!DeviceHandle::cancel(mine->overlapped)) {
    osError = kErrorNotFound;
    return Status::UnexpectedIoError;
  }
  return Status::Success;
}

int32_t KernelObjectWin::ReleaseAsync(AsyncOpPtr op) {
  return dynamic_cast<MyAsyncOp*>(op.get()) ? Status::Success : Status::InvalidParameter;
}

bool KernelObjectWin::Probe(const std::string& path) {
  if (handle_) return true;
  uint32_t error = 0;
  if (Open(path, error) != Status::Success) return false;
  Close();
  return true;
}

}  // namespace VRN_LibUtil
