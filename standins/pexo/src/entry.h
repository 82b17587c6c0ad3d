#pragma once
// The common frame of every exported entry point that takes a camera handle:
// handle check, injected faults, the lost-device answer, the call-log line, and
// no exception across the C boundary.

#include <new>
#include <string>

#include "camera.h"
#include "pexo/pexo.h"
#include "sdk.h"

#define PEXO_EXPORT extern "C" __attribute__((visibility("default")))

namespace pexo_standin {

enum class WhenLost { Refuse, Allow };

// `body(camera, out)` returns the result; `out` may add values to the log line.
// `faults` names the injectable faults, most specific first.
template <typename Body>
PexoResult onCamera(const char* function, PexoHandle h, const std::string& args,
                    std::initializer_list<std::string> faults, WhenLost lost, Body body) {
  try {
    Sdk& sdk = Sdk::instance();
    auto camera = sdk.find(h);
    std::string out;
    PexoResult r;
    if (!camera) {
      r = h ? PEXO_E_INVALIDARG : PEXO_E_POINTER;
    } else if (auto fault = sdk.takeFault(camera->key(), faults)) {
      r = *fault;
    } else if (lost == WhenLost::Refuse && camera->disconnected()) {
      r = PEXO_E_UNREACH;
    } else {
      r = body(*camera, out);
    }
    std::string line = function;
    line += camera ? " id=" + camera->key() : (h ? " handle=unknown" : " handle=null");
    if (!args.empty()) line += " " + args;
    line += " -> " + resultText(r);
    if (!out.empty() && r >= 0) line += " " + out;
    sdk.log(line);
    return r;
  } catch (const std::bad_alloc&) {
    return PEXO_E_OUTOFMEMORY;
  } catch (...) {
    return PEXO_E_FAIL;
  }
}

}  // namespace pexo_standin
