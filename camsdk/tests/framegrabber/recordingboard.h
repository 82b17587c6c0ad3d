#pragma once
// A board for the controller tests: the simulated board with its parameter
// access replaced by a record of every write and reads served from values the
// test sets; a parameter can be made to fail.

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"

namespace fgtest {

class RecordingBoard final : public CCameraBoardQZSimulator {
 public:
  struct Write {
    int id;
    std::vector<uint16_t> words;
    int index = -1;  // -1: not an indexed write
  };

  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    std::lock_guard l(lock_);
    if (failing_.count(id)) return failing_[id];
    writes_.push_back(Write{id, std::vector<uint16_t>(data, data + length / 2)});
    return MAL_OK;
  }
  // An indexed write is recorded with its index.
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length, uint16_t index) override {
    std::lock_guard l(lock_);
    if (failing_.count(id)) return failing_[id];
    writes_.push_back(Write{id, std::vector<uint16_t>(data, data + length / 2), index});
    return MAL_OK;
  }
  tagMALRESULT GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) override {
    *status = configStatus_;
    return MAL_OK;
  }
  void SetConfigStatus(tagE_CONFIGSTATUS status) { configStatus_ = status; }
  // Identifiers of every write, in order.
  std::vector<int> WriteOrder() {
    std::lock_guard l(lock_);
    std::vector<int> out;
    for (const auto& w : writes_) out.push_back(w.id);
    return out;
  }
  void ClearWrites() {
    std::lock_guard l(lock_);
    writes_.clear();
  }
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length) override {
    std::lock_guard l(lock_);
    if (failing_.count(id)) return failing_[id];
    const auto& v = reads_[id];
    std::memset(data, 0, static_cast<size_t>(*length));
    if (!v.empty()) std::memcpy(data, v.data(), std::min(v.size() * 2, static_cast<size_t>(*length)));
    return MAL_OK;
  }
  // Bytes as the head holds them (little-endian words).
  void SetRead(int id, std::vector<uint8_t> bytes) {
    std::lock_guard l(lock_);
    if (bytes.size() % 2) bytes.push_back(0);
    std::vector<uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    reads_[id] = words;
  }
  void Fail(int id, tagMALRESULT result) {
    std::lock_guard l(lock_);
    failing_[id] = result;
  }
  std::vector<Write> Writes(int id) {
    std::lock_guard l(lock_);
    std::vector<Write> out;
    for (const auto& w : writes_)
      if (w.id == id) out.push_back(w);
    return out;
  }
  std::vector<uint16_t> LastWrite(int id) {
    const auto all = Writes(id);
    return all.empty() ? std::vector<uint16_t>{} : all.back().words;
  }

 private:
  std::mutex lock_;
  std::vector<Write> writes_;
  std::map<int, std::vector<uint16_t>> reads_;
  std::map<int, tagMALRESULT> failing_;
  std::atomic<tagE_CONFIGSTATUS> configStatus_{CONFIG_CONFIGURED};
};

}  // namespace fgtest
