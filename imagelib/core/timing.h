#pragma once
// Named timing statistics that the processing modules feed.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zorpu {

struct TimingStatistics {
  std::string name;
  double ring[9] = {};
  double min = 1.7976931348623157e308;
  double max = 2.2250738585072014e-308;
  double last = 0;
  double sum = 0;
  uint64_t count = 0;

  void Record(double ms);
};

// Records are never removed, so references into the map stay valid. One mutex guards
// registration, look-up and updates: many threads may time the same name at once.
class TimingRegistry {
 public:
  int32_t Register(const std::string& name);
  TimingStatistics& Get(int32_t id);
  void Record(TimingStatistics& stats, double ms);
  std::vector<TimingStatistics> List() const;

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, TimingStatistics> records_;
};

TimingRegistry& GetTimingRegistry();
int32_t RegisterTiming(TimingRegistry& registry, const std::string& name);
std::vector<TimingStatistics> ListTimings(const TimingRegistry& registry);

class ScopedTiming {
 public:
  explicit ScopedTiming(TimingStatistics& stats, TimingRegistry& registry = GetTimingRegistry());
  ~ScopedTiming();
  ScopedTiming(const ScopedTiming&) = delete;
  ScopedTiming& operator=(const ScopedTiming&) = delete;

 private:
  TimingStatistics* stats_;
  TimingRegistry* registry_;
  int64_t startNs_;
};

}  // namespace zorpu
