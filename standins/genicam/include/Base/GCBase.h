// GCBase stand-in: the GenICam base types the camera API uses (strings, exceptions, lock).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#if defined(GCBASE_BUILD)
#define GCBASE_API __attribute__((visibility("default")))
#else
#define GCBASE_API __attribute__((visibility("default")))
#endif

namespace GenICam_3_2_TAVREN {

// GenICam's string: a C text with its length; converts to and from std::string.
class GCBASE_API gcstring {
public:
  gcstring() = default;
  gcstring(const char* text) : s_(text ? text : "") {}
  gcstring(const char* text, size_t length) : s_(text ? std::string(text, length) : std::string()) {}
  gcstring(const std::string& text) : s_(text) {}
  const char* c_str() const { return s_.c_str(); }
  size_t size() const { return s_.size(); }
  size_t length() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  operator const char*() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  bool operator==(const gcstring& o) const { return s_ == o.s_; }
  bool operator!=(const gcstring& o) const { return s_ != o.s_; }
  bool operator==(const char* o) const { return s_ == (o ? o : ""); }
  bool operator<(const gcstring& o) const { return s_ < o.s_; }
  gcstring& operator+=(const gcstring& o) { s_ += o.s_; return *this; }

private:
  std::string s_;
};

// Root of GenICam's exceptions. Deliberately not a std::exception: callers translate
// GenICam exceptions in a layer of their own.
class GCBASE_API GenericException {
public:
  explicit GenericException(const std::string& description) : description_(description) {}
  virtual ~GenericException();
  const char* what() const noexcept { return description_.c_str(); }
  const char* GetDescription() const noexcept { return description_.c_str(); }
  virtual const char* GetKind() const noexcept { return "GenericException"; }

private:
  std::string description_;
};

#define GCBASE_DECLARE_EXCEPTION(Name)                                                  \
  class GCBASE_API Name : public GenericException {                                     \
  public:                                                                               \
    using GenericException::GenericException;                                           \
    ~Name() override;                                                                   \
    const char* GetKind() const noexcept override { return #Name; }                     \
  };
GCBASE_DECLARE_EXCEPTION(BadAllocException)
GCBASE_DECLARE_EXCEPTION(InvalidArgumentException)
GCBASE_DECLARE_EXCEPTION(OutOfRangeException)
GCBASE_DECLARE_EXCEPTION(PropertyException)
GCBASE_DECLARE_EXCEPTION(RuntimeException)
GCBASE_DECLARE_EXCEPTION(LogicalErrorException)
GCBASE_DECLARE_EXCEPTION(AccessException)
GCBASE_DECLARE_EXCEPTION(TimeoutException)
GCBASE_DECLARE_EXCEPTION(DynamicCastException)
#undef GCBASE_DECLARE_EXCEPTION

// Re-entrant lock: the holding thread may lock it again; each Lock needs its Unlock.
// An Unlock by a thread that does not hold it is refused (false) and changes nothing.
class GCBASE_API CLock {
public:
  CLock() = default;
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;
  void Lock();
  bool TryLock();
  bool Unlock();
  // Whether the calling thread holds the lock.
  bool IsHeldByCurrentThread() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  unsigned count_ = 0;
};

class GCBASE_API AutoLock {
public:
  explicit AutoLock(CLock& lock) : lock_(lock) { lock_.Lock(); }
  ~AutoLock() { lock_.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

private:
  CLock& lock_;
};

}  // namespace GenICam_3_2_TAVREN

namespace GenICam = GenICam_3_2_TAVREN;
