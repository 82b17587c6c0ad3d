#pragma once
// A small disk in place of a folder's for the recorder: its free bytes are
// the size less what the folder's files hold, so a file that never passes
// the size is one such a disk would have taken whole.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "camsdk/camtypes.h"
#include "recording/vserve.h"

namespace rectest {

// Bytes of the folder's files.
inline uint64_t folderBytes(const std::filesystem::path& folder) {
  uint64_t bytes = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) bytes += e.file_size(ec);
  return bytes;
}

class SmallDisk {
 public:
  SmallDisk(std::filesystem::path folder, uint64_t size) : folder_(std::move(folder)), size_(size) {
    CVServe::SetFreeSpaceForTests([this](const std::string&) { return freeBytes(); });
  }
  ~SmallDisk() { CVServe::SetFreeSpaceForTests(nullptr); }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // A disk that holds n frames of the size, and what closing the file needs.
  static uint64_t holding(int n, uint64_t frameBytes, uint64_t more = 1000) {
    return CVServe::kCloseReserveBytes + uint64_t(n) * (frameBytes + CVServe::kFrameOverheadBytes) + more;
  }
  uint64_t used() const { return folderBytes(folder_); }
  uint64_t freeBytes() const { return size_ > used() ? size_ - used() : 0; }
  uint64_t size() const { return size_; }

 private:
  std::filesystem::path folder_;
  uint64_t size_;
};

// A disk reserve that the next start or flush may begin with and that its
// first written frame reaches: the next reading of the free space is one
// byte above the reserve, every later one at it.
class ReserveReachedByTheFirstFrame {
 public:
  static constexpr uint64_t kReserve = uint64_t{32} << 20;
  ReserveReachedByTheFirstFrame() {
    CVServe::SetFreeSpaceForTests([this](const std::string&) { return above_.exchange(false) ? kReserve + 1 : kReserve; });
    reserve_.QuadPart = kReserve;
    diskSize_.QuadPart = kReserve;
  }
  ~ReserveReachedByTheFirstFrame() { CVServe::SetFreeSpaceForTests(nullptr); }
  ReserveReachedByTheFirstFrame(const ReserveReachedByTheFirstFrame&) = delete;
  ReserveReachedByTheFirstFrame& operator=(const ReserveReachedByTheFirstFrame&) = delete;
  // For the next start or flush.
  void rearm() { above_ = true; }
  ULARGE_INTEGER* reserve() { return &reserve_; }
  tagCAM_DISK_SIZE_EX* diskSize() { return &diskSize_; }  // the same, as the exports take it

 private:
  std::atomic<bool> above_{true};
  ULARGE_INTEGER reserve_{};
  tagCAM_DISK_SIZE_EX diskSize_{};
};

// The 24-bit bitmap bytes of a frame, rows padded to 4 bytes.
inline uint64_t bitmapBytes(int width, int height) { return uint64_t((3 * width + 3) / 4 * 4) * uint64_t(height); }

}  // namespace rectest
