#pragma once
// A module's GenTL port: raw register reads and writes, the PORT_INFO values
// and the list of the port's description URLs, each a PortURL.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "close_grace.h"
#include "instance.h"
#include "moduletree/child_manager.h"
#include "moduletree/handle_close.h"
#include "producer/info_accessor.h"

namespace vision::internal {

class Port;

// A port access the camera never answered (GC_ERR_TIMEOUT), or one a close
// ended or refused (GC_ERR_ABORT, the port closed): no access tried again on
// the port fares better. Mixed into the exception of the kind the GenTL error
// maps to, so callers see the code they always did.
class UnansweredAccess {
 public:
  virtual ~UnansweredAccess() = default;
};
template <class Kind>
class Unanswered : public Kind, public UnansweredAccess {
 public:
  using Kind::Kind;
};
inline bool IsUnansweredAccess(const std::exception& e) {
  return dynamic_cast<const UnansweredAccess*>(&e) != nullptr;
}

// Lets the calls on one port handle through until the module that owns the
// handle closes it. A gate hangs under the gate of the module above: a close
// up the tree (device, system, producer library) shuts every port below it,
// so no call starts on a handle the producer has closed or is closing. The
// calls already under way are given a grace to leave before the close; one
// the camera keeps waiting is ended by the producer's close itself.
class PortGate {
 public:
  explicit PortGate(std::shared_ptr<PortGate> above = nullptr) : parent(std::move(above)) {}
  PortGate(const PortGate&) = delete;
  PortGate& operator=(const PortGate&) = delete;

  // Held for one producer call, in this gate and every gate above it.
  class Pass {
   public:
    explicit Pass(PortGate& gate);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    PortGate& gate;
  };
  // Later calls fail with "Pointer has expired!"; the calls under way go on.
  void Shut();
  // Whether the calls under way have left by `deadline`.
  bool LeftBy(std::chrono::steady_clock::time_point deadline);
  // Waits for the calls under way, once the producer has been told to end them.
  void WaitForCallsToLeave();
  // The owner closes its handle: shut, the calls under way given the grace to
  // leave, `closeHandle`, which ends those the camera keeps waiting, then
  // every call waited for. A call past the gate reaches the closed handle
  // only when it outlasted the grace, and the producer refuses it then.
  template <class CloseHandle>
  void CloseWith(CloseHandle&& closeHandle) {
    Shut();
    LeftBy(GraceEnd());
    closeHandle();
    WaitForCallsToLeave();
  }
  // How long a close lets the calls under way leave by themselves (a register
  // access answered, a wait once killed) before it ends them with the
  // producer's close.
  static std::chrono::steady_clock::time_point GraceEnd() { return CloseGraceEnd(); }
  // The owner's handle closed with the producer, once: the first close's
  // answer, true on success, for every close that asks.
  template <class Close>
  bool CloseHandle(Close&& close) {
    return handleClose.Run(std::forward<Close>(close));
  }
  bool HandleCloseBegun() const { return handleClose.Begun(); }
  // Whether the owner's handle close answered success (once it has answered).
  bool HandleClosed() const { return handleClose.AnsweredSuccess(); }
  // Whether the producer's close of a handle above this gate's owner answered
  // success (once it has answered): it gave up everything under that handle.
  bool ReleasedAbove() const;

 private:
  bool TryEnter();
  void Leave();
  bool EnterChain();
  void LeaveChain();

  std::shared_ptr<PortGate> parent;
  std::mutex mutex;
  std::condition_variable left;
  size_t inside = 0;
  bool closed = false;
  HandleClose handleClose;
};

// One entry of a port's URL list. Every value is asked of the producer anew;
// the port is held weakly and locked for each query.
class PortURL : public Instance, public TGenTLInfoAccessor<GenTL::URL_INFO_CMD_LIST> {
 public:
  PortURL(unsigned int index, const std::shared_ptr<Port>& parent, const std::shared_ptr<GenTLProxy>& producer);

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "GCGetPortURLInfo"; }

  std::string GetURL();
  std::int32_t GetFileSchemaVersionMajor();
  std::int32_t GetFileSchemaVersionMinor();
  std::int32_t GetFileVersionMajor();
  std::int32_t GetFileVersionMinor();
  std::int32_t GetFileVersionSubminor();
  std::vector<std::uint8_t> GetFileSHA1Hash();
  std::uint64_t GetFileRegisterAddress();
  std::uint64_t GetFileSize();
  std::int32_t GetScheme();
  std::string GetFileName();
  GenTLRawInfo GetInfo(std::int32_t command);
  std::shared_ptr<Port> GetParentPort() const;

 private:
  template <class Body>
  decltype(auto) Framed(Body&& body);

  std::shared_ptr<GenTLProxy> proxy;
  std::weak_ptr<Port> parent;
  unsigned int index;
};

class Port : public Instance,
             public TGenTLInfoAccessor<GenTL::PORT_INFO_CMD_LIST>,
             public TGenTLChildManager<PortURL, unsigned int, unsigned int, Port>,
             public std::enable_shared_from_this<Port> {
 public:
  // The gate hangs under the gate of the module above, if any.
  Port(void* handle, const std::shared_ptr<GenTLProxy>& producer, const std::shared_ptr<PortGate>& above = nullptr);

  void* GetGenTLHandle() const { return handle; }
  const std::shared_ptr<GenTLProxy>& GetProxy() const { return proxy; }
  const std::shared_ptr<PortGate>& GetGate() const { return gate; }

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "GCGetPortInfo"; }
  GenTL::GC_ERROR CallUpdateList(GenTL::bool8_t* changed, std::uint64_t timeout) override;
  GenTL::GC_ERROR CallGetNumChildren(std::uint32_t* count) override;
  GenTL::GC_ERROR CallGetChildID(unsigned int position, unsigned int& id) override;
  std::string UpdateListFunctionName() const override { return ""; }
  std::string GetNumChildrenFunctionName() const override { return "GCGetNumPortURLs"; }
  std::string GetChildIDFunctionName() const override { return ""; }
  std::shared_ptr<Port> GetSelf() override { return shared_from_this(); }

  // A transfer the producer reports as complete with fewer bytes than asked
  // fails as IOException: the caller would take the untouched rest for data.
  void Read(void* buffer, std::uint64_t address, size_t length);
  void Write(const void* buffer, std::uint64_t address, size_t length);
  std::vector<std::uint8_t> Read(std::uint64_t address, size_t length);
  void Write(std::uint64_t address, const std::vector<std::uint8_t>& bytes);
  // Whether the camera left the port's last access unanswered
  // (GC_ERR_TIMEOUT); the next access it answers clears it.
  bool LastAccessUnanswered() const { return lastUnanswered.load(); }

  std::string GetID();
  std::string GetVendorName();
  std::string GetModelName();
  std::string GetTLType();
  std::string GetModuleName();
  std::string GetVersion();
  std::string GetName();
  bool GetIsReadable();
  bool GetIsWritable();
  bool GetIsAvailable();
  bool GetIsImplemented();
  // 1 little-endian, 2 big-endian (GenTL's pixel endianness numbers), 0 neither.
  std::int32_t GetDataEndianness();
  GenTLRawInfo GetInfo(std::int32_t command);
  // Read from the producer on the first call that succeeds, the same objects after.
  std::vector<std::shared_ptr<PortURL>> GetURLs();

 private:
  std::string GetString(std::int32_t command);
  bool GetFlag(std::int32_t command);
  // Notes whether the camera answered an access; one a close ended says nothing of it.
  void NoteAnswer(GenTL::GC_ERROR result);

  std::shared_ptr<GenTLProxy> proxy;
  void* handle;
  std::shared_ptr<PortGate> gate;
  std::atomic<bool> lastUnanswered{false};
};

}  // namespace vision::internal
