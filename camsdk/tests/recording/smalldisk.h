#pragma once
// A small disk in place of a folder's for the recorder: its free bytes are
// the size less what the folder's files hold, so a file that never passes
// the size is one such a disk would have taken whole.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "camsdk/camtypes.h"
#include "recording/vserve.h"

namespace rectest {

// Bytes of the folder's files on the disk: the blocks they hold, as a disk
// counts them (a sparse file holds far fewer than its size).
inline uint64_t folderBytes(const std::filesystem::path& folder) {
  uint64_t bytes = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += uint64_t(st.st_blocks) * 512;
  }
  return bytes;
}

// What the recorder's ledger beside a name takes of a disk while it notes
// an older file: one block.
inline constexpr uint64_t kLedgerBytes = 4096;

// The room a start onto the name of an older file needs for its first
// frame: the ledger, the frame and the close.
inline uint64_t roomToReplaceWith(uint64_t frameBytes) {
  return kLedgerBytes + CVServe::kCloseReserveBytes + frameBytes + CVServe::kFrameOverheadBytes;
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
  // A file another program holds open: its blocks stay taken once its name
  // goes, as long as this disk lasts.
  void holdsWhileOpen(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    std::lock_guard lock(lock_);
    held_.push_back({path, st.st_ino, uint64_t(st.st_blocks) * 512});
  }
  // Another program's writes elsewhere on the disk take this much more.
  void take(uint64_t bytes) { taken_ += bytes; }
  uint64_t used() const {
    uint64_t bytes = folderBytes(folder_) + taken_.load();
    std::lock_guard lock(lock_);
    for (const Held& h : held_) {
      struct stat st {};
      if (::lstat(h.path.c_str(), &st) != 0 || st.st_ino != h.serial) bytes += h.bytes;
    }
    return bytes;
  }
  uint64_t freeBytes() const { return size_ > used() ? size_ - used() : 0; }
  uint64_t size() const { return size_; }

 private:
  struct Held {
    std::string path;
    ino_t serial;
    uint64_t bytes;
  };
  std::filesystem::path folder_;
  uint64_t size_;
  std::atomic<uint64_t> taken_{0};
  mutable std::mutex lock_;
  std::vector<Held> held_;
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
