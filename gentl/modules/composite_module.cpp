#include "modules/composite_module.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "capi/last_error.h"
#include "capi/producer_state.h"

namespace VRN_GenTL {

using namespace GenTL;
using VRN_LibUtil::Lock;

namespace {

// A parent close's pause while it waits for a child's close under way.
constexpr auto kChildClosePoll = std::chrono::milliseconds(1);

Module* AsModule(const std::shared_ptr<Object>& object) { return dynamic_cast<Module*>(object.get()); }

}  // namespace

CompositeModule::ChildCall::ChildCall(CompositeModule& parent, Module* child) : parent_(parent), child_(child) {
  std::lock_guard<std::mutex> guard(parent_.childCallsLock_);
  parent_.childCalls_.push_back(child_);
}

CompositeModule::ChildCall::~ChildCall() {
  std::lock_guard<std::mutex> guard(parent_.childCallsLock_);
  auto& list = parent_.childCalls_;
  list.erase(std::find(list.begin(), list.end(), child_));
}

void CompositeModule::EndCameraWaits() {
  std::lock_guard<std::mutex> guard(childCallsLock_);
  for (Module* child : childCalls_) child->EndCameraWaits();
}

void CompositeModule::LockForClose(std::unique_lock<VRN_LibUtil::CriticalSection>& guard) {
  LockEndingCameraWaits(guard);
}

CompositeModule::~CompositeModule() {
  LastErrorGuard quiet;
  Lock guard(lock);
  CompositeModule::CloseAllChildren();
  CompositeModule::ClearChildren();
}

GC_ERROR CompositeModule::IndexOutOfBounds(uint32_t index) {
  return Fail(GC_ERR_INVALID_INDEX, "Index of ", index, " is out of bounds! Child module count is ", children.size(),
              ".");
}

GC_ERROR CompositeModule::NotOpen() { return Fail(GC_ERR_INVALID_HANDLE, "Module ", id, " is not open!"); }

std::shared_ptr<Object> CompositeModule::FindByID(const ChildList& list, const std::string& childId) {
  for (auto& child : list)
    if (auto* module = AsModule(child); module && module->GetID() == childId) return child;
  return nullptr;
}

std::shared_ptr<Object> CompositeModule::FindByHandle(const ChildList& list, uint64_t handle) {
  for (auto& child : list)
    if (Handles().HandleFromObject(child.get()) == handle) return child;
  return nullptr;
}

void CompositeModule::CloseOpen(const ChildList& list) {
  for (auto& child : list) {
    auto* module = AsModule(child);
    if (!module) continue;
    if (module->IsOpen()) module->Close();
    // A close another thread began still sends its steps with the access the
    // parent's close would take away next: the parent goes on once it ended.
    // That close's requests are bounded while it runs.
    while (module->IsClosing()) std::this_thread::sleep_for(kChildClosePoll);
  }
}

std::shared_ptr<Object> CompositeModule::FindChildByID(const std::string& childId) {
  return FindByID(children, childId);
}

std::shared_ptr<Object> CompositeModule::FindChildByHandle(uint64_t handle) { return FindByHandle(children, handle); }

void CompositeModule::CloseAllChildren() { CloseOpen(children); }

void CompositeModule::ClearChildren() { children.clear(); }

GC_ERROR CompositeModule::OnClose() {
  CloseAllChildren();
  ClearChildren();
  return GC_ERR_SUCCESS;
}

void CompositeModule::NotifyChildren(Module* sender, uint32_t code, void* data) {
  Lock guard(lock);
  for (auto& child : children)
    if (auto* module = AsModule(child)) module->NotifyChildren(sender, code, data);
}

GC_ERROR CompositeModule::OpenChild(const std::string& childId, void** phChild, uint32_t openFlags) {
  Lock guard(lock);
  if (childId.empty()) return Fail(GC_ERR_INVALID_PARAMETER, "Child module ID string is empty!");
  if (!phChild) return Fail(GC_ERR_INVALID_PARAMETER, "Child module handle pointer is NULL!");
  if (!IsOpen()) return NotOpen();
  auto child = FindChildByID(childId);
  auto* module = AsModule(child);
  if (!module) return Fail(GC_ERR_INVALID_ID, "Child module with ID ", childId, " not found!");
  ChildCall call(*this, module);
  return module->Open(phChild, openFlags);
}

GC_ERROR CompositeModule::GetNumChildren(uint32_t* piCount) {
  Lock guard(lock);
  if (!IsOpen()) return NotOpen();
  if (!childListUpdated) return Fail(GC_ERR_NOT_AVAILABLE, "Module ", id, " has not updated its child list yet!");
  *piCount = static_cast<uint32_t>(children.size());
  return GC_ERR_SUCCESS;
}

GC_ERROR CompositeModule::GetChildIDByIndex(uint32_t index, std::string& childId) {
  Lock guard(lock);
  if (!IsOpen()) return NotOpen();
  if (index >= children.size()) return IndexOutOfBounds(index);
  auto* module = AsModule(children[index]);
  childId = module ? module->GetID() : std::string();
  return GC_ERR_SUCCESS;
}

GC_ERROR CompositeModule::GetChildHandleByIndex(uint32_t index, void** phChild) {
  Lock guard(lock);
  if (!phChild) return Fail(GC_ERR_INVALID_PARAMETER, "Handle pointer is NULL!");
  if (!IsOpen()) return NotOpen();
  if (index >= children.size()) return IndexOutOfBounds(index);
  *phChild = reinterpret_cast<void*>(Handles().HandleFromObject(children[index].get()));
  return GC_ERR_SUCCESS;
}

template <typename Find>
GC_ERROR CompositeModule::ChildInfo(Find find, uint32_t command, INFO_DATATYPE* piType, void* pBuffer,
                                    size_t* piSize) {
  Lock guard(lock);
  if (!piType) return Fail(GC_ERR_INVALID_PARAMETER, "Invalid Parameter: piType is NULL!");
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Invalid Parameter: piSize is NULL!");
  if (!IsOpen()) return NotOpen();
  std::shared_ptr<Object> child;
  if (GC_ERROR r = find(child); r < 0) return r;
  auto* module = AsModule(child);
  if (!module) return child->QueryInfo(command, piType, pBuffer, piSize);
  ChildCall call(*this, module);  // a device's answer may be read from its camera
  return child->QueryInfo(command, piType, pBuffer, piSize);
}

GC_ERROR CompositeModule::GetChildInfoByID(const std::string& childId, uint32_t command, INFO_DATATYPE* piType,
                                           void* pBuffer, size_t* piSize) {
  auto find = [&](std::shared_ptr<Object>& child) {
    child = FindChildByID(childId);
    return child ? GC_ERR_SUCCESS : Fail(GC_ERR_INVALID_ID, "Child module with ID ", childId, " not found!");
  };
  return ChildInfo(find, command, piType, pBuffer, piSize);
}

GC_ERROR CompositeModule::GetChildInfoByHandle(uint64_t handle, uint32_t command, INFO_DATATYPE* piType,
                                               void* pBuffer, size_t* piSize) {
  auto find = [&](std::shared_ptr<Object>& child) {
    child = FindChildByHandle(handle);
    return child ? GC_ERR_SUCCESS : Fail(GC_ERR_INVALID_HANDLE, "Child module with handle ", handle, " not found!");
  };
  return ChildInfo(find, command, piType, pBuffer, piSize);
}

std::shared_ptr<Object> CompositeModule::GetChildByIndex(uint32_t index) {
  return index < children.size() ? children[index] : nullptr;
}

GC_ERROR CompositeModule::RemoveChildByHandle(uint64_t handle) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (Handles().HandleFromObject(it->get()) == handle) {
      children.erase(it);
      return GC_ERR_SUCCESS;
    }
  }
  return Fail(GC_ERR_INVALID_HANDLE, "Child module with handle ", handle, " not found!");
}

template <typename Middle>
GC_ERROR CompositeModule::RunUpdate(bool8_t* pbChanged, Middle middle) {
  if (updateInProgress.exchange(true)) {
    return Fail(GC_ERR_ACCESS_DENIED, "Access denied: Update is in progress!");
  }
  bool8_t changed = 0;
  GC_ERROR result;
  {
    Lock guard(lock);
    result = IsOpen() ? middle(changed) : NotOpen();
    if (pbChanged) *pbChanged = changed;
  }
  updateInProgress = false;
  return result;
}

GC_ERROR CompositeModule::UpdateChildList(bool8_t* pbChanged, uint64_t timeoutMs) {
  return RunUpdate(pbChanged, [&](bool8_t& changed) {
    GC_ERROR result = DoUpdateChildList(&changed, timeoutMs);
    if (result >= 0) {
      if (changed) OnChildListChanged();
      childListUpdated = true;
    }
    return result;
  });
}

VRN_LibUtil::NTSTATUS CompositeModule::UpdateFromRegister(uint32_t value, uint64_t timeoutAddress) {
  if (value != 1) return VRN_LibUtil::STATUS_SUCCESS;
  uint32_t timeout = 0;
  GetValue(timeoutAddress, timeout);
  return GenTLErrorToStatus(UpdateChildList(nullptr, timeout));
}

FltrdCompositeModule::~FltrdCompositeModule() {
  LastErrorGuard quiet;
  Lock guard(lock);
  FltrdCompositeModule::CloseAllChildren();
  FltrdCompositeModule::ClearChildren();
}

GC_ERROR FltrdCompositeModule::UpdateChildList(bool8_t* pbChanged, uint64_t timeoutMs) {
  return RunUpdate(pbChanged, [&](bool8_t& changed) {
    bool8_t a = 0, b = 0;
    GC_ERROR result = DoUpdateChildList(&a, timeoutMs);
    if (result >= 0) result = BuildFilteredList(children, &b);
    if (result >= 0) {
      if (a || b) OnChildListChanged();
      childListUpdated = true;
    }
    changed = (a || b) ? 1 : 0;
    return result;
  });
}

GC_ERROR FltrdCompositeModule::BuildFilteredList(ChildList& target, bool8_t* pbChanged) {
  ChildList filtered;
  for (auto& child : allChildren)
    if (!IsFilteredOut(child)) filtered.push_back(child);
  bool same = filtered.size() == target.size();
  for (size_t i = 0; same && i < filtered.size(); ++i) same = filtered[i] == target[i];
  if (pbChanged) *pbChanged = same ? 0 : 1;
  if (!same) target = std::move(filtered);
  return GC_ERR_SUCCESS;
}

std::shared_ptr<Object> FltrdCompositeModule::FindChildByID(const std::string& childId) {
  if (auto hit = FindByID(children, childId)) return hit;
  if (DoUpdateChildList(nullptr, 200) < 0) return nullptr;
  ChildList local;
  BuildFilteredList(local, nullptr);
  return FindByID(local, childId);
}

std::shared_ptr<Object> FltrdCompositeModule::FindChildByHandle(uint64_t handle) {
  if (auto hit = FindByHandle(children, handle)) return hit;
  if (DoUpdateChildList(nullptr, 200) < 0) return nullptr;
  ChildList local;
  BuildFilteredList(local, nullptr);
  return FindByHandle(local, handle);
}

void FltrdCompositeModule::CloseAllChildren() { CloseOpen(allChildren); }

void FltrdCompositeModule::ClearChildren() {
  allChildren.clear();
  children.clear();
}

}  // namespace VRN_GenTL
