#pragma once
// Extra values: typed values that settings objects keep by identifier.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "kvi/cam/types.h"

namespace kvi::cam {

// Every typed operation answers 27 unless a class holds that type.
class KVICAM_INTERFACE CExtraValue {
 public:
  virtual ~CExtraValue() = default;
  virtual CExtraValue* Clone() const = 0;
  virtual eCamResult GetOther1(std::uint64_t*) const { return CamWrongValueType; }
  virtual eCamResult GetDouble(double*) const { return CamWrongValueType; }
  virtual eCamResult GetBool(bool*) const { return CamWrongValueType; }
  virtual eCamResult GetInt(std::int32_t*) const { return CamWrongValueType; }
  virtual eCamResult GetOther2(std::uint64_t*) const { return CamWrongValueType; }
  virtual eCamResult SetOther1(std::uint64_t) { return CamWrongValueType; }
  virtual eCamResult SetDouble(double) { return CamWrongValueType; }
  virtual eCamResult SetBool(bool) { return CamWrongValueType; }
  virtual eCamResult SetInt(std::int32_t) { return CamWrongValueType; }
  virtual eCamResult SetOther2(std::uint64_t) { return CamWrongValueType; }
};

template <typename T>
class KVICAM_INTERFACE TExtraValue : public CExtraValue {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, double>);

 public:
  explicit TExtraValue(T value = T{}) : value_(value) {}
  CExtraValue* Clone() const override { return new TExtraValue<T>(value_); }

  eCamResult GetDouble(double* out) const override { return Get(out); }
  eCamResult GetBool(bool* out) const override { return Get(out); }
  eCamResult GetInt(std::int32_t* out) const override { return Get(out); }
  eCamResult SetDouble(double v) override { return Set(v); }
  eCamResult SetBool(bool v) override { return Set(v); }
  eCamResult SetInt(std::int32_t v) override { return Set(v); }

  T Value() const { return value_; }

 private:
  template <typename U>
  eCamResult Get(U* out) const {
    if constexpr (std::is_same_v<U, T>) {
      if (out) *out = value_;
      return CamOk;
    } else {
      (void)out;
      return CamWrongValueType;
    }
  }
  template <typename U>
  eCamResult Set(U v) {
    if constexpr (std::is_same_v<U, T>) {
      value_ = v;
      return CamOk;
    } else {
      (void)v;
      return CamWrongValueType;
    }
  }

  T value_;
};

}  // namespace kvi::cam
