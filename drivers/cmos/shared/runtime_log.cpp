#include "runtime_log.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "cdk/factory.h"
#include "platform/regular_file.h"
#include "platform/text.h"

namespace kvi::cdk {

namespace {
constexpr char kHeaderWithTemperature[] =
    "Start time\tStop time\tRun time(h:mm)\tPeak temperature (\xB0"
    "C)\tAverage temperature (\xB0"
    "C)\r\n";
constexpr char kHeaderRunTimeOnly[] = "Start time\tStop time\tRun time(h:mm)\r\n";
static_assert(sizeof kHeaderWithTemperature - 1 == 84);
static_assert(sizeof kHeaderRunTimeOnly - 1 == 37);
}  // namespace

CRunTimeLog::Timing CRunTimeLog::DefaultTiming() {
  return {[] { return std::time(nullptr); },
          [](platform::Event& stop) { return stop.wait(std::chrono::milliseconds(60000)); }};
}

CRunTimeLog::CRunTimeLog(Rules rules, Timing timing) : rules_(rules), timing_(std::move(timing)) {}

CRunTimeLog::~CRunTimeLog() { JoinSampler(); }

void CRunTimeLog::JoinSampler() {
  if (!sampler_.joinable()) return;
  stopEvent_.set();
  sampler_.join();
  sampler_ = std::thread();
}

void CRunTimeLog::Sample(ICameraTemperatureCtrl& control) {
  double value = 0.0;
  if (control.GetTemperature(0, &value) != Ok) return;
  std::lock_guard lock(lock_);
  total_ += value;
  ++count_;
  if (value > peak_) peak_ = value;
}

void CRunTimeLog::Start(std::shared_ptr<ICameraTemperatureCtrl> control) {
  JoinSampler();
  {
    std::lock_guard lock(lock_);
    startTime_ = stopTime_ = 0;
    peak_ = average_ = total_ = 0.0;
    count_ = 0;
    hasTemperature_ = control != nullptr;
    startTime_ = timing_.now();
  }
  if (!control) return;
  Sample(*control);
  sampler_ = std::thread([this, control] {
    while (!timing_.waitMinute(stopEvent_)) Sample(*control);
  });
}

std::uint32_t CRunTimeLog::SampleCount() const {
  std::lock_guard lock(lock_);
  return count_;
}

double CRunTimeLog::Peak() const {
  std::lock_guard lock(lock_);
  return peak_;
}

void CRunTimeLog::Finish(const std::wstring& model, const std::wstring& serialNumber) {
  JoinSampler();
  std::lock_guard lock(lock_);
  if (startTime_ == 0) return;
  stopTime_ = timing_.now();
  const std::time_t start = startTime_;
  startTime_ = 0;  // a further Finish without Start writes nothing
  if (rules_ == Rules::SampledPeriods ? count_ <= 1 : stopTime_ - start < 60) return;
  const bool withTemperature = rules_ == Rules::SampledPeriods || hasTemperature_;

  // Without the camera layer's folder there is no place for the file (not the working folder).
  const auto directory = GetConfigDirectory();
  if (!directory || directory->empty()) return;
  const std::string path = platform::wideToUtf8(*directory).value_or("") + platform::wideToUtf8(model).value_or("") +
                           "-" + platform::wideToUtf8(serialNumber).value_or("") + ".log";
  std::error_code error;
  const bool created = !std::filesystem::exists(path, error);
  // Only a regular file: a FIFO or a device at the name is left alone, not waited on.
  const platform::UniqueFile log(platform::openRegularFileForWriting(path, platform::FileWrite::Append));
  if (!log) return;
  std::FILE* file = log.get();
  if (created) {
    if (withTemperature)
      std::fwrite(kHeaderWithTemperature, 1, sizeof kHeaderWithTemperature - 1, file);
    else
      std::fwrite(kHeaderRunTimeOnly, 1, sizeof kHeaderRunTimeOnly - 1, file);
  }
  // No good sample in the period: the average shows 0.0 rather than 0 / 0.
  average_ = count_ > 0 ? total_ / count_ : 0.0;
  std::tm begin{}, end{};
  localtime_r(&start, &begin);
  localtime_r(&stopTime_, &end);
  const unsigned long minutes = static_cast<unsigned long>((stopTime_ - start) / 60);
  char line[260];
  int length = 0;
  if (withTemperature)
    length = std::snprintf(line, sizeof line,
                           "%ld/%ld/%ld %02ld:%02ld\t%ld/%ld/%ld %02ld:%02ld\t%lu:%02lu\t%.1lf\t%.1lf\r\n",
                           long{begin.tm_mon + 1}, long{begin.tm_mday}, long{begin.tm_year - 100},
                           long{begin.tm_hour}, long{begin.tm_min}, long{end.tm_mon + 1}, long{end.tm_mday},
                           long{end.tm_year - 100}, long{end.tm_hour}, long{end.tm_min}, minutes / 60,
                           minutes % 60, peak_, average_);
  else
    length = std::snprintf(line, sizeof line, "%ld/%ld/%ld %02ld:%02ld\t%ld/%ld/%ld %02ld:%02ld\t%lu:%02lu\r\n",
                           long{begin.tm_mon + 1}, long{begin.tm_mday}, long{begin.tm_year - 100},
                           long{begin.tm_hour}, long{begin.tm_min}, long{end.tm_mon + 1}, long{end.tm_mday},
                           long{end.tm_year - 100}, long{end.tm_hour}, long{end.tm_min}, minutes / 60,
                           minutes % 60);
  if (length > 0) std::fwrite(line, 1, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1), file);
}

}  // namespace kvi::cdk
