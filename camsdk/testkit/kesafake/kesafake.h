#pragma once
// A recording stand-in of the camera-layer function wrapper for the link's
// tests: all 88 exports (one built without KESA_SIA_StopEx), each call
// written down by name, each result and last error chosen by name, and the
// values the getters answer. Reached through its export KesaFake_State.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kesa/kesa_api.h"

struct KesaFakeState {
  std::mutex lock;
  std::condition_variable stopped;
  std::vector<std::string> calls;
  std::map<std::string, int> results;  // by export name without "KESA_"; 1 when not set
  std::map<std::string, int> errors;   // the last error a failing export leaves
  std::map<std::string, int> delays;   // milliseconds an export takes before it answers
  int lastError = 0;
  int timeout = 0;
  std::vector<std::string> names = std::vector<std::string>(10);
  KesaRect roi{0, 0, 640, 480};
  KesaRational shutter{1, 100};
  int focus = 1234;
  int captureWidth = 320, captureHeight = 240;
  int capturesBeforeFailure = -1;  // < 0: never
  bool captureWaitsForStop = false;
  bool stopRequested = false;
  // The next KESA_SIA_StopEx calls refuse (4) and stop nothing, as the wrapper
  // does before its still capture is under way.
  int stopsRefused = 0;
  unsigned char frameByte = 0x5A;
  std::vector<unsigned char> frame;  // when set, every capture starts with these bytes
  std::string identifier;            // of the last KESA_CreateCameraEx
  std::map<std::string, KesaRect> rects;  // the last rectangle each setter was given
  std::map<std::string, KesaRational> rationals;  // the last rational each setter was given
  // The last value each setter was given; a getter answers its own entry when
  // one is set, else its setter's ("EXP_GetModeEx" else "EXP_SetModeEx").
  std::map<std::string, double> values;
  char handle = 0;

  void Reset() {
    std::lock_guard guard(lock);
    calls.clear();
    results.clear();
    errors.clear();
    delays.clear();
    lastError = 0;
    timeout = 0;
    names.assign(10, {});
    roi = {0, 0, 640, 480};
    shutter = {1, 100};
    focus = 1234;
    capturesBeforeFailure = -1;
    captureWaitsForStop = false;
    stopRequested = false;
    stopsRefused = 0;
    frame.clear();
    identifier.clear();
    rects.clear();
    rationals.clear();
    values.clear();
  }
  int Count(const std::string& name) {
    std::lock_guard guard(lock);
    int n = 0;
    for (const auto& c : calls)
      if (c == name) ++n;
    return n;
  }
};

using KesaFakeStateFn = KesaFakeState* (*)();
