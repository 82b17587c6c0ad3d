#include "runtime_log.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "cdk/factory.h"
#include "platform/text.h"

namespace cmos {

CRunTimeLog::Timing CRunTimeLog::DefaultTiming() {
  return {[] { return std::time(nullptr); },
          [](platform::Event& stop) { return stop.wait(std::chrono::milliseconds(60000)); }};
}

CRunTimeLog::CRunTimeLog(Timing timing) : timing_(std::move(timing)) {}

CRunTimeLog::~CRunTimeLog() { JoinSampler(); }

void CRunTimeLog::JoinSampler() {
  if (!sampler_.joinable()) return;
  stopEvent_.set();
  sampler_.join();
}

void CRunTimeLog::Sample(kvi::cdk::ICameraTemperatureCtrl& control) {
  double value = 0.0;
  if (control.GetTemperature(0, &value) != kvi::cdk::Ok) return;
  std::lock_guard lock(lock_);
  total_ += value;
  ++count_;
  if (value > peak_) peak_ = value;
}

void CRunTimeLog::Start(std::shared_ptr<kvi::cdk::ICameraTemperatureCtrl> control) {
  {
    std::lock_guard lock(lock_);
    startTime_ = stopTime_ = 0;
    peak_ = average_ = total_ = 0.0;
    count_ = 0;
  }
  if (sampler_.joinable()) JoinSampler();
  sampler_ = std::thread([this, control] {
    while (!timing_.waitMinute(stopEvent_))
      if (control) Sample(*control);
  });
  {
    std::lock_guard lock(lock_);
    startTime_ = timing_.now();
  }
  if (control) Sample(*control);
}

std::uint32_t CRunTimeLog::SampleCount() const {
  std::lock_guard lock(lock_);
  return count_;
}

double CRunTimeLog::Peak() const {
  std::lock_guard lock(lock_);
  return peak_;
}

void CRunTimeLog::Stop(const wchar_t* modelWord, const char* serialNumber) {
  JoinSampler();
  std::lock_guard lock(lock_);
  if (startTime_ == 0) return;
  stopTime_ = timing_.now();
  const std::time_t start = startTime_;
  startTime_ = 0;  // a further Stop without Start writes nothing
  if (count_ <= 1) return;

  const wchar_t* directory = kvi::cdk::GetConfigDirectory();
  const std::string path = platform::wideToUtf8(directory ? directory : L"").value_or("") +
                           platform::wideToUtf8(modelWord ? modelWord : L"").value_or("") + "-" +
                           (serialNumber ? serialNumber : "") + ".log";
  const bool created = !std::filesystem::exists(path);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) return;
  if (created) {
    static const char kHeader[] =
        "Start time\tStop time\tRun time(h:mm)\tPeak temperature (\xB0"
        "C)\tAverage temperature (\xB0"
        "C)\r\n";
    static_assert(sizeof kHeader - 1 == 84);
    std::fwrite(kHeader, 1, sizeof kHeader - 1, file);
  }
  average_ = total_ / count_;
  std::tm begin{}, end{};
  localtime_r(&start, &begin);
  localtime_r(&stopTime_, &end);
  const unsigned long minutes = static_cast<unsigned long>((stopTime_ - start) / 60);
  char line[260];
  const int length = std::snprintf(
      line, sizeof line, "%ld/%ld/%ld %02ld:%02ld\t%ld/%ld/%ld %02ld:%02ld\t%lu:%02lu\t%.1lf\t%.1lf\r\n",
      long{begin.tm_mon + 1}, long{begin.tm_mday}, long{begin.tm_year - 100}, long{begin.tm_hour},
      long{begin.tm_min}, long{end.tm_mon + 1}, long{end.tm_mday}, long{end.tm_year - 100}, long{end.tm_hour},
      long{end.tm_min}, minutes / 60, minutes % 60, peak_, average_);
  if (length > 0) std::fwrite(line, 1, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1), file);
  std::fclose(file);
}

}  // namespace cmos
