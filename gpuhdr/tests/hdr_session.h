// A processor-table session of the HDR library with a work buffer of the size it asks for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu_state.h"
#include "gpuhdr/QelDuneF64.h"

namespace hdrtest {

inline const int32_t kDefaultAngles[6] = {-19, -81, -142, 161, 99, 83};
inline const int32_t kDefaultThresholds[6] = {306, 906, 600, 717, 117, 423};

class HdrSession {
 public:
  explicit HdrSession(int32_t width, int32_t height, int32_t count = 1, int32_t lutLast = 0) {
    const HDR_InitParams params{0, 0, lutLast};
    EXPECT_EQ(HDR_init(HDR_MODE_CPU, &params), HDR_OK);
    uint32_t size = 0;
    EXPECT_EQ(HDR_getWorkBuffSize(width, height, count, &size), HDR_OK);
    work_.assign(size / 8 + 1, 0);
    EXPECT_EQ(HDR_setWorkBuff(work_.data(), width, height, count, size), HDR_OK);
  }
  ~HdrSession() { HDR_term(); }
  HdrSession(const HdrSession&) = delete;
  HdrSession& operator=(const HdrSession&) = delete;

  uint8_t* plane(int k) const {
    return reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(work_.data())) +
           size_t(k) * qeldune::planeBytes(uint32_t(state().width), uint32_t(state().height));
  }

  static qeldune::HDR_CpuState state() {
    qeldune::HDR_CpuState s;
    EXPECT_EQ(HDR_diagnosis(HDR_DIAG_STATE, &s), HDR_OK);
    return s;
  }

 private:
  std::vector<uint64_t> work_;
};

}  // namespace hdrtest
