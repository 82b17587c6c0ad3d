#include "core/timing.h"

#include <chrono>

namespace zorpu {

void TimingStatistics::Record(double ms) {
  last = ms;
  if (ms < min) min = ms;
  if (ms > max) max = ms;
  sum += ms;
  ring[count % 9] = ms;
  ++count;
}

int32_t TimingRegistry::Register(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, rec] : records_)
    if (rec.name == name) return id;
  const auto id = static_cast<int32_t>(records_.size());
  TimingStatistics rec;
  rec.name = name;
  records_.emplace(id, std::move(rec));
  return id;
}

TimingStatistics& TimingRegistry::Get(int32_t id) {
  std::lock_guard lock(mutex_);
  return records_.at(id);
}

void TimingRegistry::Record(TimingStatistics& stats, double ms) {
  std::lock_guard lock(mutex_);
  stats.Record(ms);
}

std::vector<TimingStatistics> TimingRegistry::List() const {
  std::lock_guard lock(mutex_);
  std::vector<TimingStatistics> out;
  out.reserve(records_.size());
  for (const auto& [id, rec] : records_) out.push_back(rec);
  return out;
}

TimingRegistry& GetTimingRegistry() {
  static TimingRegistry registry;
  return registry;
}

int32_t RegisterTiming(TimingRegistry& registry, const std::string& name) {
  return registry.Register(name);
}

std::vector<TimingStatistics> ListTimings(const TimingRegistry& registry) { return registry.List(); }

namespace {
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

ScopedTiming::ScopedTiming(TimingStatistics& stats, TimingRegistry& registry)
    : stats_(&stats), registry_(&registry), startNs_(NowNs()) {}

ScopedTiming::~ScopedTiming() {
  const double ms = static_cast<double>(NowNs() - startNs_) / 1000000.0;
  registry_->Record(*stats_, ms);
}

}  // namespace zorpu
