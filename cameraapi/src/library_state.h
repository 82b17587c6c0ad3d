#pragma once
// The library's own state: the nested initialisation count with its flag, the
// calling thread's last error and the library version.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vision::internal {

inline constexpr const char* kNotInitializedText =
    "TAVREN Vision genericC++ library not initialized. Call vision::Library::Initialize() / "
    "VISION_InitializeLibrary() before anything else.";

// What a failure stores when its own text cannot be stored for lack of
// memory: short enough to need no allocation of its own.
inline constexpr const char* kOutOfMemoryText = "std::bad_alloc";

// One per thread; a success never touches it.
struct LastError {
  std::int32_t code = 0;
  std::string description;
};

class LibraryState {
 public:
  LibraryState() = default;
  ~LibraryState();
  LibraryState(const LibraryState&) = delete;
  LibraryState& operator=(const LibraryState&) = delete;

  // Refused (InternalErrorException) from inside a hand-back while another
  // thread's close empties the registries: that close may be waiting for it.
  void Initialize();
  // The close that brings the count to 0 empties the handle registries (while
  // the mutex is held), then the flag falls unless a callback of the clear
  // initialised the library again. At count 0 nothing happens. Asked for
  // from inside a hand-back while another thread empties the registries
  // (which may be waiting for this very thread's close), it has nothing
  // left to do and returns at once.
  void Close();
  bool IsInitialized() const { return initialized_.load(); }
  std::uint64_t InitializationCount();
  // Whether a close was emptying the registries; if so, returns once it has
  // (at once on its own thread, a callback of the clear, and from inside a
  // hand-back, which that close may be waiting for).
  bool AwaitCloseUnderWay();

  static std::int32_t LastErrorCode();
  static const std::string& LastErrorText();

  // The handle registries hook their clear in when they come into being and
  // take it out in their own teardown, so the unload close step never reaches
  // registries that are gone. The registries must reach GetLibraryState()
  // before they hook in: the state then outlives them.
  void AttachRegistries(std::function<void()> clear, std::function<void()> endCameraWaits = nullptr);
  void DetachRegistries();

 private:
  void CloseStepLocked();
  std::unique_lock<std::recursive_timed_mutex> LockEndingWaits(bool refuseInHandBack = false);

  // Recursive: the registries' clear runs the application's callbacks (buffer
  // revocations), which may initialise or close the library again.
  std::recursive_timed_mutex mutex_;
  // Guards endCameraWaits_ alone: it is called while the clear holds mutex_.
  std::mutex hookMutex_;
  std::function<void()> endCameraWaits_;
  std::atomic<bool> clearing_{false};
  std::uint64_t initializationCount_ = 0;
  std::atomic<bool> initialized_{false};
  std::function<void()> clearRegistries_;
};

LibraryState& GetLibraryState();

// Writes code and text into the calling thread's last error; returns the code.
std::int32_t StoreLastError(std::int32_t code, const std::string& text);
// The same, for the paths that must not throw: when the text cannot be stored,
// the record holds code 1 with kOutOfMemoryText. Returns the code stored.
std::int32_t StoreLastErrorNoThrow(std::int32_t code, const char* text) noexcept;

class LibraryVersion {
 public:
  constexpr LibraryVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t subminor)
      : versionMajor_(major), versionMinor_(minor), versionSubminor_(subminor) {}
  std::uint32_t GetVersionMajor() const { return versionMajor_; }
  std::uint32_t GetVersionMinor() const { return versionMinor_; }
  std::uint32_t GetVersionSubminor() const { return versionSubminor_; }

 private:
  std::uint32_t versionMajor_;
  std::uint32_t versionMinor_;
  std::uint32_t versionSubminor_;
};

const LibraryVersion& GetLibraryVersion();

}  // namespace vision::internal
