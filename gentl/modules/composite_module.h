#pragma once
// Modules with children: the child list and every GenTL call that works on
// children. The filtered kind keeps a full list and shows the members that
// pass its filter.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/module.h"

namespace VRN_GenTL {

class CompositeModule : public Module {
 public:
  using Module::Module;
  using ChildList = std::vector<std::shared_ptr<Object>>;
  ~CompositeModule() override;

  GC_ERROR OpenChild(const std::string& childId, void** phChild, uint32_t openFlags);
  GC_ERROR GetNumChildren(uint32_t* piCount);
  GC_ERROR GetChildIDByIndex(uint32_t index, std::string& childId);
  GC_ERROR GetChildHandleByIndex(uint32_t index, void** phChild);
  GC_ERROR GetChildInfoByID(const std::string& childId, uint32_t command, INFO_DATATYPE* piType, void* pBuffer,
                            size_t* piSize);
  GC_ERROR GetChildInfoByHandle(uint64_t handle, uint32_t command, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize);
  std::shared_ptr<Object> GetChildByIndex(uint32_t index);
  GC_ERROR RemoveChildByHandle(uint64_t handle);
  virtual GC_ERROR UpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs);
  // The list-update register's write: 1 runs the update with the time-out
  // register's value, other values do nothing; the result as a status.
  VRN_LibUtil::NTSTATUS UpdateFromRegister(uint32_t value, uint64_t timeoutAddress);

  void NotifyChildren(Module* sender, uint32_t code, void* data) override;
  // Ends the camera waits of the children that calls under this module's lock work on.
  void EndCameraWaits() override;

 protected:
  virtual GC_ERROR DoUpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs) = 0;
  virtual void OnChildListChanged() {}
  virtual std::shared_ptr<Object> FindChildByID(const std::string& childId);
  virtual std::shared_ptr<Object> FindChildByHandle(uint64_t handle);
  virtual void CloseAllChildren();
  virtual void ClearChildren();
  GC_ERROR OnClose() override;
  // A call of another thread holds this module's lock while it works on a
  // child (its open, its information, a register's save of its camera's
  // file) and waits for that child's camera: the close ends that wait first
  // and then takes the lock.
  void LockForClose(std::unique_lock<VRN_LibUtil::CriticalSection>& guard) override;
  // Lists the child for the call's length, so that a close can end what it waits for.
  class ChildCall {
   public:
    ChildCall(CompositeModule& parent, Module* child);
    ~ChildCall();
    ChildCall(const ChildCall&) = delete;
    ChildCall& operator=(const ChildCall&) = delete;

   private:
    CompositeModule& parent_;
    Module* child_;
  };

  GC_ERROR NotOpen();
  GC_ERROR IndexOutOfBounds(uint32_t index);
  // The checks of the child-information queries, then the found child's answer.
  template <typename Find>
  GC_ERROR ChildInfo(Find find, uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  // The update frame shared by both kinds: the flag test, the lock, the open test.
  template <typename Middle>
  GC_ERROR RunUpdate(GenTL::bool8_t* pbChanged, Middle middle);

  static std::shared_ptr<Object> FindByID(const ChildList& list, const std::string& childId);
  static std::shared_ptr<Object> FindByHandle(const ChildList& list, uint64_t handle);
  static void CloseOpen(const ChildList& list);

  ChildList children;
  std::atomic<bool> updateInProgress{false};
  std::atomic<bool> childListUpdated{false};

 private:
  // The children a call under the lock works on now; each is kept alive by that call.
  std::mutex childCallsLock_;
  std::vector<Module*> childCalls_;
};

class FltrdCompositeModule : public CompositeModule {
 public:
  using CompositeModule::CompositeModule;
  ~FltrdCompositeModule() override;

  GC_ERROR UpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs) override;

 protected:
  virtual GC_ERROR BuildFilteredList(ChildList& target, GenTL::bool8_t* pbChanged);
  virtual bool IsFilteredOut(const std::shared_ptr<Object>&) { return false; }
  std::shared_ptr<Object> FindChildByID(const std::string& childId) override;
  std::shared_ptr<Object> FindChildByHandle(uint64_t handle) override;
  void CloseAllChildren() override;
  void ClearChildren() override;

  ChildList allChildren;
};

}  // namespace VRN_GenTL
