#include "producer/gentl_proxy.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "exceptions.h"
#include "platform/module.h"

namespace vision::internal {

namespace {

// The calling thread's not-implemented state, shared by every proxy.
struct NotImplementedState {
  GenTL::GC_ERROR code = 0;
  std::string text;
};

NotImplementedState& ThreadState() {
  thread_local NotImplementedState state;
  return state;
}

}  // namespace

GenTLProxy::GenTLProxy(const std::string& ctiPath) : ctiPath_(ctiPath) { Load(); }

GenTLProxy::~GenTLProxy() {
  entries_ = Entries{};
  module_.reset();
}

void GenTLProxy::ClearThreadState() { ThreadState().code = 0; }

GenTL::GC_ERROR GenTLProxy::NotImplemented(const char* name, GenTL::GC_ERROR code) {
  auto& state = ThreadState();
  state.code = code;
  state.text = "The instrumented TL (" + ctiPath_ + ") does not implement " + name + "()!";
  return code;
}

GenTL::GC_ERROR GenTLProxy::LastError(GenTL::GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  const auto& state = ThreadState();
  if (state.code == 0) {
    if (entries_.GCGetLastError == nullptr) return GenTL::GC_ERR_NOT_IMPLEMENTED;
    return entries_.GCGetLastError(piErrorCode, sErrText, piSize);
  }
  if (piErrorCode == nullptr || piSize == nullptr) return GenTL::GC_ERR_INVALID_PARAMETER;
  const size_t need = state.text.size() + 1;
  if (sErrText != nullptr && *piSize < need) return GenTL::GC_ERR_BUFFER_TOO_SMALL;
  if (sErrText != nullptr) std::memcpy(sErrText, state.text.c_str(), need);
  *piErrorCode = state.code;
  *piSize = need;
  return GenTL::GC_ERR_SUCCESS;
}

template <class Entry>
void GenTLProxy::Bind(Entry& entry, const char* name) {
  entry = reinterpret_cast<Entry>(module_->symbol(name));
  if (entry != nullptr || !versionKnown_) return;
  throw std::runtime_error("Computing address for function " + std::string(name) + " of cti " + ctiPath_ +
                           " failed! Code: " + std::to_string(platform::kSymbolNotFound) + "." +
                           " CTI claims to support GenTL " + "V" + std::to_string(versionMajor_) + "." +
                           std::to_string(versionMinor_) + ".");
}

std::uint32_t GenTLProxy::QueryVersion(GenTL::TL_INFO_CMD command, const char* commandName) {
  std::uint32_t value = 0;
  GenTL::INFO_DATATYPE type = 0;
  size_t size = sizeof value;
  const GenTL::GC_ERROR r = GCGetInfo(command, &type, &value, &size);
  if (r == GenTL::GC_ERR_SUCCESS) return value;
  versionKnown_ = false;
  if (r == GenTL::GC_ERR_NOT_IMPLEMENTED || r == GenTL::GC_ERR_INVALID_PARAMETER) return 0;
  GCCloseLib();
  throw std::runtime_error("Querying " + ctiPath_ + " for " + commandName + " failed! Code: " + std::to_string(r) +
                           ".");
}

void GenTLProxy::Load() {
  ClearThreadState();
  ThreadState().text.clear();
  std::string reason;
  std::uint32_t code = platform::kModuleNotFound;
  // Only a regular file can hold a producer: a FIFO would keep the loader
  // waiting for a writer, a device would be read without end.
  std::error_code ec;
  if (std::filesystem::is_regular_file(ctiPath_, ec)) module_ = platform::Module::load(ctiPath_, &reason, &code);
  if (!module_)
    throw CTILoadingException("Loading CTI " + ctiPath_ + " failed! Code: " + std::to_string(code) + ".");

  // These four are bound leniently: the version is not known yet.
  Bind(entries_.GCGetInfo, "GCGetInfo");
  Bind(entries_.GCGetLastError, "GCGetLastError");
  Bind(entries_.GCInitLib, "GCInitLib");
  Bind(entries_.GCCloseLib, "GCCloseLib");
  versionKnown_ = true;

  const GenTL::GC_ERROR init = GCInitLib();
  if (init != GenTL::GC_ERR_SUCCESS)
    throw std::runtime_error("Initializing " + ctiPath_ + " failed! Code: " + std::to_string(init) + ".");
  versionMajor_ = QueryVersion(GenTL::TL_INFO_GENTL_VER_MAJOR, "TL_INFO_GENTL_VER_MAJOR");
  versionMinor_ = QueryVersion(GenTL::TL_INFO_GENTL_VER_MINOR, "TL_INFO_GENTL_VER_MINOR");
  const GenTL::GC_ERROR close = GCCloseLib();
  if (close != GenTL::GC_ERR_SUCCESS)
    throw std::runtime_error("Closing " + ctiPath_ + " failed! Code: " + std::to_string(close) + ".");

  static const char* const kFirstFour[] = {"GCGetInfo", "GCGetLastError", "GCInitLib", "GCCloseLib"};
  auto firstFour = [](const char* name) {
    for (const char* n : kFirstFour)
      if (std::strcmp(n, name) == 0) return true;
    return false;
  };
#define VISION_BIND_REQUIRED(name, params) \
  if (!firstFour(#name)) Bind(entries_.name, #name);
  GENTL_REQUIRED_FUNCTIONS(VISION_BIND_REQUIRED)
#undef VISION_BIND_REQUIRED

  // Each group from the GenTL minor version that brought it; the numbers are
  // compared each on its own, so 2.0 gets none. Group 4 needs a known version.
  auto groupBound = [&](int group) {
    static constexpr std::uint32_t kMinor[] = {0, 1, 3, 4, 5};
    const bool reported = versionMajor_ >= 1 && versionMinor_ >= kMinor[group];
    return group == 4 ? reported : (!versionKnown_ || reported);
  };
#define VISION_BIND_OPTIONAL(name, group, params) \
  if (groupBound(group)) Bind(entries_.name, #name);
  GENTL_OPTIONAL_FUNCTIONS(VISION_BIND_OPTIONAL)
#undef VISION_BIND_OPTIONAL
}

}  // namespace vision::internal
