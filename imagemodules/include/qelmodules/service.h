#pragma once
// Interfaces every image processor module shares: reference counting, the
// service that makes commands by interface identifier, the command, and the
// progress sink the caller implements. Operations keep their fixed order.
//
// Threads: a service and its commands are used by one thread at a time; only
// AddRef and Release may be called from any thread. Commands share what their
// service holds (the noise reduction service's custom commands share its
// parameter records, whose work part a run writes), so two commands of one
// service running at once corrupt each other's results and memory. A
// host that processes images on several threads creates one service per thread
// and uses its commands on that thread, or serialises every call on a shared
// service and its commands itself. Execute runs its pixel loops on worker
// threads of its own and returns when they are done.

#include <cstdint>

#include "qelpixbase/qelpixbase.h"

// Interfaces keep default visibility so a caller can cast between them
// (command to its notifiable part) across the module boundary. A library
// whose exports are checked defines it empty: the type information is then
// its own, and casts still match it by name.
#ifndef QEL_INTERFACE
#define QEL_INTERFACE __attribute__((visibility("default")))
#endif

namespace qel {

class QEL_INTERFACE IQelRefComm {
 public:
  virtual std::uint32_t AddRef() = 0;   // the new count
  virtual std::uint32_t Release() = 0;  // the new count; 0 destroyed the object

 protected:
  ~IQelRefComm() = default;
};

class QEL_INTERFACE IQelService : public IQelRefComm {
 public:
  virtual HRESULT CreateCmdInstance(const Guid& iid, void** out) = 0;

 protected:
  ~IQelService() = default;
};

class QEL_INTERFACE IQelServiceCmd : public IQelRefComm {
 public:
  virtual HRESULT Execute() = 0;
  virtual HRESULT Invoke() = 0;  // runs Execute

 protected:
  ~IQelServiceCmd() = default;
};

// Implemented by the caller. A 0 from NotifyProgress asks the command to stop
// (where the command says it honours it); the sink's owner releases the command
// that NotifyCompletion hands over with a reference.
template <class Cmd>
class QEL_INTERFACE IQelEventSink {
 public:
  virtual int NotifyProgress(std::uint32_t done, std::uint32_t total) = 0;
  virtual void NotifyCompletion(HRESULT result, Cmd* command) = 0;
  virtual ~IQelEventSink() = default;
};

// The second interface of every command: reach it with dynamic_cast from the
// command interface. The sink is borrowed (no reference); null removes it.
template <class Cmd>
class QEL_INTERFACE IQelNotifiable {
 public:
  virtual void SetEventSink(IQelEventSink<Cmd>* sink) = 0;

 protected:
  ~IQelNotifiable() = default;
};

}  // namespace qel
