#pragma once
// One loaded GenTL producer: its module, its GenTL version and its 57 entry
// points, bound as far as that version requires. Every object under the
// producer shares the proxy; the module is unloaded with the last holder.
//
// A call through an entry the producer does not export calls nothing: it
// answers with a fixed code and leaves "The instrumented TL (<path>) does not
// implement <function>()!" for the calling thread, which the proxy's own
// GCGetLastError then reports.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "gentl/gentl.h"

namespace platform {
class Module;
}

namespace vision::internal {

class GenTLProxy {
 public:
  // What a call through an unbound optional entry returns.
  static constexpr GenTL::GC_ERROR notImplementedCode = std::numeric_limits<std::int32_t>::min();

  // Loads, learns the version and binds; throws CTILoadingException when the
  // module does not load and std::runtime_error for the other failures.
  explicit GenTLProxy(const std::string& ctiPath);
  ~GenTLProxy();
  GenTLProxy(const GenTLProxy&) = delete;
  GenTLProxy& operator=(const GenTLProxy&) = delete;

  // Raw calls, one per entry, with the arguments of that GenTL function.
#define VISION_PROXY_REQUIRED(name, params)                                   \
  template <class... A>                                                       \
  GenTL::GC_ERROR name(A&&... a) {                                            \
    return Call(entries_.name, #name, GenTL::GC_ERR_NOT_IMPLEMENTED, std::forward<A>(a)...); \
  }
#define VISION_PROXY_OPTIONAL(name, group, params)                            \
  template <class... A>                                                       \
  GenTL::GC_ERROR name(A&&... a) {                                            \
    return Call(entries_.name, #name, notImplementedCode, std::forward<A>(a)...); \
  }
  GENTL_REQUIRED_FUNCTIONS(VISION_PROXY_REQUIRED)
  GENTL_OPTIONAL_FUNCTIONS(VISION_PROXY_OPTIONAL)
#undef VISION_PROXY_REQUIRED
#undef VISION_PROXY_OPTIONAL

  const std::string& GetPath() const { return ctiPath_; }
  // Whether the producer lists port URLs (GenTL 1.0 producers do not).
  bool GetHasPortURLs() const { return entries_.GCGetNumPortURLs != nullptr; }
  bool GetVersionKnown() const { return versionKnown_; }
  std::uint32_t GetVersionMajor() const { return versionMajor_; }
  std::uint32_t GetVersionMinor() const { return versionMinor_; }

 private:
  struct Entries {
#define VISION_PROXY_ENTRY(name, params) GenTL::P##name name = nullptr;
#define VISION_PROXY_OPTIONAL_ENTRY(name, group, params) GenTL::P##name name = nullptr;
    GENTL_REQUIRED_FUNCTIONS(VISION_PROXY_ENTRY)
    GENTL_OPTIONAL_FUNCTIONS(VISION_PROXY_OPTIONAL_ENTRY)
#undef VISION_PROXY_ENTRY
#undef VISION_PROXY_OPTIONAL_ENTRY
  };

  template <class Entry, class... A>
  GenTL::GC_ERROR Call(Entry entry, const char* name, GenTL::GC_ERROR missingCode, A&&... a) {
    // GCGetLastError answers from the thread's not-implemented state while it is set.
    if constexpr (std::is_same_v<Entry, GenTL::PGCGetLastError>) {
      return LastError(std::forward<A>(a)...);
    } else {
      // An unbound entry is never called, required or not.
      if (entry == nullptr) return NotImplemented(name, missingCode);
      ClearThreadState();
      return entry(std::forward<A>(a)...);
    }
  }

  GenTL::GC_ERROR LastError(GenTL::GC_ERROR* piErrorCode, char* sErrText, size_t* piSize);

  GenTL::GC_ERROR NotImplemented(const char* name, GenTL::GC_ERROR code);
  static void ClearThreadState();
  void Load();
  template <class Entry>
  void Bind(Entry& entry, const char* name);
  std::uint32_t QueryVersion(GenTL::TL_INFO_CMD command, const char* commandName);

  std::string ctiPath_;
  std::unique_ptr<platform::Module> module_;
  bool versionKnown_ = false;
  std::uint32_t versionMajor_ = 0;
  std::uint32_t versionMinor_ = 0;
  Entries entries_;
};

}  // namespace vision::internal
