#pragma once
// What the run-time log's tests of both plug-ins use: a temperature control
// with one reading (or none that succeeds) and local times by their fields.

#include <cstdint>
#include <ctime>

#include "cdk/camera_base.h"

namespace runtimelogtesting {

class FakeTemperature : public kvi::cdk::CTempCtrlBase {
 public:
  explicit FakeTemperature(double value, bool ok = true) : value_(value), ok_(ok) {}
  kvi::cdk::ResultCode GetTemperature(std::int32_t, double* degrees) override {
    if (!ok_) return kvi::cdk::NotSupported;
    *degrees = value_;
    return kvi::cdk::Ok;
  }

 private:
  double value_;
  bool ok_;
};

inline std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace runtimelogtesting
