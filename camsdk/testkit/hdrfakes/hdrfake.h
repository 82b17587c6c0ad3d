#pragma once
// Recording stand-ins of the three GPU HDR libraries, for the HDR controller's
// tests: every call is written down with its arguments, every result can be
// chosen by function name, and the getters answer set values. Each library
// keeps its own state, reached through its export HdrFake_State.

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gpuhdr/Gpushare.h"

struct HdrFakeState {
  std::vector<std::string> calls;
  std::map<std::string, int> results;  // by function name; 0 when not set
  bool initialised = false;
  // QelDuneF64
  unsigned workSize = 4096;
  unsigned short baseMax = 1000, baseMin = 202;
  double baseMean = 500;
  int btMax = 1300, btMin = 20;
  double btMean = 600;
  double scale = 1.5;
  int offset = -700;
  // Gpushare
  std::vector<findDeviceData_t> devices;
  // QelDuneT64
  double detailGain = 2.5;
  double toneRange = 3.0;

  int result(const char* name) const {
    const auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
  }
  int record(const char* name) {
    calls.push_back(std::string(name) + "()");
    return result(name);
  }
  int record(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char args[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(args, sizeof args, format, ap);
    va_end(ap);
    calls.push_back(std::string(name) + "(" + args + ")");
    return result(name);
  }
  bool called(const std::string& prefix) const {
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

using HdrFakeStateFn = HdrFakeState* (*)();

#define HDRFAKE_STATE_EXPORT                                                    \
  extern "C" __attribute__((visibility("default"))) HdrFakeState* HdrFake_State() { \
    static HdrFakeState state;                                                  \
    return &state;                                                              \
  }
